#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's recipe for very large collections, run for real: GNU parallel
# hands one top folder at a time to "tunemill --convert --mirror" on a host
# reached over ssh. The host is this machine: an sshd of the test's own,
# listening on 127.0.0.1 only, that lets in the test's own key and no
# password. The library has three top folders, one of them without audio (a
# "Scans" folder); the recipe runs twice, around a deletion and a rename.
# Usage: parallel_recipe_test.sh <tunemill executable>
set -euo pipefail
program=$(realpath "$1")

work=$(mktemp -d)
sshd_pid=
cleanup() {
  [[ -n $sshd_pid ]] && kill "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f $work/sshd.log ]] && sed 's/^/sshd: /' "$work/sshd.log" >&2
  exit 1
}

# The host: its own keys, its own port, this user only.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
AllowUsers $(id -un)
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $work/sshd.pid
EOF
# As root sshd wants the folder it drops its privileges into.
[[ $(id -u) -eq 0 ]] && mkdir -p /run/sshd
/usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
sshd_pid=$!
cat >"$work/ssh_config" <<EOF
Host music-host
  HostName 127.0.0.1
  Port $port
  IdentityFile $work/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  StrictHostKeyChecking accept-new
  BatchMode yes
EOF
for _ in $(seq 50); do
  ssh -F "$work/ssh_config" music-host true 2>/dev/null && break
  sleep 0.2
done
ssh -F "$work/ssh_config" music-host true || fail "sshd on 127.0.0.1:$port let no one in"

# The library: two top folders of music and one of scans.
lib=$work/Music
dest=$work/m4a
mkdir -p "$lib/Artist A/Album" "$lib/Artist B" "$lib/Scans" "$dest"
sox -n -r 44100 -c 2 -b 16 "$lib/Artist A/Album/01.flac" synth 1 sine 330
sox -n -r 44100 -c 2 -b 16 "$lib/Artist A/Album/02.flac" synth 1 sine 440
sox -n -r 44100 -c 2 -b 16 "$lib/Artist B/single.wav" synth 1 sine 550
sox -n -r 44100 -c 2 -b 16 "$lib/Artist B/b-side.wav" synth 1 sine 660
convert -size 32x32 xc:red "$lib/Scans/cover.jpg"

# The recipe as the README gives it, with this host for host1 and host2:
# 2 jobs on a host of 2 cores, one encoder each.
recipe() {
  ls -d "$lib"/*/ | parallel --will-cite -S "2/ssh -F $work/ssh_config music-host" \
    "$program" --convert --mirror --jobs 1 --out "$dest" {} 2>"$work/parallel.err"
}
recipe || fail "the recipe failed ($?): $(cat "$work/parallel.err")"
expected="Artist A/Album/01.m4a
Artist A/Album/02.m4a
Artist B/b-side.m4a
Artist B/single.m4a"
found=$(cd "$dest" && find . -type f | sed 's|^\./||' | sort)
[[ $found == "$expected" ]] || fail "the first run made: $found"
[[ ! -e $dest/Scans ]] || fail "a folder of scans got a copy"

# The library changes, and the recipe follows it.
rm "$lib/Artist B/single.wav"
mv "$lib/Artist A/Album" "$lib/Artist A/Album (Remastered)"
recipe || fail "the second run failed ($?): $(cat "$work/parallel.err")"
grep -q "moved: '$dest/Artist A/Album/01.m4a' -> '$dest/Artist A/Album (Remastered)/01.m4a'" "$work/parallel.err" ||
  fail "the renamed folder's results were not moved: $(cat "$work/parallel.err")"
grep -q "removed: '$dest/Artist B/single.m4a': its source is gone" "$work/parallel.err" ||
  fail "the deleted source's result stays: $(cat "$work/parallel.err")"
expected="Artist A/Album (Remastered)/01.m4a
Artist A/Album (Remastered)/02.m4a
Artist B/b-side.m4a"
found=$(cd "$dest" && find . -type f | sed 's|^\./||' | sort)
[[ $found == "$expected" ]] || fail "the second run left: $found"
echo "the recipe ran twice over ssh to 127.0.0.1:$port: three folders, exit 0 each time"
