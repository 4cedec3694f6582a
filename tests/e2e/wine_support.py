"""The Windows programs under Wine, their COM2 on a pseudo-terminal that the fake UART takes over
inside Wine's own serial layer.

How the port reaches the program: the test opens a pseudo-terminal and points COM2 of its Wine
prefix (dosdevices/com2) at the slave, /dev/pts/N. The program opens \\\\.\\COM2; Wine's server
opens /dev/pts/N, sees a terminal (tcgetattr) and makes it a serial port; each line call of the
program (EscapeCommFunction, GetCommModemStatus) becomes an ioctl in the program's own process
(Wine's ntdll), on a descriptor that the server sent it over a socket. The fake UART, preloaded
into the Wine processes, knows the terminal by its device number (VALOMER_FAKE_UART_RDEV) and
takes over that descriptor at its first line request. The server runs without the preload: it
only reads the terminal's settings, which the real pseudo-terminal answers.

Wine changes DTR or RTS by reading the modem bits (TIOCMGET) and writing them back with the one
line changed (TIOCMSET); `wine_line_calls` turns that pair back into the line call it was.

The environment (set by scripts/wine-e2e.sh):
  VALOMER_WINDOWS_BUILD      the folder with valomer-record.exe (and valomer.exe when the window
                             was built for Windows)
  VALOMER_E2E_WINE_PREFIX    the Wine prefix of these tests, made by the script
  VALOMER_E2E_FAKE_UART, VALOMER_E2E_RECORDER  as for the Linux tests (e2e_support.py)

Never a device: COM1 leads to a path that does not exist, COM2 to the test's own pseudo-terminal,
Wine's device manager (which maps /dev/ttyS* to COM names) is switched off, and every link in
dosdevices is checked before a program starts.
"""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import termios
import unittest

from e2e_support import assert_port_variables_safe, need

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
WINDOWS_COM1 = "\\\\.\\COM1"
WINDOWS_COM2 = "\\\\.\\COM2"


def find_windows_program(name):
    """The path of a Windows program in VALOMER_WINDOWS_BUILD, or None: the folder that the zip
    unpacks to, as scripts/build-windows.sh stages it (zip/valomer-*/), or else the program as
    the build left it (src/app/), or a folder holding the programs themselves."""
    folder = os.environ.get("VALOMER_WINDOWS_BUILD")
    if not folder:
        return None
    candidates = sorted(glob.glob(os.path.join(glob.escape(folder), "zip", "valomer-*", name)))
    candidates += [os.path.join(folder, "src", "app", name), os.path.join(folder, name)]
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.abspath(candidate)
    return None


def need_windows_program(name):
    path = find_windows_program(name)
    if path is None:
        raise unittest.SkipTest(
            f"{name} is not in VALOMER_WINDOWS_BUILD "
            f"({os.environ.get('VALOMER_WINDOWS_BUILD') or 'not set'}); "
            "scripts/wine-e2e.sh FOLDER runs these tests on a Windows build")
    return path


def wine_environment(prefix):
    """Wine without install prompts (Mono, Gecko), without the device manager and without menu
    entries for the host's desktop; no debug output."""
    environment = dict(os.environ)
    for name in ("LD_PRELOAD", "DISPLAY", "WAYLAND_DISPLAY"):
        environment.pop(name, None)
    environment.update({
        "WINEPREFIX": prefix,
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=;mountmgr.sys=d;winemenubuilder.exe=d",
    })
    return environment


