#pragma once
// Scaffolding for the tests that talk to RealtimeKit over D-Bus, each written once:
//  - PrivateSystemBus: a dbus-daemon of the test's own, in a fresh folder, that lets every
//    local user own and call every name; DBUS_SYSTEM_BUS_ADDRESS points at it while it lives.
//  - BusProcess: a program started on that bus (the RealtimeKit stand-in, a polkit stand-in,
//    the real rtkit-daemon), waited for until it prints its first line, ended with the object.
//  - RunUnprivileged: a body run in a forked child that may not raise its own priority.
// Paths of the programs come from the build (VALOMER_DBUS_DAEMON, VALOMER_STAND_IN).

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace valomer::timing::testing {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A program started with its stdout on a pipe, whose first line is awaited (or, with
// `logPath` empty, with its stdout and stderr on /dev/null and nothing awaited), and its stderr
// appended to `logPath`.
class BusProcess {
 public:
  BusProcess(const std::vector<std::string>& argv, const std::string& logPath) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const bool quiet = logPath.empty();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                       O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (pid_ != 0 && !quiet) firstLine_ = ReadFirstLine(out[0]);
    close(out[0]);
  }
  ~BusProcess() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  BusProcess(const BusProcess&) = delete;
  BusProcess& operator=(const BusProcess&) = delete;

  // Empty when the program did not start or said nothing.
  const std::string& FirstLine() const { return firstLine_; }

 private:
  // Waits for the line, at most a start-up's worth of time on a loaded machine.
  static std::string ReadFirstLine(int fd) {
    std::string line;
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 20'000) <= 0) return "";
      char c = 0;
      if (read(fd, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }

  pid_t pid_ = 0;
  std::string firstLine_;
};

class PrivateSystemBus {
 public:
  PrivateSystemBus() {
    char folder[] = "/tmp/valomer-bus-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    chmod(folder, 0755);  // reachable by another user too (the benchmarks run one)
    const std::string config = folder_ + "/bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <listen>unix:dir="
        << folder_
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    daemon_.emplace(std::vector<std::string>{VALOMER_DBUS_DAEMON, "--config-file=" + config,
                                             "--nofork", "--print-address=1"},
                    Log());
    address_ = daemon_->FirstLine();
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) oldAddress_ = old;
    if (!address_.empty()) setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSystemBus() {
    services_.clear();
    daemon_.reset();
    if (oldAddress_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", oldAddress_->c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  bool Running() const { return !address_.empty(); }
  const std::string& Folder() const { return folder_; }
  std::string Log() const { return folder_ + "/log.txt"; }
  std::string Record() const { return folder_ + "/record.txt"; }

  // Starts the RealtimeKit stand-in with these options (besides its record file); returns
  // whether it came up.
  bool StartStandIn(const std::vector<std::string>& options) {
    std::vector<std::string> argv{VALOMER_STAND_IN, "--record", Record()};
    argv.insert(argv.end(), options.begin(), options.end());
    return Start(argv, "ready");
  }
  // Any program on this bus; `readyLine` is its first line on stdout. With "" nothing is
  // awaited, and the program's output is thrown away.
  bool Start(const std::vector<std::string>& argv, const std::string& readyLine) {
    services_.push_back(std::make_unique<BusProcess>(argv, readyLine.empty() ? "" : Log()));
    return readyLine.empty() || services_.back()->FirstLine() == readyLine;
  }

  std::vector<std::string> RecordLines() const { return Lines(ReadWholeFile(Record())); }

 private:
  std::string folder_;
  std::string address_;
  std::optional<std::string> oldAddress_;
  std::optional<BusProcess> daemon_;
  std::vector<std::unique_ptr<BusProcess>> services_;
};

// What a body run by RunUnprivileged left behind.
struct ChildRun {
  pid_t pid = 0;
  int exitCode = -1;  // -1 when it did not exit by itself
  int signal = 0;     // the signal that ended it, if any
  std::map<std::string, std::string> facts;  // "key=value" lines it wrote
  std::string stderrText;
};

inline bool HasCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  if (syscall(SYS_capget, &header, caps) != 0) return false;
  return (caps[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// The rights of an ordinary desktop user as far as priorities go: no CAP_SYS_NICE, an
// RLIMIT_RTPRIO of 0. CAP_SYS_RESOURCE (raising a hard limit again) is kept only if
// `keepResource` and the test had it.
inline void DropPriorityRights(bool keepResource) {
  const rlimit noRtprio{0, 0};
  setrlimit(RLIMIT_RTPRIO, &noRtprio);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  syscall(SYS_capget, &header, caps);
  std::vector<int> dropped{CAP_SYS_NICE};
  if (!keepResource) dropped.push_back(CAP_SYS_RESOURCE);
  for (const int cap : dropped) {
    caps[cap / 32].effective &= ~(1u << (cap % 32));
    caps[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  syscall(SYS_capset, &header, caps);
}

// Runs `body` on a second thread (so that its thread id is not the process id) of a forked
// child without the rights above; body writes "key=value" facts through `fact`. The child's
// stderr is kept. The test process must have no other threads when this is called.
inline ChildRun RunUnprivileged(
    const std::string& folder,
    const std::function<void(const std::function<void(const std::string&, long long)>& fact)>&
        body,
    bool keepResource = false) {
  const std::string factsPath = folder + "/facts.txt";
  const std::string stderrPath = folder + "/child-stderr.txt";
  std::remove(factsPath.c_str());
  std::remove(stderrPath.c_str());
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    DropPriorityRights(keepResource);
    std::FILE* facts = std::fopen(factsPath.c_str(), "w");
    std::thread worker([&] {
      body([&](const std::string& key, long long value) {
        std::fprintf(facts, "%s=%lld\n", key.c_str(), value);
        std::fflush(facts);
      });
    });
    worker.join();
    std::fclose(facts);
    std::fflush(stderr);
    _exit(0);
  }
  ChildRun run;
  run.pid = child;
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  for (const std::string& line : Lines(ReadWholeFile(factsPath))) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) run.facts[line.substr(0, equals)] = line.substr(equals + 1);
  }
  run.stderrText = ReadWholeFile(stderrPath);
  return run;
}

}  // namespace valomer::timing::testing
