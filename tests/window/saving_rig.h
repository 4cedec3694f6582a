#pragma once
// A shown window with a record to keep: the window rig on given port values (the simulated
// module or a path that is no device), the realtime switch recorded instead of made, and the
// plot area's context-menu entries by their place.

#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include "main_form.h"
#include "plot_area.h"
#include "recording_priority.h"
#include "window_rig.h"

namespace valomer::testing {

enum class Entry { SaveCsv, SavePng, CopyPicture, Measurements, OpenCsv };

struct SavingRig {
  RecordingPriority priority;
  WindowRig rig;

  // Starts the window on these port values and shows it.
  SavingRig(const QByteArray& com1, const QByteArray& com2) {
    qputenv("VALOMER_COM1", com1);
    qputenv("VALOMER_COM2", com2);
    rig.form.Form_Load();
    rig.seam.boxes.clear();
    rig.form.show();
    static_cast<void>(QTest::qWaitForWindowExposed(&rig.form));
  }

  window::MainForm& Form() { return rig.form; }
  RecordingSeam& Seam() { return rig.seam; }
  QAction* Action(Entry entry) {
    return rig.form.Picture1->actions().at(static_cast<qsizetype>(entry));
  }

  // Start at the time base of Option<button> (1: 200 ms/div ... 5: 10 ms/div).
  void TakeRecord(int button) {
    const std::array<QPushButton*, 5> buttons{Form().Option1, Form().Option2, Form().Option3,
                                              Form().Option4, Form().Option5};
    buttons[static_cast<std::size_t>(button - 1)]->click();
    Form().RunCapture();
  }
};

// Every file and folder below `root`, relative to it: what a save leaves behind.
inline QStringList TreeBelow(const QString& root) {
  QStringList entries;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) entries << QDir(root).relativeFilePath(it.next());
  entries.sort();
  return entries;
}

}  // namespace valomer::testing
