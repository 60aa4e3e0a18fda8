#!/usr/bin/env python3
"""The real sattakt on a pseudo-terminal fed by nmea-replay, clicked with xdotool
on an X server (run under xvfb-run). What the window shows is read from the
trace file the program writes when SATTAKT_TRACE names one."""
import ctypes
import fcntl
import os
import re
import shlex
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

BIN = os.environ["SATTAKT_BIN"]
NMEA = os.environ["SATTAKT_NMEA_DIR"]
WINDOW_TITLE = "Sattakt  V.3.6"
TIMEDATE = "org.freedesktop.timedate1"
SYNC_REFUSED = "org.freedesktop.timedate1.AutomaticTimeSyncEnabled"


def replay_offers(option):
    """Whether this build's simulator has the option."""
    usage = subprocess.run([os.path.join(BIN, "nmea-replay"), "--help"], capture_output=True, text=True,
                           timeout=20).stdout
    return option in usage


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

    def answer_after(self, seconds, called_marker="/dev/null"):
        """As timedated does behind the password dialog: the call returns when the user has typed.
        The stand-in answers nothing else meanwhile; it touches called_marker when the call comes."""
        self.control.AddMethod("org.freedesktop.timedate1", "SetTime", "xbb", "",
                               f"open({called_marker!r}, 'w').close(); __import__('time').sleep({seconds})")

    def like_timedated(self):
        """As timedated does: SetTime is refused while automatic synchronisation (the NTP property,
        on at the start) is on; the template's SetNTP switches it."""
        self.control.AddMethod(TIMEDATE, "SetTime", "xbb", "",
                               f"if self.Get({TIMEDATE!r}, 'NTP'):\n"
                               f"    raise dbus.exceptions.DBusException('Automatic time synchronization is enabled',"
                               f" name={SYNC_REFUSED!r})")

    def refuse_while_stopping(self):
        """As timedated does while its time service still stops after SetNTP(false): SetTime refused,
        here for good, so the setting that paused synchronisation stays under way."""
        self.control.AddMethod(TIMEDATE, "SetTime", "xbb", "",
                               "raise dbus.exceptions.DBusException('Previous request is not finished, refusing.',"
                               f" name={SYNC_REFUSED!r})")

    def set_ntp(self, on):
        import dbus
        dbus.Interface(self.bus.get_object(TIMEDATE, "/org/freedesktop/timedate1"), TIMEDATE).SetNTP(on, False)

    def ntp(self):
        import dbus
        properties = dbus.Interface(self.bus.get_object(TIMEDATE, "/org/freedesktop/timedate1"),
                                    "org.freedesktop.DBus.Properties")
        return bool(properties.Get(TIMEDATE, "NTP"))

    def calls(self):
        """SetTime and SetNTP calls in order, as (method, arguments)."""
        import dbus
        return [(str(method), [bool(a) if isinstance(a, dbus.Boolean) else int(a) for a in args])
                for _, method, args in self.control.GetCalls() if method in ("SetTime", "SetNTP")]

    def set_time_calls(self):
        return [args for method, args in self.calls() if method == "SetTime"]

    def close(self):
        if self.bus:
            self.bus.close()
        for p in (self.mock, self.daemon):
            if p:
                p.kill()
                p.wait()
                if p.stdout:
                    p.stdout.close()


