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


class StandInTimedate:
    """A private bus standing in for the system bus, with python3-dbusmock's timedate1."""

    def __init__(self):
        self.mock = None
        self.bus = None
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        self.address = self.daemon.stdout.readline().strip()
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.mock = subprocess.Popen([sys.executable, "-m", "dbusmock", "--template", "timedated"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        import dbus
        self.bus = dbus.bus.BusConnection(self.address)
        deadline = time.monotonic() + 30
        while not self.bus.name_has_owner("org.freedesktop.timedate1"):
            if time.monotonic() > deadline or self.mock.poll() is not None:
                raise AssertionError("the stand-in timedate1 did not come up")
            time.sleep(0.05)
        obj = self.bus.get_object("org.freedesktop.timedate1", "/org/freedesktop/timedate1")
        self.control = dbus.Interface(obj, "org.freedesktop.DBus.Mock")

    def refuse(self, name, message):
        self.control.AddMethod("org.freedesktop.timedate1", "SetTime", "xbb", "",
                               f"raise dbus.exceptions.DBusException({message!r}, name={name!r})")

    def set_time_calls(self):
        return [[int(a) if i == 0 else bool(a) for i, a in enumerate(args)]
                for _, method, args in self.control.GetCalls() if method == "SetTime"]

    def close(self):
        if self.bus:
            self.bus.close()
        for p in (self.mock, self.daemon):
            if p:
                p.kill()
                p.wait()
                if p.stdout:
                    p.stdout.close()


def holds_clock_capability(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("CapEff:"):
                return bool(int(line.split()[1], 16) & (1 << 25))
    return False


class Session:
    def __init__(self, replay_args, system_bus=None):
        self.tmp = tempfile.TemporaryDirectory()
        self.trace = os.path.join(self.tmp.name, "trace.txt")
        self.replay = subprocess.Popen([os.path.join(BIN, "nmea-replay"), *replay_args],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.device = self.replay.stdout.readline().strip()
        env_line = self.replay.stdout.readline().strip()
        assert env_line == "SATTAKT_COM3=" + self.device, env_line
        env = dict(os.environ, SATTAKT_COM3=self.device, SATTAKT_TRACE=self.trace, TZ="UTC",
                   QT_QPA_PLATFORM="xcb")
        command = [os.path.join(BIN, "sattakt")]
        if system_bus:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus
            if os.geteuid() == 0:
                # Never let a test set this machine's clock: no CAP_SYS_TIME, so the program asks timedate1.
                command = ["setpriv", "--inh-caps=-sys_time", "--bounding-set=-sys_time", "--"] + command
        self.app = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = xdotool("search", "--sync", "--name", WINDOW_TITLE).split()[0]

    def click(self, x, y):
        xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def connect(self):
        self.click(24 + 37, 88 + 12)  # "Verbinden" in the "Com Port" group

    def set_clock(self):
        self.click(208 + 68, 168 + 16)  # "PC - Uhr stellen "

    def clock_written(self):
        return [int(l.split("\t")[1]) for l in self.lines() if l.startswith("clock\t")]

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
        self.replay.stdout.close()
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


class SettingTheClock(unittest.TestCase):
    def setUp(self):
        self.timedate = StandInTimedate()
        self.session = Session(["--scenario", "fix"], system_bus=self.timedate.address)
        self.assertFalse(holds_clock_capability(self.session.app.pid), "must not be able to set this machine's clock")

    def run(self, result=None):
        # Also after a failing setUp, which skips tearDown: close what it started.
        try:
            return super().run(result)
        finally:
            for part in ("session", "timedate"):
                if part in self.__dict__:
                    getattr(self, part).close()
                    del self.__dict__[part]

    def test_click_reaches_settime_with_the_present_and_the_program_ends(self):
        s = self.session
        s.connect()
        s.wait_for("Button3\tshown")
        clicked = time.time()
        s.set_clock()
        s.wait_for("clock set")
        written = s.clock_written()
        self.assertEqual(len(written), 1)
        self.assertEqual(self.timedate.set_time_calls(), [[written[0] * 1000, False, True]])
        # The simulator sends the present time: what is written is now, not a second ago.
        self.assertLess(abs(written[0] / 1000 - clicked), 1.5)
        self.assertEqual(s.app.wait(timeout=10), 0)
        self.assertNotIn("message", "".join(s.lines()))

    def test_refusal_is_shown_and_the_program_lives_on(self):
        s = self.session
        self.timedate.refuse("org.freedesktop.timedate1.AutomaticTimeSyncEnabled",
                             "Automatic time synchronization is enabled")
        s.connect()
        s.wait_for("Button3\tshown")
        s.set_clock()
        s.wait_for("message\tDie PC-Uhr konnte nicht gestellt werden!\\n"
                   "  Automatische Zeitsynchronisation ist eingeschaltet")
        self.assertEqual(len(self.timedate.set_time_calls()), 1)
        s.confirm_message()
        shown = len(s.lines())
        time.sleep(2)
        self.assertIsNone(s.app.poll(), "the program goes on after a refusal")
        self.assertTrue(any(l.startswith("Label3\t") for l in s.lines()[shown:]), "time polling goes on")


if __name__ == "__main__":
    unittest.main(verbosity=2)
