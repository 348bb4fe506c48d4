# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: "scripts/package" builds tunemill_<version>_amd64.deb
# from a tree configured with TUNEMILL_SYSTEM_FFMPEG, so that it runs
# Debian's ffmpeg. Its library dependencies come from the program itself
# (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunemill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tunemill developers")
# The project has no mail domain of its own (see lintian-overrides).
set(CPACK_PACKAGE_CONTACT "Tunemill developers <tunemill>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter of WAV and other audio files to M4A")
set(CPACK_PACKAGE_DESCRIPTION
    "Tunemill converts batches of audio files into M4A files (AAC audio in an\n"
    "MP4 container), in a window or from the command line. It reads WAV, W64,\n"
    "RF64, FLAC, AIFF, CAF, WavPack, ALAC, AAC, MP3, Ogg Vorbis and Opus files,\n"
    "runs one encoder per processor core, never replaces an input file and\n"
    "checks every result before it takes its final name.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded with dlopen at run time, where dpkg-shlibdeps cannot see it; without
# it no result can be checked, so nothing converts. The encoder is run as a
# program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmediainfo0v5")
if(TUNEMILL_SYSTEM_FFMPEG)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ffmpeg")
else()
    # --loudness decodes with the system's ffmpeg: the bundled one writes AAC only.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
endif()
include(CPack)