class SilentBus:
    """A system bus socket that accepts connections and never says a word, like a stopped dbus-daemon."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory()
        path = os.path.join(self.tmp.name, "system_bus_socket")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(16)
        self.address = "unix:path=" + path

    def close(self):
        self.sock.close()
        self.tmp.cleanup()


LOCK_DIRS = ["/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
             "/var/lock/lockdev", "/run/lock"]
TIOCGEXCL = 0x80045440


def lock_files(device):
    """The UUCP-style lock files naming the device, where Qt and other programs put them."""
    name = "LCK.." + device.removeprefix("/dev/").replace("/", "_")
    return [os.path.join(d, name) for d in LOCK_DIRS if os.path.exists(os.path.join(d, name))]


def tty_exclusive(device):
    fd = os.open(device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0] != 0
    finally:
        os.close(fd)


def bytes_waiting(device):
    """What waits in the terminal for its next reader; opening and closing it takes nothing away."""
    fd = os.open(device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
    finally:
        os.close(fd)


# The NTP shared-memory segment's layout (ntp_shm_linux.cpp's ShmTime), native alignment.
SHM_TIME = "@iiqiqiiiiiii8i"


def shm_sample(unit):
    """The sample in the time daemon's segment of `unit`: (valid, clock time, receive time) in s, or None."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.shmget.restype, libc.shmget.argtypes = ctypes.c_int, [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
    libc.shmat.restype, libc.shmat.argtypes = ctypes.c_void_p, [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    libc.shmdt.argtypes = [ctypes.c_void_p]
    shmid = libc.shmget(0x4E545030 + unit, 0, 0)
    if shmid < 0:
        return None
    address = libc.shmat(shmid, None, 0o10000)  # SHM_RDONLY
    if address is None or address == ctypes.c_void_p(-1).value:
        return None
    try:
        raw = ctypes.string_at(address, struct.calcsize(SHM_TIME))
    finally:
        libc.shmdt(address)
    f = struct.unpack(SHM_TIME, raw)
    clock_s, clock_ns, receive_s, receive_ns, valid = f[2], f[10], f[4], f[11], f[9]
    return bool(valid), clock_s + clock_ns / 1e9, receive_s + receive_ns / 1e9


def default_signals():
    # What a program started from a terminal or a desktop gets.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


def holds_clock_capability(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("CapEff:"):
                return bool(int(line.split()[1], 16) & (1 << 25))
    return False


class Session:
    def __init__(self, replay_args, system_bus=None, env=None, args=()):
        self.tmp = tempfile.TemporaryDirectory()
        self.app = None
        self.replay = subprocess.Popen([os.path.join(BIN, "nmea-replay"), *replay_args],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.device = self.replay.stdout.readline().strip()
        env_line = self.replay.stdout.readline().strip()
        assert env_line == "SATTAKT_COM3=" + self.device, env_line
        self.system_bus = system_bus
        self.env = env or {}
        self.args = list(args)
        self.start_app()

    def start_app(self, trace="trace.txt", command=None):
        """The program (again, after the last one ended, or as `command` starts it), with a trace of its own."""
        self.trace = os.path.join(self.tmp.name, trace)
        # Receiver delays measured or set go to a settings folder of the test's own.
        env = dict(os.environ, SATTAKT_COM3=self.device, SATTAKT_TRACE=self.trace, TZ="UTC",
                   QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(self.tmp.name, "config"), **self.env)
        command = command or [os.path.join(BIN, "sattakt"), *self.args]
        if self.system_bus:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
            if os.geteuid() == 0:
                # Never let a test set this machine's clock: no CAP_SYS_TIME, so the program asks timedate1.
                command = ["setpriv", "--inh-caps=-sys_time", "--bounding-set=-sys_time", "--"] + command
        self.app = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=default_signals)
        self.window = xdotool("search", "--sync", "--all", "--pid", str(self.app.pid), "--name",
                              WINDOW_TITLE).split()[0]

    def click(self, x, y):
        xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def connect(self):
        self.click(24 + 37, 88 + 12)  # "Verbinden" in the "Com Port" group

    def set_clock(self):
        self.click(208 + 68, 168 + 16)  # "PC - Uhr stellen "

    def toggle_datum(self):
        self.click(208 + 64 + 30, 40 + 80 + 8)  # "Datum" in the "Zeit" group

    def clock_written(self):
        return [int(l.split("\t")[1]) for l in self.lines() if l.startswith("clock\t")]

    def wait_for_clock_written(self, timeout=15):
        deadline = time.monotonic() + timeout
        while not self.clock_written():
            if time.monotonic() > deadline:
                raise AssertionError(f"nothing written within {timeout} s\nshown: {self.lines()}")
            time.sleep(0.05)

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

    def wait_for_match(self, pattern, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.lines():
                if re.fullmatch(pattern, line):
                    return line
            time.sleep(0.05)
        raise AssertionError(f"nothing like {pattern!r} shown within {timeout} s\nshown: {self.lines()}")

    def wait_for_message(self, *lines, timeout=15):
        """A message box whose text begins with these lines; a refusal's box ends with a paragraph saying
        what to do, which is returned with the line."""
        first = re.escape("message\t" + "\\n".join(lines))
        return self.wait_for_match(first + r"(\\n\\n.+)?", timeout)

    def focus_box(self):
        """Gives the keyboard to the box the program shows, a top-level window of its own."""
        deadline = time.monotonic() + 15
        boxes = []
        while not boxes:
            # The main window's title names the program too.
            boxes = [w for w in xdotool("search", "--onlyvisible", "--pid", str(self.app.pid), "--name", "^sattakt$",
                                        check=False).split() if w != self.window]
            if time.monotonic() > deadline:
                raise AssertionError(f"no box shown\nshown: {self.lines()}")
            time.sleep(0.05)
        while xdotool("getwindowfocus", check=False).strip() != boxes[0]:
            if time.monotonic() > deadline:
                raise AssertionError("the box did not get the keyboard")
            xdotool("windowfocus", boxes[0], check=False)
            time.sleep(0.05)

    def confirm_message(self):
        self.focus_box()
        xdotool("key", "Return")

    def answer_question(self, yes):
        """The yes/no box: "Nein", its default, has the keyboard and Enter presses it; its one other
        button, "Ja", is a Tab away, and Space presses the button that has the keyboard."""
        self.focus_box()
        xdotool("key", *(["Tab", "space"] if yes else ["Return"]))

    def shown_windows(self):
        return set(xdotool("search", "--onlyvisible", "--pid", str(self.app.pid), "--name", "", check=False).split())

    def wait_for_window(self, name, timeout=15):
        deadline = time.monotonic() + timeout
        while not xdotool("search", "--onlyvisible", "--pid", str(self.app.pid), "--name", name, check=False).split():
            if time.monotonic() > deadline:
                raise AssertionError(f"no window {name!r} shown within {timeout} s")
            time.sleep(0.05)

    def open_from_context_menu(self, from_the_end):
        """The window's context menu ends with "Satelliten ..." (2 from the end) and "Port suchen ..." (1).
        Counted from the end, as Up goes from the last item: the receiver delay before them is
        skipped while disabled."""
        before = self.shown_windows()
        deadline = time.monotonic() + 15
        while True:
            xdotool("mousemove", "--window", self.window, "8", "120", "click", "3")  # beside the "Com Port" group
            # The menu is a window of its own; keys sent before it is up would go to the main window.
            shown = time.monotonic()
            while time.monotonic() - shown < 2 and not self.shown_windows() - before:
                time.sleep(0.05)
            if self.shown_windows() - before:
                break
            if time.monotonic() > deadline:
                raise AssertionError("the context menu did not open")
        time.sleep(0.1)
        xdotool("key", *(["Up"] * from_the_end), "Return")

    def close(self):
        for p in (self.app, self.replay):
            if p and p.poll() is None:
                p.kill()
            if p:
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


class WithStandInTimedate(unittest.TestCase):
    def setUp(self):
        self.timedate = StandInTimedate()

    def start(self, replay_args, args=()):
        self.session = Session(replay_args, system_bus=self.timedate.address, args=args)
        self.assertFalse(holds_clock_capability(self.session.app.pid), "must not be able to set this machine's clock")
        return self.session

    def run(self, result=None):
        # Also after a failing setUp, which skips tearDown: close what it started.
        try:
            return super().run(result)
        finally:
            for part in ("session", "timedate"):
                if part in self.__dict__:
                    getattr(self, part).close()
                    del self.__dict__[part]


class SettingTheClock(WithStandInTimedate):
    def setUp(self):
        super().setUp()
        self.start(["--scenario", "fix"])

    def test_click_sends_the_change_relative_to_the_pc_clock_and_ends_after_the_late_answer(self):
        s = self.session
        # The user takes 2 s over the password; timedated runs the call only then.
        self.timedate.answer_after(2)
        s.connect()
        s.wait_for("Button3\tshown")
        # The simulator's receiver is this PC's clock, its bursts start on the second: the bottom line
        # shows the PC within a few ms of GPS.
        s.wait_for_match(r"Label8\tPC-Uhr zu GPS: [+-]0,0[0-4]\d s · Verzögerung: "
                         r"(keine(, PC nicht synchron)?|wird eingemessen \d+/60)")
        s.set_clock()
        s.wait_for_clock_written()
        asked = time.monotonic()
        s.wait_for("clock set")
        s.wait_for_match(r"Label8\tPC-Uhr gestellt, Korrektur [+-]0,0[0-4]\d s")
        self.assertGreaterEqual(time.monotonic() - asked, 1.5, "the answer came only after the password")
        # Relative: timedated adds the change to its clock when it runs the call, so the
        # seconds spent on the password do not make the clock late. The simulator sends
        # the PC's own clock, so the change is small.
        calls = self.timedate.set_time_calls()
        self.assertEqual(len(calls), 1, calls)
        delta_us, relative, interactive = calls[0]
        self.assertTrue(relative, calls)
        self.assertTrue(interactive, calls)
        print(f"\n  serial line at 4800 baud, clock error: {delta_us / 1000:+.3f} ms", file=sys.stderr)
        self.assertLess(abs(delta_us), 1_500_000, calls)
        self.assertEqual(s.app.wait(timeout=10), 0)
        self.assertNotIn("message", "".join(s.lines()))

    def test_closing_while_the_password_is_asked_ends_at_once(self):
        s = self.session
        called = os.path.join(s.tmp.name, "settime-called")
        self.timedate.answer_after(60, called)
        s.connect()
        s.wait_for("Button3\tshown")
        s.set_clock()
        deadline = time.monotonic() + 15
        while not os.path.exists(called):
            self.assertLess(time.monotonic(), deadline, "SetTime was not called")
            time.sleep(0.05)
        asked = time.monotonic()
        s.app.send_signal(signal.SIGTERM)
        self.assertEqual(s.app.wait(timeout=10), 0)
        self.assertLess(time.monotonic() - asked, 3)

    def test_refusal_is_shown_and_the_program_lives_on(self):
        s = self.session
        self.timedate.like_timedated()
        s.connect()
        s.wait_for("Button3\tshown")
        s.set_clock()
        # Asked whether to switch automatic synchronisation off for the setting: "Nein".
        s.answer_question(yes=False)
        s.wait_for("sync pause declined")
        message = s.wait_for_message("Die PC-Uhr konnte nicht gestellt werden!",
                                     "  Automatische Zeitsynchronisation ist eingeschaltet")
        self.assertIn("timedatectl set-ntp false", message, "the box says what to do")
        # The clock is left alone: the one refused SetTime, synchronisation untouched.
        self.assertEqual([method for method, _ in self.timedate.calls()], ["SetTime"])
        self.assertTrue(self.timedate.ntp())
        s.confirm_message()
        shown = len(s.lines())
        time.sleep(2)
        self.assertIsNone(s.app.poll(), "the program goes on after a refusal")
        self.assertTrue(any(l.startswith("Label3\t") for l in s.lines()[shown:]), "time polling goes on")
        self.assertEqual([method for method, _ in self.timedate.calls()], ["SetTime"])

    def test_automatic_synchronisation_is_switched_off_for_the_setting_and_on_again(self):
        s = self.session
        self.timedate.like_timedated()
        s.connect()
        s.wait_for("Button3\tshown")
        s.set_clock()
        s.answer_question(yes=True)
        s.wait_for("sync pause confirmed")
        s.wait_for("clock set")
        calls = self.timedate.calls()
        self.assertEqual([method for method, _ in calls], ["SetTime", "SetNTP", "SetTime", "SetNTP"], calls)
        self.assertEqual(calls[1][1], [False, True], "off, the password asked for if need be")
        delta_us, relative, interactive = calls[2][1]
        self.assertTrue(relative and interactive, calls)
        print(f"\n  clock error after pausing synchronisation: {delta_us / 1000:+.3f} ms", file=sys.stderr)
        self.assertLess(abs(delta_us), 20_000, "the simulator's receiver is this PC's clock")
        self.assertEqual(calls[3][1], [True, True], "on again")
        self.assertTrue(self.timedate.ntp())
        self.assertEqual(s.app.wait(timeout=10), 0)
        self.assertFalse([l for l in s.lines() if l.startswith("message")])

    def test_signal_while_a_message_box_is_up_ends_the_program(self):
        s = self.session
        self.timedate.refuse("org.freedesktop.DBus.Error.AccessDenied", "Access denied")
        s.connect()
        s.wait_for("Button3\tshown")
        s.set_clock()
        s.wait_for_message("Die PC-Uhr konnte nicht gestellt werden!", "  Keine Berechtigung")
        s.app.send_signal(signal.SIGTERM)
        self.assertEqual(s.app.wait(timeout=10), 0)
        self.assertEqual(lock_files(s.device), [])


class ClockError(WithStandInTimedate):
    """The simulator's receiver is this PC's clock and starts each burst on its second (--delay 0, no
    receiver delay told): the change SetTime is asked for, relative to the PC clock, is the error the
    program would put into the clock."""

    def the_one_settings_error_us(self):
        """The change of the one SetTime asked for: the click's clock error, in µs."""
        calls = self.timedate.set_time_calls()
        self.assertEqual(len(calls), 1, calls)
        return calls[0][0]

    def test_usb_receiver_clicks_set_the_clock_within_a_few_ms(self):
        if not replay_offers("--delivery"):
            self.skipTest("this nmea-replay has no --delivery")
        # One read per sentence, 1 ms apart: a USB receiver deaf to the line rate.
        s = self.start(["--scenario", "fix", "--delivery", "usb-sentence"])
        for click in range(5):
            if click:
                s.start_app(trace=f"click{click}.txt")
            s.connect()
            s.wait_for("Button3\tshown")
            s.set_clock()
            s.wait_for("clock set")
            # The program would end 1.5 s after the setting; the next click needs a new one sooner.
            s.app.send_signal(signal.SIGTERM)
            self.assertEqual(s.app.wait(timeout=10), 0)
        errors_ms = [delta_us / 1000 for delta_us, _, _ in self.timedate.set_time_calls()]
        print(f"\n  USB receiver, clock error per click: {', '.join(f'{e:+.3f}' for e in errors_ms)} ms",
              file=sys.stderr)
        self.assertEqual(len(errors_ms), 5)
        self.assertLessEqual(statistics.median(abs(e) for e in errors_ms), 8, errors_ms)
        self.assertLessEqual(max(abs(e) for e in errors_ms), 20, errors_ms)

    def test_sentences_waiting_at_connect_do_not_reach_the_clock(self):
        if not replay_offers("--keep-sending"):
            self.skipTest("this nmea-replay has no --keep-sending")
        # The simulator sends on while nobody listens: five seconds of sentences wait in the terminal.
        s = self.start(["--scenario", "fix", "--keep-sending"])
        time.sleep(5)
        waiting = bytes_waiting(s.device)
        self.assertGreater(waiting, 1000, "several bursts wait for the program")
        s.connect()
        s.wait_for("Button3\tshown")
        s.set_clock()
        s.wait_for("clock set")
        delta_us = self.the_one_settings_error_us()
        print(f"\n  {waiting} bytes waiting at connect, clock error: {delta_us / 1000:+.3f} ms", file=sys.stderr)
        self.assertLessEqual(abs(delta_us), 20_000, "written from a fresh burst, not from one that waited")


    def test_ten_fixes_a_second_show_and_set_the_newest(self):
        if not replay_offers("--rate"):
            self.skipTest("this nmea-replay has no --rate")
        # Ten bursts a second at 115200 baud (found by the line-speed search): far more sentences than the
        # intakes take in their turns. What they pass over stays behind: the fix stays current.
        s = self.start(["--scenario", "fix", "--rate", "10", "--baud", "115200"])
        s.connect()
        s.wait_for("Button3\tshown", timeout=40)
        time.sleep(8)
        status = [l for l in s.lines() if l.startswith("Label8\t")][-1]
        self.assertTrue(status.startswith("Label8\tPC-Uhr zu GPS: "), status)
        shown = [l for l in s.lines() if l.startswith("Label3\t")][-1]
        minutes = {time.strftime("%H:%M", time.gmtime(time.time() - ago)) for ago in (0, 1)}
        self.assertIn(shown.split("\t")[1], minutes, "the time shown is the newest")
        s.set_clock()
        s.wait_for("clock set")
        delta_us = self.the_one_settings_error_us()
        print(f"\n  ten fixes a second, clock error: {delta_us / 1000:+.3f} ms", file=sys.stderr)
        self.assertLessEqual(abs(delta_us), 20_000)


class Keeping(WithStandInTimedate):
    def test_a_receiver_60_ms_off_gets_one_correction_in_a_pause_of_the_minute(self):
        # The receiver starts its bursts 60 ms after the second, sattakt is told
        # nothing of it: GPS seems 60 ms behind, the PC clock 60 ms ahead. Started
        # as the autostart entry starts it, keeping begins without a click. The
        # stand-in takes the change without changing this PC's clock, so the
        # difference stays and comes back at the next pause.
        s = self.start(["--scenario", "fix", "--delay", "60"], args=["--keep-clock", "--connect"])
        s.wait_for("Button3\tshown")
        deadline = time.monotonic() + 40
        while not self.timedate.set_time_calls() and time.monotonic() < deadline:
            time.sleep(0.1)
        called = time.time()
        calls = self.timedate.set_time_calls()
        self.assertTrue(calls, "no correction within 40 s")
        delta_us, relative, interactive = calls[0]
        print(f"keeping: correction {delta_us / 1000:+.1f} ms, second {int(called) % 60} of the minute")
        self.assertTrue(relative)
        self.assertFalse(interactive, "a correction nobody clicked for asks for no password")
        self.assertLess(abs(delta_us + 60_000), 10_000, calls)
        self.assertIn(int(called) % 60, (14, 15, 29, 30, 44, 45, 59, 0), "in a pause at the end of an FT8 cycle")
        self.assertIsNone(s.app.poll(), "keeping: the program stays open")
        s.wait_for_match(r"Label8\tPC zu GPS: .* · nachgeführt 1x, zuletzt -0,0[56]\d s um \d\d:\d\d:\d\d")

    def test_a_refused_correction_stops_keeping_and_every_reader_says_why(self):
        # Started with the desktop, the receiver 60 ms off; the system refuses the correction.
        self.timedate.refuse("org.freedesktop.DBus.Error.AccessDenied", "Access denied")
        s = self.start(["--scenario", "fix", "--delay", "60"], args=["--keep-clock", "--connect"])
        s.wait_for("tray\tgreen\tPC-Uhr wird nachgeführt")
        s.wait_for_message("Die PC-Uhr wird nicht mehr nachgeführt: Keine Berechtigung", timeout=40)
        s.wait_for("Label8\tNachführen beendet: Keine Berechtigung")
        s.wait_for("tray\tred\tNachführen beendet: Keine Berechtigung")
        self.assertEqual(len(self.timedate.set_time_calls()), 1, "one refusal, then nothing more is tried")
        s.confirm_message()
        # Keeping ended: the window's close ends the program, as without keeping.
        xdotool("windowclose", s.window)
        self.assertEqual(s.app.wait(timeout=10), 0)


class UntrustedSecond(WithStandInTimedate):
    def test_a_click_on_a_full_line_asks_first_and_nein_writes_nothing(self):
        # A GPS, GLONASS and Galileo receiver left at 4800 baud: its bursts queue for the line.
        s = self.start(["--scenario", "full-line"])
        s.connect()
        s.wait_for("Button3\tshown")
        s.wait_for_match(r"Label8\tPC-Uhr zu GPS: ca\. [+-]\d+,\d s · Leitung voll: Baudrate erhöhen", timeout=30)
        s.set_clock()
        question = s.wait_for_match(r"question\tDer Empfänger sendet mehr, als die Leitung in einer Sekunde trägt: "
                                    r"die GPS-Sekunde ist nur auf etwa (\d+) s genau bekannt\..*Baudrate.*\(GSV\).*")
        print(f"\n  full line: {question.split(chr(9))[1].split('.')[0]}", file=sys.stderr)
        self.assertEqual(self.timedate.set_time_calls(), [], "nothing written before the answer")
        s.answer_question(yes=False)
        s.wait_for("clock declined")
        time.sleep(3)
        self.assertEqual(self.timedate.set_time_calls(), [], "Nein writes nothing")
        self.assertEqual(s.clock_written(), [])
        self.assertIsNone(s.app.poll(), "the program goes on")


class WeekRollover(WithStandInTimedate):
    def test_a_receiver_1024_weeks_back_is_kept_and_fed_right_without_datum(self):
        # An older receiver names 2006 for 2026. Started with the desktop (keeping without a click),
        # the time daemon fed, "Datum" off; the receiver 60 ms late, which keeping corrects.
        unit = 20 + (os.getpid() + 100) % 200
        key = str(0x4E545030 + unit)
        subprocess.run(["ipcrm", "-M", key], capture_output=True)
        try:
            s = self.start(["--scenario", "fix", "--week-rollover", "1", "--delay", "60"],
                           args=["--keep-clock", "--connect", "--time-daemon-shm", str(unit)])
            s.wait_for("Button3\tshown")
            s.toggle_datum()
            s.wait_for("Datum\taus")
            deadline = time.monotonic() + 40
            samples = []
            while time.monotonic() < deadline and (not self.timedate.set_time_calls() or len(samples) < 5):
                sample = shm_sample(unit)
                if sample and sample[0]:
                    samples.append(sample)
                time.sleep(0.5)
            calls = self.timedate.set_time_calls()
            self.assertTrue(calls, "keeping corrected nothing within 40 s")
            self.assertTrue(samples, "nothing fed to the time daemon")
            fed = [clock - receive for _, clock, receive in samples]
            print(f"\n  1024 weeks back, Datum off: corrections {[c[0] / 1000 for c in calls]} ms, "
                  f"fed GPS minus PC {min(fed) * 1000:+.1f} to {max(fed) * 1000:+.1f} ms", file=sys.stderr)
            for delta_us, _, _ in calls:
                self.assertLess(abs(delta_us), 1_000_000, calls)
            for offset in fed:
                self.assertLess(abs(offset), 1.0, fed)
            lines = s.lines()
            self.assertEqual([l for l in lines if l.startswith("question")], [], "nothing asked")
            self.assertEqual([l for l in lines if "Jahre" in l], [], "no years anywhere")
        finally:
            subprocess.run(["ipcrm", "-M", key], capture_output=True)


class SynchronisationOnTheWayOut(WithStandInTimedate):
    def test_synchronisation_is_switched_on_again_when_the_program_ends_during_a_paused_setting(self):
        for how in ("SIGTERM", "window closed"):
            with self.subTest(how=how):
                self.timedate.set_ntp(True)
                self.timedate.refuse_while_stopping()
                s = self.start(["--scenario", "fix"])
                s.connect()
                s.wait_for("Button3\tshown")
                s.set_clock()
                s.answer_question(yes=True)
                s.wait_for("sync pause confirmed")
                deadline = time.monotonic() + 10
                while self.timedate.ntp():
                    self.assertLess(time.monotonic(), deadline, "synchronisation not switched off")
                    time.sleep(0.05)
                # The setting is still under way (timedated refuses SetTime meanwhile): the program ends.
                if how == "SIGTERM":
                    s.app.send_signal(signal.SIGTERM)
                else:
                    xdotool("windowclose", s.window)
                self.assertEqual(s.app.wait(timeout=20), 0)
                self.assertTrue(self.timedate.ntp(), "automatic synchronisation is on again")
                self.assertEqual(self.timedate.calls()[-1], ("SetNTP", [True, True]))
                s.close()
                del self.__dict__["session"]


class SilentSystemBus(unittest.TestCase):
    def setUp(self):
        self.bus = SilentBus()
        self.session = Session(["--scenario", "fix"], system_bus=self.bus.address)

    def tearDown(self):
        self.session.close()
        self.bus.close()

    def test_window_keeps_reacting_and_says_the_time_service_cannot_be_reached(self):
        s = self.session
        s.connect()
        s.wait_for("Button3\tshown")
        s.set_clock()
        s.wait_for_clock_written()
        asked = len(s.lines())
        message = s.wait_for_message("Die PC-Uhr konnte nicht gestellt werden!", "  Zeitdienst nicht erreichbar")
        self.assertIn("timedatectl status", message, "the box says what to do")
        waiting = s.lines()[asked:s.lines().index(message)]
        self.assertGreaterEqual(len([l for l in waiting if l.startswith("Label3\t")]), 4,
                                f"the time went on while the bus was silent: {waiting}")
        s.confirm_message()
        time.sleep(1)
        self.assertIsNone(s.app.poll(), "the program goes on")


class Ending(unittest.TestCase):
    def test_signals_end_the_program_as_closing_the_window_does(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                s = Session(["--scenario", "fix"])
                try:
                    s.connect()
                    s.wait_for("Label2\tCom 3 verbunden")
                    locks = lock_files(s.device)
                    self.assertTrue(locks, "connected: the port is locked")
                    self.assertTrue(tty_exclusive(s.device), "connected: the port is exclusive")
                    s.app.send_signal(sig)
                    self.assertEqual(s.app.wait(timeout=10), 0)
                    self.assertEqual(lock_files(s.device), [], "the lock file is gone")
                    self.assertFalse(tty_exclusive(s.device), "the port is free")
                    if sig == signal.SIGTERM:
                        # Another program, here sattakt itself, takes the receiver.
                        s.start_app(trace="again.txt")
                        s.connect()
                        s.wait_for("Label2\tCom 3 verbunden")
                finally:
                    s.close()

    def test_window_destroyed_by_another_client_ends_the_program(self):
        s = Session(["--scenario", "fix"])
        try:
            s.connect()
            s.wait_for("Label2\tCom 3 verbunden")
            xdotool("windowclose", s.window)
            self.assertEqual(s.app.wait(timeout=10), 0)
            self.assertEqual(lock_files(s.device), [])
            self.assertFalse(tty_exclusive(s.device))
        finally:
            s.close()


class FieldUse(unittest.TestCase):
    def test_satellites_window_shows_those_in_view_and_used(self):
        s = Session(["--scenario", "fix"])
        try:
            s.connect()
            s.wait_for("Button3\tshown")
            s.open_from_context_menu(2)
            s.wait_for_window("^Satelliten$")
            # The window listens from the program's start; its summary is its accessible description.
            s.wait_for("Satelliten\tsichtbar: 9, genutzt: 8")
            shown = [l for l in s.lines() if l.startswith("Satelliten\t")]
            self.assertEqual(shown[-1], "Satelliten\tsichtbar: 9, genutzt: 8", shown)
        finally:
            s.close()

    def test_port_finder_marks_the_receivers_port(self):
        s = Session(["--scenario", "fix"])
        try:
            # Before connecting: the finder never listens on a port the window holds.
            s.open_from_context_menu(1)
            s.wait_for_window("^Port suchen$")
            s.wait_for(f"PortFinder\t{s.device}\tNMEA, 4800 Baud", timeout=10)
        finally:
            s.close()


# Options of --help the man pages do not show yet; the test below fails once one is shown, so the list
# stays true.
NOT_YET_IN_THE_MAN_PAGE = {"sattakt": set(), "nmea-replay": set()}
OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*")


class ManPages(unittest.TestCase):
    def test_every_option_of_the_help_is_in_the_rendered_man_page(self):
        pages = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "linux", "man")
        for program in ("sattakt", "nmea-replay"):
            with self.subTest(program=program):
                usage = subprocess.run([os.path.join(BIN, program), "--help"], capture_output=True, text=True,
                                       timeout=20, check=True).stdout
                rendered = subprocess.run(["man", "--no-hyphenation", "--no-justification", "-l",
                                           os.path.join(pages, program + ".1")],
                                          capture_output=True, text=True, timeout=60, check=True,
                                          env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200")).stdout
                # groff may set a hyphen or a minus sign for "-".
                rendered = rendered.replace("\u2010", "-").replace("\u2212", "-")
                self.assertIn("NAME", rendered)
                offered = set(OPTION.findall(usage))
                missing = offered - set(OPTION.findall(rendered))
                self.assertEqual(missing, NOT_YET_IN_THE_MAN_PAGE[program] & offered,
                                 "options of --help missing from the man page (or shown now: drop them "
                                 "from NOT_YET_IN_THE_MAN_PAGE)")


class TimeDaemon(unittest.TestCase):
    """A real chronyd reads the second sattakt hands it, through chrony's SOCK refclock and
    through the shared-memory one, each from a sattakt of its own. chronyd runs with -x (it
    never touches the clock), its own configuration, sockets and pid file, and without
    CAP_SYS_TIME."""

    def test_chrony_sees_the_gps_second_of_the_receiver_either_way(self):
        chronyd, chronyc = shutil.which("chronyd", path="/usr/sbin:/sbin:" + os.environ.get("PATH", "")), \
            shutil.which("chronyc", path="/usr/bin:/bin:" + os.environ.get("PATH", ""))
        if not chronyd or not chronyc:
            self.skipTest("chronyd not installed")
        unit = 20 + os.getpid() % 200
        tmp = tempfile.TemporaryDirectory()
        os.chmod(tmp.name, 0o700)
        sock = os.path.join(tmp.name, "chronyd.sock")
        refclock = os.path.join(tmp.name, "chrony.sattakt.sock")
        conf = os.path.join(tmp.name, "chrony.conf")
        with open(conf, "w") as f:
            f.write(f"refclock SOCK {refclock} refid SOCK poll 1\n"
                    f"refclock SHM {unit} refid SHM poll 1 dpoll -3\n"
                    f"bindcmdaddress {sock}\ncmdport 0\nport 0\n"
                    f"pidfile {os.path.join(tmp.name, 'chronyd.pid')}\n")
        command = [chronyd, "-x", "-d", "-f", conf]
        if os.geteuid() == 0:
            command = ["setpriv", "--inh-caps=-sys_time", "--bounding-set=-sys_time", "--"] + command + ["-u", "root"]
        daemon = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        sessions = []
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(sock):
                if daemon.poll() is not None or time.monotonic() > deadline:
                    self.skipTest("chronyd does not run here")
                time.sleep(0.05)
            # Each simulated receiver is this PC's clock, 120 ms late; sattakt is told that delay.
            for way in (f"sock:{refclock}", f"shm:{unit}"):
                sessions.append(Session(["--scenario", "fix", "--delay", "120"],
                                        args=["--time-daemon", way, "--receiver-delay", "120", "--connect"]))
            for s in sessions:
                s.wait_for("Button3\tshown")
            sources = {}
            deadline = time.monotonic() + 40
            while time.monotonic() < deadline:
                time.sleep(2)
                out = subprocess.run([chronyc, "-h", sock, "-c", "sources"], capture_output=True, text=True,
                                     timeout=10).stdout
                # mode, state, name, stratum, poll, reach (octal), last rx, adjusted, measured offset (s), error
                sources = {l.split(",")[2]: l.split(",") for l in out.splitlines() if l.count(",") >= 9}
                if all(name in sources and int(sources[name][5], 8) >= 0o17 for name in ("SOCK", "SHM")):
                    break
            stats = subprocess.run([chronyc, "-h", sock, "-c", "sourcestats"], capture_output=True, text=True,
                                   timeout=10).stdout
            print(f"chrony: sources {sources}; sourcestats {stats.strip()}")
            for name in ("SOCK", "SHM"):
                with self.subTest(name):
                    source = sources.get(name)
                    self.assertTrue(source and int(source[5], 8) != 0, f"{name} not reachable: {source}")
                    self.assertLess(abs(float(source[8])), 0.005, f"chrony's offset for {name}: {source[8]} s")
        finally:
            for s in sessions:
                s.close()
            daemon.terminate()
            daemon.wait(timeout=10)
            tmp.cleanup()
            # The segment stays for a daemon that comes later; this one was the test's own.
            subprocess.run(["ipcrm", "-M", str(0x4E545030 + unit)], capture_output=True)


class StartingWithTheDesktop(WithStandInTimedate):
    def test_the_entry_written_before_any_connect_starts_sattakt_connected(self):
        """Switched on before any connect, the entry takes the port field's number and this
        copy's full path; run as the desktop runs it, sattakt starts connected on that port."""
        s = self.start(["--scenario", "fix"])
        s.click(16 + 104 + 9, 40 + 16 + 10)  # the port field
        xdotool("key", "ctrl+a", "5")
        s.open_from_context_menu(4)  # "Mit dem Desktop starten", before the time daemon's item
        entry = os.path.join(s.tmp.name, "config", "autostart", "de.sattakt.sattakt.desktop")
        deadline = time.monotonic() + 15
        while not os.path.exists(entry):
            if time.monotonic() > deadline:
                raise AssertionError(f"no autostart entry written\nshown: {s.lines()}")
            time.sleep(0.05)
        with open(entry, encoding="utf-8") as f:
            exec_line = next(l for l in f.read().splitlines() if l.startswith("Exec="))
        command = [a.replace("%%", "%") for a in shlex.split(exec_line.removeprefix("Exec="))]
        self.assertEqual(command, [os.path.realpath(os.path.join(BIN, "sattakt")), "--keep-clock", "--port", "5",
                                   "--connect", "--minimized"])
        s.app.kill()
        s.app.wait()
        # Port 5 is the simulator's receiver for the sattakt the entry starts.
        s.env["SATTAKT_COM5"] = s.device
        s.start_app("autostarted.txt", command=command)
        self.assertFalse(holds_clock_capability(s.app.pid), "must not be able to set this machine's clock")
        s.wait_for("Label2\tCom 5 verbunden")
        s.wait_for("Button3\tshown")


class Placement(unittest.TestCase):
    def test_opens_inside_the_screen_at_twice_the_scale(self):
        s = Session(["--scenario", "fix"], env={"QT_SCALE_FACTOR": "2"})
        try:
            screen_w, screen_h = map(int, xdotool("getdisplaygeometry").split())
            g = dict(l.split("=") for l in xdotool("getwindowgeometry", "--shell", s.window).split())
            x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            self.assertEqual((w, h), (720, 2 * (244 + 18)), "twice the design size and the status line below")
            self.assertTrue(0 <= x and x + w <= screen_w and 0 <= y and y + h <= screen_h,
                            f"window at {x},{y} {w}x{h} on a {screen_w}x{screen_h} screen")
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
