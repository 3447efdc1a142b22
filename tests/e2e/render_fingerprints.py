#!/usr/bin/env python3
"""Renders a table of settings, factory presets and host conditions through the
built bundle, saves states, and compares a SHA-256 of each output's samples
(or of each saved state's bytes) with the table
in render-fingerprints.txt, written from the release before. A line that
differs means an existing project no longer renders bit for bit as it did.

  render_fingerprints.py --host vendrel-host --bundle Vendrel.vst3 --presets DIR [--table FILE]
  render_fingerprints.py ... --write FILE     (record the table from this build)

glibc picks its exp/sin/log code by the CPU's features (FMA or not), and those
round differently in the last bit; the renders run with glibc's baseline code
so that the figures do not depend on the machine.
"""

import argparse
import concurrent.futures
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

BASELINE_LIBM = "glibc.cpu.hwcaps=-AVX512F,-AVX2,-FMA,-FMA4,-AVX"

HEAVY = ["--set", "TapeDrive=70", "--set", "TapeWarble=40", "--set", "TapeSmear=45",
         "--set", "TapeFuzz=-30", "--set", "DelayFeedback=70"]

# name: vendrel-host render options after the bundle (input and output are added).
CASES = {
    "defaults": ["--signal", "loop", "--seconds", "3"],
    "style-A-heavy": ["--signal", "loop", "--seconds", "3", "--set", "TapeStyle=A"] + HEAVY,
    "style-B-heavy": ["--signal", "loop", "--seconds", "3", "--set", "TapeStyle=B"] + HEAVY,
    "style-C-heavy": ["--signal", "loop", "--seconds", "3", "--set", "TapeStyle=C"] + HEAVY,
    "style-D-heavy": ["--signal", "loop", "--seconds", "3", "--set", "TapeStyle=D"] + HEAVY,
    "oversampling-2x": ["--signal", "loop", "--seconds", "2", "--set", "TapeOversampling=2x", "--set", "TapeDrive=60"],
    "oversampling-4x-C": ["--signal", "loop", "--seconds", "2", "--set", "TapeOversampling=4x", "--set", "TapeStyle=C",
                          "--set", "TapeDrive=80"],
    "unlinked-speeds": ["--signal", "loop", "--seconds", "3", "--set", "TapeSpeedLink=Off", "--set", "TapeSpeed0=0",
                        "--set", "TapeSpeed1=100", "--set", "TapeWarble=60"],
    "fuzz-steady": ["--signal", "sine", "--seconds", "2", "--set", "TapeFuzz=-12", "--set", "TapeFuzzSmooth=Off"],
    "echo-off": ["--signal", "loop", "--seconds", "2", "--set", "DelayMixEnabled=Off"],
    "feedback-99-impulse": ["--signal", "impulse", "--seconds", "4", "--set", "DelayFeedback=99", "--set", "DelayTimeMs=120"],
    "sync-dotted-tempo-changes": ["--signal", "noise-bursts", "--seconds", "4", "--set", "DelayTimeSync=On",
                                  "--set", "DelayTimeBt=1/8D", "--bpm", "120", "--bpm-at", "1.5=90", "--bpm-at", "3=140"],
    "time-automated": ["--signal", "loop", "--seconds", "3", "--automate", "DelayTimeMs=40,40,250,250,600,10"],
    "tape-automated": ["--signal", "loop", "--seconds", "3", "--automate", "TapeDrive=0,50,100",
                       "--automate", "TapeStyle=A,B,C,D", "--automate", "TapeWarble=0,30,100",
                       "--automate", "TapeSmear=0,80", "--automate", "TapeOversampling=Off,2x,4x"],
    "bypass": ["--signal", "loop", "--seconds", "3", "--bypass-at", "0.7,1.9,2.5"],
    "blocks-1": ["--signal", "loop", "--seconds", "0.5", "--block", "1"],
    "blocks-mixed": ["--signal", "loop", "--seconds", "3", "--blocks", "1,16,333,512,8192"],
    "blocks-8192": ["--signal", "loop", "--seconds", "3", "--block", "8192"],
    "rate-44100": ["--signal", "loop", "--seconds", "3", "--rate", "44100", "--set", "TapeOversampling=2x"],
    "rate-96000-4x": ["--signal", "loop", "--seconds", "2", "--rate", "96000", "--set", "TapeOversampling=4x"],
    "rate-192000": ["--signal", "loop", "--seconds", "1", "--rate", "192000"],
    "mono": ["--signal", "loop", "--seconds", "3", "--channels", "1", "--set", "TapeWarble=30"],
    "realtime": ["--signal", "loop", "--seconds", "2", "--realtime"],
    "tail": ["--signal", "impulse", "--seconds", "1", "--tail", "3", "--set", "DelayFeedback=80"],
}