class WinePrefix:
    """The tests' own prefix, with one wineserver for all the programs a test module starts."""

    def __init__(self, display=None, path=None):
        self.display = display  # an X server for the programs' windows; none for the recorder
        self.path = path or need("VALOMER_E2E_WINE_PREFIX")
        if not os.path.isfile(os.path.join(self.path, "system.reg")):
            raise unittest.SkipTest(f"{self.path} is no Wine prefix (scripts/wine-e2e.sh makes it)")
        for tool in (WINE, WINESERVER):
            if not os.access(tool, os.X_OK):
                raise unittest.SkipTest(f"{tool} is not installed (apt-get install wine64)")
        self.dosdevices = os.path.join(self.path, "dosdevices")
        self.missing = os.path.join(os.path.dirname(self.path), "no-such-port")
        self.point_com_ports(None)
        self._server_log = open(os.path.join(os.path.dirname(self.path), "wineserver.log"), "ab")
        # A server left over from an interrupted run, with whatever environment it had, goes.
        subprocess.run([WINESERVER, "-k"], env=self.environment(), stdin=subprocess.DEVNULL,
                       stdout=self._server_log, stderr=subprocess.STDOUT, timeout=30)
        subprocess.run([WINESERVER, "-w"], env=self.environment(), stdin=subprocess.DEVNULL,
                       stdout=self._server_log, stderr=subprocess.STDOUT, timeout=60)
        # Persistent until killed, started without the fake UART; every program joins it.
        subprocess.run([WINESERVER, "-p"], env=self.environment(), check=True,
                       stdin=subprocess.DEVNULL, stdout=self._server_log,
                       stderr=subprocess.STDOUT, timeout=30)
        # The first program also starts Wine's own services (services.exe, explorer.exe, ...),
        # which live as long as the server and keep the descriptors they inherited: started
        # here, they hold the log, not a test's pipe that would then never reach its end.
        subprocess.run([WINE, "cmd", "/c", "exit"], env=self.environment(), check=True,
                       stdin=subprocess.DEVNULL, stdout=self._server_log,
                       stderr=subprocess.STDOUT, timeout=120)

    def environment(self):
        environment = wine_environment(self.path)
        if self.display:
            environment["DISPLAY"] = self.display
        return environment

    def stop(self):
        environment = self.environment()
        subprocess.run([WINESERVER, "-k"], env=environment, stdin=subprocess.DEVNULL,
                       stdout=self._server_log, stderr=subprocess.STDOUT, timeout=30)
        subprocess.run([WINESERVER, "-w"], env=environment, stdin=subprocess.DEVNULL,
                       stdout=self._server_log, stderr=subprocess.STDOUT, timeout=60)
        self._server_log.close()

    def point_com_ports(self, com2_terminal):
        """COM1 to a path that does not exist, COM2 to `com2_terminal` (a /dev/pts/N of the
        test's own) or also to no path at all; then checks every COM name of the prefix."""
        for name in os.listdir(self.dosdevices):
            if re.fullmatch(r"com[0-9]+", name, re.IGNORECASE):
                os.remove(os.path.join(self.dosdevices, name))
        os.symlink(os.path.join(self.missing, "COM1"), os.path.join(self.dosdevices, "com1"))
        os.symlink(com2_terminal or os.path.join(self.missing, "COM2"),
                   os.path.join(self.dosdevices, "com2"))
        self.assert_no_device(allowed=com2_terminal)

    def assert_no_device(self, allowed=None):
        """Every COM name of the prefix leads to `allowed` (a pseudo-terminal) or to nothing."""
        for name in os.listdir(self.dosdevices):
            if not re.fullmatch(r"com[0-9]+", name, re.IGNORECASE):
                continue
            target = os.readlink(os.path.join(self.dosdevices, name))
            if target == allowed and re.fullmatch(r"/dev/pts/[0-9]+", target):
                continue
            if os.path.exists(target):
                raise AssertionError(f"{name} of the Wine prefix leads to {target}, which exists")


def copy_prefix(target):
    """A copy of the tests' prefix at `target` (a folder that does not exist yet), for a test
    that changes what a user's Windows holds (installs a program, sets the user's PATH) and must
    not leave that to the tests after it. Wine's own program files, which nothing writes after
    the prefix is made, are linked rather than copied (hundreds of megabytes); everything else,
    the registry above all, is copied. Returns `target`."""
    source = need("VALOMER_E2E_WINE_PREFIX")
    if not os.path.isfile(os.path.join(source, "system.reg")):
        raise unittest.SkipTest(f"{source} is no Wine prefix (scripts/wine-e2e.sh makes it)")
    system_folders = [os.path.join(source, "drive_c", "windows", name) + os.sep
                      for name in ("system32", "syswow64", "winsxs")]

    def link_or_copy(path, destination):
        if any(path.startswith(folder) for folder in system_folders):
            os.link(path, destination)
        else:
            shutil.copy2(path, destination)
    shutil.copytree(source, target, symlinks=True, copy_function=link_or_copy)
    return target


