// The desktop's operator seam: modal message boxes with Qt, cues through the platform's sound.

#include "desktop_seam.h"

#include <QApplication>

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

void DesktopSeam::DismissOpenBox() {
  if (openBox_ != nullptr) openBox_->done(QMessageBox::Ok);
}

}  // namespace valomer::window
