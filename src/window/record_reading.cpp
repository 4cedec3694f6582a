// Reading a record: the read-out under the pointer (the time and the value of the sample drawn
// in the pointer's column) and the measurements box of the plot area's context menu ("Meritve
// …"), for the whole record and, apart, for the part the plot shows. Which sample a column
// shows is the trace geometry's (src/scope); the figures are src/scope's measurements. Nothing
// here draws into the plot: the window looks as it did until the pointer or the menu is used.

#include <QAction>
#include <QString>
#include <QStringList>
#include <span>

#include "late_record.h"
#include "main_form.h"
#include "measurements.h"
#include "operator_seam.h"
#include "plot_area.h"
#include "shown_numbers.h"
#include "trace_geometry.h"

namespace valomer::window {

namespace {

const QString kNone = QStringLiteral("—");

QString TimeSpan(double fromMs, double toMs) {
  return QStringLiteral("%1–%2 ms").arg(Decimal(fromMs, 1), Decimal(toMs, 1));
}

// The figures of one part of the record, one to a line, after its heading.
QString FiguresText(const QString& heading, const scope::Measurements& m) {
  const auto period = m.periodMs;
  const auto frequency = m.FrequencyHz();
  QStringList lines{
      heading,
      QStringLiteral("število vzorcev: %1").arg(Whole(static_cast<long long>(m.count))),
      QStringLiteral("najmanj: %1").arg(Whole(m.minimum)),
      QStringLiteral("največ: %1").arg(Whole(m.maximum)),
      QStringLiteral("od vrha do vrha: %1").arg(Whole(m.PeakToPeak())),
      QStringLiteral("povprečje: %1").arg(Decimal(m.mean, 1)),
      QStringLiteral("efektivna vrednost okoli povprečja: %1").arg(Decimal(m.rmsAboutMean, 1)),
      QStringLiteral("perioda: %1").arg(period ? Decimal(*period, 2) + QStringLiteral(" ms") : kNone),
      QStringLiteral("frekvenca: %1").arg(frequency ? Decimal(*frequency, 2) + QStringLiteral(" Hz") : kNone),
  };
  return lines.join(u'\n');
}

}  // namespace

void MainForm::PointerOverPlot(std::optional<QPoint> at) {
  pointer_ = at;
  if (log_ && at) {
    PointerOverLog(*at);
    return;
  }
  const std::optional<scope::Record> record = LastRecord();
  if (!at || !record) {
    Picture1->HideReadout();
    return;
  }
  const scope::ColumnReading reading = scope::ReadColumn(
      Samples, Zoom, ViewStart, scope::ColumnAtPixel(at->x()), record->samples.size());
  QString text;
  switch (reading.place) {
    case scope::ColumnReading::Place::Sample:
      text = QStringLiteral("t = %1 ms\nvrednost: %2").arg(Decimal(reading.timeMs, 1), Whole(reading.value));
      break;
    case scope::ColumnReading::Place::BeforeRecord:
      text = QStringLiteral("pred začetkom meritve");
      break;
    case scope::ColumnReading::Place::PastRecord:
      text = QStringLiteral("za koncem meritve");
      break;
  }
  Picture1->ShowReadout(text, *at);
}

void MainForm::ShowMeasurements() {
  const std::optional<scope::Record> record = LastRecord();
  if (!record) return;
  const std::span<const std::int16_t> samples(record->samples);
  const double lastMs = samples.empty() ? 0.0 : static_cast<double>(samples.size() - 1) * scope::kSampleSpacingMs;
  QString text = FiguresText(QStringLiteral("Cela meritev (%1):").arg(TimeSpan(0.0, lastMs)), scope::Measure(samples));

  // The visible part: every sample from the first column's to the last one the plot shows.
  const scope::SampleSpan span =
      scope::ColumnsSpan(Zoom, ViewStart, scope::ColumnAtPixel(PlotArea::kInnerWidth - 1), Samples.size(),
                         samples.size());
  text += QStringLiteral("\n\n");
  if (span.Empty()) {
    text += QStringLiteral("Vidni del: brez vzorcev te meritve");
  } else {
    const auto first = static_cast<std::size_t>(span.first - 1);  // record sample 0 is store index 1
    const std::span<const std::int16_t> visible = samples.subspan(first, span.Size());
    const QString heading = QStringLiteral("Vidni del (%1):")
                                .arg(TimeSpan(static_cast<double>(first) * scope::kSampleSpacingMs,
                                              static_cast<double>(span.last - 1) * scope::kSampleSpacingMs));
    text += FiguresText(heading, scope::Measure(visible));
  }
  // A record that did not keep its schedule: the whole account, of which the title shows the
  // figures alone.
  const QString late = LateAccount(record->lateSamples, static_cast<int>(samples.size()), record->worstLateMs,
                                   lastCapture_->realtime, record->adapterMayHaveStalled);
  if (!late.isEmpty()) text += QStringLiteral("\n\n") + late;
  Say(text, kStyleOk, QStringLiteral("Meritve"));
}

}  // namespace valomer::window
