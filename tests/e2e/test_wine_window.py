"""valomer.exe under Wine (placeholder)."""
import unittest
from wine_support import need_windows_program


def setUpModule():
    need_windows_program("valomer.exe")


if __name__ == "__main__":
    unittest.main()
