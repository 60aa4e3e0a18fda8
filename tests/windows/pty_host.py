#!/usr/bin/env python3
"""Runs a Windows test program under Wine and plays its serial ports: the
program asks on standard output for a pseudo-terminal behind COMn, for bytes
sent to it, or for it to go away (a receiver unplugged), and reads the answer
on standard input. Everything else it prints is passed through.

  pty_host.py WINE_RUN PROGRAM.exe [ARGS...]

Requests, one a line:
  @pty open N         a new terminal behind COMn
  @pty line N HEX     the bytes at the pace of a 4800 baud line, as a receiver sends
  @pty send N HEX     the bytes at once, as what piled up in a buffer
  @pty close N        the terminal closed and COMn gone: the receiver unplugged
Answers: ok | error TEXT (the answer to "line" comes when the last byte is out)
"""
import os
import subprocess
import sys
import time
import tty

BYTE_S = 10 / 4800  # start bit, 8 data bits, stop bit


def main():
    prefix = os.environ["SATTAKT_WINEPREFIX"]
    masters = {}

    def link(number):
        return os.path.join(prefix, "dosdevices", f"com{number}")

    def close(number):
        os.close(masters.pop(number))
        if os.path.lexists(link(number)):
            os.remove(link(number))

    def handle(words):
        command, number = words[0], int(words[1])
        if command == "open":
            if number in masters:
                close(number)
            master, slave = os.openpty()
            # Raw, as a receiver's line: no echo, no line editing, no CR/LF translation.
            tty.setraw(slave)
            name = os.ttyname(slave)
            os.close(slave)
            masters[number] = master
            if os.path.lexists(link(number)):
                os.remove(link(number))
            os.symlink(name, link(number))
        elif command == "send":
            os.write(masters[number], bytes.fromhex(words[2]))
        elif command == "line":
            start = time.monotonic()
            for i, byte in enumerate(bytes.fromhex(words[2])):
                time.sleep(max(0, start + (i + 1) * BYTE_S - time.monotonic()))
                os.write(masters[number], bytes([byte]))
        elif command == "close":
            close(number)
        else:
            raise ValueError(command)

    child = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        for raw in child.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if not line.startswith("@pty "):
                print(line, flush=True)
                continue
            try:
                handle(line.split()[1:])
                answer = "ok"
            except (OSError, ValueError, KeyError, IndexError) as e:
                answer = f"error {e}"
            child.stdin.write((answer + "\n").encode())
            child.stdin.flush()
    finally:
        for number in list(masters):
            close(number)
    return child.wait()


if __name__ == "__main__":
    sys.exit(main())
