#!/usr/bin/env python3
"""Checks the Windows installer of a release under Wine, as a user would use it.

The installer runs silently (/S) in a fresh Wine prefix. Afterwards the VST3
bundle must be in the common VST3 folder, where vendrel-host.exe loads it and
reports this version; the factory presets must be in the machine-wide folder,
where the host lists them all; Apps & features must list Vendrel; a render
through the installed bundle must match the Linux build's. Then the
uninstaller runs silently: the bundle, the factory presets and the Apps &
features entry must be gone, and a preset the user saved must still be there.

Usage: release-wine-checks.py --installer SETUP.exe --version V --presets N
                              --linux-host H --linux-bundle B --windows-host H.exe --work DIR
DISPLAY must name an X server (tools/host/with-xvfb.sh). Prints one line per
check; exit status 1 on the first failure.
"""

import argparse
import importlib.util
import json
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("wine_checks", os.path.join(here, "wine-checks.py"))
wine = importlib.util.module_from_spec(spec)
spec.loader.exec_module(wine)
check = wine.check

# Renders of the same build under Wine and on Linux differ only in the last
# bits of the maths libraries' results.
INSTALLED_RENDER_TOLERANCE = 1e-5

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brennick Vendrel"
VST3_FOLDER = r"C:\Program Files\Common Files\VST3"


def registry_value(hosts, name):
    result = subprocess.run(["wine", "reg", "query", UNINSTALL_KEY, "/v", name], env=hosts.env,
                            capture_output=True, timeout=120)
    if result.returncode != 0:
        return None
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == name:
            return parts[2].strip()
    return None


def wait_for_wine(hosts):
    # wineserver --wait returns once every Wine process of the prefix has ended.
    subprocess.run(["wineserver", "--wait"], env=hosts.env, check=True, timeout=600)


class Installed:
    def __init__(self, hosts):
        self.hosts = hosts
        self.bundle_windows = VST3_FOLDER + r"\Vendrel.vst3"
        self.bundle = hosts.unix_path(self.bundle_windows)
        self.factory = os.path.join(hosts.unix_path(hosts.wine_variable("ProgramData")), "Brennick", "Vendrel", "Presets")
        self.user = os.path.join(hosts.unix_path(hosts.wine_variable("APPDATA")), "Brennick", "Vendrel", "Presets")
        self.program = hosts.unix_path(r"C:\Program Files\Brennick\Vendrel")


def run_windows_host(hosts, arguments):
    result = subprocess.run(["wine", hosts.args.windows_host] + arguments, env=dict(hosts.env, VENDREL_UPDATE_ENDPOINT="off"),
                            capture_output=True, timeout=600)
    out = result.stdout.decode("utf-8", "replace").replace("\r", "")
    check(result.returncode == 0, f"vendrel-host.exe {arguments[0]} exited with {result.returncode}: "
                                  f"{result.stderr.decode('utf-8', 'replace').strip()[-300:]}")
    return out


