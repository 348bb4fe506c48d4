#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user gets it, and the self-contained install:
# - the self-contained build installs its encoders with their licences
#   (libopenmpt's text as its source gives it), their exact sources and the
#   offer of them;
# - the package is built from a tree of its own that runs Debian's ffmpeg,
#   without network, checked by lintian, unpacked, and its program converts
#   a WAV file and every input format of the tests with Debian's ffmpeg.
# Usage: package_test.sh <source-dir> <build-dir> <m4a_facts> <test program>...
# Each test program runs "tunemill" as support/CommandLineProgram.h says.
set -euo pipefail
source_dir=$(realpath "$1")
build=$(realpath "$2")
facts=$(realpath "$3")
shift 3
tests=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Whether a program holds an FFmpeg build (grep reads on, so strings never
# meets a closed pipe).
carries_encoder() { strings -n 8 "$1" | grep -c '^FFmpeg version ' >/dev/null; }

# The self-contained install: the program carries the encoders, and the
# documentation says under which licence and from which source.
cmake --install "$build" --prefix "$work/self" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
self=$work/self
[ -f "$self/bin/tunemill" ] && [ ! -L "$self/bin/tunemill" ] || fail "no program in bin/ of the self-contained install"
carries_encoder "$self/bin/tunemill" || fail "the self-contained program carries no encoder"
record=$self/share/doc/tunemill/FFMPEG-SOURCE
[ -f "$record" ] || fail "the self-contained install names no FFmpeg source"
grep -Eq "^Source: Debian's ffmpeg source package, version [0-9]+:[0-9.]+-[^ ]+$" "$record" \
    || fail "FFMPEG-SOURCE names no exact Debian version: $(head -n 12 "$record")"
grep -q 'Lesser General Public License, version 2.1' "$record" || fail "FFMPEG-SOURCE names no LGPL"
grep -q '^Written offer' "$record" || fail "FFMPEG-SOURCE makes no offer of the source"
grep -q 'debian/patches/' "$record" || grep -q 'no Debian patches' "$record" || fail "FFMPEG-SOURCE lists no patches"
grep -q '^License: GPL-3+$' "$self/share/doc/tunemill/copyright" || fail "the copyright file names no GPL-3+"
grep -q '^License: LGPL-2.1+$' "$self/share/doc/tunemill/copyright" || fail "the copyright file leaves out FFmpeg"
# libopenmpt's licence asks for its notice and text to come with the
# program: the record gives them as its source does, and the copyright file
# holds the same text.
grep -Eq "^Debian's libopenmpt source package, version [0-9][0-9.:]*-[^ ]+$" "$record" \
    || fail "FFMPEG-SOURCE names no exact libopenmpt version"
grep -q '^ *Copyright (c) .*OpenMPT Project Developers' "$record" || fail "FFMPEG-SOURCE lacks libopenmpt's notice"
grep -q '^License: BSD-3-clause$' "$self/share/doc/tunemill/copyright" || fail "the copyright file leaves out libopenmpt"
bsd_in_record=$(sed -n '/^ *Redistribution and use/,/SUCH DAMAGE\.$/p' "$record" | sed -e 's/^    //')
bsd_in_copyright=$(sed -n '/^License: BSD-3-clause$/,/^$/p' "$self/share/doc/tunemill/copyright" \
                       | sed -e '1d' -e '/^$/d' -e 's/^ //' -e 's/^\.$//')
[ -n "$bsd_in_record" ] && [ "$bsd_in_record" = "$bsd_in_copyright" ] \
    || fail "the copyright file's BSD-3-clause text is not libopenmpt's"
cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL-3 text"

# The package's own tree, configured and built with the network cut off.
tree=$build/deb-tree
no_network=(unshare -n)
[ "$(id -u)" -eq 0 ] || no_network=(unshare -rn)
"${no_network[@]}" true 2>/dev/null || no_network=()
[ ${#no_network[@]} -gt 0 ] || echo "note: unshare is refused here; the package tree builds with the network"
if [ ! -f "$tree/build.ninja" ]; then
    "${no_network[@]}" cmake -S "$source_dir" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTUNEMILL_SYSTEM_FFMPEG=ON \
        >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
fi
"${no_network[@]}" cmake --build "$tree" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; exit 1; }
cpack --config "$tree/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/tunemill_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single tunemill_<version>_<arch>.deb"; ls "$work/out"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Dependencies come from the program itself, not from a list kept by hand,
# and the encoder is Debian's.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6core6 libc6 libstdc++6 libmediainfo0v5 ffmpeg; do
    grep -Eq "(^|, )${lib//+/\\+}( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
done
for field in Maintainer Homepage; do
    value=$(dpkg-deb -f "$deb" "$field")
    echo "$field: $value"
    grep -Eqi '\.example\b|example\.(com|org|net)' <<<"$value" && fail "$field is an example domain"
done

# lintian: no error, warning or information tag beyond the package's own
# overrides, which give their reasons (it warns when run as root; that is no
# tag).
lintian -I --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -Eq '^[EWI]: ' "$work/lintian.log"; then
    fail "lintian reports tags"
fi

dpkg-deb -x "$deb" "$work/root"
root=$work/root
for f in usr/bin/tunemill usr/share/applications/tunemill.desktop \
         usr/share/man/man1/tunemill.1.gz usr/share/doc/tunemill/copyright usr/share/doc/tunemill/changelog.gz \
         usr/share/tunemill/HAND-M.CUR usr/share/tunemill/drag.ico usr/share/tunemill/x/o.cjs \
         usr/share/tunemill/Samples/Chord.wav usr/share/icons/hicolor/scalable/apps/tunemill.svg; do
    [ -e "$root/$f" ] || fail "missing in the package: $f"
done
for size in 16 22 24 32 48 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/tunemill.png
    [ -f "$icon" ] || fail "no ${size} px icon"
    [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "the ${size} px icon is $(identify -format '%wx%h' "$icon")"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/tunemill.svg" || fail "the scalable icon is no SVG"
[ ! -e "$root/usr/lib/tunemill" ] || fail "usr/lib/tunemill is still there"
[ ! -L "$root/usr/bin/tunemill" ] || fail "usr/bin/tunemill is a link"
[ ! -e "$root/usr/share/doc/tunemill/FFMPEG-SOURCE" ] || fail "the package names an FFmpeg it does not carry"
grep -q '^License: GPL-3+$' "$root/usr/share/doc/tunemill/copyright" || fail "the copyright file names no GPL-3+"
! grep -q 'LGPL' "$root/usr/share/doc/tunemill/copyright" || fail "the copyright file names an FFmpeg the package does not carry"
if carries_encoder "$root/usr/bin/tunemill"; then
    fail "the package's program carries encoder images"
fi
dynamic=$(readelf -d "$root/usr/bin/tunemill")
sections=$(readelf -S "$root/usr/bin/tunemill")
grep -Eq 'RUNPATH|RPATH' <<<"$dynamic" && fail "the program has a RUNPATH"
grep -q '\.comment' <<<"$sections" && fail "the program keeps its .comment section"
desktop-file-validate "$root/usr/share/applications/tunemill.desktop"
grep -q '^Exec=tunemill %F$' "$root/usr/share/applications/tunemill.desktop"
grep -q '^MimeType=.*audio/flac;' "$root/usr/share/applications/tunemill.desktop"
# The manual page is the --help text, and names the licence.
manual=$(zcat "$root/usr/share/man/man1/tunemill.1.gz")
grep -q -- 'keep\\-folders' <<<"$manual" || fail "the manual page lacks --keep-folders"
grep -q -- 'GPL\\-3.0\\-or\\-later' <<<"$manual" || fail "the manual page names no licence"

# The unpacked program converts a WAV file made here, with no display: its
# encoder is Debian's ffmpeg, run where it is, and nothing lands in TEMP.
mkdir -p "$work/music" "$work/m4a" "$work/temp"
sox -n -r 44100 -c 2 -b 16 "$work/music/tone.wav" synth 120 sine 440
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TEMP="$work/temp" XDG_CONFIG_HOME="$work/config" \
    "$root/usr/bin/tunemill" --convert --jobs 1 --out "$work/m4a" "$work/music" &
program=$!
encoder=""
for _ in $(seq 600); do
    for child in $(pgrep -P "$program" || true); do
        encoder=$(readlink "/proc/$child/exe" || true)
        [ -n "$encoder" ] && break 2
    done
    sleep 0.05
done
wait "$program" || fail "the package's program did not convert"
[ "$encoder" = /usr/bin/ffmpeg ] || fail "the encoder that ran is '$encoder', not /usr/bin/ffmpeg"
[ -z "$(ls -A "$work/temp")" ] || fail "something was written to TEMP: $(ls -A "$work/temp")"
got=$("$facts" "$work/m4a/tone.m4a")
echo "result: $got"
case "$got" in
    "MPEG-4|AAC|"*) ;;
    *) fail "not an M4A file with AAC audio" ;;
esac

# The window of the unpacked program finds its samples in usr/share/tunemill:
# it lists them in its settings at start-up.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/window-config" \
    "$root/usr/bin/tunemill" >"$work/window.log" 2>&1 &
window=$!
settings=$work/window-config/ProgramSettings/Quenlor.ini
for _ in $(seq 200); do
    grep -Eq '^Snapshot=.{40,}' "$settings" 2>/dev/null && break
    sleep 0.05
done
kill -TERM "$window" 2>/dev/null || true
wait "$window" || true
grep -Eq '^Snapshot=.{40,}' "$settings" || fail "the window found no samples: $(cat "$settings" 2>/dev/null)"

# The command-line tests (every input format, damaged inputs, rates among
# them) with the package's program and so with Debian's ffmpeg.
export TUNEMILL_TEST_PROGRAM=$root/usr/bin/tunemill TUNEMILL_TEST_ENCODER=/usr/bin/ffmpeg
for test in "${tests[@]}"; do
    "$test" || fail "$(basename "$test") fails with the package's program"
done
echo "package test passed"
