// Linux: POSIX signals, and files created with O_EXCL so that the temporary file beside the
// target can never be one that already existed (or a link placed there by someone else).

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "recorder_platform.h"

namespace valomer::app {

namespace {

std::atomic<bool>* stopRequest = nullptr;
std::atomic<int>* stopSignal = nullptr;

extern "C" void OnStopSignal(int number) {
  int none = 0;
  stopSignal->compare_exchange_strong(none, number, std::memory_order_relaxed);
  stopRequest->store(true, std::memory_order_relaxed);
}

void Catch(int number) {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: a second signal of the same kind takes its default action and ends the
  // process at once. SA_RESTART: a write to a slow pipe goes on rather than failing with EINTR.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  sigaction(number, &action, nullptr);
}

}  // namespace

void CatchStopRequests(std::atomic<bool>& stop, std::atomic<int>& signal) {
  stopRequest = &stop;
  stopSignal = &signal;
  Catch(SIGINT);
  Catch(SIGTERM);
}

void PrepareStandardOutput() { std::signal(SIGPIPE, SIG_IGN); }

std::FILE* CreateNewFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

bool CommitToDisk(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }

}  // namespace valomer::app
