#!/usr/bin/env python3
"""Checks the Windows build of Vendrel under Wine against the Linux build.

The Windows bundle must be a PE32+ DLL that exports the VST3 entry points and
imports only Windows system DLLs. Under Wine, vendrel-host.exe must report the
same identity and parameters as the Linux host reports for the Linux bundle,
render the echo cases with the same echo positions and levels and the
oversampled tape stages with the same output, and states
saved by either build must restore in the other. The plug-in's preset files
must live in the Windows application-data folders, take names in any script
and go to the recycle bin when deleted; the editor's snapshot must be a PNG
picture of the editor.

Usage: wine-checks.py --linux-host H --linux-bundle B --windows-host H.exe
                      --windows-bundle B --work DIR [--only CHECK,...]
Runs Wine with its own prefix under DIR; DISPLAY must name an X server (see
tools/host/with-xvfb.sh). Prints one line per check; exit status 1 on the
first failure.
"""

import argparse
import array
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import urllib.parse
import zlib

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
                        WINEDLLOVERRIDES="mscoree,mshtml=",
                        # Wine reads Unix file names and arguments in the locale's
                        # character set: UTF-8, so that any name passes.
                        LC_ALL="C.UTF-8",
                        # Wine's recycle bin is the Unix side's XDG trash, kept
                        # by a Wine service started with the first Wine process:
                        # a private one for every run.
                        XDG_DATA_HOME=os.path.abspath(os.path.join(args.work, "xdg-data")))

    @staticmethod
    def windows_path(path):
        # Wine maps the Unix root to drive Z:.
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def prepare_wine(self):
        if not os.path.isdir(os.path.join(self.prefix, "drive_c")):
            subprocess.run(["wineboot", "--init"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "--wait"], env=self.env, check=True)

    def run(self, platform, arguments, expect_success=True, extra_env=None):
        """Runs the platform's host with file arguments given as Unix paths
        wrapped in a one-element tuple."""
        if platform == "linux":
            command = [self.args.linux_host] + [a[0] if isinstance(a, tuple) else a for a in arguments]
            env = dict(os.environ)
        else:
            command = ["wine", self.args.windows_host] + [self.windows_path(a[0]) if isinstance(a, tuple) else a
                                                          for a in arguments]
            env = dict(self.env)
        env.update(extra_env or {})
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

    def wine_variable(self, name):
        """A variable of Wine's Windows environment, e.g. APPDATA."""
        result = subprocess.run(["wine", "cmd", "/c", "echo", f"%{name}%"], env=self.env, capture_output=True,
                                timeout=120, check=True)
        return result.stdout.decode("utf-8", "replace").strip()

    def unix_path(self, windows_path):
        result = subprocess.run(["winepath", "-u", windows_path], env=self.env, capture_output=True, timeout=120,
                                check=True)
        return os.path.normpath(result.stdout.decode("utf-8").strip())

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


# The host's parameters besides Bypass: the tape's and the delay's, and Oversampling.
PARAMETERS = 16


def check_info(hosts):
    reports = {p: json.loads(hosts.run(p, ["info", hosts.bundle(p), "--json"])) for p in ("linux", "windows")}
    linux, windows = reports["linux"], reports["windows"]

    own = [p for p in windows["parameters"] if not p.get("bypass")]
    check(len(own) == PARAMETERS, f"the Windows bundle has {len(own)} parameters besides Bypass, expected {PARAMETERS}")
    for key in sorted(set(linux) | set(windows)):
        check(linux.get(key) == windows.get(key),
              f"info field {key!r} differs: Linux {json.dumps(linux.get(key))[:200]} / "
              f"Windows {json.dumps(windows.get(key))[:200]}")
    return f"{windows.get('name')} by {windows.get('vendor')}, {PARAMETERS} parameters and Bypass, same report as Linux"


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


def check_oversampling(hosts):
    """The loop through the oversampled tape stages, driven hard with echoes
    fed back, in odd varying blocks: the same on Windows as on Linux."""
    differences = []
    for setting, style in (("2x", ["TapeStyle=D", "TapeDrive=80", "DelayFeedback=70"]),
                           ("4x", ["TapeStyle=C", "TapeDrive=60", "DelayFeedback=40"])):
        arguments = ["--signal", "loop", "--seconds", "2", "--blocks", "17,301,64,5,511,128,1,256",
                     "--set", f"TapeOversampling={setting}"]
        for extra in style:
            arguments += ["--set", extra]
        differences.append(f"{setting} {render_both(hosts, f'loop-{setting}', arguments)[2]:.3g}")
    return "Windows against Linux " + ", ".join(differences)


