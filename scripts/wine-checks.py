#!/usr/bin/env python3
"""Checks the Windows build of Vendrel under Wine against the Linux build.

The Windows bundle must be a PE32+ DLL that exports the VST3 entry points and
imports only Windows system DLLs. Under Wine, vendrel-host.exe must report the
same identity and parameters as the Linux host reports for the Linux bundle,
render the echo cases with the same echo positions and levels, and states
saved by either build must restore in the other.

Usage: wine-checks.py --linux-host H --linux-bundle B --windows-host H.exe
                      --windows-bundle B --work DIR
Runs Wine with its own prefix under DIR; DISPLAY must name an X server (see
tools/host/with-xvfb.sh). Prints one line per check; exit status 1 on the
first failure.
"""

import argparse
import array
import json
import os
import struct
import subprocess
import sys
import time

SAMPLE_RATE = 48000

# Wine and the compilers' maths libraries differ (tanh, exp, sin): renders may
# differ in the last bits of a float, never by an audible amount.
RENDER_TOLERANCE = 1e-4

# DLLs every Windows x64 installation has. The C++ runtime, libgcc,
# winpthread and zlib must be linked into the plug-in, never imported.
WINDOWS_SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "d3d11.dll", "dwrite.dll",
    "dwmapi.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
    "oleaut32.dll", "opengl32.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "uuid.dll", "uxtheme.dll", "version.dll", "winhttp.dll", "wininet.dll", "winmm.dll", "ws2_32.dll",
    "wsock32.dll", "bcrypt.dll", "secur32.dll", "iphlpapi.dll",
}

# The clean echo path: tapes that delay by exactly one sample each, the hiss at
# its constant floor, no drive or smear, feedback 60 %.
CLEAN = ["TapeWarble=0", "TapeFuzz=-80", "TapeDrive=0", "TapeSmear=0", "DelayFeedback=60"]


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


# ---------------------------------------------------------------------------
# WAV files (32-bit float, as vendrel-host writes by default)

