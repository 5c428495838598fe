#!/usr/bin/env python3
"""Records what a program writes to an 80x24 xterm-256color pseudo-terminal.

    capture_terminal.py OUT [--keys KEYS] [--wait SECONDS] [--locale NAME] -- PROGRAM ARGS...

KEYS is sent after the first WAIT seconds (Python escapes allowed, e.g. "\\x1b"); the
capture ends WAIT seconds after that, then the program is killed. Replies the program
asks for (device attributes, cursor position) are not answered.
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import termios
import sys
import time


def read_for(fd, seconds, out):
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                return
            if not data:
                return
            out.extend(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--keys", default="")
    parser.add_argument("--wait", type=float, default=1.5)
    parser.add_argument("--locale", default="C.UTF-8")
    argv = sys.argv[1:]
    split = argv.index("--")
    args = parser.parse_args(argv[:split])
    command = argv[split + 1:]

    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update({"TERM": "xterm-256color", "LANG": args.locale, "LC_ALL": args.locale,
                           "COLUMNS": "80", "LINES": "24"})
        os.execvp(command[0], command)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    out = bytearray()
    read_for(fd, args.wait, out)
    if args.keys:
        os.write(fd, args.keys.encode().decode("unicode_escape").encode("latin-1"))
        read_for(fd, args.wait, out)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    with open(args.out, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
