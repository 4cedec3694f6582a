// Windows: the console's control events stand for the signals (Ctrl+C for SIGINT; Ctrl+Break,
// closing the console, logging off and shutting down for SIGTERM), and files are created with
// _O_EXCL so that the temporary file beside the target can never be one that already existed.

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <csignal>

#include "recorder_platform.h"

namespace valomer::app {

namespace {

std::atomic<bool>* stopRequest = nullptr;
std::atomic<int>* stopSignal = nullptr;

BOOL WINAPI OnControlEvent(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT;
  if (interrupt && stopRequest->load()) return FALSE;  // the second Ctrl+C: end at once
  int none = 0;
  stopSignal->compare_exchange_strong(none, interrupt ? SIGINT : SIGTERM);
  stopRequest->store(true);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The process ends when this handler returns: give the main thread the time the system
    // allows to put the lines at rest and return from main, which ends the process first.
    Sleep(4000);
  }
  return TRUE;
}

}  // namespace

void CatchStopRequests(std::atomic<bool>& stop, std::atomic<int>& signal) {
  stopRequest = &stop;
  stopSignal = &signal;
  // Ctrl+C counts even when whoever started the recorder switched it off for its children (a
  // new process group has it off).
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

// A raw record must not have its 0x0A bytes turned into 0x0D 0x0A. A closed pipe already shows
// as a failed write (EPIPE) on Windows.
void PrepareStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

std::FILE* CreateNewFile(const std::string& path) {
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
}

bool CommitToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

}  // namespace valomer::app
