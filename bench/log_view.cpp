// log_view: what a long log costs the one who reads it back: a synthetic log written to a file
// as the logger writes it (a slow sine with noise and a step an hour), read back through the
// log reader into the summary, then the plot's columns and strokes worked out at every zoom
// step, at the log's end, its middle and its start. One line each:
//   log_view write samples=N bytes=N seconds=X
//   log_view read samples=N seconds=X cpu_seconds=X summary_mb=X peak_rss_mb=X
//   log_view draw hours=X interval_ms=N views=N median_us=X p99_us=X worst_us=X cpu_median_us=X cpu_worst_us=X
// peak_rss_mb is the process's high-water mark (getrusage), the file's reading buffers and
// the summary included.
//
// Usage: log_view [HOURS] [INTERVAL_MS] [FILE]   (default 24 h at 10 ms into a file in the
// temporary folder, removed at the end; a FILE given is kept).

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "data_log.h"
#include "log_file.h"
#include "log_summary.h"
#include "log_trace.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace valomer::scope;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The processor time this thread has used, which a busy machine does not inflate as it does
// the wall-clock time.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

std::uint64_t WriteLog(const std::filesystem::path& path, std::int64_t samples, int intervalMs) {
  std::ofstream out(path, std::ios::binary);
  LogPlan plan;
  plan.intervalMs = intervalMs;
  plan.port = "COM2";
  plan.program = "Valomer-record bench";
  std::string text = LogHeader(plan, std::chrono::system_clock::now());
  std::uint32_t noise = 1;
  for (std::int64_t i = 0; i < samples; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) * intervalMs / 1000.0;
    const double wave = 100.0 * std::sin(2.0 * std::numbers::pi * t / 600.0);
    const int step = (static_cast<std::int64_t>(t) / 3600) % 2 == 0 ? 0 : 20;
    const int value = std::clamp(static_cast<int>(120.0 + wave) + step + static_cast<int>(noise >> 29), 0, 255);
    text += LogLine(i, intervalMs, value, static_cast<double>(i) * intervalMs + 0.004);
    if (text.size() > (1u << 20)) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  text += LogFooter(0, 0.0);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return std::filesystem::file_size(path);
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
  const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 10;
  const bool keep = argc > 3;
  const std::filesystem::path path =
      keep ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path() / "valomer-bench-log.csv";
  const auto samples = static_cast<std::int64_t>(hours * 3600.0 * 1000.0 / intervalMs);

  auto start = Clock::now();
  const std::uint64_t bytes = WriteLog(path, samples, intervalMs);
  std::printf("log_view write samples=%lld bytes=%llu seconds=%.2f\n", static_cast<long long>(samples),
              static_cast<unsigned long long>(bytes), Seconds(Clock::now() - start));

  start = Clock::now();
  const double cpuStart = CpuSeconds();
  LogSummary summary;
  summary.Reserve(static_cast<std::int64_t>(bytes / 20));  // a line is 20 bytes or more
  {
    std::ifstream in(path, std::ios::binary);
    const auto read = ReadLog(in, [&summary](int value, double) { summary.Add(value); });
    if (!std::holds_alternative<LogFacts>(read)) {
      const CsvRefusal& refusal = std::get<CsvRefusal>(read);
      std::fprintf(stderr, "log_view: the log did not read back: line %zu, fault %d \"%s\"\n", refusal.line,
                   static_cast<int>(refusal.fault), refusal.excerpt.c_str());
      return 1;
    }
  }
  std::printf("log_view read samples=%lld seconds=%.2f cpu_seconds=%.2f summary_mb=%.1f peak_rss_mb=%.1f\n",
              static_cast<long long>(summary.Size()), Seconds(Clock::now() - start), CpuSeconds() - cpuStart,
              static_cast<double>(summary.Bytes()) / (1024.0 * 1024.0), PeakRssMb());
  if (!keep) std::filesystem::remove(path);

  std::vector<double> times;
  std::vector<double> cpuTimes;
  for (const std::int64_t perColumn : LogZoomSteps(summary.Size())) {
    const LogEnds ends = LogViewEnds(summary.Size(), perColumn);
    for (const std::int64_t end : {ends.last, (ends.first + ends.last) / 2, ends.first}) {
      for (int round = 0; round < 20; ++round) {
        const auto begin = Clock::now();
        const double cpuBegin = CpuSeconds();
        const auto strokes = LogStrokes(LogColumnRanges(summary, LogView{end, perColumn}));
        cpuTimes.push_back((CpuSeconds() - cpuBegin) * 1e6);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        if (!strokes.back().drawn) std::fprintf(stderr, "log_view: the last column is empty\n");
      }
    }
  }
  std::sort(times.begin(), times.end());
  std::sort(cpuTimes.begin(), cpuTimes.end());
  std::printf("log_view draw hours=%.2f interval_ms=%d views=%zu median_us=%.1f p99_us=%.1f worst_us=%.1f "
              "cpu_median_us=%.1f cpu_worst_us=%.1f\n",
              hours, intervalMs, times.size(), times[times.size() / 2], times[times.size() * 99 / 100], times.back(),
              cpuTimes[cpuTimes.size() / 2], cpuTimes.back());
  return 0;
}
