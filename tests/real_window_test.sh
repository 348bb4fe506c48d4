#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the built program as a user would, in a real X server with its own
# settings, Samples folder and output folder, and drives it with real input:
# "Load Sample/Example Files", "No", "Start Converting", then "Done." dismissed;
# the window closed; then the program opened with a file and a folder, as a
# file manager opens it; then SIGTERM, SIGHUP and SIGINT each in the middle of
# a run.
# Usage: real_window_test.sh <tunemill executable> <m4a_facts> <close_window> <screenshot.png>
set -euo pipefail
program=$1 facts=$2 close_window=$3 screenshot=$4

work=$(mktemp -d)
groups=() # process groups started here, each led by the process it is named by
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A process is gone once it has ended; a child of ours may linger as a zombie.
gone() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ -z $state || $state == Z* ]]
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND until it succeeds.
wait_for() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || fail "gave up after ${limit} s waiting for $what"
    sleep 0.05
  done
}

# Ends a group (the program and any encoder it started, or Xvfb) and waits
# until its leader is gone.
end_group() {
  local leader=$1 deadline=$((SECONDS + 10))
  kill -TERM -- "-$leader" 2>/dev/null || return 0
  until gone "$leader"; do
    if ((SECONDS >= deadline)); then
      kill -KILL -- "-$leader" 2>/dev/null || true
      break
    fi
    sleep 0.05
  done
  wait "$leader" 2>/dev/null || true
}

