"""What the window does beyond measuring: the start hint when the pointer crosses Start, the
About box, a close request from the desktop, and SIGTERM."""

import unittest

from e2e_support import (POWER_SWITCH, START_BUTTON, LineLog, ProgramTestCase, monotonic_ns,
                         send_signal, unloading)

HINT_TITLE = "Osciloskop ni vključen !"


class WindowRequestTest(ProgramTestCase):
    def test_start_hint_only_while_switched_off(self):
        program = self.start()
        program.wait_for_window()
        for offset in (0, 6):  # every move over Start shows it again once it was dismissed
            program.move_to((START_BUTTON[0] + offset, START_BUTTON[1]))
            hint = program.wait_for_box(HINT_TITLE)
            self.assert_box_shows(hint, "Vključi zunanji modul", "in nato pritisni start !")
            program.dismiss(hint)

        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        program.move_to(START_BUTTON)
        # A hint would be modal and swallow this click; switching off ends the program instead.
        program.click(POWER_SWITCH)
        self.assertEqual(program.wait_for_exit(), 0)

    def test_about_box_from_the_menu(self):
        program = self.start()
        program.wait_for_window()
        program.click_menu_bar(30)  # the one item, "Nekaj o.."
        about = program.wait_for_box("Avtor: Morvek")
        self.assert_box_shows(about, "Digitalni osciloskop", "na računalniku")
        program.dismiss(about)

    def test_close_request_is_refused_and_sigterm_shuts_down(self):
        program = self.start()
        window = program.wait_for_window()
        self.x.request_close(window[0])
        # Requests are handled in order: once the switch-on shows, the close request was seen.
        program.click(POWER_SWITCH)
        program.wait_for_lamp("green")
        self.assertIsNone(program.process.poll(), "a close request does not end the program")
        self.assertNotIn("close", [kind for _, kind, _ in program.log().events],
                         "the port is still open")

        terminated = monotonic_ns()
        send_signal(program)
        self.assertEqual(program.wait_for_exit(), 0)
        log = program.log()
        self.assertEqual(LineLog.calls(log.between(terminated)), unloading(log.opened_ports()[0]))


if __name__ == "__main__":
    unittest.main()
