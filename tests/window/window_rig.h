#pragma once
// A window under test: the recording operator seam (boxes answered at once, cues recorded), the
// port log over the real router, and MainForm. Each port is either the simulated converter
// module or a path that does not exist; never a device.

#include <QMetaType>
#include <QStringList>
#include <QtGlobal>

#include "main_form.h"
#include "no_device_ports.h"
#include "port_log.h"
#include "recording_seam.h"

namespace valomer::testing {

enum class Com { Sim, Missing };

// Takes effect at the next OpenPort: the router reads the variables when a port opens.
inline void UsePorts(Com com1, Com com2) {
  qputenv("VALOMER_COM1", com1 == Com::Sim ? "sim" : kNoDeviceCom1);
  qputenv("VALOMER_COM2", com2 == Com::Sim ? "sim" : kNoDeviceCom2);
}

struct WindowRig {
  RecordingSeam seam;
  PortLog ports;
  window::MainForm form;

  WindowRig() = default;
  // Sets the ports and runs the start-up; the log and the boxes start empty after it.
  WindowRig(Com com1, Com com2) {
    UsePorts(com1, com2);
    form.Form_Load();
    ports.entries.clear();
    seam.boxes.clear();
  }
  // Whatever a test did, the port is closed before the next test opens one.
  ~WindowRig() { form.UnloadForm(); }
  WindowRig(const WindowRig&) = delete;
  WindowRig& operator=(const WindowRig&) = delete;

  // The boxes shown so far, one line each: prompt, style and title.
  QStringList Boxes() const {
    QStringList lines;
    for (const RecordingSeam::Box& box : seam.boxes) lines << Describe(box.prompt, box.style, box.title);
    return lines;
  }
  static QString Describe(const QString& prompt, int style, const std::optional<QString>& title) {
    return QStringLiteral("%1 | style %2 | %3")
        .arg(prompt)
        .arg(style)
        .arg(title ? QStringLiteral("title ") + *title : QStringLiteral("no title"));
  }
};

}  // namespace valomer::testing

Q_DECLARE_METATYPE(valomer::testing::Com)
