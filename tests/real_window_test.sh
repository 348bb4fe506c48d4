#!/usr/bin/env bash
# Starts the built program as a user would, in a real X server with its own
# settings, Samples folder and output folder, and drives it with real input:
# "Load Sample/Example Files", "No", "Start Converting", then "Done." dismissed;
# then the program opened with a file and a folder, as a file manager opens it.
# Usage: real_window_test.sh <tunemill executable> <m4a_facts> <screenshot.png>
set -euo pipefail
program=$1 facts=$2 screenshot=$3

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The program finds its Samples folder beside itself.
mkdir -p "$work/program/Samples" "$work/out" "$work/temp" "$work/config/ProgramSettings"
cp "$program" "$work/program/tunemill"
sox -n -r 44100 -b 16 -c 2 "$work/program/Samples/Tone.wav" synth 1.5 sine 440
sox -n -r 48000 -b 16 -c 1 "$work/program/Samples/Sweep.wav" synth 1.0 sine 200-2000
printf '[Tunemill]\nOutput%%20Folder=%s/\nOption3=True\nOption4=False\n' "$work/out" \
  > "$work/config/ProgramSettings/Quenlor.ini"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM
export XDG_CONFIG_HOME="$work/config" HOME="$work" TEMP="$work/temp"

"$work/program/tunemill" &
first=$!
pids+=($first)

# Windows called "Tunemill": the main window, then any message box over it.
windows() { xdotool search --onlyvisible --name '^Tunemill$' 2>/dev/null || true; }
wait_windows() {
  local want=$1
  for _ in $(seq 300); do
    [ "$(windows | wc -l)" -eq "$want" ] && return 0
    sleep 0.1
  done
  fail "expected $want window(s), found $(windows | wc -l)"
}
# The main window, once it is up.
main_window() {
  wait_windows 1
  main=$(windows)
  sleep 0.5
}
# "Start Converting", then the closing box dismissed (after a screenshot when
# a file name is given).
convert_and_dismiss() {
  xdotool mousemove --window "$main" 268 473 click 1
  wait_windows 2
  local done_box
  done_box=$(windows | grep -vx "$main")
  if [ -n "${1:-}" ]; then
    mkdir -p "$(dirname "$1")"
    import -window root "$1"
  fi
  xdotool windowfocus --sync "$done_box" key --clearmodifiers Return
  wait_windows 1
}
main_window

# "Load Sample/Example Files" (the button's middle, in window pixels).
xdotool mousemove --window "$main" 400 230 click 1
wait_windows 2
question=$(windows | grep -vx "$main")
xdotool windowfocus --sync "$question" key --clearmodifiers n
wait_windows 1

convert_and_dismiss "$screenshot"

for name in Tone Sweep; do
  [ -s "$work/out/$name.m4a" ] || fail "$name.m4a was not written"
done
# Samples are listed by name: Sweep, then Tone.
read -r sweep < <("$facts" "$work/out/Sweep.m4a")
read -r tone < <("$facts" "$work/out/Tone.m4a")
for line in "$sweep" "$tone"; do
  IFS='|' read -r container codec duration <<< "$line"
  [ "$container" = "MPEG-4" ] || fail "container $container"
  [ "$codec" = "AAC" ] || fail "codec $codec"
done
IFS='|' read -r _ _ d <<< "$tone"; [ "$d" -ge 1450 ] && [ "$d" -le 1550 ] || fail "Tone lasts $d ms"
IFS='|' read -r _ _ d <<< "$sweep"; [ "$d" -ge 950 ] && [ "$d" -le 1050 ] || fail "Sweep lasts $d ms"
[ -z "$(ls -A "$work/temp"/tunemill-*/ 2>/dev/null)" ] || fail "the encoder was left behind"

# "tunemill FILE FOLDER": the rows in that order, so the file's result takes
# the plain name and the folder's file of the same name the "(2)" name.
kill "$first"
wait "$first" 2>/dev/null || true
mkdir -p "$work/open/folder"
sox -n -r 44100 -b 16 -c 2 "$work/open/song.wav" synth 0.5 sine 440
sox -n -r 44100 -b 16 -c 2 "$work/open/folder/song.wav" synth 0.8 sine 660
(cd "$work/open" && exec "$work/program/tunemill" song.wav folder) &
pids+=($!)
main_window
convert_and_dismiss
IFS='|' read -r _ _ d < <("$facts" "$work/out/song.m4a")
[ "$d" -ge 450 ] && [ "$d" -le 550 ] || fail "song.m4a lasts $d ms: not the file given first"
IFS='|' read -r _ _ d < <("$facts" "$work/out/song (2).m4a")
[ "$d" -ge 750 ] && [ "$d" -le 850 ] || fail "song (2).m4a lasts $d ms: not the folder's file"

echo "real window: 2 passed, 0 failed"
