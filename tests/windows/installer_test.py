#!/usr/bin/env python3
"""The Windows installer as a user meets it, under Wine on an X server (run
under xvfb-run): CPack's NSIS installer of this build, installed silently into
a fresh prefix, the installed sattakt.exe started from its start-menu entry
(so it finds Qt and MinGW's DLLs beside itself, with nothing of the build on
Wine's path), and removed again silently, leaving nothing of the program
behind but its settings."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ["SATTAKT_BUILD"]
CPACK = os.environ["SATTAKT_CPACK"]
WINE = os.environ["SATTAKT_WINE"]
PREFIX_SCRIPT = os.environ["SATTAKT_WINE_PREFIX_SCRIPT"]
PREFIX = os.path.join(BUILD, "wine-installer")
SERVER = os.path.join(os.path.dirname(WINE), "wineserver")
WINDOW_TITLE = "^Sattakt  V\\.3\\.6"
PROGRAMS = os.path.join(PREFIX, "drive_c", "Program Files", "sattakt")
START_MENU = os.path.join(PREFIX, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                          "sattakt")
SHORTCUT = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\sattakt\\sattakt.lnk"
# What windeployqt would have put beside the program, and the program itself.
INSTALLED = ["sattakt.exe", "sattakt-dienst.exe", "nmea-decode.exe", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll", "Qt6SerialPort.dll",
             "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll", "platforms/qwindows.dll",
             "styles/qwindowsvistastyle.dll"]


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], check=check, capture_output=True, text=True, timeout=20).stdout


def wine_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("WINE", "QT_"))}
    env.update(WINEPREFIX=PREFIX, WINEDEBUG="-all")
    return env


def wine(*args, timeout=120):
    return subprocess.run([WINE, *args], env=wine_env(), capture_output=True, text=True, timeout=timeout)


def wait_until(done, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not done():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {timeout} s")
        time.sleep(0.2)


class Installer(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.fail("needs an X server: CTest under xvfb-run -a")
        self.tmp = tempfile.TemporaryDirectory()
        # The package as a user downloads it.
        made = subprocess.run([CPACK, "-G", "NSIS", "-B", self.tmp.name], cwd=BUILD, capture_output=True, text=True,
                              timeout=600)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        packages = glob.glob(os.path.join(self.tmp.name, "sattakt-*-win64.exe"))
        self.assertEqual(len(packages), 1, made.stdout)
        self.package = packages[0]
        # A prefix nothing was installed into yet.
        subprocess.run([SERVER, "-k"], env=wine_env(), capture_output=True)
        shutil.rmtree(PREFIX, ignore_errors=True)
        for leftover in glob.glob(PREFIX + ".*"):
            os.remove(leftover)
        subprocess.run([PREFIX_SCRIPT, PREFIX], env=dict(os.environ, WINE=WINE), check=True, timeout=600)

    def tearDown(self):
        subprocess.run([SERVER, "-k"], env=wine_env(), capture_output=True)
        self.tmp.cleanup()

    def test_installs_starts_from_the_start_menu_and_uninstalls_without_a_trace(self):
        installed = wine(self.package, "/S")
        self.assertEqual(installed.returncode, 0, installed.stderr)
        for name in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(PROGRAMS, "bin", name)), name)
        self.assertTrue(os.path.isfile(os.path.join(START_MENU, "sattakt.lnk")), "the start-menu entry")

        # As a user clicks the entry: its target starts, with no path leading to the build's DLLs.
        # (The program keeps what it was given as output open: none.)
        started = subprocess.run([WINE, "start", SHORTCUT], env=wine_env(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(started.returncode, 0)
        window = xdotool("search", "--sync", "--name", WINDOW_TITLE).split()[0]
        pid = int(xdotool("getwindowpid", window))
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            self.assertIn(b"Program Files\\sattakt\\bin\\sattakt.exe", f.read())
        # Alt+F4 closes it as on Windows; the program ends and lets its files go.
        deadline = time.monotonic() + 30
        while os.path.exists(f"/proc/{pid}"):
            self.assertLess(time.monotonic(), deadline, "the program did not end after Alt+F4")
            xdotool("key", "--window", window, "alt+F4", check=False)
            time.sleep(0.5)

        removed = wine(os.path.join(PROGRAMS, "Uninstall.exe"), "/S")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        # The uninstaller goes on from a copy of itself in the temporary folder.
        wait_until(lambda: not os.path.exists(PROGRAMS), "the program's folder was not removed")
        self.assertFalse(os.path.exists(START_MENU), "the start-menu entry is gone")
        # The server writes the registry out when it ends.
        subprocess.run([SERVER, "-k"], env=wine_env(), capture_output=True)
        subprocess.run([SERVER, "-w"], env=wine_env(), capture_output=True)
        left = [p for p in glob.glob(os.path.join(PREFIX, "drive_c", "**"), recursive=True)
                if "sattakt" in os.path.basename(p).lower()]
        self.assertEqual(left, [], "files of the program left behind")
        for hive in ("system.reg", "user.reg"):
            with open(os.path.join(PREFIX, hive), encoding="utf-8", errors="replace") as f:
                keys = [line for line in f if "sattakt" in line.lower()]
            # Only the settings may stay: HKEY_CURRENT_USER\Software\sattakt\sattakt.
            settings = re.compile(r"^\[Software\\\\sattakt(\\\\sattakt)?\] ")
            self.assertEqual([k for k in keys if not (hive == "user.reg" and settings.match(k))], [],
                             f"{hive}: registry entries of the program left behind")
        # More than a gigabyte, kept only when a check failed, to be looked at.
        shutil.rmtree(PREFIX, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
