#!/usr/bin/env python3
"""The Windows installer as a user meets it, under Wine on an X server (run
under xvfb-run): CPack's NSIS installer of this build, installed silently into
a fresh prefix, the installed sattakt.exe started from its start-menu entry
(so it finds Qt and MinGW's DLLs beside itself, with nothing of the build on
Wine's path), installed again over itself, and removed again silently,
leaving nothing of the program behind but its settings.

With it the clock service: the installer sets it up and starts it; the
installed sattakt.exe sets the clock through it with a click and keeps it
through it; each way it cannot serve says so, as the window shows it. Wine
keeps no event log but traces each ReportEventW on its "eventlog" channel:
the prefix's services, started by the install, write those to a file here.
Wine's SetSystemTime never changes this machine's clock (wine_session.py)."""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from wine_session import Prefix, Session, processes_with

BUILD = os.environ["SATTAKT_BUILD"]
CPACK = os.environ["SATTAKT_CPACK"]
WINE = os.environ["SATTAKT_WINE"]
PREFIX_SCRIPT = os.environ["SATTAKT_WINE_PREFIX_SCRIPT"]
REPLAY = os.environ["SATTAKT_NMEA_REPLAY"]
# A program of the build (sattakt.exe run without its installer), and the
# clock service's test program, which starts a program as a standard user.
BUILT_SATTAKT = os.path.join(os.environ["SATTAKT_WINDOWS_BIN"], "sattakt.exe")
WINE_RUN = os.environ["SATTAKT_WINE_RUN"]
SERVICE_TESTS = os.environ["SATTAKT_SERVICE_TESTS"]
BUILD_WINEPATH = os.environ["SATTAKT_BUILD_WINEPATH"]
PREFIX = os.path.join(BUILD, "wine-installer")
SERVER = os.path.join(os.path.dirname(WINE), "wineserver")
WINDOW_TITLE = "^Sattakt  V\\.3\\.6"
PROGRAMS = os.path.join(PREFIX, "drive_c", "Program Files", "sattakt")
START_MENU = os.path.join(PREFIX, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                          "sattakt")
SHORTCUT = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\sattakt\\sattakt.lnk"
INSTALLED_SATTAKT = "C:\\Program Files\\sattakt\\bin\\sattakt.exe"
SERVICE_PROGRAM = os.path.join(PROGRAMS, "bin", "sattakt-dienst.exe")
SETUP_LOG = os.path.join(PROGRAMS, "bin", "sattakt-dienst.log")
# What windeployqt would have put beside the program, and the program itself.
INSTALLED = ["sattakt.exe", "sattakt-dienst.exe", "nmea-decode.exe", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
             "Qt6SerialPort.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
             "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"]
# A receiver 2 s ahead: beyond Wine's half second, so a sattakt.exe's own
# SetSystemTime fails as a standard user's does on Windows, and what the
# window says rests on the service's answer. Keeping asks about so large a
# difference first; "Ja" writes it.
TWO_SECONDS_AHEAD = ["--scenario", "fix", "--jump", "-2", "--jump-at", "1440"]
KEEPING_STOPPED = "message\tDie PC-Uhr wird nicht mehr nachgeführt: "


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


def service_state():
    """RUNNING, STOPPED, or None when the service is not set up, as sc says."""
    out = wine("sc", "query", "sattakt").stdout
    state = re.search(r"STATE\s*:\s*\d+\s+(\w+)", out)
    return state.group(1) if "SERVICE_NAME" in out and state else None


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# The prefix as the installed programs see it: Wine alone, nothing of the
# build on its path; the build's own sattakt.exe through wine-run.sh; the
# service's test program with the build's MinGW runtime.
INSTALLED_PROGRAMS = Prefix(PREFIX, [WINE], wine_env())
BUILD_PROGRAMS = Prefix(PREFIX, [WINE_RUN], dict(os.environ, SATTAKT_WINEPREFIX=PREFIX))
AS_STANDARD_USER = Prefix(PREFIX, [WINE], dict(wine_env(), WINEPATH=BUILD_WINEPATH))


