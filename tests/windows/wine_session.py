"""What the tests of the real sattakt.exe under Wine share (run under
xvfb-run): a Wine prefix and how to start programs in it, the Linux simulator
nmea-replay on a pseudo-terminal that is one of the prefix's COM ports, and a
running sattakt.exe clicked with xdotool (Wine has no accessibility bus), what
its window shows read from the trace file the program writes when
SATTAKT_TRACE names one.

Wine's SetSystemTime never changes this machine's clock: within half a second
of the present it answers success; further off it refuses and writes
"err:sync:NtSetSystemTime not allowed: difference N ms" (asked minus present)
to the standard error of the process that asked."""
import os
import re
import subprocess
import tempfile
import time

WINDOW_TITLE = "^Sattakt  V\\.3\\.6"
# Wine's pid before each line, its complaints about setting the clock, and
# each ShellExecute (the elevated copy is started with one).
WINEDEBUG = "-all,pid,err+sync,trace+exec"
REFUSED = re.compile(r"^([0-9a-f]+):[0-9a-f]+:err:sync:NtSetSystemTime not allowed: difference (-?\d+) ms$")
ELEVATED_START = re.compile(r":trace:exec:SHELL_ExecuteW Execute .*--elevated-set-clock=")


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], check=check, capture_output=True, text=True, timeout=20).stdout


class Prefix:
    """A Wine prefix and the command that runs a Windows program in it: the
    build's wine-run.sh (which finds the build's Qt DLLs) or Wine itself."""

    def __init__(self, path, runner, env=None):
        self.path = path
        self.runner = list(runner)
        self.env = dict(os.environ if env is None else env)

    def command(self, *args):
        return [*self.runner, *args]

    def run(self, *args):
        """A Windows command (reg, net, ...), its output dropped."""
        subprocess.run(self.command(*args), env=self.env, check=False, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)


