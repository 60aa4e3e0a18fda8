#!/usr/bin/env python3
"""The real sattakt.exe under Wine on an X server (run under xvfb-run), COM3 a
pseudo-terminal fed by the Linux simulator nmea-replay, clicked with xdotool
(Wine has no accessibility bus). What the window shows is read from the trace
file the program writes when SATTAKT_TRACE names one.

Wine's SetSystemTime never changes this machine's clock: within half a second
of the present it answers success; further off it refuses and writes
"err:sync:NtSetSystemTime not allowed: difference N ms" (asked minus present).
A receiver whose clock is a known number of seconds off thus measures the
instant the Windows path writes, to the millisecond, against this machine's
clock, which is the simulator's."""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ["SATTAKT_WINDOWS_BIN"]
WINE_RUN = os.environ["SATTAKT_WINE_RUN"]
REPLAY = os.environ["SATTAKT_NMEA_REPLAY"]
PREFIX = os.environ["SATTAKT_WINEPREFIX"]
WINDOW_TITLE = "^Sattakt  V\\.3\\.6"
COM3 = os.path.join(PREFIX, "dosdevices", "com3")
# Wine's pid before each line, and its complaints about setting the clock.
WINEDEBUG = "-all,pid,err+sync"
REFUSED = re.compile(r"^([0-9a-f]+):[0-9a-f]+:err:sync:NtSetSystemTime not allowed: difference (-?\d+) ms$")


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], check=check, capture_output=True, text=True, timeout=20).stdout