def write_wav(path, channels):
    num_channels = len(channels)
    num_frames = len(channels[0])
    samples = array.array("f", (channels[c][i] for i in range(num_frames) for c in range(num_channels)))
    data = samples.tobytes()
    fmt = struct.pack("<HHIIHH", 3, num_channels, SAMPLE_RATE, SAMPLE_RATE * num_channels * 4, num_channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    with open(path, "rb") as f:
        blob = f.read()
    check(blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", f"{path} is not a WAV file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        chunk_id, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if chunk_id == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real format leads the sub-format GUID
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif chunk_id == b"data":
            data = body
        pos += 8 + size + (size & 1)
    check(fmt is not None and data is not None, f"{path} lacks a fmt or data chunk")
    check(fmt[0] == 3 and fmt[5] == 32, f"{path} is not 32-bit float")
    num_channels = fmt[1]
    samples = array.array("f")
    samples.frombytes(data)
    return [samples[c::num_channels] for c in range(num_channels)]


def impulse_input(path, impulse_at, num_frames, level=0.1):
    channel = [0.0] * num_frames
    channel[impulse_at] = level
    write_wav(path, [channel, list(channel)])


def peak_index(samples, start, end):
    best = start
    for i in range(start, end):
        if abs(samples[i]) > abs(samples[best]):
            best = i
    return best


def largest_difference(a, b):
    check(len(a) == len(b), f"{len(a)} channels against {len(b)}")
    worst = 0.0
    for x, y in zip(a, b):
        check(len(x) == len(y), f"{len(x)} frames against {len(y)}")
        worst = max(worst, max((abs(p - q) for p, q in zip(x, y)), default=0.0))
    return worst


# ---------------------------------------------------------------------------
# The two hosts

class Hosts:
    def __init__(self, args):
        self.args = args
        self.prefix = os.path.abspath(os.path.join(args.work, "wineprefix"))
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEARCH="win64",
                        # No Mono or Gecko installers: nothing here needs .NET or a browser.
                        WINEDLLOVERRIDES="mscoree,mshtml=")

    @staticmethod
    def windows_path(path):
        # Wine maps the Unix root to drive Z:.
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def prepare_wine(self):
        if not os.path.isdir(os.path.join(self.prefix, "drive_c")):
            subprocess.run(["wineboot", "--init"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "--wait"], env=self.env, check=True)

    def run(self, platform, arguments, expect_success=True):
        """Runs the platform's host with file arguments given as Unix paths
        wrapped in a one-element tuple."""
        if platform == "linux":
            command = [self.args.linux_host] + [a[0] if isinstance(a, tuple) else a for a in arguments]
            env = dict(os.environ)
        else:
            command = ["wine", self.args.windows_host] + [self.windows_path(a[0]) if isinstance(a, tuple) else a
                                                          for a in arguments]
            env = self.env
        env["VENDREL_UPDATE_ENDPOINT"] = "off"
        result = subprocess.run(command, env=env, capture_output=True, timeout=600)
        # JUCE writes XML lines ending in CR LF, and the Windows C runtime
        # turns every LF on stdout into CR LF: compare lines, not line ends.
        out = "\n".join(line.rstrip() for line in result.stdout.decode("utf-8", "replace").replace("\r", "").strip().split("\n"))
        err = result.stderr.decode("utf-8", "replace").strip()
        if expect_success:
            check(result.returncode == 0,
                  f"{platform} host {' '.join(map(str, arguments[:1]))} exited with {result.returncode}: {err.strip()}")
        return out

    def bundle(self, platform):
        return (self.args.linux_bundle if platform == "linux" else self.args.windows_bundle,)


# ---------------------------------------------------------------------------
# Checks

def check_dll(args):
    dll = os.path.join(args.windows_bundle, "Contents", "x86_64-win", "Vendrel.vst3")
    check(os.path.isfile(dll), f"no module at {dll}")
    kind = subprocess.run(["file", "-b", dll], capture_output=True, text=True, check=True).stdout
    check("PE32+" in kind and "(DLL)" in kind and "x86-64" in kind, f"not a PE32+ x86-64 DLL: {kind.strip()}")

    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", dll], capture_output=True, text=True, check=True).stdout
    imports = sorted({line.split("DLL Name:")[1].strip() for line in dump.splitlines() if "DLL Name:" in line})
    # Export table rows read "[ordinal] name".
    exports = {line.split()[-1] for line in dump.splitlines() if line.strip().startswith("[") and "]" in line}
    for entry in ("GetPluginFactory", "InitDll", "ExitDll"):
        check(entry in exports, f"{entry} is not exported")
    foreign = [name for name in imports if name.lower() not in WINDOWS_SYSTEM_DLLS]
    check(not foreign, f"imports DLLs that Windows does not ship: {', '.join(foreign)}")
    return f"PE32+ DLL exporting GetPluginFactory, InitDll, ExitDll; imports {', '.join(imports)}"


def check_info(hosts):
    reports = {p: json.loads(hosts.run(p, ["info", hosts.bundle(p), "--json"])) for p in ("linux", "windows")}
    linux, windows = reports["linux"], reports["windows"]

    own = [p for p in windows["parameters"] if not p.get("bypass")]
    check(len(own) == 15, f"the Windows bundle has {len(own)} parameters besides Bypass, expected 15")
    for key in sorted(set(linux) | set(windows)):
        check(linux.get(key) == windows.get(key),
              f"info field {key!r} differs: Linux {json.dumps(linux.get(key))[:200]} / "
              f"Windows {json.dumps(windows.get(key))[:200]}")
    return f"{windows.get('name')} by {windows.get('vendor')}, 15 parameters and Bypass, same report as Linux"


def render(hosts, platform, name, arguments):
    out = os.path.join(hosts.args.work, f"{name}-{platform}.wav")
    hosts.run(platform, ["render", hosts.bundle(platform)] + arguments + ["--out", (out,)])
    return read_wav(out)


def render_both(hosts, name, arguments):
    linux = render(hosts, "linux", name, arguments)
    windows = render(hosts, "windows", name, arguments)
    difference = largest_difference(linux, windows)
    check(difference <= RENDER_TOLERANCE, f"{name}: Windows differs from Linux by {difference:.3g}")
    return linux, windows, difference


def check_echo(hosts, name, delay_settings, delay_samples, block_size):
    """An impulse early in a block; its echo must land delay_samples + 2 after
    the dry impulse (the line reads one sample further back and the feedback
    tape adds one) at the feedback level, on both builds."""
    impulse_at = block_size + 7
    frames = max(3 * block_size, impulse_at + 2 * delay_samples + block_size)
    source = os.path.join(hosts.args.work, f"{name}-in.wav")
    impulse_input(source, impulse_at, frames)

    arguments = ["--in", (source,), "--block", str(block_size), "--bpm", "120"]
    for setting in CLEAN + delay_settings:
        arguments += ["--set", setting]

    results = []
    for samples in render_both(hosts, name, arguments)[:2]:
        left = samples[0]
        dry = impulse_at + 1
        floor = left[dry - 1]
        echo = peak_index(left, dry + 1, min(len(left), dry + delay_samples + 2 + block_size))
        ratio = (left[echo] - floor) / (left[dry] - floor)
        results.append((echo - dry, ratio))
    (linux_offset, linux_ratio), (windows_offset, windows_ratio) = results

    check(windows_offset == delay_samples + 2, f"{name}: the Windows echo is {windows_offset} samples after the "
          f"impulse, expected {delay_samples + 2}")
    check(linux_offset == windows_offset, f"{name}: Linux echo at {linux_offset}, Windows at {windows_offset}")
    check(abs(windows_ratio - 0.6) <= 0.006, f"{name}: the Windows echo is {windows_ratio:.4f} of the impulse")
    check(abs(linux_ratio - windows_ratio) <= RENDER_TOLERANCE,
          f"{name}: echo level {linux_ratio:.6f} on Linux, {windows_ratio:.6f} on Windows")
    return f"echo {windows_offset} samples after the impulse at {windows_ratio:.4f} of it (Linux {linux_ratio:.4f})"


def check_block_sizes(hosts):
    """The musical loop through a delay longer than any block: steady 512-sample
    blocks and odd varying blocks give the same output on Windows, and the same
    as on Linux."""
    arguments = ["--signal", "loop", "--seconds", "2", "--bpm", "120"]
    for setting in ["TapeWarble=0", "TapeFuzz=-80", "DelayTimeMs=120", "DelayFeedback=70", "TapeStyle=B",
                    "TapeDrive=40"]:
        arguments += ["--set", setting]
    steady = render_both(hosts, "loop-steady", arguments + ["--block", "512"])
    varying = render_both(hosts, "loop-varying", arguments + ["--blocks", "17,301,64,5,511,128,1,256"])
    within_windows = largest_difference(steady[1], varying[1])
    check(within_windows == 0.0, f"Windows: varying blocks differ from steady blocks by {within_windows:.3g}")
    level = max(max(abs(s) for s in channel) for channel in steady[1])
    check(level > 0.1, f"the loop rendered at peak {level:.3f}")
    return (f"steady and varying blocks identical on Windows; Windows against Linux "
            f"{max(steady[2], varying[2]):.3g} at most")


def check_editor(hosts):
    """The editor opens on Windows (JUCE's Win32 windowing and GDI drawing,
    under Wine's X11 driver) while the loop renders, and the audio stays the
    same as without it."""
    arguments = ["--signal", "loop", "--seconds", "1", "--set", "TapeWarble=0", "--set", "TapeFuzz=-80"]
    without = render(hosts, "windows", "editor-closed", arguments)
    with_editor = render(hosts, "windows", "editor-open", arguments + ["--editor"])
    difference = largest_difference(without, with_editor)
    check(difference == 0.0, f"the render with the editor open differs by {difference:.3g}")
    return "opened while rendering; the same output as without it"


STATE_SETTINGS = ["TapeDrive=77", "TapeStyle=C", "DelayTimeSync=On", "DelayTimeBt=1/8T", "DelayFeedback=35",
                  "TapeWarble=12.5"]


def check_state(hosts):
    """A state saved by one build restores in the other exactly as in the
    build that saved it, and both builds save the same state for the same
    settings."""
    saved = {}
    for saver, restorer in (("windows", "linux"), ("linux", "windows")):
        blob = os.path.join(hosts.args.work, f"state-from-{saver}.bin")
        arguments = ["state", hosts.bundle(saver)]
        for setting in STATE_SETTINGS:
            arguments += ["--set", setting]
        saved[saver] = hosts.run(saver, arguments + ["--save-state", (blob,)])
        check('<PARAM id="TapeDrive" value="77.0"/>' in saved[saver],
              f"{saver} did not apply the settings: {saved[saver][:300]}")

        restored_here = hosts.run(saver, ["state", hosts.bundle(saver), "--state", (blob,)])
        restored_there = hosts.run(restorer, ["state", hosts.bundle(restorer), "--state", (blob,)])
        check(restored_there == restored_here, f"a state saved on {saver} restores differently on {restorer}:\n"
              f"{restored_here}\n----\n{restored_there}")
    check(saved["linux"] == saved["windows"],
          f"the builds save different states:\n{saved['linux']}\n----\n{saved['windows']}")
    return "Windows -> Linux and Linux -> Windows restore as on the saving build; both save the same state"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for option in ("--linux-host", "--linux-bundle", "--windows-host", "--windows-bundle", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    hosts = Hosts(args)
    checks = [
        ("module", lambda: check_dll(args)),
        ("wine prefix", lambda: hosts.prepare_wine() or "ready"),
        ("info", lambda: check_info(hosts)),
        ("100 ms free", lambda: check_echo(hosts, "free-100ms", ["DelayTimeMs=100"], 4800, 512)),
        ("1/4 at 120 BPM", lambda: check_echo(hosts, "quarter-120bpm", ["DelayTimeSync=On", "DelayTimeBt=1/4"],
                                              24000, 512)),
    ]
    for milliseconds, block_size in ((40, 4096), (40, 8192), (5, 512), (1, 512), (0, 512)):
        checks.append((f"{milliseconds} ms in {block_size}-sample blocks",
                       lambda m=milliseconds, b=block_size: check_echo(hosts, f"free-{m}ms-{b}", [f"DelayTimeMs={m}"],
                                                                       m * SAMPLE_RATE // 1000, b)))
    checks += [
        ("block sizes", lambda: check_block_sizes(hosts)),
        ("editor", lambda: check_editor(hosts)),
        ("state", lambda: check_state(hosts)),
    ]

    failed = False
    for name, run in checks:
        started = time.monotonic()
        try:
            result = run()
            print(f"ok    {name}: {result} ({time.monotonic() - started:.1f} s)", flush=True)
        except (CheckFailed, subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
            print(f"FAIL  {name}: {error}", flush=True)
            failed = True
            if name in ("module", "wine prefix"):
                break
    subprocess.run(["wineserver", "--kill"], env=hosts.env)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