# The programs before the X server they use.
cleanup() {
  local i
  for ((i = ${#groups[@]} - 1; i >= 0; i--)); do end_group "${groups[i]}"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_group COMMAND...: runs COMMAND in the background in a process group of
# its own, so that whatever it starts can be ended with it; sets $started.
start_group() {
  set -m
  "$@" &
  started=$!
  set +m
  groups+=("$started")
}

# The program finds its Samples folder beside itself.
mkdir -p "$work/program/Samples" "$work/out" "$work/temp" "$work/config/ProgramSettings" "$work/no-programs"
cp "$program" "$work/program/tunemill"
sox -n -r 44100 -b 16 -c 2 "$work/program/Samples/Tone.wav" synth 1.5 sine 440
sox -n -r 48000 -b 16 -c 1 "$work/program/Samples/Sweep.wav" synth 1.0 sine 200-2000
printf '[Tunemill]\nOutput%%20Folder=%s/\nOption3=True\nOption4=False\n' "$work/out" \
  > "$work/config/ProgramSettings/Quenlor.ini"

# -noreset: without it the server resets when its last client leaves, and a
# program started right after the first one ends may find no display.
exec 3> "$work/display"
start_group Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset
xvfb=$started
exec 3>&-
display_named() {
  if gone "$xvfb"; then fail "Xvfb ended before it named its display"; fi
  [ -s "$work/display" ]
}
wait_for 20 "Xvfb to name its display" display_named
export DISPLAY=":$(cat "$work/display")"
display_accepts_clients() {
  if gone "$xvfb"; then fail "Xvfb ended"; fi
  xdpyinfo >/dev/null 2>&1
}
wait_for 20 "$DISPLAY to accept clients" display_accepts_clients
unset QT_QPA_PLATFORM
export XDG_CONFIG_HOME="$work/config" HOME="$work" TEMP="$work/temp"

# At one start in a hundred the program opens its maker's page: no page may
# open here, nor may the start fail for want of a browser. Qt looks for
# xdg-open on PATH before $DEFAULT_BROWSER and $BROWSER, so the program gets a
# PATH without programs (it runs none through PATH) and `true` as browser.
# `command -v` would name the shell's builtin; Qt needs a file.
browser=$(type -P true) || fail "no true program on PATH"
start_program() {
  start_group env -u SNAP -C "$1" PATH="$work/no-programs" DEFAULT_BROWSER="$browser" BROWSER="$browser" \
    "$work/program/tunemill" "${@:2}"
  app=$started
}

# Windows called "Tunemill": the main window, then any message box over it.
windows() { xdotool search --onlyvisible --name '^Tunemill$' 2>/dev/null || true; }
program_running() {
  gone "$app" || return 0
  local status=0
  wait "$app" || status=$?
  fail "the program ended early, with status $status"
}
window_count_is() {
  program_running
  [ "$(windows | wc -l)" -eq "$1" ]
}
wait_windows() { wait_for 30 "$1 window(s) called Tunemill" window_count_is "$1"; }
# The fixed size the window asks for (its least and largest size).
asked_size() {
  xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null |
    sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p'
}
shown_size() {
  xwininfo -id "$1" 2>/dev/null |
    awk '/Width:/ { w = $2 } /Height:/ { h = $2 } /Map State: IsViewable/ { v = 1 } END { if (v) print w "x" h }'
}
main_window_ready() {
  window_count_is 1 || return 1
  main=$(windows)
  local size
  size=$(asked_size "$main")
  [ -n "$size" ] && [ "$size" = "$(shown_size "$main")" ]
}
# The main window, once it is shown at its final size, so that clicks at
# window pixels land on its buttons.
main_window() { wait_for 30 "the main window at its final size" main_window_ready; }
xdo() { timeout 15 xdotool "$@" || fail "xdotool $* failed or did not finish"; }
# The server moves the pointer before it presses the button: both are
# requests on one connection, taken in order.
click_at() { xdo mousemove --window "$main" "$1" "$2" click 1; }
# The message box over the main window.
message_box() { windows | grep -vx "$main"; }
# "Start Converting", then the closing box dismissed (after a screenshot when
# a file name is given).
convert_and_dismiss() {
  click_at 268 473
  wait_windows 2
  local done_box
  done_box=$(message_box)
  xdo windowfocus --sync "$done_box"
  if [ -n "${1:-}" ]; then
    mkdir -p "$(dirname "$1")"
    import -window root "$1"
    [ -s "$1" ] || fail "no screenshot in $1"
  fi
  xdo key --clearmodifiers Return
  wait_windows 1
}
# Closes the main window as its close button does and waits for the program
# to end; its close handler ends it with status 0.
close_program() {
  "$close_window" "$main" || fail "the main window could not be asked to close"
  wait_for 30 "the program to end after its window was closed" gone "$app"
  local status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status after its window was closed"
}
no_encoder_left() {
  [ -z "$(ls -A "$work/temp"/tunemill-*/ 2>/dev/null)" ] || fail "the encoder was left behind"
  [ -z "$(pgrep -P "$app")" ] || fail "an encoder still runs after the run"
}

start_program "$work"
main_window

# "Load Sample/Example Files" (the button's middle, in window pixels).
click_at 400 230
wait_windows 2
question=$(message_box)
xdo windowfocus --sync "$question" key --clearmodifiers n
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
no_encoder_left
close_program

# "tunemill FILE FOLDER": the rows in that order, so the file's result takes
# the plain name and the folder's file of the same name the "(2)" name.
mkdir -p "$work/open/folder"
sox -n -r 44100 -b 16 -c 2 "$work/open/song.wav" synth 0.5 sine 440
sox -n -r 44100 -b 16 -c 2 "$work/open/folder/song.wav" synth 0.8 sine 660
start_program "$work/open" song.wav folder
main_window
convert_and_dismiss
IFS='|' read -r _ _ d < <("$facts" "$work/out/song.m4a")
[ "$d" -ge 450 ] && [ "$d" -le 550 ] || fail "song.m4a lasts $d ms: not the file given first"
IFS='|' read -r _ _ d < <("$facts" "$work/out/song (2).m4a")
[ "$d" -ge 750 ] && [ "$d" -le 850 ] || fail "song (2).m4a lasts $d ms: not the folder's file"
no_encoder_left
close_program

# A stop signal in the middle of a run (a logout, a closed terminal, Ctrl+C):
# the program ends with 128 + the signal and leaves no unfinished result, no
# encoder folder and no encoder. Bash's wait reads 143 both for an exit with
# 143 and for a death by SIGTERM, so a parent that can tell them apart
# starts the program and writes how it ended.
mkdir -p "$work/long"
for name in a b c; do
  sox -n -r 44100 -b 16 -c 2 "$work/long/$name.wav" synth 120 sine 440
done
start_reporting() { # REPORT COMMAND...: sets $app to the program and $reporter to its parent
  local report=$1
  shift
  rm -f "$report" "$report.pid"
  # shellcheck disable=SC2016
  start_group perl -e '
    my ($report, @command) = @ARGV;
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) { exec { $command[0] } @command; exit 127; }
    open(my $p, ">", "$report.pid") or die; print $p "$pid\n"; close $p;
    waitpid($pid, 0);
    my $status = $?;
    open(my $r, ">", "$report.new") or die;
    print $r (($status & 127) ? "signal " . ($status & 127) : "exit " . ($status >> 8)), "\n";
    close $r;
    rename("$report.new", $report) or die;' "$report" "$@"
  reporter=$started
  wait_for 10 "the program to be started" test -s "$report.pid"
  app=$(cat "$report.pid")
}
two_results_begun() {
  program_running
  local begun=0 file
  for file in "$work/stopped"/.tunemill-*/*; do
    [ -s "$file" ] && begun=$((begun + 1))
  done
  [ "$begun" -eq 2 ]
}
for signal in TERM HUP INT; do
  number=$(kill -l "$signal")
  rm -rf "$work/stopped"
  mkdir -p "$work/stopped"
  printf '[Tunemill]\nOutput%%20Folder=%s/\nOption3=True\nOption4=False\nJobs=2\n' "$work/stopped" \
    > "$work/config/ProgramSettings/Quenlor.ini"
  start_reporting "$work/ended" env -u SNAP -C "$work/long" PATH="$work/no-programs" DEFAULT_BROWSER="$browser" \
    BROWSER="$browser" "$work/program/tunemill" a.wav b.wav c.wav
  main_window
  click_at 268 473
  wait_for 60 "two encoders to write their results" two_results_begun
  pgrep -P "$app" > /dev/null || fail "no encoder running during the run"
  kill -"$signal" "$app"
  wait_for 30 "the program to end on SIG$signal" test -s "$work/ended"
  ended=$(cat "$work/ended")
  [ "$ended" = "exit $((128 + number))" ] || fail "on SIG$signal the program ended with $ended, not exit $((128 + number))"
  wait "$reporter" || fail "the program's parent failed"
  left=$(ls -A "$work/stopped")
  [ -z "$left" ] || fail "SIG$signal left in the output folder: $left"
  ! compgen -G "$work/temp/tunemill-*" > /dev/null || fail "SIG$signal left the encoder folder: $(ls "$work/temp")"
  ! pgrep -f "$work/temp/tunemill-" > /dev/null || fail "SIG$signal left an encoder running"
done

echo "real window: 5 passed, 0 failed"