class Installer(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.fail("needs an X server: CTest under xvfb-run -a")
        self.tmp = tempfile.TemporaryDirectory()
        self.events = os.path.join(self.tmp.name, "events.txt")
        self.sessions = []
        # A prefix nothing was installed into yet.
        subprocess.run([SERVER, "-k"], env=wine_env(), capture_output=True)
        shutil.rmtree(PREFIX, ignore_errors=True)
        for leftover in glob.glob(PREFIX + ".*"):
            os.remove(leftover)
        subprocess.run([PREFIX_SCRIPT, PREFIX], env=dict(os.environ, WINE=WINE), check=True, timeout=600)

    def tearDown(self):
        for session in self.sessions:
            session.close()
        subprocess.run([SERVER, "-k"], env=wine_env(), capture_output=True)
        # Whatever of this prefix outlived its server (one that went down before the end).
        for pid in processes_with("WINEPREFIX=" + PREFIX):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        self.tmp.cleanup()

    def session(self, prefix, program, replay_args, args=(), port=3, launcher=()):
        self.sessions.append(Session(prefix, program, REPLAY, replay_args, args, port, launcher))
        return self.sessions[-1]

    def close(self, session):
        self.sessions.remove(session)
        session.close()

    def package(self):
        """The package as a user downloads it, being made."""
        return subprocess.Popen([CPACK, "-G", "NSIS", "-B", self.tmp.name], cwd=BUILD, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)

    def install(self, what):
        installed = wine(self.package_file, "/S")
        self.assertEqual(installed.returncode, 0, f"{what}: {installed.stderr}")
        self.assertEqual(service_state(), "RUNNING", f"{what}: the service runs")

    def keeping_refused(self, session):
        """Keeping from a receiver 2 s ahead: the question (awaited first),
        "Ja", and what the window then says."""
        session.wait_for_match(r"question\tDie PC-Uhr weicht um -2,\d+ s von der GPS-Zeit ab\..*", timeout=60)
        session.say_yes()
        shown = session.wait_for_match(re.escape(KEEPING_STOPPED) + ".*", timeout=20)
        text = session.lines()[shown][len(KEEPING_STOPPED):].replace("\\n", "\n")
        print(f"\n  keeping stopped: {text.splitlines()[0]}", file=sys.stderr)
        session.confirm_box()
        self.assertTrue(session.refusals(), "its own SetSystemTime, which Wine refused")
        self.assertEqual(session.elevated_starts(), [], "keeping never starts the elevated copy")
        return text

    def service_log(self):
        """What the service wrote to the event log, as Wine traced it: UTF-16 escapes decoded."""
        with open(self.events, encoding="utf-8", errors="replace") as f:
            lines = [m.group(1) for m in re.finditer(r':ReportEventW L"(.*)"$', f.read(), re.MULTILINE)]
        escape = re.compile(r"\\(\\|[0-9a-f]{4})")
        return [escape.sub(lambda m: "\\" if m.group(1) == "\\" else chr(int(m.group(1), 16)), line)
                for line in lines]

    def test_installs_serves_the_clock_upgrades_and_uninstalls_without_a_trace(self):
        # Not installed: a sattakt.exe copied out of the build, keeping, while the package is made.
        made = self.package()
        copied = self.session(BUILD_PROGRAMS, BUILT_SATTAKT, TWO_SECONDS_AHEAD, ["--port", "3", "--connect",
                                                                                 "--keep-clock"])
        text = self.keeping_refused(copied)
        self.assertTrue(text.startswith("Der Dienst „sattakt“ ist nicht eingerichtet\n\n"), text)
        self.assertIn("den das Installationsprogramm von sattakt einrichtet", text)
        self.close(copied)
        output, _ = made.communicate(timeout=600)
        self.assertEqual(made.returncode, 0, output)
        packages = glob.glob(os.path.join(self.tmp.name, "sattakt-*-win64.exe"))
        self.assertEqual(len(packages), 1, output)
        self.package_file = packages[0]

        # The install's command starts the prefix's services (and with them
        # the clock service), which keep its standard error and its channels.
        subprocess.run([SERVER, "-k"], env=wine_env(), capture_output=True)
        subprocess.run([SERVER, "-w"], env=wine_env(), capture_output=True)
        subprocess.run([SERVER, "-p"], env=wine_env(), check=True)
        with open(self.events, "w") as events:
            installed = subprocess.run([WINE, self.package_file, "/S"], env=dict(wine_env(), WINEDEBUG=
                                       "-all,+eventlog"), stdout=subprocess.DEVNULL, stderr=events, timeout=300)
        self.assertEqual(installed.returncode, 0)
        for name in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(PROGRAMS, "bin", name)), name)
        self.assertTrue(os.path.isfile(os.path.join(START_MENU, "sattakt.lnk")), "the start-menu entry")
        self.assertEqual(service_state(), "RUNNING")
        # The installer's log: the group made, the installing user in it, the service started.
        with open(SETUP_LOG, encoding="utf-8-sig", newline="") as f:
            log = f.read()
        self.assertRegex(log, r"sattakt-dienst install\r\n  Gruppe „sattakt“ angelegt\r\n  .+ in die Gruppe „sattakt“ "
                              r"aufgenommen \(wirkt nach der nächsten Anmeldung\)\r\n")
        self.assertTrue(log.endswith("  Dienst „sattakt“ läuft\r\n"), log)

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

        # Installed again over itself while the service runs, which holds its
        # program open: once as the installer does by itself (the version
        # installed removed first), once as after "Nein" to that (over it).
        # The service's program is replaced each time: a copy changed before
        # is the package's again.
        original = sha256(SERVICE_PROGRAM)
        for over_it in (False, True):
            what = "over it" if over_it else "after removing it"
            wine("net", "stop", "sattakt")
            with open(SERVICE_PROGRAM, "ab") as f:
                f.write(b"changed")
            wine("net", "start", "sattakt")
            self.assertEqual(service_state(), "RUNNING", what)
            if over_it:
                wine("reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Installer",
                     "/v", "UninstallString", "/f", "/reg:32")
            self.install(what)
            self.assertEqual(sha256(SERVICE_PROGRAM), original, f"{what}: the service's program replaced")

        # The service serves: a click and keeping from a receiver 300 ms late
        # (the program told nothing of it), which Wine lets the service write;
        # beside it keeping as a standard user outside the group (Wine has no
        # groups), its window out of the way.
        served = self.session(INSTALLED_PROGRAMS, INSTALLED_SATTAKT, ["--scenario", "fix", "--delay", "300"],
                              ["--keep-clock", "--receiver-delay", "0"])
        outside = self.session(AS_STANDARD_USER, INSTALLED_SATTAKT, TWO_SECONDS_AHEAD,
                               ["--port", "4", "--connect", "--keep-clock"], port=4,
                               launcher=[SERVICE_TESTS, "--as-standard-user"])
        outside.move(520, 420)
        served.connect()
        served.wait_for("Button3\tshown")
        served.set_clock()
        set_at = served.wait_for_match(r"Label8\tPC-Uhr gestellt, Korrektur -0,[23]\d\d s")
        # The receiver is 300 ms late: the correction's distance from -0,300 s is the path's error.
        print(f"\n  through the service: {served.lines()[set_at].split(chr(9))[1]}", file=sys.stderr)
        text = self.keeping_refused(outside)
        self.assertTrue(text.startswith("Das Konto ist nicht in der Gruppe „sattakt“\n\n"), text)
        self.assertRegex(text, r'net localgroup sattakt ".+" /add')
        served.wait_for_match(r"keeping\tnachgeführt 1x, zuletzt -0,[23]\d\d s um .*", timeout=40, after=set_at)
        self.assertIsNone(served.app.poll(), "keeping holds the program open after the setting")
        self.assertEqual(served.elevated_starts(), [], "no elevated copy: the service set the clock")
        self.assertEqual(served.refusals(), [])
        logged = self.service_log()
        self.assertTrue([l for l in logged if re.fullmatch(r"PC-Uhr gestellt: Korrektur -[23]\d\d ms, angefordert von .+", l)],
                        logged)
        self.assertTrue([l for l in logged if re.fullmatch(r"PC-Uhr nachgeführt: Korrektur -[23]\d\d ms, angefordert "
                                                           r"von .+", l)], logged)
        self.close(served)
        self.close(outside)
        # Wine takes the ended programs' windows and tray icons away after
        # they are gone; a question shown meanwhile was seen closed unanswered
        # ("Nein") in 4 of 7 runs, in none of 3 with this pause.
        time.sleep(5)

        # The service stopped.
        net = wine("net", "stop", "sattakt")
        self.assertEqual(service_state(), "STOPPED", net.stdout + net.stderr)
        stopped = self.session(INSTALLED_PROGRAMS, INSTALLED_SATTAKT, TWO_SECONDS_AHEAD,
                               ["--port", "3", "--connect", "--keep-clock"])
        text = self.keeping_refused(stopped)
        self.assertTrue(text.startswith("Der Dienst „sattakt“ läuft nicht\n\n"), text)
        self.assertIn("net start sattakt", text)
        self.close(stopped)
        wine("net", "start", "sattakt")

        removed = wine(os.path.join(PROGRAMS, "Uninstall.exe"), "/S")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        # The uninstaller goes on from a copy of itself in the temporary folder.
        wait_until(lambda: not os.path.exists(PROGRAMS), "the program's folder was not removed")
        self.assertFalse(os.path.exists(START_MENU), "the start-menu entry is gone")
        self.assertIsNone(service_state(), "the service is gone")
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
