/*
 * Reads the kernel's realtime limits and this process's rlimits, and moves the process's threads
 * between SCHED_FIFO and SCHED_OTHER. ReadSystemRealtimeLimits joins the two /proc/sys integers
 * (through ReadProcInteger and ParseProcInteger) with the soft RLIMIT_RTTIME and the coarse
 * clock's grain into one RealtimeLimits. SetAllThreads walks /proc/self/task through ForEachThread
 * and gives each thread RealtimePriority or priority 0. The functions keep no state between calls.
 */
#include "thread_classes_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>

#include "counter_linux.h"

namespace valomer::timing {

namespace {

// The kernel's defaults, assumed when its settings cannot be read: rationing where none is
// needed costs a few class switches, a throttled capture costs a quarter of a record.
constexpr std::int64_t kDefaultRuntimeUs = 950'000;
constexpr std::int64_t kDefaultPeriodUs = 1'000'000;
constexpr int kPriorityBelowMax = 19;
// The first sleep of a block and the longest one.
constexpr long kFirstBlockNs = 20'000;
// The sleeps double from the first: 20, 40, 80, 160, 320, 640, 1280 µs, so a block sleeps at most
// seven times, about 2.5 ms in all.
constexpr long kLongestBlockNs = 1'280'000;

// One read of at most 64 bytes; a file that cannot be opened, or reads as empty, gives nothing.
std::optional<std::int64_t> ReadProcInteger(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[64];
  const ssize_t got = read(fd, text, sizeof text);
  close(fd);
  if (got <= 0) return std::nullopt;
  return ParseProcInteger(std::string_view(text, static_cast<std::size_t>(got)));
}

// Calls visit(tid) for every thread of this process; for the calling thread alone when the
// list cannot be read.
template <typename Visit>
void ForEachThread(Visit visit) {
  const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    visit(CurrentTid());
    return;
  }
  alignas(dirent64) char buffer[4096];
  for (;;) {
    // Zero marks the end of the list and a negative value an error; both end the walk with the
    // threads seen so far.
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
      const char* name = buffer + at + offsetof(dirent64, d_name);
      const char* end = name + std::strlen(name);
      int tid = 0;
      const auto parsed = std::from_chars(name, end, tid);  // "." and ".." are no number
      if (parsed.ec == std::errc{} && parsed.ptr == end && tid > 0) visit(tid);
      // A zero record length would keep `at` in place and loop forever.
      if (length == 0) break;
      at += length;
    }
  }
  close(fd);
}

}  // namespace

std::optional<std::int64_t> ParseProcInteger(std::string_view text) {
  // Only trailing whitespace is dropped: "950000\n" gives 950000 and "-1\n" gives -1, while " 5"
  // or "+5" give nothing.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  if (text.empty() || parsed.ec != std::errc{} || parsed.ptr != end) return std::nullopt;
  return value;
}

RealtimeLimits ReadSystemRealtimeLimits() {
  RealtimeLimits limits;
  const auto runtime = ReadProcInteger("/proc/sys/kernel/sched_rt_runtime_us");
  const auto period = ReadProcInteger("/proc/sys/kernel/sched_rt_period_us");
  // Both values fall back together, so a readable runtime with an unreadable period still takes
  // the default pair; a runtime of -1 passes through as read.
  const bool known = runtime.has_value() && period.has_value() && *period > 0;
  limits.runtimeUs = known ? *runtime : kDefaultRuntimeUs;
  limits.periodUs = known ? *period : kDefaultPeriodUs;
  limits.burstUs = SoftRealtimeBurstUs();
  limits.clockGrainNs = CoarseGrainNs();
  return limits;
}

std::int64_t SoftRealtimeBurstUs() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  constexpr auto kMax = static_cast<rlim_t>(std::numeric_limits<std::int64_t>::max());
  // A soft limit past the int64 range is capped at its largest value.
  return static_cast<std::int64_t>(std::min(limit.rlim_cur, kMax));
}

int CurrentTid() { return static_cast<int>(gettid()); }

int RealtimePriority() {
  // With Linux's SCHED_FIFO range of 1 to 99 this is 99 - 19 = 80; the max keeps a narrower range
  // from going below its minimum.
  return std::max(sched_get_priority_max(SCHED_FIFO) - kPriorityBelowMax,
                  sched_get_priority_min(SCHED_FIFO));
}

bool SetAllThreads(bool realtime, int spare) {
  sched_param param{};
  param.sched_priority = realtime ? RealtimePriority() : 0;
  const int policy = realtime ? SCHED_FIFO : SCHED_OTHER;
  const int self = CurrentTid();
  bool selfAccepted = false;
  ForEachThread([&](int tid) {
    if (tid == spare) return;
    bool accepted = sched_setscheduler(tid, policy, &param) == 0;
    // RealtimeKit's grant comes with SCHED_RESET_ON_FORK, which only a privileged caller may
    // clear: the way back to the normal class keeps it.
    if (!accepted && !realtime && errno == EPERM) {
      accepted = sched_setscheduler(tid, policy | SCHED_RESET_ON_FORK, &param) == 0;
    }
    // If the calling thread is not in the list, the result stays false.
    if (tid == self) selfAccepted = accepted;
  });
  return selfAccepted;
}

void BlockForAMoment() {
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  for (long pauseNs = kFirstBlockNs; pauseNs <= kLongestBlockNs; pauseNs *= 2) {
    const timespec pause{0, pauseNs};
    nanosleep(&pause, nullptr);
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    // A change in voluntary context switches shows the thread left the CPU; after the longest
    // sleep the block ends even without one.
    if (after.ru_nvcsw != before.ru_nvcsw) return;
  }
}

int NiceFloorOfRlimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return kHighestNice;
  // Failure to read the limit gives 19, which lowers nothing. Otherwise a soft limit of 25 gives
  // -5, and one of 0 gives 20, capped at 19.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40) return kLowestNice;
  return std::min(20 - static_cast<int>(limit.rlim_cur), kHighestNice);
}

}  // namespace valomer::timing
