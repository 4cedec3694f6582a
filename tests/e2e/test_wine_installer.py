"""The Windows installer (valomer-<version>-windows-x64-setup.exe) under Wine, as a user without
administrator rights meets it: a silent install (/S) into %LOCALAPPDATA%\\Programs\\Valomer, the
files there as the zip holds them, the Start-menu entry, the installed window (on the
simulated module), the recorder from a command prompt, the entry in Apps & features, an
upgrade in place (one from an older version that had a file more leaves it no more), a silent
uninstall that takes all of it away but the user's ports.conf, and neither the installer nor the
uninstaller going on while valomer.exe runs.

Each test class has a copy of the tests' prefix of its own (wine_support.copy_prefix): the
installs change the user's registry and PATH, which the other tests' prefix must not keep.
Skipped where the Windows build has no installer (makensis missing) or no window program."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from e2e_support import (CLIENT_WIDTH, POWER_SWITCH, WAIT_SECONDS, Program, XServer,
                         assert_port_variables_safe, assert_start_picture, need, wait_until,
                         watch_output)
from test_wine_window import descendants
from wine_support import (WINDOWS_COM1, WINE, WinePrefix, copy_prefix, find_windows_program,
                          run_to_files)

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Valomer"
ENVIRONMENT_KEY = r"HKCU\Environment"
TIMEOUT = 120  # a first start in a fresh prefix brings up Wine's services too
# What the installer puts in its folder: the zip's files and the uninstaller.
UNINSTALLER = "odstrani.exe"
# The user's own PATH before the install: an entry that names a variable (the value is
# REG_EXPAND_SZ) and one that differs from the install folder in case only, both to be kept.
USER_PATH = r"C:\Tools;%USERPROFILE%\bin;C:\USERS\OTHER\APPDATA\LOCAL\PROGRAMS\VALOMER-OLD"
# The user's port settings, with Windows line ends and a Slovene letter: never the installer's.
PORTS_CONF = "# moja vrata (č)\r\nCOM2 = COM7\r\n".encode()
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The installer's exit status when Valomer runs: nothing was changed.
STILL_RUNNING = 2


def installer_and_files():
    """The installer and the folder of the files it should install (the zip's, as
    scripts/build-windows.sh stages them), or SkipTest."""
    folder = need("VALOMER_WINDOWS_BUILD")
    installers = glob.glob(os.path.join(glob.escape(folder), "valomer-*-windows-x64-setup.exe"))
    staged = glob.glob(os.path.join(glob.escape(folder), "zip", "valomer-*-windows-x64"))
    if len(installers) != 1 or len(staged) != 1:
        raise unittest.SkipTest(f"no installer and zip folder in {folder} (scripts/build-windows.sh "
                                "makes them; the installer needs makensis, package nsis)")
    return installers[0], staged[0]


def setUpModule():
    installer_and_files()
    if find_windows_program("valomer.exe") is None:
        raise unittest.SkipTest("the Windows build has no valomer.exe (Qt for Windows)")
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "import", "xwininfo", "xprop")
               if shutil.which(tool) is None]
    if missing:
        raise unittest.SkipTest(f"not installed: {', '.join(missing)}")


def parse_reg_query(text):
    """{name: (type, data)} of `reg query KEY` output: lines "    name    REG_SZ    data"."""
    values = {}
    for line in text.splitlines():
        fields = line.strip().split("    ", 2)
        if len(fields) >= 2 and fields[1].startswith("REG_"):
            values[fields[0]] = (fields[1], fields[2] if len(fields) > 2 else "")
    return values


class InstalledWindow(Program):
    """The installed valomer.exe, started by its Windows path in the install folder, as the
    Start-menu link starts it (Wine's `start` of the link does not wait for the program)."""

    def __init__(self, x, workdir, prefix, program):
        self.x = x
        environment = prefix.environment()
        # The simulated module on COM2; COM1 the prefix's, which leads nowhere.
        environment.update({"VALOMER_COM1": WINDOWS_COM1, "VALOMER_COM2": "sim:wave=dc,offset=77"})
        environment["DISPLAY"] = x.display
        assert_port_variables_safe(environment)
        prefix.assert_no_device()
        self._output = open(os.path.join(workdir, "installed-window.log"), "wb")
        self.process = subprocess.Popen([WINE, program], env=environment, cwd=workdir,
                                        stdin=subprocess.DEVNULL, stdout=self._output,
                                        stderr=subprocess.STDOUT)
        self.window = None
        watch_output(self, lambda: ("the installed window's output", self.output()))

    def windows(self):
        """The windows of the program (Wine may run it in a child of the process started)."""
        found = []
        for pid in [self.process.pid] + descendants(self.process.pid):
            found += self.x.visible_windows(pid)
        return found


class WineInstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.installer, cls.staged = installer_and_files()
        cls.version = os.path.basename(cls.staged)[len("valomer-"):-len("-windows-x64")]
        cls.classdir = tempfile.mkdtemp(prefix="valomer-e2e-wine-installer-")
        try:
            path = copy_prefix(os.path.join(cls.classdir, "prefix"))
        except BaseException:
            shutil.rmtree(cls.classdir, True)
            raise
        cls.drive_c = os.path.join(path, "drive_c")
        # Wine's user folder is named as the Unix user; the prefix has it beside Public.
        users = [name for name in os.listdir(os.path.join(cls.drive_c, "users")) if name != "Public"]
        if len(users) != 1:
            shutil.rmtree(cls.classdir, True)
            raise AssertionError(f"the prefix's users are {users}, not one and Public")
        cls.user = users[0]
        cls.user_folder = os.path.join(cls.drive_c, "users", cls.user)
        cls.x = XServer(cls.classdir, "openbox")
        try:
            cls.prefix = WinePrefix(display=cls.x.display, path=path)
        except BaseException:
            cls.x.stop()
            shutil.rmtree(cls.classdir, True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop()
        cls.x.stop()
        shutil.rmtree(cls.classdir, True)

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="work-", dir=self.classdir)
        self.runs = 0

    # ---- Wine, its registry and its folders ----------------------------------------------------

    def wine(self, *arguments, extra_environment=None):
        """Runs a Windows program to its end: (status, stdout text, stderr text)."""
        self.runs += 1
        environment = self.prefix.environment()
        environment.update({"VALOMER_COM1": WINDOWS_COM1, "VALOMER_COM2": "sim"})
        environment.update(extra_environment or {})
        assert_port_variables_safe(environment)
        self.prefix.assert_no_device()
        status, out, err = run_to_files([WINE] + list(arguments), environment, self.workdir,
                                        f"run-{self.runs}", TIMEOUT)
        return status, out.decode(errors="replace"), err

    def reg_query(self, key):
        """The key's values, or None when there is no such key."""
        status, out, _ = self.wine("reg", "query", key)
        return parse_reg_query(out) if status == 0 else None

    def set_user_path(self, value):
        """The user's own PATH (HKCU\\Environment), or none with None."""
        if value is None:
            self.wine("reg", "delete", ENVIRONMENT_KEY, "/v", "Path", "/f")
        else:
            status, _, err = self.wine("reg", "add", ENVIRONMENT_KEY, "/v", "Path", "/t",
                                       "REG_EXPAND_SZ", "/d", value, "/f")
            self.assertEqual(status, 0, err)

    def user_path(self):
        return (self.reg_query(ENVIRONMENT_KEY) or {}).get("Path")

    def unix_path(self, windows_path):
        self.assertTrue(windows_path.upper().startswith("C:\\"), windows_path)
        return os.path.join(self.drive_c, *windows_path[3:].split("\\"))

    def user_files(self):
        """Every file in the user's folder, but the temporary ones: {relative path: bytes}."""
        files = {}
        for root, folders, names in os.walk(self.user_folder):
            folders[:] = [f for f in folders if not (root == self.user_folder and f == "Temp")]
            for name in names:
                path = os.path.join(root, name)
                with open(path, "rb") as data:
                    files[os.path.relpath(path, self.user_folder)] = data.read()
        return files

    @property
    def install_folder(self):
        return os.path.join(self.user_folder, "AppData", "Local", "Programs", "Valomer")

    @property
    def windows_install_folder(self):
        return f"C:\\users\\{self.user}\\AppData\\Local\\Programs\\Valomer"

    @property
    def start_menu_link(self):
        return os.path.join(self.user_folder, "AppData", "Roaming", "Microsoft", "Windows",
                            "Start Menu", "Programs", "Valomer.lnk")

    def install(self):
        status, _, err = self.wine(self.installer, "/S")
        self.assertEqual(status, 0, f"the silent install failed: {err}")

    def uninstall(self):
        """As Apps & features does it: the entry's QuietUninstallString. The uninstaller runs on
        from a copy of itself in the user's Temp folder after the program started has ended, so
        its work is awaited: the install folder gone."""
        command = self.reg_query(UNINSTALL_KEY)["QuietUninstallString"][1]
        program, _, argument = command.rpartition(" ")
        self.assertEqual((program[0], program[-1], argument), ('"', '"', "/S"), command)
        status, _, err = self.wine(program.strip('"'), argument)
        self.assertEqual(status, 0, f"the silent uninstall failed: {err}")
        wait_until(lambda: not os.path.exists(self.install_folder),
                   "the uninstaller to remove the install folder",
                   seen=lambda: str(os.listdir(self.install_folder)))

    def write_ports_conf(self):
        folder = os.path.join(self.user_folder, "AppData", "Roaming", "valomer")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "ports.conf"), "wb") as conf:
            conf.write(PORTS_CONF)

    # ---- What an install leaves --------------------------------------------------------------

    def assert_installed(self):
        staged = sorted(os.listdir(self.staged))
        with self.subTest("the files: the zip's, with their dates, and the uninstaller"):
            self.assertEqual(sorted(os.listdir(self.install_folder)), sorted(staged + [UNINSTALLER]))
            for name in staged:
                with open(os.path.join(self.staged, name), "rb") as want, \
                        open(os.path.join(self.install_folder, name), "rb") as have:
                    self.assertEqual(have.read(), want.read(), f"{name} differs from the zip's")
                self.assertEqual(
                    int(os.stat(os.path.join(self.install_folder, name)).st_mtime),
                    int(os.stat(os.path.join(self.staged, name)).st_mtime),
                    f"{name} is not dated as in the zip")

        with self.subTest("the Start-menu entry: the window program, described in Slovene"):
            with open(self.start_menu_link, "rb") as link:
                data = link.read()
            target = f"{self.windows_install_folder}\\valomer.exe".lower()
            self.assertTrue(target.encode("utf-16-le") in data.lower()
                            or target.encode() in data.lower(),
                            f"the link does not lead to {target}")
            self.assertIn("Osciloskop za počasne signale".encode("utf-16-le"), data)

        with self.subTest("the entry in Apps & features"):
            folder = self.windows_install_folder
            values = self.reg_query(UNINSTALL_KEY) or {}
            self.assertEqual(values, {
                "DisplayName": ("REG_SZ", "Valomer"),
                "DisplayIcon": ("REG_SZ", f"{folder}\\valomer.exe,0"),
                "DisplayVersion": ("REG_SZ", self.version),
                "Publisher": ("REG_SZ", "Valomer maintainers"),
                "InstallLocation": ("REG_SZ", folder),
                "UninstallString": ("REG_SZ", f'"{folder}\\{UNINSTALLER}"'),
                "QuietUninstallString": ("REG_SZ", f'"{folder}\\{UNINSTALLER}" /S'),
                "NoModify": ("REG_DWORD", "0x1"),
                "NoRepair": ("REG_DWORD", "0x1"),
                "EstimatedSize": ("REG_DWORD", values.get("EstimatedSize", ("", ""))[1]),
            })
            # In KiB, each file counted in whole KiB.
            size_kib = sum(os.path.getsize(os.path.join(self.staged, n)) for n in staged) / 1024
            self.assertLessEqual(size_kib, int(values["EstimatedSize"][1], 16))
            self.assertLessEqual(int(values["EstimatedSize"][1], 16), size_kib + len(staged))

        with self.subTest("the install folder last on the user's PATH, once"):
            self.assertEqual(self.user_path(),
                             ("REG_EXPAND_SZ", f"{USER_PATH};{self.windows_install_folder}"))

        with self.subTest("the recorder from a command prompt, in any folder"):
            status, out, err = self.wine("cmd", "/c", "valomer-record --version")
            self.assertEqual((status, out.strip()), (0, f"Valomer-record {self.version}"), err)

    # ---- The tests -----------------------------------------------------------------------------

    def test_install_start_upgrade_uninstall(self):
        self.write_ports_conf()
        self.set_user_path(USER_PATH)
        self.addCleanup(self.set_user_path, None)
        before = self.user_files()

        self.install()
        self.assert_installed()

        with self.subTest("the installed window starts, on the simulated module"):
            program = InstalledWindow(self.x, self.workdir, self.prefix,
                                      f"{self.windows_install_folder}\\valomer.exe")
            self.addCleanup(program.stop)
            window = program.wait_for_window()
            self.assertEqual(window[4], CLIENT_WIDTH)
            self.assertEqual(program.boxes(), [], "COM2, the simulated module, opens")
            assert_start_picture(self, program)
            keep = os.environ.get("VALOMER_E2E_SCREENSHOTS")
            if keep:
                os.makedirs(keep, exist_ok=True)
                self.x.run("import", "-window", "root",
                           os.path.join(keep, "wine-installed-window.png"))
            program.click(POWER_SWITCH)             # switched on
            program.wait_for_lamp("green")
            program.click(POWER_SWITCH)             # off: the program ends two seconds later
            self.assertEqual(program.wait_for_exit(WAIT_SECONDS + 10), 0)

        with self.subTest("an upgrade in place replaces the files"):
            damaged = os.path.join(self.install_folder, "valomer-record.exe")
            with open(damaged, "wb") as program_file:
                program_file.write(b"an older version")
            self.install()
            self.assert_installed()

        self.uninstall()
        with self.subTest("the uninstall takes everything away, but ports.conf"):
            self.assertFalse(os.path.exists(self.start_menu_link), "the Start-menu link stays")
            self.assertIsNone(self.reg_query(UNINSTALL_KEY), "the Apps & features entry stays")
            self.assertEqual(self.user_path(), ("REG_EXPAND_SZ", USER_PATH))
            self.assertEqual(self.user_files(), before)

    def installed_files(self):
        """{name: bytes} of the install folder."""
        files = {}
        for name in os.listdir(self.install_folder):
            with open(os.path.join(self.install_folder, name), "rb") as data:
                files[name] = data.read()
        return files

    def older_installer(self):
        """An installer of an older version, made here from the same script: its files the zip's
        and one more, stari.txt, which the current version no longer has."""
        makensis = shutil.which("makensis")
        if makensis is None:
            self.skipTest("makensis is not installed (package nsis)")
        stage = os.path.join(self.workdir, "older-stage")
        shutil.copytree(self.staged, stage)
        with open(os.path.join(stage, "stari.txt"), "wb") as extra:
            extra.write(b"only the older version had this\r\n")
        installer = os.path.join(self.workdir, "valomer-0.9.0-windows-x64-setup.exe")
        subprocess.run([makensis, "-V1", "-DVERSION=0.9.0", "-DVERSION4=0.9.0.0", f"-DSTAGE={stage}",
                        "-DICON=" + os.path.join(SOURCE, "assets", "valomer.ico"),
                        f"-DOUTFILE={installer}", "-DPUBLISHER=Valomer maintainers",
                        "-DCOPYRIGHT=2026 Valomer maintainers", "-DEXTRA_FILE=stari.txt",
                        os.path.join(SOURCE, "packaging", "windows", "valomer.nsi")],
                       check=True, stdin=subprocess.DEVNULL, timeout=TIMEOUT)
        return installer

    def test_an_upgrade_leaves_no_file_of_the_older_version(self):
        self.write_ports_conf()
        self.set_user_path(USER_PATH)
        self.addCleanup(self.set_user_path, None)
        before = self.user_files()
        status, _, err = self.wine(self.older_installer(), "/S")
        self.assertEqual(status, 0, f"the older version's silent install failed: {err}")
        self.assertTrue(os.path.isfile(os.path.join(self.install_folder, "stari.txt")))

        self.install()
        # The files the current version's (stari.txt gone), its version in Apps & features, the
        # folder once on the PATH.
        self.assert_installed()
        self.uninstall()
        self.assertEqual(self.user_path(), ("REG_EXPAND_SZ", USER_PATH))
        self.assertEqual(self.user_files(), before, "only ports.conf is left of the user's")

    def test_neither_installer_nor_uninstaller_goes_on_while_valomer_runs(self):
        self.set_user_path(USER_PATH)
        self.addCleanup(self.set_user_path, None)
        self.install()
        self.addCleanup(self.uninstall)
        # A file unlike the installer's: a refused install must not put it right.
        damaged = os.path.join(self.install_folder, "valomer-record.exe")
        with open(damaged, "wb") as program_file:
            program_file.write(b"an older version")
        installed = self.installed_files()
        program = InstalledWindow(self.x, self.workdir, self.prefix,
                                  f"{self.windows_install_folder}\\valomer.exe")
        self.addCleanup(program.stop)
        program.wait_for_window()

        status, _, err = self.wine(self.installer, "/S")
        self.assertEqual(status, STILL_RUNNING, f"the install went on while Valomer ran: {err}")
        self.assertEqual(self.installed_files(), installed, "the refused install changed files")
        # The uninstaller in place (_?=), so that its own status is the one seen.
        folder = self.windows_install_folder
        status, _, err = self.wine(f"{folder}\\{UNINSTALLER}", "/S", f"_?={folder}")
        self.assertEqual(status, STILL_RUNNING, f"the uninstall went on while Valomer ran: {err}")
        self.assertEqual(self.installed_files(), installed, "the refused uninstall changed files")

        program.click(POWER_SWITCH)             # switched on
        program.wait_for_lamp("green")
        program.click(POWER_SWITCH)             # off: the program ends two seconds later
        self.assertEqual(program.wait_for_exit(WAIT_SECONDS + 10), 0)
        self.install()
        self.assert_installed()

    def test_a_path_too_long_to_rewrite_whole_is_left_alone(self):
        # NSIS holds 1023 characters in a string: a longer PATH cannot be read whole, and one
        # that the folder would make longer would be written back cut short. Either is left as
        # it is; the install goes on without the PATH entry, the uninstall leaves it too.
        entries = [f"C:\\Tools\\Werkzeug{n:03}" for n in range(60)]   # 21 characters each
        for length, case in ((1100, "longer than NSIS reads"),
                             (1000, "read whole, too long with the folder added")):
            with self.subTest(case):
                long_path = ";".join(entries)[:length]
                self.set_user_path(long_path)
                self.addCleanup(self.set_user_path, None)
                self.install()
                self.assertEqual(self.user_path(), ("REG_EXPAND_SZ", long_path))
                self.assertTrue(os.path.isfile(os.path.join(self.install_folder, "valomer.exe")))
                self.uninstall()
                self.assertEqual(self.user_path(), ("REG_EXPAND_SZ", long_path))

    def test_an_install_without_a_user_path_makes_one_and_the_uninstall_removes_it(self):
        self.set_user_path(None)
        self.install()
        self.assertEqual(self.user_path(), ("REG_EXPAND_SZ", self.windows_install_folder))
        self.uninstall()
        self.assertIsNone(self.user_path())


if __name__ == "__main__":
    unittest.main()
