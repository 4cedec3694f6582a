// The desktop's operator seam: modal message boxes with Qt, cues through the platform's sound.

#include "desktop_seam.h"

#include <QApplication>
#include <QFileInfo>

namespace valomer::window {

DesktopSeam& DesktopSeam::Instance() {
  static DesktopSeam seam;
  return seam;
}

void DesktopSeam::ShowMessage(const QString& prompt, int style, const std::optional<QString>& title) {
  // The prompts separate their lines with a lone carriage return, which a Qt label would not
  // break at; the text itself stays as the callers wrote it.
  QString text = prompt;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  const QMessageBox::Icon icon =
      (style & kStyleOkInformation) != 0 ? QMessageBox::Information : QMessageBox::NoIcon;
  QMessageBox box(icon, title.value_or(kApplicationTitle), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  const QPointer<QMessageBox> outer = openBox_;
  openBox_ = &box;
  box.exec();
  openBox_ = outer;
}

std::int32_t DesktopSeam::PlaySound(const QString& path) {
  return PlayWaveFile(path);
}

QString DesktopSeam::AskSaveFileName(const QString& title, const QString& suggestedPath,
                                     const QString& filter) {
  const QFileInfo suggested(suggestedPath);
  QFileDialog dialog(QApplication::activeWindow(), title, suggested.absolutePath(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);  // asks before replacing a file
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(suggested.suffix());    // a name typed without one still gets it
  dialog.selectFile(suggested.fileName());
  const QPointer<QFileDialog> outer = openDialog_;
  openDialog_ = &dialog;
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  openDialog_ = outer;
  return chosen ? dialog.selectedFiles().constFirst() : QString();
}

void DesktopSeam::DismissOpenBox() {
  if (openBox_ != nullptr) openBox_->done(QMessageBox::Ok);
  if (openDialog_ != nullptr) openDialog_->reject();
}

}  // namespace valomer::window
