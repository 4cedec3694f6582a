"""Drives a serial port through the C library the way a serial program does, one action per
argument, and prints one line per result. Run under the fake UART by test_fake_uart.py.

Actions: open, close (the last opened descriptor), dup (F_DUPFD_CLOEXEC to 10 or above; later
actions use the copy), inherited:N (descriptor N, which this process got from its parent and
never opened), dtr0 dtr1 rts0 rts1 brk0 brk1, dsr (prints 0/1), convert (one conversion cycle;
prints the value), lines (prints the modem bits, or the error name), settings (tcgetattr;
prints 0 or the error name), isatty (prints 0/1), lock (flock LOCK_EX|LOCK_NB; prints 0 or the
error name), exit (ends normally, without closing). wine-dtr0 wine-dtr1 wine-rts0 wine-rts1
change a line as Wine does: the modem bits read (TIOCMGET), then written back with the one
line changed (TIOCMSET).
"""

import errno
import fcntl
import os
import struct
import sys
import termios

TIOCSBRK, TIOCCBRK = 0x5427, 0x5428


def main(path, actions):
    descriptors = []

    def fd():
        return descriptors[-1]

    def modem(request, bits):
        fcntl.ioctl(fd(), request, struct.pack("i", bits))

    def bits():
        return struct.unpack("i", fcntl.ioctl(fd(), termios.TIOCMGET, struct.pack("i", 0)))[0]

    def dsr():
        return 1 if bits() & termios.TIOCM_DSR else 0

    def convert():
        modem(termios.TIOCMBIS, termios.TIOCM_RTS)
        modem(termios.TIOCMBIC, termios.TIOCM_RTS)
        value = 0
        for _ in range(8):
            value = value * 2 + dsr()
            modem(termios.TIOCMBIS, termios.TIOCM_DTR)
            modem(termios.TIOCMBIC, termios.TIOCM_DTR)
        return value

    def wine_change(line, on):
        current = bits()
        modem(termios.TIOCMSET, current | line if on else current & ~line)

    def error_name(action):
        try:
            return action()
        except OSError as error:
            return errno.errorcode[error.errno]

    def lock():
        try:
            fcntl.flock(fd(), fcntl.LOCK_EX | fcntl.LOCK_NB)
            return 0
        except OSError as error:
            return errno.errorcode[error.errno]

    simple = {
        "dtr0": lambda: modem(termios.TIOCMBIC, termios.TIOCM_DTR),
        "dtr1": lambda: modem(termios.TIOCMBIS, termios.TIOCM_DTR),
        "rts0": lambda: modem(termios.TIOCMBIC, termios.TIOCM_RTS),
        "rts1": lambda: modem(termios.TIOCMBIS, termios.TIOCM_RTS),
        "brk0": lambda: fcntl.ioctl(fd(), TIOCCBRK),
        "brk1": lambda: fcntl.ioctl(fd(), TIOCSBRK),
        "wine-dtr0": lambda: wine_change(termios.TIOCM_DTR, False),
        "wine-dtr1": lambda: wine_change(termios.TIOCM_DTR, True),
        "wine-rts0": lambda: wine_change(termios.TIOCM_RTS, False),
        "wine-rts1": lambda: wine_change(termios.TIOCM_RTS, True),
    }
    for action in actions:
        if action == "open":
            descriptors.append(os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
        elif action == "close":
            os.close(descriptors.pop())
        elif action.startswith("inherited:"):
            descriptors.append(int(action.split(":", 1)[1]))
        elif action == "dup":
            descriptors.append(fcntl.fcntl(fd(), fcntl.F_DUPFD_CLOEXEC, 10))
        elif action in simple:
            simple[action]()
        elif action == "dsr":
            print(dsr())
        elif action == "convert":
            print(convert())
        elif action == "lines":
            print(error_name(bits))
        elif action == "settings":
            print(error_name(lambda: termios.tcgetattr(fd()) and 0))
        elif action == "isatty":
            print(int(os.isatty(fd())))
        elif action == "lock":
            print(lock())
        elif action == "exit":
            sys.exit(0)
        else:
            raise SystemExit(f"unknown action {action}")
        sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
