#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Hostile and damaged files against the program itself.

TagLib, the source-record reader and libmediainfo run inside tunemill, on
every input, on every M4A standing at a result's name and on every M4A a
folder walk meets. Seeds are made here, the same bytes every time save the
digest of their folder in the program's own results, and mutated with zzuf
(fixed seeds and ratios, so a seed range gives the same mutations); each
mutation goes through real `tunemill --convert` runs in three ways:

  input    the mutated file named as an input, beside a good input
  at-name  a mutated M4A standing at the name a result wants, once plain and
           once with --skip-existing
  walk     mutated M4As in a walked folder, beside a good input

A run must end by itself within its deadline, not by a signal, with one of
the documented exit codes, leave no hidden .tunemill-* folder and no run
record behind, leave every mutated file as it was (save an earlier result
of the same input at its name, which it may replace), convert the good input,
and stay under MEMORY_BOUND_MB. Many mutations share a run; a failed run is
run again one file at a time to name the culprit, whose files are kept.
"""
import argparse
import base64
import hashlib
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

# The one bound on a run's peak memory (the program or any encoder it starts).
MEMORY_BOUND_MB = 500
# A run still growing past this is killed, so that a blow-up cannot take the
# machine; it counts as a memory failure.
MEMORY_KILL_MB = 2 * MEMORY_BOUND_MB
# Generous deadlines: a one-second input converts in well under a second.
DEADLINE_RUN_S = 45
DEADLINE_PER_FILE_S = 3
ZZUF_RATIO = "0.0002:0.02"
EXIT_CODES = {0, 1}  # converted, or some file was not; 2 and 130 cannot happen here

os.environ.setdefault("LC_ALL", "C.UTF-8")


def sh(*cmd, **kw):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, **kw)


# ---------------------------------------------------------------- seeds

def ffmpeg(*args):
    """Debian's ffmpeg; bit-exact output, so the seeds are the same every run."""
    sh("ffmpeg", "-v", "error", *args[:-1], "-fflags", "+bitexact", "-flags", "+bitexact", args[-1])

def box(kind, payload=b""):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def top_boxes(data):
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
        elif size == 0:
            size = len(data) - at
        yield at, size, kind
        at += size


def grown_at_end(data, kinds, extra):
    """extra appended inside the nested boxes `kinds`, each the last box of
    the one around it and ending with the file (as ffmpeg writes moov), so
    that no offset into the file moves."""
    data = bytearray(data)
    start, sizes = 0, []
    for kind in kinds:
        at, size, found = list(top_boxes(data[start:]))[-1]
        if found != kind or start + at + size != len(data):
            raise RuntimeError(f"{kind} is not the last box")
        sizes.append(start + at)
        start += at + 8 + (4 if kind == b"meta" else 0)
    for at in sizes:
        data[at:at + 4] = struct.pack(">I", struct.unpack(">I", data[at:at + 4])[0] + len(extra))
    return bytes(data) + extra


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3_frame(kind, payload):
    return kind + syncsafe(len(payload)) + b"\0\0" + payload


def deep_udta(levels):
    """levels udta boxes, each the only child of the one around it."""
    out = bytearray()
    for i in range(levels):
        out += struct.pack(">I4s", 8 * (levels - i), b"udta")
    return bytes(out)


