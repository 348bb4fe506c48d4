#!/usr/bin/env bash
# The Debian package as a user gets it: built from the tree, checked by
# lintian, unpacked, and its program converting a WAV file without a display.
# Usage: package_test.sh <build-dir> <m4a_facts>
set -euo pipefail
build=$(realpath "$1")
facts=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/tunemill_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single tunemill_<version>_<arch>.deb"; ls "$work/out"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Dependencies come from the program itself, not from a list kept by hand.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6core6 libc6 libstdc++6 libmediainfo0v5; do
    grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib"; exit 1; }
done

# lintian: no errors (it warns when run as root; that is no finding).
lintian --tag-display-limit 0 --show-overrides "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then
    echo "lintian reports errors"
    exit 1
fi

dpkg-deb -x "$deb" "$work/root"
root=$work/root
for f in usr/bin/tunemill usr/lib/tunemill/tunemill usr/share/applications/tunemill.desktop \
         usr/share/man/man1/tunemill.1.gz usr/share/doc/tunemill/copyright usr/share/doc/tunemill/changelog.gz \
         usr/share/icons/hicolor/48x48/apps/tunemill.png usr/lib/tunemill/HAND-M.CUR usr/lib/tunemill/x/o.cjs \
         usr/lib/tunemill/Samples/Chord.wav; do
    [ -e "$root/$f" ] || { echo "missing in the package: $f"; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/tunemill.desktop"
grep -q '^Exec=tunemill %F$' "$root/usr/share/applications/tunemill.desktop"
grep -q '^MimeType=.*audio/flac;' "$root/usr/share/applications/tunemill.desktop"
# The manual page is the --help text.
zcat "$root/usr/share/man/man1/tunemill.1.gz" | grep -q -- 'keep\\-folders'

# The unpacked program converts a WAV file made here, with no display.
mkdir -p "$work/music" "$work/m4a" "$work/temp"
sox -n -r 44100 -c 2 -b 16 "$work/music/tone.wav" synth 2 sine 440
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TEMP="$work/temp" \
    "$root/usr/bin/tunemill" --convert --out "$work/m4a" "$work/music"
got=$("$facts" "$work/m4a/tone.m4a")
echo "result: $got"
case "$got" in
    "MPEG-4|AAC|"*) ;;
    *) echo "not an M4A file with AAC audio"; exit 1 ;;
esac
echo "package test passed"
