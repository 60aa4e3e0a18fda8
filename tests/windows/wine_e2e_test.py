#!/usr/bin/env python3
"""The real sattakt.exe under Wine on an X server (run under xvfb-run), COM3 a
pseudo-terminal fed by the Linux simulator nmea-replay, clicked with xdotool,
read from its trace (wine_session.py).

Wine's SetSystemTime never changes this machine's clock: within half a second
of the present it answers success; further off it refuses, saying by how
much. A receiver whose clock is a known number of seconds off thus measures
the instant the Windows path writes, to the millisecond, against this
machine's clock, which is the simulator's."""
import os
import statistics
import sys
import time
import unittest

from wine_session import Prefix, Session

BIN = os.environ["SATTAKT_WINDOWS_BIN"]
WINE_RUN = os.environ["SATTAKT_WINE_RUN"]
REPLAY = os.environ["SATTAKT_NMEA_REPLAY"]
# wine-run.sh runs a program of the build in the build's prefix (SATTAKT_WINEPREFIX).
PREFIX = Prefix(os.environ["SATTAKT_WINEPREFIX"], [WINE_RUN])


class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise AssertionError("needs the X server the prefix's desktop runs on: CTest under xvfb-run -a")
        if not os.access(REPLAY, os.X_OK):
            raise AssertionError(f"nmea-replay of a Linux build not found: {REPLAY} (SATTAKT_NMEA_REPLAY)")

    def start(self, replay_args, args=()):
        self.session = Session(PREFIX, os.path.join(BIN, "sattakt.exe"), REPLAY, replay_args, args)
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

        s.replug(["--scenario", "fix"])
        s.connect()
        again = s.wait_for("Label2\tCom 3 verbunden", after=lost)
        s.wait_for_match(r"Label3\t\d\d:\d\d", after=again)
        s.wait_for("Button3\tshown", after=again)

        # Last, as it may open over the window's buttons.
        s.open_from_context_menu(2, "^Satelliten")
        s.wait_for("Satelliten\tsichtbar: 9, genutzt: 8", after=again)

    def test_port_finder_lists_com3_and_marks_it_nmea(self):
        s = self.start(["--scenario", "fix"])
        # Windows lists the serial ports its drivers enter here; Wine enters only those it made itself.
        PREFIX.run("reg", "add", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/v", "\\Device\\sattakt_test_com3", "/t",
             "REG_SZ", "/d", "COM3", "/f")
        try:
            s.open_from_context_menu(1, "^Port suchen")
            s.wait_for("PortFinder\tCOM3\tNMEA, 4800 Baud", timeout=15)
        finally:
            PREFIX.run("reg", "delete", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "/v", "\\Device\\sattakt_test_com3", "/f")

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
        self.assertEqual(len(s.elevated_starts()), 5, "each click started the elevated copy, as Wine traced it")
        self.assertIsNone(s.app.poll(), "the program goes on after a refusal")


if __name__ == "__main__":
    unittest.main(verbosity=2)