def check_instruction_sets(hosts):
    """The Windows build renders the same bytes on the path this processor
    takes (AVX2 where it has it) and on the SSE2 baseline that VENDREL_ISA=sse2
    forces: the oversampled, driven, warbling loop in odd blocks."""
    files = []
    for isa in ("", "sse2"):
        out = os.path.join(hosts.args.work, f"isa-{isa or 'chosen'}.wav")
        hosts.run("windows", ["render", hosts.bundle("windows"), "--signal", "loop", "--seconds", "2",
                              "--blocks", "17,301,64,5,511", "--set", "TapeOversampling=4x", "--set", "TapeStyle=C",
                              "--set", "TapeDrive=80", "--set", "TapeWarble=80", "--set", "TapeFuzz=-30",
                              "--set", "DelayFeedback=70", "--out", (out,)], extra_env={"VENDREL_ISA": isa})
        with open(out, "rb") as file:
            files.append(file.read())
    check(len(files[0]) > 44 and files[0] == files[1], "the two paths' renders differ")
    return f"the chosen path and VENDREL_ISA=sse2 write the same {len(files[0])} bytes"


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


# A preset name in three scripts, with characters the ANSI code pages lack.
WIDE_PRESET_NAME = "\u00c9cho \u2013 \u6771\u4eac Dub"


def state_parameters(state_xml):
    params = dict(re.findall(r'<PARAM id="([^"]+)" value="([^"]*)"', state_xml))
    check(len(params) >= PARAMETERS, f"the state holds {len(params)} parameters: {state_xml[:300]}")
    return params


def check_preset_folders(hosts):
    """The user folder is %APPDATA%\\Brennick\\Vendrel\\Presets and the factory
    folder %PROGRAMDATA%\\Brennick\\Vendrel\\Presets, inside the Wine prefix."""
    lines = dict(line.split(": ", 1) for line in hosts.run("windows", ["presets", "--where"]).splitlines())
    found = {}
    for key, variable, under_prefix in (("user", "APPDATA", ("users", os.environ.get("USER", "root"), "AppData", "Roaming")),
                                        ("factory", "PROGRAMDATA", ("ProgramData",))):
        expected = hosts.wine_variable(variable) + "\\Brennick\\Vendrel\\Presets"
        check(lines.get(key, "").lower() == expected.lower(),
              f"the {key} presets folder is {lines.get(key)!r}, expected {expected!r}")
        unix = hosts.unix_path(lines[key])
        prefix_path = os.path.join(hosts.prefix, "drive_c", *under_prefix, "Brennick", "Vendrel", "Presets")
        check(os.path.realpath(unix).lower() == os.path.realpath(prefix_path).lower(),
              f"the {key} folder is {unix} on the Unix side, expected {prefix_path}")
        found[key] = lines[key]
    check(os.path.isdir(hosts.unix_path(found["user"])), "the user presets folder was not created")
    return f"user {found['user']}, factory {found['factory']}"


def check_wide_preset(hosts):
    """A preset named in three scripts saves into the user folder under that
    name, is listed, reloads with the parameters it was saved with (on Windows,
    and on Linux from the same file), and deleting it moves it to Wine's
    recycle bin."""
    name = WIDE_PRESET_NAME
    trash_home = hosts.env["XDG_DATA_HOME"]

    folder = hosts.unix_path(dict(line.split(": ", 1) for line in
                                  hosts.run("windows", ["presets", "--where"]).splitlines())["user"])
    preset = os.path.join(folder, name + ".preset")
    if os.path.exists(preset):
        os.remove(preset)

    settings = []
    for setting in STATE_SETTINGS:
        settings += ["--set", setting]
    expected = state_parameters(hosts.run("windows", ["state", hosts.bundle("windows")] + settings))

    hosts.run("windows", ["presets", hosts.bundle("windows"), "--save", name] + settings)
    check(os.path.isfile(preset), f"no file {preset} after saving; the folder holds {os.listdir(folder)}")
    with open(preset, "rb") as f:
        saved_bytes = f.read()

    listed = hosts.run("windows", ["presets", "--list"]).splitlines()
    check(f"user: {name}" in listed, f"the list does not show the preset: {listed}")

    loaded = state_parameters(hosts.run("windows", ["presets", hosts.bundle("windows"), "--load", name]))
    check(loaded == expected, f"the preset reloads as {loaded}, saved {expected}")

    # The same file through the Linux build's presets folder.
    linux_config = os.path.abspath(os.path.join(hosts.args.work, "linux-config"))
    linux_folder = os.path.join(linux_config, "Brennick", "Vendrel", "Presets")
    shutil.rmtree(linux_config, ignore_errors=True)
    os.makedirs(linux_folder)
    shutil.copyfile(preset, os.path.join(linux_folder, name + ".preset"))
    linux_loaded = state_parameters(hosts.run("linux", ["presets", hosts.bundle("linux"), "--load", name],
                                              extra_env={"XDG_CONFIG_HOME": linux_config}))
    check(linux_loaded == expected, f"the Linux build loads the Windows preset as {linux_loaded}")

    def copies():
        """Files holding the preset's bytes in the private trash or the prefix."""
        found = set()
        for top in (trash_home, hosts.prefix):
            for directory, _, files in os.walk(top):
                for file in files:
                    path = os.path.join(directory, file)
                    if path != preset and os.path.isfile(path) and os.path.getsize(path) == len(saved_bytes):
                        with open(path, "rb") as f:
                            if f.read() == saved_bytes:
                                found.add(path)
        return found

    before = copies()
    hosts.run("windows", ["presets", "--delete", name])
    check(not os.path.exists(preset), f"{preset} is still there after deleting")
    listed = hosts.run("windows", ["presets", "--list"]).splitlines()
    check(f"user: {name}" not in listed, f"the list still shows the deleted preset: {listed}")

    binned = sorted(copies() - before)
    check(binned, f"the deleted preset is neither in {trash_home} nor anywhere in the prefix")
    where = os.path.relpath(binned[0], hosts.args.work)
    files_folder = os.path.join(trash_home, "Trash", "files")
    if os.path.dirname(binned[0]) == files_folder:
        # An XDG trash entry: restorable only with its .trashinfo naming the original.
        info = os.path.join(trash_home, "Trash", "info", os.path.basename(binned[0]) + ".trashinfo")
        check(os.path.isfile(info), f"{binned[0]} has no {info}")
        with open(info, encoding="utf-8") as f:
            entry = re.search(r"^Path=(.*)$", f.read(), re.M)
        check(entry is not None, f"{info} names no original path")
        original = urllib.parse.unquote(entry.group(1))
        check(original.endswith("/Brennick/Vendrel/Presets/" + name + ".preset"),
              f"the recycle bin records the preset as deleted from {original}")
    return f"saved, listed and reloaded as {name!r} (Windows and Linux); the recycle bin holds it as {where}"