def check_install(hosts, args):
    subprocess.run(["wine", hosts.windows_path(args.installer), "/S"], env=hosts.env, check=True, timeout=600,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_wine(hosts)
    installed = Installed(hosts)
    module = os.path.join(installed.bundle, "Contents", "x86_64-win", "Vendrel.vst3")
    check(os.path.isfile(module), f"no module at {module}")
    presets = [f for _, _, files in os.walk(installed.factory) for f in files if f.endswith(".preset")]
    check(len(presets) == args.presets, f"{len(presets)} presets in {installed.factory}, expected {args.presets}")
    check(os.path.isfile(os.path.join(installed.program, "uninstall.exe")), "no uninstaller in Program Files")
    check(registry_value(hosts, "DisplayVersion") == args.version,
          f"Apps & features shows version {registry_value(hosts, 'DisplayVersion')!r}, not {args.version}")
    check(registry_value(hosts, "DisplayName") == "Vendrel", "Apps & features does not list Vendrel")
    return f"bundle in {VST3_FOLDER}, {len(presets)} factory presets, Apps & features entry {args.version}"


def check_loads(hosts, args):
    installed = Installed(hosts)
    report = json.loads(run_windows_host(hosts, ["info", installed.bundle_windows, "--json"]))
    check(report.get("name") == "Vendrel", f"the installed bundle reports the name {report.get('name')!r}")
    check(report.get("version") == args.version, f"the installed bundle reports version {report.get('version')!r}")
    listing = run_windows_host(hosts, ["presets", "--list"])
    factory = [line for line in listing.splitlines() if line.startswith("factory: ")]
    check(len(factory) == args.presets, f"vendrel-host.exe lists {len(factory)} factory presets, expected {args.presets}")
    return f"vendrel-host.exe loads it from the VST3 folder (version {args.version}) and lists {len(factory)} factory presets"


def check_render(hosts, args):
    installed = Installed(hosts)
    arguments = ["--signal", "impulse", "--seconds", "1", "--set", "DelayTimeMs=100"] + \
                [a for setting in wine.CLEAN for a in ("--set", setting)]
    linux_out = os.path.join(args.work, "installed-linux.wav")
    windows_out = os.path.join(args.work, "installed-windows.wav")
    hosts.run("linux", ["render", (args.linux_bundle,)] + arguments + ["--out", (linux_out,)])
    run_windows_host(hosts, ["render", installed.bundle_windows] + arguments + ["--out", hosts.windows_path(windows_out)])
    difference = wine.largest_difference(wine.read_wav(linux_out), wine.read_wav(windows_out))
    check(difference <= INSTALLED_RENDER_TOLERANCE, f"the installed bundle's render differs from Linux by {difference:.3g}")
    return f"an echo render through the installed bundle matches Linux within {difference:.2g}"


def check_uninstall(hosts, args):
    installed = Installed(hosts)
    run_windows_host(hosts, ["presets", installed.bundle_windows, "--save", "Kept By The User"])
    mine = os.path.join(installed.user, "Kept By The User.preset")
    check(os.path.isfile(mine), f"the user's preset was not saved at {mine}")

    # The NSIS uninstaller copies itself to the temporary folder and runs from
    # there; wineserver --wait waits for that copy too.
    subprocess.run(["wine", r"C:\Program Files\Brennick\Vendrel\uninstall.exe", "/S"], env=hosts.env, check=True,
                   timeout=600, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_wine(hosts)
    check(not os.path.exists(installed.bundle), f"{installed.bundle} is still there")
    check(not os.path.exists(installed.factory), f"{installed.factory} is still there")
    check(not os.path.exists(installed.program), f"{installed.program} is still there")
    check(registry_value(hosts, "DisplayName") is None, "Apps & features still lists Vendrel")
    check(os.path.isfile(mine), "the user's own preset was removed")
    return "bundle, factory presets, program folder and Apps & features entry gone; the user's preset kept"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for option in ("--installer", "--version", "--linux-host", "--linux-bundle", "--windows-host", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--presets", type=int, required=True, help="the number of factory presets")
    args = parser.parse_args()
    args.windows_bundle = None
    os.makedirs(args.work, exist_ok=True)

    hosts = wine.Hosts(args)
    checks = [
        ("wine prefix", lambda: hosts.prepare_wine() or "ready"),
        ("silent install", lambda: check_install(hosts, args)),
        ("installed bundle", lambda: check_loads(hosts, args)),
        ("installed render", lambda: check_render(hosts, args)),
        ("silent uninstall", lambda: check_uninstall(hosts, args)),
    ]
    failed = False
    for name, run in checks:
        started = time.monotonic()
        try:
            print(f"ok    {name}: {run()} ({time.monotonic() - started:.1f} s)", flush=True)
        except (wine.CheckFailed, subprocess.CalledProcessError, subprocess.TimeoutExpired, ValueError) as error:
            print(f"FAIL  {name}: {error}", flush=True)
            failed = True
            break
    subprocess.run(["wineserver", "--kill"], env=hosts.env)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