class PseudoTerminal:
    """A pseudo-terminal of the test's own: the master stays open while the test runs, so that
    the slave can be opened (a slave without its master gives EIO)."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        device = os.stat(self.path).st_rdev
        self.device_number = f"{os.major(device)}:{os.minor(device)}"

    def close(self):
        os.close(self.master)


def give_test_its_port(test, prefix):
    """A test's own work folder (test.workdir) and pseudo-terminal (test.terminal), COM2 of the
    prefix on it while the test runs; all of it undone when the test ends."""
    assert_port_variables_safe(os.environ)
    test.workdir = tempfile.mkdtemp(prefix="valomer-e2e-wine-")
    test.addCleanup(shutil.rmtree, test.workdir, True)
    test.terminal = PseudoTerminal()
    test.addCleanup(test.terminal.close)
    prefix.point_com_ports(test.terminal.path)
    test.addCleanup(prefix.point_com_ports, None)


def fake_uart_environment(terminal, signal_spec, log_path):
    """What the Windows program needs on top of Wine's environment: the fake UART preloaded
    (behind the sanitizer runtime, if the Linux build has one) and told the terminal's number;
    both COM names as Windows spells them, which the prefix leads to the terminal or nowhere."""
    first = os.environ.get("VALOMER_E2E_PRELOAD_FIRST")
    fake = need("VALOMER_E2E_FAKE_UART")
    return {
        "LD_PRELOAD": f"{first}:{fake}" if first else fake,
        "VALOMER_FAKE_UART_RDEV": terminal.device_number,
        "VALOMER_FAKE_UART_SIGNAL": signal_spec,
        "VALOMER_FAKE_UART_LOG": log_path,
        "VALOMER_COM1": WINDOWS_COM1,
        "VALOMER_COM2": WINDOWS_COM2,
    }


# ---- The line log, as the two platforms' serial layers make it -----------------------------

def wine_line_calls(calls):
    """The line calls of a log written under Wine, as the program made them: each TIOCMGET that
    is followed at once by a TIOCMSET (logged as a DSR read and an "mset") is Wine's way of
    changing DTR or RTS, and becomes that one change. A write that changes neither line is
    ("dtr|rts", state): whether the program cleared DTR or RTS, or set one, that was already so,
    cannot be told from the port. A write that changes both is no single line call."""
    result = []
    lines = None
    index = 0
    while index < len(calls):
        kind, value = calls[index]
        if kind == "dsr" and index + 1 < len(calls) and calls[index + 1][0] == "mset":
            index += 1
            written = {"dtr": int(bool(calls[index][1] & termios.TIOCM_DTR)),
                       "rts": int(bool(calls[index][1] & termios.TIOCM_RTS))}
            changed = [line for line in ("dtr", "rts") if written[line] != lines[line]]
            if len(changed) > 1:
                raise AssertionError(f"call {index}: one write changed both DTR and RTS")
            result.append((changed[0], written[changed[0]]) if changed
                          else ("dtr|rts", (written["dtr"], written["rts"])))
            lines = written
        elif kind == "mset":
            raise AssertionError(f"call {index}: a TIOCMSET without the read before it")
        else:
            result.append((kind, value))
            if kind == "open":
                lines = {"dtr": 1, "rts": 1}  # the port raises both on open, as a driver does
        index += 1
    return result


def comparable_line_calls(calls):
    """Line calls in a form that both platforms' logs share: the descriptor numbers dropped, and a
    DTR or RTS call that changed nothing written as ("dtr|rts", (dtr, rts)), since under Wine
    that is all the port shows of it (see wine_line_calls)."""
    result = []
    lines = None
    for kind, value in calls:
        if kind in ("open", "close"):
            result.append((kind,))
            lines = {"dtr": 1, "rts": 1} if kind == "open" else None
        elif kind in ("dtr", "rts") and lines is not None:
            if lines[kind] == value:
                result.append(("dtr|rts", (lines["dtr"], lines["rts"])))
            else:
                lines[kind] = value
                result.append((kind, value))
        else:
            result.append((kind, value))
    return result


def run_to_files(command, environment, workdir, name, timeout):
    """Runs a Windows program with its output in files (name.out, name.err) rather than pipes:
    a process that Wine starts on the side could inherit a pipe and keep it open after the
    program has ended. Returns (status, stdout bytes, stderr text)."""
    out_path = os.path.join(workdir, name + ".out")
    err_path = os.path.join(workdir, name + ".err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        status = subprocess.run(command, env=environment, cwd=workdir, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err, timeout=timeout).returncode
    with open(out_path, "rb") as out, open(err_path, "rb") as err:
        return status, out.read(), err.read().decode(errors="replace")
