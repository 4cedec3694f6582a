#!/usr/bin/env python3
"""Takes the README's picture: the real window, framed by openbox on a private X server, with a
record of the simulated module (a 5 Hz sine at 200 ms/div, the module switched on).

    scripts/masked.sh python3 scripts/screenshot.py [--scale N] OUTPUT.png PROGRAM [ARGUMENTS...]

--scale 2 takes it as on a screen of 200 % (QT_SCALE_FACTOR=2, on a screen twice the size).

scripts/screenshot.sh builds the program and runs this; run that when the window changes. The
program is started as the operator would, with both port variables set: COM2 the simulated
module, COM1 a path that is no device. The clicks go to the controls' places that the
end-to-end tests keep (tests/e2e/e2e_support.py), so the two move together.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_support import (CLIENT_HEIGHT, CLIENT_WIDTH, PLOT_HEIGHT, PLOT_LEFT, PLOT_TOP,  # noqa: E402
                         PLOT_WIDTH, POWER_SWITCH, START_BUTTON, XServer,
                         assert_port_variables_safe, is_dark, stop_process, wait_until)

SIGNAL = "sim:wave=sine,freq=5,amp=100,offset=128"
COLOURS = 64  # the window has a few flat colours; the lamp and the frame's shading need more


class Window:
    def __init__(self, x, pid, scale):
        self.x, self.pid, self.scale = x, pid, scale
        self.id = self.left = self.top = self.height = None

    def find(self):
        for window, _, left, top, width, height in self.x.visible_windows(self.pid):
            if width == CLIENT_WIDTH * self.scale and height > CLIENT_HEIGHT * self.scale:
                self.id, self.left, self.top, self.height = window, left, top, height
                return True
        return False

    def point(self, client_xy):
        """Screen position of a point in the client area (below the menu bar)."""
        s = self.scale
        return self.left + s * client_xy[0], self.top + self.height - s * (CLIENT_HEIGHT - client_xy[1])

    def click(self, client_xy):
        self.x.click(*self.point(client_xy))

    def plot_has_trace(self):
        image = self.x.screenshot()
        left, top = self.point((PLOT_LEFT, PLOT_TOP))
        s = self.scale
        dark = sum(1 for y in range(top, top + s * PLOT_HEIGHT, 3)
                   for x in range(left, left + s * PLOT_WIDTH, 3) if is_dark(image.pixel(x, y)))
        return dark > 50  # a trace across the plot, not a stray pixel


def settled(x):
    """Waits until two screenshots a moment apart are the same: the window has stopped drawing."""
    def same():
        first = x.screenshot().rgb
        time.sleep(0.3)
        return x.screenshot().rgb == first
    wait_until(same, "the window to settle")


def take(output, program, scale=1):
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", VALOMER_COM2=SIGNAL)
    if scale != 1:
        environment["QT_SCALE_FACTOR"] = str(scale)
    work = tempfile.mkdtemp(prefix="valomer-screenshot-")
    environment["VALOMER_COM1"] = os.path.join(work, "no-such-port")
    assert_port_variables_safe(environment)
    x = XServer(work, size=(XServer.SIZE[0] * scale, XServer.SIZE[1] * scale))
    environment["DISPLAY"] = x.display
    manager = running = None
    try:
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # openbox takes the screen before the window maps, so it gets a frame
        running = subprocess.Popen(program, env=environment, stdin=subprocess.DEVNULL)
        window = Window(x, running.pid, scale)
        wait_until(window.find, "the window")
        settled(x)
        window.click(POWER_SWITCH)
        settled(x)
        window.click(START_BUTTON)
        wait_until(window.plot_has_trace, "the record")
        x.move_pointer(0, 0)  # no hover or tooltip in the picture
        settled(x)
        raw = os.path.join(work, "window.png")
        x.run("import", "-frame", "-window", window.id, raw)
        subprocess.run(["convert", raw, "+dither", "-colors", str(COLOURS), "PNG8:" + output],
                       check=True)
        subprocess.run(["optipng", "-quiet", "-o7", "-strip", "all", output], check=True)
    finally:
        for process in (running, manager):
            if process is not None:
                stop_process(process)
        x.stop()
        shutil.rmtree(work, True)
    print(f"{output}: {os.path.getsize(output)} bytes")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    factor = 1
    if arguments[:1] == ["--scale"] and len(arguments) > 1:
        factor = int(arguments[1])
        arguments = arguments[2:]
    if len(arguments) < 2:
        sys.exit(__doc__)
    take(arguments[0], arguments[1:], factor)