def make_seeds(program, folder, hostile, tag_fields):
    """Returns (seeds, m4a_seeds, hostile_inputs, hostile_m4as, good, named),
    each seed a path; m4a_seeds a list of (path, own) where own means the M4A
    is the program's result of `named` (the input of the at-name scenario)."""
    from mutagen import id3, flac, oggvorbis, oggopus, apev2, mp4, wave
    os.makedirs(folder)
    f = lambda name: os.path.join(folder, name)
    sh("sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", f("tone.wav"), "synth", "0.6",
       "sine", "300-900", "sine", "550")
    sh("sox", "-R", "-n", "-r", "22050", "-c", "1", "-b", "16", f("good.wav"), "synth", "0.5", "sine", "440")
    ffmpeg("-f", "lavfi", "-i", "testsrc=s=24x24", "-frames:v", "1", f("cover.jpg"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=s=16x16", "-frames:v", "1", f("cover.png"))
    jpeg = open(f("cover.jpg"), "rb").read()
    png = open(f("cover.png"), "rb").read()

    def picture():
        p = flac.Picture()
        p.type, p.mime, p.desc, p.data = 3, "image/jpeg", "front", jpeg
        p.width = p.height = 24
        p.depth = 24
        return p

    def id3_tags(tags, chapters):
        tags.add(id3.TIT2(encoding=3, text="Fuzz tone"))
        tags.add(id3.TPE1(encoding=3, text=["One", "Two"]))
        tags.add(id3.TALB(encoding=3, text="Seeds"))
        tags.add(id3.TRCK(encoding=3, text="3/12"))
        tags.add(id3.TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text="-3.1 dB"))
        tags.add(id3.APIC(encoding=3, mime="image/jpeg", type=3, desc="front", data=jpeg))
        tags.add(id3.APIC(encoding=3, mime="image/png", type=4, desc="back", data=png))
        if chapters:
            tags.add(id3.CTOC(element_id="toc", flags=id3.CTOCFlags.TOP_LEVEL | id3.CTOCFlags.ORDERED,
                              child_element_ids=["c1", "c2"], sub_frames=[id3.TIT2(text="Chapters")]))
            tags.add(id3.CHAP(element_id="c1", start_time=0, end_time=300, sub_frames=[id3.TIT2(text="First")]))
            tags.add(id3.CHAP(element_id="c2", start_time=300, end_time=600, sub_frames=[id3.TIT2(text="Second")]))

    # WAV with an id3 chunk; it is also the input whose result stands at its name.
    named = f("t.wav")
    shutil.copy(f("tone.wav"), named)
    w = wave.WAVE(named)
    w.add_tags()
    id3_tags(w.tags, chapters=False)
    w.save()

    sh("sox", "-R", f("tone.wav"), f("vorbis-comments.flac"))
    fl = flac.FLAC(f("vorbis-comments.flac"))
    fl.update({"title": "Fuzz tone", "artist": ["One", "Two"], "tracknumber": "3", "date": "2024",
               "replaygain_track_gain": "-3.1 dB", "musicbrainz_trackid": "0e3ab2b1-0000-4000-8000-000000000000"})
    fl.add_picture(picture())
    fl.save()

    ffmpeg("-i", f("tone.wav"), "-c:a", "libmp3lame", "-b:a", "64k", f("chapters.mp3"))
    m = id3.ID3()
    id3_tags(m, chapters=True)
    m.save(f("chapters.mp3"))

    def ogg_picture():
        return base64.b64encode(picture().write()).decode()

    ffmpeg("-i", f("tone.wav"), "-c:a", "libvorbis", "-q:a", "0", f("comments.ogg"))
    o = oggvorbis.OggVorbis(f("comments.ogg"))
    o.update({"title": "Fuzz tone", "artist": "One", "metadata_block_picture": ogg_picture()})
    o.save()

    ffmpeg("-i", f("tone.wav"), "-c:a", "libopus", "-b:a", "32k", f("comments.opus"))
    o = oggopus.OggOpus(f("comments.opus"))
    o.update({"title": "Fuzz tone", "artist": "One", "metadata_block_picture": ogg_picture()})
    o.save()

    seeds = [named, f("vorbis-comments.flac"), f("chapters.mp3"), f("comments.ogg"), f("comments.opus")]
    if shutil.which("wavpack"):
        sh("wavpack", "-q", "-y", f("tone.wav"), "-o", f("ape-tags.wv"))
        a = apev2.APEv2()
        a["Title"] = "Fuzz tone"
        a["Artist"] = "One"
        a["Cover Art (Front)"] = apev2.APEValue(b"cover.jpg\x00" + jpeg, apev2.BINARY)
        a.save(f("ape-tags.wv"))
        seeds.append(f("ape-tags.wv"))

    # Another program's M4A: tags, a cover and a free-form field, no record.
    ffmpeg("-i", f("tone.wav"), "-c:a", "aac", "-b:a", "48k", f("other-program.m4a"))
    mp = mp4.MP4(f("other-program.m4a"))
    mp.update({"\xa9nam": "Fuzz tone", "\xa9ART": ["One", "Two"], "trkn": [(3, 12)],
               "covr": [mp4.MP4Cover(jpeg, mp4.MP4Cover.FORMAT_JPEG)],
               "----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN": [b"-3.1 dB"]})
    mp.save()

    # The program's own results: its source record, gapless note, covers and
    # (from the MP3) chapters. The one of t.wav is that input's own result.
    # Fixed times keep the records, so the seeds, the same from run to run
    # but for the digest of the seeds' folder.
    for path in (named, f("chapters.mp3")):
        os.utime(path, ns=(1_600_000_000_123_456_789, 1_600_000_000_123_456_789))
    made = f("results")
    os.makedirs(made)
    r = subprocess.run([program, "--convert", "--quiet", "--jobs", "2", "--out", made, named, f("chapters.mp3")],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
    own, other_own = os.path.join(made, "t.m4a"), os.path.join(made, "chapters.m4a")
    if r.returncode != 0 or not os.path.isfile(own) or not os.path.isfile(other_own):
        raise RuntimeError("the program could not make its seed results:\n" + r.stderr.decode(errors="replace"))
    m4a_seeds = [(own, True), (other_own, False), (f("other-program.m4a"), False)]
    seeds += [own, other_own, f("other-program.m4a")]

    hostile_inputs, hostile_m4as = [], []
    if hostile:
        # An M4A whose moov ends in an empty ilst, the file's last bytes.
        ffmpeg("-i", f("tone.wav"), "-c:a", "aac", "-b:a", "48k", "-map_metadata", "-1",
               f("bare.m4a"))
        bare = open(f("bare.m4a"), "rb").read()
        deep = grown_at_end(bare, [b"moov"], deep_udta(200_000))
        open(f("deep-udta.m4a"), "wb").write(deep)
        items = b"".join(box(b"----", box(b"mean", b"\0\0\0\0org.example") + box(b"name", b"\0\0\0\0" + b"field%d" % i)
                                   + box(b"data", struct.pack(">II", 1, 0) + b"v")) for i in range(tag_fields))
        open(f("many-tags.m4a"), "wb").write(grown_at_end(bare, [b"moov", b"udta", b"meta", b"ilst"], items))
        hostile_m4as += [f("deep-udta.m4a"), f("many-tags.m4a")]
        # As many ID3 frames, and Vorbis comments.
        ffmpeg("-i", f("tone.wav"), "-c:a", "libmp3lame", "-b:a", "64k", "-write_id3v2", "0",
           f("bare.mp3"))
        frames = b"".join(id3_frame(b"TXXX", b"\3field%d\0v" % i) for i in range(tag_fields))
        open(f("many-tags.mp3"), "wb").write(b"ID3\4\0\0" + syncsafe(len(frames)) + frames
                                             + open(f("bare.mp3"), "rb").read())
        shutil.copy(f("vorbis-comments.flac"), f("many-tags.flac"))
        fl = flac.FLAC(f("many-tags.flac"))
        fl.tags.extend((f"FIELD{i}", "v") for i in range(tag_fields))
        fl.save()
        hostile_inputs += [f("many-tags.flac"), f("many-tags.mp3")] + hostile_m4as
    return seeds, m4a_seeds, hostile_inputs, hostile_m4as, f("good.wav"), named


def mutate(seed_path, number, out):
    with open(seed_path, "rb") as src, open(out, "wb") as dst:
        subprocess.run(["zzuf", "-s", str(number), "-r", ZZUF_RATIO], stdin=src, stdout=dst, check=True)


# ---------------------------------------------------------------- runs

def snapshot(path):
    st = os.stat(path)
    return (st.st_ino, st.st_size, st.st_mtime_ns, hashlib.sha256(open(path, "rb").read()).hexdigest())


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0


class Run:
    """One `tunemill --convert` run, set up in a folder of its own."""

    def __init__(self, env, args, cwd, files, deadline):
        self.env, self.args, self.cwd, self.files, self.deadline = env, args, cwd, files, deadline
        self.seconds = self.peak_mb = 0
        self.code = None       # exit status, or None if it did not exit by itself
        self.signal = None
        self.killed = None     # "hang" or "memory"
        self.log = ""

    def start_and_wait(self, backtrace):
        log_path = os.path.join(self.cwd, "run.log")
        with open(log_path, "wb") as log:
            began = time.monotonic()
            p = subprocess.Popen(self.args, cwd=self.cwd, env=self.env, stdin=subprocess.DEVNULL,
                                 stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            p.returncode = 0  # reaped here, not by Popen
            try:
                status, usage, polled_peak = self._wait(p.pid, began, backtrace)
            except BaseException:
                os.killpg(p.pid, signal.SIGKILL)  # the harness itself is stopped: no run outlives it
                raise
            self.seconds = time.monotonic() - began
        try:
            os.killpg(p.pid, signal.SIGKILL)  # an encoder left running
        except ProcessLookupError:
            pass
        self.peak_mb = max(polled_peak, usage.ru_maxrss / 1024)
        if os.WIFSIGNALED(status):
            self.signal = os.WTERMSIG(status)
        elif os.WIFEXITED(status):
            self.code = os.WEXITSTATUS(status)
        self.log = open(log_path, "rb").read().decode(errors="replace")

    def _wait(self, pid, began, backtrace):
        polled_peak = 0
        while True:
            ended, status, usage = os.wait4(pid, os.WNOHANG)
            if ended:
                return status, usage, polled_peak
            polled_peak = max(polled_peak, rss_mb(pid))
            late = time.monotonic() - began > self.deadline
            if late or polled_peak > MEMORY_KILL_MB:
                self.killed = "hang" if late else "memory"
                # Where it hangs or grows: gdb stops it while it looks.
                if backtrace and shutil.which("gdb"):
                    try:
                        self.backtrace = subprocess.run(
                            ["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 40"],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120).stdout.decode(errors="replace")
                    except subprocess.TimeoutExpired:
                        self.backtrace = "gdb took more than 120 s to attach"
                os.killpg(pid, signal.SIGKILL)
                _, status, usage = os.wait4(pid, 0)
                return status, usage, polled_peak
            time.sleep(0.05)


def leftovers(folders, state):
    found = []
    for top in folders:
        for root, dirs, names in os.walk(top):
            found += [os.path.join(root, n) for n in dirs + names if n.startswith(".tunemill-")]
    runs = os.path.join(state, "tunemill", "runs")
    if os.path.isdir(runs):
        found += [os.path.join(runs, n) for n in os.listdir(runs)]
    return found


class Harness:
    def __init__(self, opts):
        self.opts = opts
        self.program = os.path.abspath(opts.program)
        self.work = tempfile.mkdtemp(prefix="tunemill-fuzz-", dir=opts.work)
        self.failures_dir = os.path.abspath(opts.failures)
        home = os.path.join(self.work, "home")
        self.state = os.path.join(home, "state")
        os.makedirs(self.state)
        self.env = dict(os.environ, HOME=home, XDG_STATE_HOME=self.state,
                        XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"))
        self.env.pop("QT_QPA_PLATFORM", None)
        self.runs = {}       # scenario -> [Run]
        self.tried = {}      # scenario -> files tried
        self.failures = []   # (scenario, kind, label)
        self.counter = 0

    def fresh(self, name):
        self.counter += 1
        d = os.path.join(self.work, "runs", f"{self.counter:05d}-{name}")
        os.makedirs(d)
        return d

    def command(self, *args):
        return [self.program, "--convert", "--jobs", str(self.opts.jobs), *args]

    # A case is (label, file, own): own when the file is (a mutation of) the
    # program's result of the at-name input, which a run may replace.

    def run_cases(self, scenario, cases, strict=False):
        """Runs the cases together; when the run fails, each one alone."""
        self.tried[scenario] = self.tried.get(scenario, 0) + len(cases)
        problems, run, folder = self.one_run(scenario, cases, strict)
        if not problems:
            return
        if len(cases) == 1:
            self.report(scenario, cases[0], problems, run, folder)
            return
        print(f"  {scenario}: a run of {len(cases)} files failed ({', '.join(sorted(set(k for k, _ in problems)))});"
              " running each alone", flush=True)
        shutil.rmtree(folder, ignore_errors=True)
        named = False
        for case in cases:
            problems, run, folder = self.one_run(scenario, [case], strict)
            if problems:
                named = True
                self.report(scenario, case, problems, run, folder)
            else:
                shutil.rmtree(folder, ignore_errors=True)
        if not named:
            self.failures.append((scenario, "only-together", f"{len(cases)} files"))
            print(f"FAIL {scenario}: the run of {len(cases)} files failed, no file alone did", flush=True)

    def one_run(self, scenario, cases, strict):
        folder = self.fresh(scenario)
        lay = getattr(self, "lay_" + scenario.replace("-", "_").split("+")[0])
        args, watched, results, tops = lay(folder, cases, scenario)
        before = {p: snapshot(p) for p in watched}
        n = len(cases)
        run = Run(self.env, self.command(*args), folder, n, DEADLINE_RUN_S + DEADLINE_PER_FILE_S * n)
        run.start_and_wait(self.opts.backtrace)
        self.runs.setdefault(scenario, []).append(run)
        problems = []
        if run.killed == "hang":
            problems.append(("hang", f"still running after {run.deadline} s; killed"))
        elif run.killed == "memory":
            problems.append(("memory", f"passed {MEMORY_KILL_MB} MB; killed"))
        elif run.signal is not None:
            problems.append(("crash", f"killed by signal {run.signal} ({signal.Signals(run.signal).name})"))
        elif run.code not in (({0} if strict else EXIT_CODES)):
            problems.append(("exit-code", f"exit status {run.code}"))
        if run.peak_mb > MEMORY_BOUND_MB and run.killed != "memory":
            problems.append(("memory", f"peak {run.peak_mb:.0f} MB over the bound of {MEMORY_BOUND_MB} MB"))
        if run.killed is None and run.signal is None:
            # What a run that ended by itself must have left.
            for path, snap in before.items():
                if not os.path.lexists(path):
                    problems.append(("touched", f"{os.path.relpath(path, folder)} is gone"))
                elif snap != snapshot(path):
                    problems.append(("touched", f"{os.path.relpath(path, folder)} was changed or replaced"))
            for path in results:
                if not os.path.isfile(path):
                    problems.append(("no-result", f"{os.path.relpath(path, folder)} was not made"))
            left = leftovers(tops, self.state)
            if left:
                problems.append(("leftover", ", ".join(os.path.relpath(p, self.work) for p in left)))
        # Run records of a killed run must not blame the next one.
        shutil.rmtree(os.path.join(self.state, "tunemill"), ignore_errors=True)
        if not problems:
            shutil.rmtree(folder, ignore_errors=True)
        return problems, run, folder

    # ---- the scenarios: each returns (arguments, files that must stay as
    # they were, results that must be made, folders to search for leftovers)

    def lay_input(self, folder, cases, scenario):
        inputs = os.path.join(folder, "in")
        out = os.path.join(folder, "out")
        os.makedirs(inputs)
        os.makedirs(out)
        files = []
        for label, path, _ in cases:
            files.append(os.path.join(inputs, label))
            shutil.copy(path, files[-1])
        good = os.path.join(inputs, "good.wav")
        shutil.copy(self.good, good)
        return (["--out", "out", *[os.path.relpath(p, folder) for p in files], "in/good.wav"],
                files + [good], [os.path.join(out, "good.m4a")], [inputs, out])

    def lay_at_name(self, folder, cases, scenario):
        args, watched, results = [], [], []
        if scenario.endswith("+skip-existing"):
            args.append("--skip-existing")
        for i, (label, path, own) in enumerate(cases):
            d = os.path.join(folder, f"{i:03d}")
            os.makedirs(d)
            shutil.copy2(self.named, os.path.join(d, "t.wav"))  # its name, size and time as recorded
            shutil.copy(path, os.path.join(d, "t.m4a"))
            args.append(os.path.relpath(os.path.join(d, "t.wav"), folder))
            watched.append(os.path.join(d, "t.wav"))
            if not own:
                # Not a result of this input: it stays, the result takes the next name.
                watched.append(os.path.join(d, "t.m4a"))
                results.append(os.path.join(d, "t (2).m4a"))
        return args, watched, results, [folder]

    def lay_walk(self, folder, cases, scenario):
        walked = os.path.join(folder, "walked")
        out = os.path.join(folder, "out")
        os.makedirs(out)
        watched = []
        for i, (label, path, _) in enumerate(cases):
            d = os.path.join(walked, f"{i // 10:02d}")  # sub-folders, as a collection has
            os.makedirs(d, exist_ok=True)
            watched.append(os.path.join(d, label))
            shutil.copy(path, watched[-1])
        good = os.path.join(walked, "good.wav")
        shutil.copy(self.good, good)
        return ["--out", "out", "walked"], watched + [good], [os.path.join(out, "good.m4a")], [walked, out]

    # ---- failures

    def report(self, scenario, case, problems, run, folder):
        label = case[0]
        keep = os.path.join(self.failures_dir, f"{scenario}-{label}")
        shutil.rmtree(keep, ignore_errors=True)
        shutil.copytree(folder, keep, symlinks=True)
        shutil.copy(case[1], os.path.join(keep, "the-file-" + label))  # as mutated, before the run
        if getattr(run, "backtrace", None):
            open(os.path.join(keep, run.killed + "-backtrace.txt"), "w").write(run.backtrace)
        # The same run again: the files as they were laid out, then the program.
        setup = {"input": f"rm -rf out && mkdir out && cp the-file-{label} in/{label}",
                 "at-name": f"cp the-file-{label} 000/t.m4a && rm -rf '000/t (2).m4a' 000/.tunemill-*",
                 "walk": f"rm -rf out && mkdir out && cp the-file-{label} walked/00/{label}"}[scenario.split("+")[0]] + " && rm -rf home"
        env = "HOME=$PWD/home XDG_STATE_HOME=$PWD/home/state"
        cmd = " ".join(_quote(a) for a in run.args)
        open(os.path.join(keep, "repro.sh"), "w").write(
            f"#!/bin/sh\n# {scenario}: {'; '.join(p for _, p in problems)}\ncd \"$(dirname \"$0\")\"\n"
            f"{setup}\nmkdir -p home/state\n{env} /usr/bin/time -f 'peak %M KB, %e s' {cmd}\n"
            "echo \"exit status $?\"\n")
        os.chmod(os.path.join(keep, "repro.sh"), 0o755)
        for kind, text in problems:
            self.failures.append((scenario, kind, label))
            print(f"FAIL {scenario} {label}: {kind}: {text}", flush=True)
        print(f"     the file, the run's folder and its log: {keep}\n     again: sh {_quote(keep)}/repro.sh", flush=True)
        if self.opts.backtrace and any(k in ("crash",) for k, _ in problems) and shutil.which("gdb"):
            subprocess.run(["sh", "-c", setup + " && mkdir -p home/state"], cwd=keep, check=True)
            # Both ends of the stack: a deep recursion has hundreds of thousands of frames.
            bt = subprocess.run(["gdb", "-batch", "-ex", "run", "-ex", "bt 12", "-ex", "bt -16", "--args", *run.args], cwd=keep,
                                env=dict(self.env, HOME=os.path.join(keep, "home"),
                                         XDG_STATE_HOME=os.path.join(keep, "home", "state")),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
            open(os.path.join(keep, "crash-backtrace.txt"), "wb").write(bt.stdout + bt.stderr)
        shutil.rmtree(folder, ignore_errors=True)


def _quote(s):
    import shlex
    return shlex.quote(s)


# ---------------------------------------------------------------- figures

def figures(h):
    print("\nscenario                  files  runs  failures                 peak MB median/max  s per file median/max")
    for scenario, runs in h.runs.items():
        kinds = {}
        for s, kind, _ in h.failures:
            if s == scenario:
                kinds[kind] = kinds.get(kind, 0) + 1
        fails = ", ".join(f"{k} {n}" for k, n in sorted(kinds.items())) or "none"
        peaks = [r.peak_mb for r in runs]
        per_file = [r.seconds / r.files for r in runs]
        print(f"{scenario:25s} {h.tried.get(scenario, 0):6d} {len(runs):5d}  {fails:24s} "
              f"{statistics.median(peaks):7.0f} / {max(peaks):<7.0f}   "
              f"{statistics.median(per_file):6.2f} / {max(per_file):.2f}")
    print(f"memory bound {MEMORY_BOUND_MB} MB; deadline {DEADLINE_RUN_S} s + {DEADLINE_PER_FILE_S} s a file; "
          f"zzuf -r {ZZUF_RATIO}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", required=True, help="the tunemill to run")
    ap.add_argument("--count", type=int, default=30, help="mutations per scenario (default 30)")
    ap.add_argument("--start", type=int, default=1, help="first zzuf seed (default 1)")
    ap.add_argument("--only", default=None, help="these zzuf seeds (1,5,9) in place of --start and --count")
    ap.add_argument("--batch", type=int, default=50, help="files in one run (default 50)")
    ap.add_argument("--jobs", type=int, default=2, help="the program's --jobs (default 2)")
    ap.add_argument("--failures", required=True, help="where a failing case's files are kept")
    ap.add_argument("--work", default=None, help="where the seeds and runs are made (default: the temporary folder)")
    ap.add_argument("--scenarios", default="input,at-name,walk", help="which of input,at-name,walk")
    ap.add_argument("--no-hostile", action="store_true", help="leave out the hand-made hostile files")
    # The encoder itself still reads tags in time that grows with the square
    # of their number: 100,000 fields take minutes to encode.
    ap.add_argument("--tag-fields", type=int, default=100_000,
                    help="fields in the hand-made many-tags files (default 100,000)")
    ap.add_argument("--backtrace", action="store_true", help="a gdb backtrace of each crash, hang and memory blow-up")
    opts = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    for tool in ("zzuf", "sox", "ffmpeg"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: scripts/install-deps installs it")
    if opts.work:
        os.makedirs(opts.work, exist_ok=True)
    # The failures of the last run only; a folder this did not make is left alone.
    marker = os.path.join(opts.failures, ".fuzz-failures")
    if os.path.exists(marker):
        shutil.rmtree(opts.failures)
    elif os.path.isdir(opts.failures) and os.listdir(opts.failures):
        sys.exit(f"{opts.failures} is not empty and was not made by this harness")
    os.makedirs(opts.failures, exist_ok=True)
    open(marker, "w").close()
    h = Harness(opts)
    began = time.monotonic()
    try:
        seeds, m4a_seeds, hostile_inputs, hostile_m4as, h.good, h.named = make_seeds(
            h.program, os.path.join(h.work, "seeds"), not opts.no_hostile, opts.tag_fields)
        print(f"seeds made in {time.monotonic() - began:.1f} s: {len(seeds)} files, {len(m4a_seeds)} of them M4A, "
              f"{len(hostile_inputs)} hand-made hostile files; work folder {h.work}", flush=True)
        mutations = os.path.join(h.work, "mutations")
        os.makedirs(mutations)

        def mutated(seed_list):
            out = []
            numbers = ([int(n) for n in opts.only.split(",")] if opts.only
                       else range(opts.start, opts.start + opts.count))
            for k in numbers:
                path, own = seed_list[k % len(seed_list)]
                stem, ext = os.path.splitext(os.path.basename(path))
                label = f"{stem}-z{k}{ext}"
                target = os.path.join(mutations, label)
                if not os.path.exists(target):
                    mutate(path, k, target)
                out.append((label, target, own))
            return out

        def plain(paths, own_of=lambda p: False):
            return [("seed-" + os.path.basename(p), p, own_of(p)) for p in paths]

        own_of = dict((p, o) for p, o in m4a_seeds).get
        wanted = opts.scenarios.split(",")
        plan = []
        if "input" in wanted:
            plan.append(("input", plain(seeds), plain(hostile_inputs),
                         mutated([(p, False) for p in seeds])))
        m4a_mutations = mutated(m4a_seeds)
        for scenario in ("at-name", "at-name+skip-existing", "walk"):
            if scenario.split("+")[0] in wanted:
                plan.append((scenario, plain([p for p, _ in m4a_seeds], own_of), plain(hostile_m4as),
                             m4a_mutations))
        for scenario, seed_cases, hostile_cases, mutation_cases in plan:
            print(f"{scenario}: {len(seed_cases)} seeds, {len(hostile_cases)} hostile files, "
                  f"{len(mutation_cases)} mutations", flush=True)
            self_check = len(h.failures)
            h.run_cases(scenario, seed_cases, strict=True)
            if len(h.failures) > self_check:
                print(f"FAIL {scenario}: the unmutated seeds already fail", flush=True)
            for case in hostile_cases:
                h.run_cases(scenario, [case])
            for i in range(0, len(mutation_cases), opts.batch):
                h.run_cases(scenario, mutation_cases[i:i + opts.batch])
        figures(h)
        print(f"{len(h.failures)} failures in {time.monotonic() - began:.0f} s", flush=True)
        if h.failures:
            print(f"failing files and their reproducers: {h.failures_dir}")
    finally:
        shutil.rmtree(h.work, ignore_errors=True)
    return 1 if h.failures else 0


if __name__ == "__main__":
    sys.exit(main())