# name: vendrel-host state options; the saved state file's bytes are compared.
STATE_CASES = {
    "state:defaults": [],
    "state:heavy": HEAVY + ["--set", "TapeStyle=C", "--set", "DelayTimeSync=On", "--set", "DelayTimeBt=1/8D",
                            "--set", "TapeOversampling=4x", "--set", "TapeSpeedLink=Off"],
}


def preset_cases(presets_dir):
    cases = {}
    for folder, _, files in sorted(os.walk(presets_dir)):
        for name in sorted(files):
            if name.endswith(".preset"):
                path = os.path.join(folder, name)
                key = "preset:" + os.path.relpath(path, presets_dir).replace(" ", "_")
                cases[key] = ["--signal", "loop", "--seconds", "3", "--preset", path]
    return cases


def samples_digest(wav_path):
    """SHA-256 of the WAV's format and data chunks (the samples, not the file's other chunks)."""
    with open(wav_path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{wav_path}: not a WAV file")
    digest = hashlib.sha256()
    position, found = 12, False
    while position + 8 <= len(data):
        tag, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if tag in (b"fmt ", b"data"):
            digest.update(tag + body)
            found = found or tag == b"data"
        position += 8 + size + (size & 1)
    if not found:
        raise ValueError(f"{wav_path}: no data chunk")
    return digest.hexdigest()


def render(host, bundle, options, work):
    out = os.path.join(work, "out.wav")
    env = dict(os.environ, GLIBC_TUNABLES=BASELINE_LIBM)
    env.pop("DISPLAY", None)
    run = subprocess.run([host, "render", bundle, *options, "--bits", "32", "--out", out],
                         env=env, capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        raise RuntimeError(f"vendrel-host exited with {run.returncode}: {run.stderr.strip()}")
    return samples_digest(out)


def saved_state(host, bundle, options, work):
    out = os.path.join(work, "state.bin")
    env = dict(os.environ, GLIBC_TUNABLES=BASELINE_LIBM)
    env.pop("DISPLAY", None)
    run = subprocess.run([host, "state", bundle, *options, "--save-state", out],
                         env=env, capture_output=True, text=True, timeout=600)
    if run.returncode != 0:
        raise RuntimeError(f"vendrel-host exited with {run.returncode}: {run.stderr.strip()}")
    with open(out, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_table(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                name, digest = line.rsplit(" ", 1)
                table[name] = digest
    return table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--presets", required=True)
    parser.add_argument("--table", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "render-fingerprints.txt"))
    parser.add_argument("--write")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()

    cases = dict(CASES)
    cases.update(preset_cases(args.presets))
    cases.update(STATE_CASES)

    def one(item):
        name, options = item
        with tempfile.TemporaryDirectory() as work:
            try:
                if name.startswith("state:"):
                    return name, saved_state(args.host, args.bundle, options, work)
                return name, render(args.host, args.bundle, options, work)
            except (RuntimeError, ValueError, subprocess.TimeoutExpired) as error:
                return name, "error: " + str(error)

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = dict(pool.map(one, cases.items()))

    if args.write:
        with open(args.write, "w", encoding="utf-8") as f:
            f.write("# SHA-256 of each case's rendered samples (render_fingerprints.py); written from the release before.\n")
            for name in cases:
                f.write(f"{name} {results[name]}\n")
        print(f"wrote {len(cases)} fingerprints to {args.write}")
        return 1 if any(v.startswith("error") for v in results.values()) else 0

    table = read_table(args.table)
    failures = []
    for name in cases:
        expected = table.get(name)
        got = results[name]
        if expected is None:
            failures.append(f"{name}: not in the table (got {got})")
        elif got != expected:
            failures.append(f"{name}: {got} (table: {expected})")
    for name in table:
        if name not in cases:
            failures.append(f"{name}: in the table but no longer rendered")

    for line in failures:
        print("DIFFERS", line)
    print(f"{len(cases) - len(failures)} of {len(cases)} renders bit-identical to the table")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
