#pragma once
// The desktop's side of the operator seam: real modal message boxes, real sound, the
// toolkit's file dialog, the port dialog, the trigger dialog and the log dialog.

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include "operator_seam.h"

namespace valomer::window {

class DesktopSeam : public OperatorSeam {
 public:
  static DesktopSeam& Instance();

  void ShowMessage(const QString& prompt, int style, const std::optional<QString>& title) override;
  std::int32_t PlaySound(const QString& path) override;
  QString AskSaveFileName(const QString& title, const QString& suggestedPath, const QString& filter) override;
  QString AskOpenFileName(const QString& title, const QString& folder, const QString& filter) override;
  std::optional<PortChoice> AskPorts(const PortQuestion& question) override;
  std::optional<scope::Trigger> AskTrigger(const scope::Trigger& current) override;
  std::optional<LogChoice> AskLog(const LogChoice& proposed) override;
  void DismissOpenBox() override;

 private:
  QPointer<QMessageBox> openBox_;
  QPointer<QFileDialog> openDialog_;
  QPointer<QDialog> openPortDialog_;
  QPointer<QDialog> openTriggerDialog_;
  QPointer<QDialog> openLogDialog_;
};

// The platform's sound, one file per platform (sound_linux.cpp, sound_windows.cpp).
std::int32_t PlayWaveFile(const QString& path);

}  // namespace valomer::window