def wine(*args):
    """A Windows command in the test prefix (reg, ...), its output dropped."""
    subprocess.run([WINE_RUN, *args], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


class Receiver:
    """nmea-replay on a pseudo-terminal, which is COM3 in the prefix."""

    def __init__(self, args):
        self.process = subprocess.Popen([REPLAY, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.device = self.process.stdout.readline().strip()
        if os.path.lexists(COM3):
            os.remove(COM3)
        os.symlink(self.device, COM3)

    def unplug(self):
        """The simulator ends: its terminal goes away, as an unplugged receiver's."""
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        os.remove(COM3)


class Session:
    def __init__(self, replay_args, args=()):
        self.tmp = tempfile.TemporaryDirectory()
        self.trace = os.path.join(self.tmp.name, "trace.txt")
        self.stderr_path = os.path.join(self.tmp.name, "stderr.txt")
        # Settings of earlier runs (stored delays, keeping) are the prefix's: none.
        wine("reg", "delete", "HKCU\\Software\\sattakt", "/f")
        self.receiver = Receiver(replay_args)
        # A Unix path: Wine's current drive is the root folder's.
        env = dict(os.environ, SATTAKT_TRACE=self.trace, TZ="UTC", WINEDEBUG=WINEDEBUG)
        with open(self.stderr_path, "w") as stderr:
            self.app = subprocess.Popen([WINE_RUN, os.path.join(BIN, "sattakt.exe"), *args], env=env,
                                        stdout=subprocess.DEVNULL, stderr=stderr)
        self.window = xdotool("search", "--sync", "--all", "--pid", str(self.app.pid), "--name",
                              WINDOW_TITLE).split()[0]

    def click(self, x, y, button="1"):
        xdotool("mousemove", "--window", self.window, str(x), str(y), "click", button)

    def connect(self):
        self.click(24 + 37, 88 + 12)  # "Verbinden" in the "Com Port" group

    def set_clock(self):
        self.click(208 + 68, 168 + 16)  # "PC - Uhr stellen "

    def lines(self):
        try:
            with open(self.trace, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for_match(self, pattern, timeout=20, after=0):
        """The first line from `after` on that matches; its index."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for i, line in enumerate(self.lines()[after:], after):
                if re.fullmatch(pattern, line):
                    return i
            time.sleep(0.05)
        raise AssertionError(f"nothing like {pattern!r} shown within {timeout} s\nshown: {self.lines()[after:]}")

    def wait_for(self, line, timeout=20, after=0):
        return self.wait_for_match(re.escape(line), timeout, after)

    def refusals(self):
        """(Windows pid, difference in ms) of each SetSystemTime Wine refused."""
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return [(m.group(1), int(m.group(2))) for m in map(REFUSED.match, f.read().splitlines()) if m]

    def shown_windows(self):
        return set(xdotool("search", "--onlyvisible", "--pid", str(self.app.pid), "--name", "", check=False).split())

    def confirm_box(self):
        """Return on the message box, a top-level window of its own named after the program."""
        deadline = time.monotonic() + 15
        while True:
            boxes = [w for w in xdotool("search", "--onlyvisible", "--pid", str(self.app.pid), "--name", "^sattakt$",
                                        check=False).split() if w != self.window]
            if boxes:
                break
            if time.monotonic() > deadline:
                named = {w: xdotool("getwindowname", w, check=False).strip() for w in self.shown_windows()}
                raise AssertionError(f"no box shown; the program's windows: {named}\nshown: {self.lines()[-5:]}")
            time.sleep(0.05)
        shown = len(boxes)
        while len([w for w in boxes if w in self.shown_windows()]) == shown:
            if time.monotonic() > deadline:
                raise AssertionError("the box did not close")
            xdotool("windowfocus", boxes[0], check=False)
            xdotool("key", "--window", boxes[0], "Return", check=False)
            time.sleep(0.2)

    def open_from_context_menu(self, from_the_end):
        """The context menu ends with "Satelliten ..." (2 from the end) and "Port suchen ..." (1), counted from
        the end as Up goes from the last item."""
        before = self.shown_windows()
        deadline = time.monotonic() + 15
        while True:
            self.click(8, 120, "3")  # beside the "Com Port" group
            shown = time.monotonic()
            while time.monotonic() - shown < 2 and not self.shown_windows() - before:
                time.sleep(0.05)
            if self.shown_windows() - before:
                break
            if time.monotonic() > deadline:
                raise AssertionError("the context menu did not open")
        time.sleep(0.2)
        xdotool("key", *(["Up"] * from_the_end), "Return")

    def wait_for_window(self, name, timeout=15):
        deadline = time.monotonic() + timeout
        while not xdotool("search", "--onlyvisible", "--pid", str(self.app.pid), "--name", name, check=False).split():
            if time.monotonic() > deadline:
                raise AssertionError(f"no window {name!r} shown within {timeout} s")
            time.sleep(0.05)

    def close(self):
        if self.app.poll() is None:
            self.app.kill()
        self.app.wait()
        if self.receiver.process.poll() is None:
            self.receiver.unplug()
        self.tmp.cleanup()


class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise AssertionError("needs the X server the prefix's desktop runs on: CTest under xvfb-run -a")
        if not os.access(REPLAY, os.X_OK):
            raise AssertionError(f"nmea-replay of a Linux build not found: {REPLAY} (SATTAKT_NMEA_REPLAY)")

    def start(self, replay_args, args=()):
        self.session = Session(replay_args, args)
        return self.session

    def tearDown(self):
        if "session" in self.__dict__:
            self.session.close()

    def test_connect_shows_time_position_and_satellites_unplug_is_shown_and_connecting_again_works(self):
        s = self.start(["--scenario", "fix"])
        s.connect()
        s.wait_for("Label2\tCom 3 verbunden")
        s.wait_for_match(r"Label3\t\d\d:\d\d")
        s.wait_for("Button3\tshown")
        s.wait_for("Label5\tJN58SC")  # the locator of 48°07'N 11°31'E
        s.wait_for_match(r"Label6\tHöhe: 545 +Satelliten: 08")

        s.receiver.unplug()
        lost = s.wait_for("Label2\tCom 3: Verbindung verloren")
        self.assertIsNone(s.app.poll(), "the program keeps running after the receiver went away")

        s.receiver = Receiver(["--scenario", "fix"])
        s.connect()
        again = s.wait_for("Label2\tCom 3 verbunden", after=lost)
        s.wait_for_match(r"Label3\t\d\d:\d\d", after=again)
        s.wait_for("Button3\tshown", after=again)

        # Last, as it may open over the window's buttons.
        s.open_from_context_menu(2)
        s.wait_for_window("^Satelliten")
        s.wait_for("Satelliten\tsichtbar: 9, genutzt: 8", after=again)

    def test_port_finder_lists_com3_and_marks_it_nmea(self):
        s = self.start(["--scenario", "fix"])
        # Windows lists the serial ports its drivers enter here; Wine enters only those it made itself.
        wine("reg", "add", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/v", "\\Device\\sattakt_test_com3", "/t",
             "REG_SZ", "/d", "COM3", "/f")
        try:
            s.open_from_context_menu(1)
            s.wait_for_window("^Port suchen")
            s.wait_for("PortFinder\tCOM3\tNMEA, 4800 Baud", timeout=15)
        finally:
            wine("reg", "delete", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/v", "\\Device\\sattakt_test_com3", "/f")

    def test_setting_the_clock_within_wines_half_second_succeeds_and_ends_the_program(self):
        # A receiver 250 ms late, the program told so: the instant written is the present.
        s = self.start(["--scenario", "fix", "--delay", "250"], ["--receiver-delay", "250"])
        s.connect()
        s.wait_for("Button3\tshown")
        s.set_clock()
        written = s.wait_for("clock set")
        shown = time.monotonic()
        s.wait_for_match(r"Label8\tPC-Uhr gestellt, Korrektur [+-]0,\d\d\d s", after=written)
        self.assertEqual(s.app.wait(timeout=10), 0)
        ended = time.monotonic() - shown
        self.assertGreaterEqual(ended, 1.3, "the program ends 1.5 s after the setting")
        self.assertLess(ended, 5)
        self.assertEqual(s.refusals(), [], "Wine took the instant as the present")
        self.assertFalse([l for l in s.lines() if l.startswith("message")])

    def test_clock_error_of_the_windows_path_measured_by_wines_refusal(self):
        # The receiver's clock 10 s ahead, its bursts 250 ms after the second at 4800 baud, the program told
        # the delay: Wine refuses each setting and says by how much it was off the present.
        offset_ms = 10_000
        s = self.start(["--scenario", "fix", "--delay", "250", "--jump", "-10", "--jump-at", "1440"],
                       ["--receiver-delay", "250"])
        s.connect()
        s.wait_for("Button3\tshown")
        boxes = 0
        for click in range(5):
            s.set_clock()
            boxes = s.wait_for_match(r"message\tDie PC-Uhr konnte nicht gestellt werden!\\n  Keine Berechtigung.*",
                                     after=boxes) + 1
            s.confirm_box()
        refusals = s.refusals()
        # The window's own SetSystemTime, then its elevated copy's (another process), for each click.
        window_pid = refusals[0][0] if refusals else None
        own = [d - offset_ms for pid, d in refusals if pid == window_pid]
        copy = [d - offset_ms for pid, d in refusals if pid != window_pid]
        print(f"\n  Windows path under Wine, 4800 baud, clock error per click: {', '.join(f'{e:+d}' for e in own)} ms"
              f"\n  the elevated copy's: {', '.join(f'{e:+d}' for e in copy)} ms", file=sys.stderr)
        self.assertEqual(len(own), 5, refusals)
        self.assertEqual(len(copy), 5, refusals)
        self.assertLessEqual(statistics.median(abs(e) for e in own), 5, own)
        self.assertLessEqual(max(abs(e) for e in own), 15, own)
        self.assertLessEqual(max(abs(e) for e in copy), 15, copy)
        self.assertIsNone(s.app.poll(), "the program goes on after a refusal")


if __name__ == "__main__":
    unittest.main(verbosity=2)