def read_png(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        blob = f.read()
    check(blob[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file")
    pos, header, data, ended = 8, None, b"", False
    while pos + 12 <= len(blob) and not ended:
        size, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        body = blob[pos + 8:pos + 8 + size]
        crc = struct.unpack(">I", blob[pos + 8 + size:pos + 12 + size])[0]
        check(zlib.crc32(kind + body) == crc, f"{path}: chunk {kind!r} fails its CRC")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            data += body
        ended = kind == b"IEND"
        pos += 12 + size
    check(header is not None and ended, f"{path} lacks IHDR or IEND")
    width, height, depth, colour_type, _, _, interlace = header
    check(depth == 8 and colour_type in (2, 6) and interlace == 0, f"{path}: unexpected format {header}")
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(data)
    stride = width * channels
    check(len(raw) == height * (stride + 1), f"{path}: {len(raw)} bytes of pixels for {width} x {height}")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else upper_left)) & 255
            else:
                check(kind == 0, f"{path}: unknown row filter {kind}")
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def picture_summary(rows):
    pixels = [p for row in rows for p in row]
    mean = tuple(sum(p[c] for p in pixels) / len(pixels) for c in range(3))
    return len(set(pixels)), mean


def check_snapshot(hosts):
    """vendrel-host.exe snapshot writes a PNG of the editor at its size, with
    the editor drawn in it (many colours, not one flat fill), and of the same
    overall colour as the Linux build's picture."""
    pictures = {}
    for platform in ("linux", "windows"):
        out = os.path.join(hosts.args.work, f"snapshot-{platform}.png")
        if os.path.exists(out):
            os.remove(out)
        hosts.run(platform, ["snapshot", hosts.bundle(platform), "--out", (out,), "--set", "TapeStyle=C"])
        width, height, rows = read_png(out)
        pictures[platform] = (width, height) + picture_summary(rows)
    linux, windows = pictures["linux"], pictures["windows"]
    check(windows[:2] == (500, 400), f"the Windows picture is {windows[0]} x {windows[1]}, expected 500 x 400")
    check(windows[:2] == linux[:2], f"the Linux picture is {linux[0]} x {linux[1]}")
    check(windows[2] >= 200, f"the Windows picture has only {windows[2]} colours")
    difference = max(abs(a - b) for a, b in zip(linux[3], windows[3]))
    check(difference <= 12, f"the mean colour differs: Linux {linux[3]}, Windows {windows[3]}")
    return (f"{windows[0]} x {windows[1]}, {windows[2]} colours (Linux {linux[2]}); mean colour "
            f"({', '.join(f'{c:.0f}' for c in windows[3])}) against Linux "
            f"({', '.join(f'{c:.0f}' for c in linux[3])})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for option in ("--linux-host", "--linux-bundle", "--windows-host", "--windows-bundle", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--only", help="comma-separated names of the checks to run (the module and the Wine "
                                       "prefix are always checked), e.g. \"snapshot,wide-character preset\"")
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
        ("oversampling", lambda: check_oversampling(hosts)),
        ("instruction sets", lambda: check_instruction_sets(hosts)),
        ("editor", lambda: check_editor(hosts)),
        ("state", lambda: check_state(hosts)),
        ("preset folders", lambda: check_preset_folders(hosts)),
        ("wide-character preset", lambda: check_wide_preset(hosts)),
        ("snapshot", lambda: check_snapshot(hosts)),
    ]

    if args.only:
        wanted = {"module", "wine prefix"} | {name.strip() for name in args.only.split(",")}
        unknown = wanted - {name for name, _ in checks}
        if unknown:
            parser.error(f"no check named {', '.join(sorted(unknown))}")
        checks = [(name, run) for name, run in checks if name in wanted]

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
