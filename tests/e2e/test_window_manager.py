"""What a window manager decides, on a bare X server and under openbox: the frame the window
asks for (minimize, no maximize, no close) and a close that is refused however it comes, the
window centred with its frame, and message boxes wide enough for their whole titles."""

import unittest

from e2e_support import (LineLog, POWER_SWITCH, START_BUTTON, ProgramTestCase, XServer,
                         monotonic_ns, send_signal, unloading, wait_until)

HINT_TITLE = "Osciloskop ni vključen !"
ABOUT_TITLE = "Avtor: Morvek"

# _MOTIF_WM_HINTS: flags, functions, decorations (the Motif window manager's bits).
HINT_FUNCTIONS, HINT_DECORATIONS = 1, 2
FUNCTION_ALL, FUNCTION_MINIMIZE, FUNCTION_MAXIMIZE, FUNCTION_CLOSE = 1, 8, 16, 32
DECORATION_ALL, DECORATION_MINIMIZE, DECORATION_MAXIMIZE = 1, 32, 64


def frame_button(frame, place_from_right):
    """Where to click a button of the title bar: Debian's openbox theme (Clearlooks, title
    layout NLIMC: icon, title, iconify, maximize, close) draws them 16 pixels apart, the close
    button's middle 11 pixels in from the frame's right edge and 10 down from its top."""
    left, top, width, _ = frame
    return left + width - 11 - 16 * place_from_right, top + 10


CLOSE_BUTTON, ICONIFY_BUTTON = 0, 2


class WindowManagerCases:
    """The cases, run with each kind of X server below."""

    def test_frame_asked_for_and_close_refused(self):
        program = self.start()
        window = program.wait_for_window()[0]

        flags, functions, decorations = (
            int(value, 16) for value in self.x.window_property(window, "_MOTIF_WM_HINTS")[:3])
        self.assertEqual(flags & (HINT_FUNCTIONS | HINT_DECORATIONS),
                         HINT_FUNCTIONS | HINT_DECORATIONS)
        self.assertEqual(functions & (FUNCTION_ALL | FUNCTION_MINIMIZE | FUNCTION_MAXIMIZE
                                      | FUNCTION_CLOSE), FUNCTION_MINIMIZE,
                         "minimize asked for, maximize and close not")
        self.assertEqual(decorations & (DECORATION_ALL | DECORATION_MINIMIZE
                                        | DECORATION_MAXIMIZE), DECORATION_MINIMIZE,
                         "a minimize button asked for, no maximize button")

        # Openbox draws a close button all the same (it lets no hint take buttons away); the
        # click on it, Alt+F4 and the desktop's delete request all reach the window and are
        # refused.
        if self.x.window_manager:
            self.x.click(*frame_button(self.x.frame(window), CLOSE_BUTTON))
            self.x.press_key_in(window, "alt+F4")
        self.x.request_close(window)
        # Requests are handled in order: once the switch-on shows, the close requests were seen.
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        self.assertIsNone(program.process.poll(), "a close request does not end the program")
        self.assertEqual(wait_until(program.main_window, "the main window")[0], window)
        self.assertNotIn("close", [kind for _, kind, _ in program.log().events],
                         "the port is still open")

        if self.x.window_manager:
            # The frame's iconify button minimizes (and shows that the buttons were found).
            self.x.click(*frame_button(self.x.frame(window), ICONIFY_BUTTON))
            self.wait_for_state(window, "Iconic")

        terminated = monotonic_ns()
        send_signal(program)
        self.assertEqual(program.wait_for_exit(), 0)
        log = program.log()
        self.assertEqual(LineLog.calls(log.between(terminated)), unloading(log.opened_ports()[0]))

    def test_window_centred_with_its_frame(self):
        program = self.start()
        window = program.wait_for_window()[0]
        left, top, width, height = self.x.frame(window)
        screen_width, screen_height = XServer.SIZE
        # Twice the offset of the frame's middle from the screen's, so that a half pixel of
        # rounding counts as 1.
        offset = (2 * left + width - screen_width, 2 * top + height - screen_height)
        self.assertLessEqual(max(abs(offset[0]), abs(offset[1])), 1,
                             f"the frame {left},{top} {width}x{height} is off centre")

    def test_box_titles_whole(self):
        if not self.x.window_manager:
            self.skipTest("a bare X server draws no titles")
        titles = {title: self.drawn_title(title) for title in (HINT_TITLE, ABOUT_TITLE)}
        program = self.start()
        program.wait_for_window()

        program.move_to(START_BUTTON)
        hint = program.wait_for_box(HINT_TITLE)
        self.assert_title_whole(hint[0], titles[HINT_TITLE], HINT_TITLE)
        self.assert_box_shows(hint, "Vključi zunanji modul", "in nato pritisni start !")
        program.dismiss(hint)

        program.move_to((START_BUTTON[0], START_BUTTON[1] - 100))  # off Start, onto the plot
        program.click_menu_bar(30)
        about = program.wait_for_box(ABOUT_TITLE)
        self.assert_title_whole(about[0], titles[ABOUT_TITLE], ABOUT_TITLE)
        self.assert_box_shows(about, "Digitalni osciloskop", "na računalniku")
        program.dismiss(about)

    def wait_for_state(self, window, state):
        wait_until(lambda: self.x.window_state(window) == state, f"window state {state}")


class BareServerTest(WindowManagerCases, ProgramTestCase):
    WINDOW_MANAGER = None


class OpenboxTest(WindowManagerCases, ProgramTestCase):
    WINDOW_MANAGER = "openbox"


if __name__ == "__main__":
    unittest.main()
