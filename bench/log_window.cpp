// log_window: the window's side of a long log: a synthetic log written to a file (as log_view
// writes it), opened by the window as "Odpri meritev (CSV) …" opens it, then the plot redrawn
// at every zoom step at the log's end, middle and start, on the offscreen platform. One line
// each:
//   log_window open samples=N seconds=X peak_rss_mb=X
//   log_window redraw views=N median_us=X p99_us=X worst_us=X
// peak_rss_mb is the whole program's high-water mark: Qt, the window and the log's summary.
//
// Usage: log_window [HOURS] [INTERVAL_MS]   (default 24 h at 10 ms; the file goes into the
// temporary folder and is removed at the end).

#include <sys/resource.h>

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data_log.h"
#include "main_form.h"

namespace {

using Clock = std::chrono::steady_clock;

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void WriteLog(const std::filesystem::path& path, std::int64_t samples, int intervalMs) {
  std::ofstream out(path, std::ios::binary);
  valomer::scope::LogPlan plan;
  plan.intervalMs = intervalMs;
  plan.port = "COM2";
  plan.program = "Valomer-record bench";
  std::string text = valomer::scope::LogHeader(plan, std::chrono::system_clock::now());
  for (std::int64_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) * intervalMs / 1000.0;
    const int value = std::clamp(static_cast<int>(128.0 + 100.0 * std::sin(t / 100.0)) + static_cast<int>(i % 5), 0, 255);
    text += valomer::scope::LogLine(i, intervalMs, value, static_cast<double>(i) * intervalMs + 0.004);
    if (text.size() > (1u << 20)) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  text += valomer::scope::LogFooter(0, 0.0);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
  const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 10;
  const auto samples = static_cast<std::int64_t>(hours * 3600.0 * 1000.0 / intervalMs);
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "valomer-bench-window-log.csv";
  WriteLog(path, samples, intervalMs);

  QApplication application(argc, argv);
  valomer::window::MainForm form;
  form.show();
  auto start = Clock::now();
  form.OpenLog(QString::fromStdString(path.string()));
  const double openSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove(path);
  if (!form.ShowingLog()) {
    std::fprintf(stderr, "log_window: the log was not shown\n");
    return 1;
  }
  std::printf("log_window open samples=%lld seconds=%.2f peak_rss_mb=%.1f\n", static_cast<long long>(samples),
              openSeconds, PeakRssMb());

  std::vector<double> times;
  for (int zoom = form.HScroll2->maximum(); zoom >= form.HScroll2->minimum(); --zoom) {
    form.HScroll2->setValue(zoom);
    for (const int position : {form.HScroll1->maximum(), (form.HScroll1->minimum() + form.HScroll1->maximum()) / 2,
                               form.HScroll1->minimum()}) {
      form.HScroll1->setValue(position);
      for (int round = 0; round < 20; ++round) {
        start = Clock::now();
        form.RedrawTrace();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("log_window redraw views=%zu median_us=%.1f p99_us=%.1f worst_us=%.1f peak_rss_mb=%.1f\n", times.size(),
              times[times.size() / 2], times[times.size() * 99 / 100], times.back(), PeakRssMb());
  return 0;
}
