#!/usr/bin/env python3
"""The real sattakt on a pseudo-terminal fed by nmea-replay, clicked with xdotool
on an X server (run under xvfb-run). What the window shows is read from the
trace file the program writes when SATTAKT_TRACE names one."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ["SATTAKT_BIN"]
NMEA = os.environ["SATTAKT_NMEA_DIR"]
WINDOW_TITLE = "Sattakt  V.3.6"


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], check=check, capture_output=True, text=True, timeout=20).stdout


class Session:
    def __init__(self, replay_args):
        self.tmp = tempfile.TemporaryDirectory()
        self.trace = os.path.join(self.tmp.name, "trace.txt")
        self.replay = subprocess.Popen([os.path.join(BIN, "nmea-replay"), *replay_args],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.device = self.replay.stdout.readline().strip()
        env_line = self.replay.stdout.readline().strip()
        assert env_line == "SATTAKT_COM3=" + self.device, env_line
        env = dict(os.environ, SATTAKT_COM3=self.device, SATTAKT_TRACE=self.trace, TZ="UTC",
                   QT_QPA_PLATFORM="xcb")
        self.app = subprocess.Popen([os.path.join(BIN, "sattakt")], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = xdotool("search", "--sync", "--name", WINDOW_TITLE).split()[0]

    def click(self, x, y):
        xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def connect(self):
        self.click(24 + 37, 88 + 12)  # "Verbinden" in the "Com Port" group

    def lines(self):
        try:
            with open(self.trace, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, line, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if line in self.lines():
                return
            time.sleep(0.05)
        raise AssertionError(f"not shown within {timeout} s: {line!r}\nshown: {self.lines()}")

    def confirm_message(self):
        # The modal box is a separate top-level window; give it the keyboard, then press Enter.
        for box in xdotool("search", "--sync", "--name", "^sattakt$").split():
            xdotool("windowfocus", box, check=False)
        xdotool("key", "Return")

    def close(self):
        for p in (self.app, self.replay):
            if p.poll() is None:
                p.kill()
            p.wait()
        self.tmp.cleanup()


class EndToEnd(unittest.TestCase):
    def test_time_follows_the_receiver_and_unplugging_is_shown(self):
        s = Session(["--fast", "4", os.path.join(NMEA, "bu353s4.log")])
        try:
            s.connect()
            s.wait_for("Label2\tCom 3 verbunden")
            s.wait_for("Label3\t03:07")
            s.wait_for("Button3\tshown")
            # The capture ends, the simulator closes the terminal: the receiver is gone.
            s.wait_for("Label2\tCom 3: Verbindung verloren")
            self.assertEqual(s.lines()[-3:], ["Label3\t- - : - - ", "Button3\thidden", "Label2\tCom 3: Verbindung verloren"])
            self.assertIsNone(s.app.poll(), "the program keeps running after the receiver went away")
        finally:
            s.close()

    def test_watchdog_ends_the_program_after_its_message(self):
        s = Session(["--fast", "20", "--scenario", "no-fix"])
        try:
            s.connect()
            s.wait_for("message\tSchlechter Empfang, Standort ändern!", timeout=30)
            counted = [l for l in s.lines() if l == "Label3\t- -:- -"]
            self.assertEqual(len(counted), 120)
            self.assertIsNone(s.app.poll(), "the message waits for the user")
            time.sleep(0.5)
            self.assertEqual(len([l for l in s.lines() if l.startswith("Label3")]), 120, "nothing read after the message")
            s.confirm_message()
            self.assertEqual(s.app.wait(timeout=10), 0)
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