class Receiver:
    """nmea-replay on a pseudo-terminal, which is COMn in the prefix."""

    def __init__(self, replay, args, prefix, port=3):
        self.process = subprocess.Popen([replay, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.device = self.process.stdout.readline().strip()
        self.link = os.path.join(prefix.path, "dosdevices", f"com{port}")
        if os.path.lexists(self.link):
            os.remove(self.link)
        os.symlink(self.device, self.link)

    def unplug(self):
        """The simulator ends: its terminal goes away, as an unplugged receiver's."""
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        os.remove(self.link)


def processes_with(variable):
    """The processes whose environment holds `variable` ("NAME=value"). Wine
    starts each Windows process as a Unix process of its own, detached from
    the one that started it, with the Windows environment as its own."""
    wanted = variable.encode() + b"\0"
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if wanted in f.read() + b"\0":
                        found.append(int(entry))
            except OSError:
                continue
    return found


class Session:
    """sattakt.exe started with `args` in `prefix` (through `launcher`, a
    command put before the program, if given) and a receiver on COM `port`."""

    def __init__(self, prefix, program, replay, replay_args, args=(), port=3, launcher=()):
        self.prefix = prefix
        self.tmp = tempfile.TemporaryDirectory()
        self.trace = os.path.join(self.tmp.name, "trace.txt")
        self.stderr_path = os.path.join(self.tmp.name, "stderr.txt")
        # Settings of earlier runs (stored delays, keeping) are the prefix's: none.
        prefix.run("reg", "delete", "HKCU\\Software\\sattakt", "/f")
        self.replay = replay
        self.port = port
        self.receiver = Receiver(replay, replay_args, prefix, port)
        # A Unix path: Wine's current drive is the root folder's.
        env = dict(prefix.env, SATTAKT_TRACE=self.trace, TZ="UTC", WINEDEBUG=WINEDEBUG)
        with open(self.stderr_path, "w") as stderr:
            self.app = subprocess.Popen(prefix.command(*launcher, program, *args), env=env,
                                        stdout=subprocess.DEVNULL, stderr=stderr)
        deadline = time.monotonic() + 60
        while True:
            windows = self.windows("--name", WINDOW_TITLE)
            if windows:
                self.window = windows[0]
                break
            if time.monotonic() > deadline or self.app.poll() is not None:
                raise AssertionError(f"no window of sattakt.exe\nits standard error: {self.stderr()[-2000:]}")
            time.sleep(0.2)

    def pids(self):
        """The program's processes, also when a launcher started it: those
        with its trace file, but for Wine's own (a desktop the program started)."""
        own = []
        for pid in processes_with("SATTAKT_TRACE=" + self.trace):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if not f.read().lower().startswith(b"c:\\windows\\"):
                        own.append(pid)
            except OSError:
                continue
        return own

    def windows(self, *search):
        """The program's visible windows that match `search` (xdotool's) too."""
        found = []
        for pid in self.pids():
            found += xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), *search, check=False).split()
        return found

    def move(self, x, y):
        """The window to (x, y) on the screen, out of another's way."""
        xdotool("windowmove", self.window, str(x), str(y), check=False)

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

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def refusals(self):
        """(Windows pid, difference in ms) of each SetSystemTime Wine refused."""
        return [(m.group(1), int(m.group(2))) for m in map(REFUSED.match, self.stderr().splitlines()) if m]

    def elevated_starts(self):
        """Each start of the elevated copy (its hidden option), as Wine traced it."""
        return [line for line in self.stderr().splitlines() if ELEVATED_START.search(line)]

    def shown_windows(self):
        return set(self.windows("--name", ""))

    def box(self):
        """The message box shown: a top-level window of its own named after the program."""
        deadline = time.monotonic() + 15
        while True:
            boxes = [w for w in self.windows("--name", "^sattakt$") if w != self.window]
            if boxes:
                return boxes[0]
            if time.monotonic() > deadline:
                named = {w: xdotool("getwindowname", w, check=False).strip() for w in self.shown_windows()}
                raise AssertionError(f"no box shown; the program's windows: {named}\nshown: {self.lines()[-5:]}")
            time.sleep(0.05)

    def until_closed(self, box, answer):
        """Answers again only once the last answer had 2 s to close the box: a click repeated sooner may land
        on the box that follows it (Wine, loaded, is slow to take a box away)."""
        deadline = time.monotonic() + 15
        while box in self.shown_windows():
            if time.monotonic() > deadline:
                raise AssertionError("the box did not close")
            answer()
            answered = time.monotonic()
            while box in self.shown_windows() and time.monotonic() - answered < 2:
                time.sleep(0.05)

    def confirm_box(self):
        """Return on the message box: its OK, or a question's default, "Nein"."""
        box = self.box()

        def press():
            xdotool("windowfocus", box, check=False)
            xdotool("key", "--window", box, "Return", check=False)

        self.until_closed(box, press)

    def say_yes(self):
        """A click on a question's "Ja", the button left of "Nein" at the box's
        lower right, once the box has its size. (Keys meant for the box may
        reach the window under it.) Fails if the box took another answer."""
        asked = len(self.lines())
        box = self.box()

        def geometry():
            size = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", box, check=False).split()
                        if "=" in line)
            return int(size.get("WIDTH", 0)), int(size.get("HEIGHT", 0))

        def click():
            settled, size = time.monotonic(), geometry()
            while time.monotonic() - settled < 0.3:
                time.sleep(0.1)
                now = geometry()
                if now != size:
                    settled, size = time.monotonic(), now
            xdotool("mousemove", "--window", box, str(size[0] - 137), str(size[1] - 21), "click", "1", check=False)

        self.until_closed(box, click)
        answer = self.wait_for_match(r"answer\t.*", after=asked)
        if self.lines()[answer] != "answer\tJa":
            raise AssertionError(f"the question was answered {self.lines()[answer]!r}, not \"Ja\"")

    def open_from_context_menu(self, from_the_end, window):
        """Opens the window named `window` from the context menu, which ends with "Satelliten ..." (2 from the
        end) and "Port suchen ..." (1), counted from the end as Up goes from the last item. Tried again
        while it is not shown: a tooltip that appears under the pointer can pass for the menu, and the keys
        then reach nothing."""
        deadline = time.monotonic() + 30
        while True:
            before = self.shown_windows()
            self.click(8, 120, "3")  # beside the "Com Port" group
            shown = time.monotonic()
            while time.monotonic() - shown < 2 and not self.shown_windows() - before:
                time.sleep(0.05)
            if self.shown_windows() - before:
                time.sleep(0.2)
                xdotool("key", *(["Up"] * from_the_end), "Return")
                opened = time.monotonic()
                while time.monotonic() - opened < 3:
                    if self.windows("--name", window):
                        return
                    time.sleep(0.05)
                xdotool("key", "Escape")
            if time.monotonic() > deadline:
                raise AssertionError(f"no window {window!r} opened from the context menu")

    def replug(self, replay_args):
        self.receiver = Receiver(self.replay, replay_args, self.prefix, self.port)

    def close(self):
        # The program first, then what started it (a launcher waits for it and ends by itself).
        for pid in [p for p in self.pids() if p != self.app.pid] + [self.app.pid]:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + 10
            while pid in self.pids() and time.monotonic() < deadline:
                time.sleep(0.05)
        self.app.wait()
        if self.receiver.process.poll() is None:
            self.receiver.unplug()
        self.tmp.cleanup()
