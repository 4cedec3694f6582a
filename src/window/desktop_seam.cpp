// The desktop's operator seam: modal message boxes with Qt, cues through the platform's sound.

#include "desktop_seam.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <algorithm>

#include "log_dialog.h"
#include "port_dialog.h"
#include "trigger_dialog.h"

namespace valomer::window {
namespace {

// The title is drawn by the window manager, beside the frame's icon and buttons, in a font the
// program cannot ask for; Qt leaves only 50 pixels beside it and measures it in a plain font,
// so a window manager such as openbox cuts it short ("Oscilosko… ključen !"). The desktop's
// user-interface font in bold stands in for the title font (window managers draw titles bold or
// plain at about that size), and beside it the room of the window icon and the minimize,
// maximize and close buttons, each about a square as high as such a title bar, with the gaps
// between them and at both ends: six squares in all. (Openbox needs 114 pixels beside a title
// in its 8-point bold; this gives 132 beside the wider 9-point bold.)
int WidthForTitle(const QMessageBox& box) {
  QFont bold = box.font();
  bold.setBold(true);
  const QFontMetrics title(bold);
  const int titleBar = title.height() + 8;
  return title.horizontalAdvance(box.windowTitle()) + 6 * titleBar;
}

// The box is as wide as its layout's minimum; the row of buttons spans the whole box, so giving
// that row the title's room widens the box by what the title needs and no more. Never wider
// than the screen.
void MakeRoomForTheTitle(QMessageBox& box) {
  auto* buttons = box.findChild<QDialogButtonBox*>();
  if (buttons == nullptr || box.layout() == nullptr) return;
  const QMargins margins = box.layout()->contentsMargins();
  int width = WidthForTitle(box);
  if (const QScreen* screen = box.screen()) width = std::min(width, screen->availableGeometry().width());
  buttons->setMinimumWidth(width - margins.left() - margins.right());
}

// A box without an icon keeps an empty indent where the icon would stand, so its text starts
// some twenty pixels in; a standard box starts it at the left margin, where the icon would
// begin. The text is stretched over the indent's column as well.
void PutTheTextAtTheLeftMargin(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (grid == nullptr || text == nullptr) return;
  const int index = grid->indexOf(text);
  if (index < 0) return;
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(index, &row, &column, &rows, &columns);
  grid->removeWidget(text);
  grid->addWidget(text, row, 0, rows, column + columns);
}

}  // namespace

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
  if (icon == QMessageBox::NoIcon) PutTheTextAtTheLeftMargin(box);
  MakeRoomForTheTitle(box);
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

QString DesktopSeam::AskOpenFileName(const QString& title, const QString& folder, const QString& filter) {
  QFileDialog dialog(QApplication::activeWindow(), title, folder, filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QPointer<QFileDialog> outer = openDialog_;
  openDialog_ = &dialog;
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  openDialog_ = outer;
  return chosen ? dialog.selectedFiles().constFirst() : QString();
}

std::optional<PortChoice> DesktopSeam::AskPorts(const PortQuestion& question) {
  PortDialog dialog(question, QApplication::activeWindow());
  const QPointer<QDialog> outer = openPortDialog_;
  openPortDialog_ = &dialog;
  const bool chosen = dialog.exec() == QDialog::Accepted;
  openPortDialog_ = outer;
  return chosen ? std::optional(dialog.Choice()) : std::nullopt;
}

std::optional<scope::Trigger> DesktopSeam::AskTrigger(const scope::Trigger& current) {
  TriggerDialog dialog(current, QApplication::activeWindow());
  const QPointer<QDialog> outer = openTriggerDialog_;
  openTriggerDialog_ = &dialog;
  const bool chosen = dialog.exec() == QDialog::Accepted;
  openTriggerDialog_ = outer;
  return chosen ? std::optional(dialog.Choice()) : std::nullopt;
}

std::optional<LogChoice> DesktopSeam::AskLog(const LogChoice& proposed) {
  LogDialog dialog(proposed, QApplication::activeWindow());
  const QPointer<QDialog> outer = openLogDialog_;
  openLogDialog_ = &dialog;
  const bool chosen = dialog.exec() == QDialog::Accepted;
  openLogDialog_ = outer;
  return chosen ? std::optional(dialog.Choice()) : std::nullopt;
}

void DesktopSeam::DismissOpenBox() {
  if (openBox_ != nullptr) openBox_->done(QMessageBox::Ok);
  if (openDialog_ != nullptr) openDialog_->reject();
  if (openPortDialog_ != nullptr) openPortDialog_->reject();
  if (openLogDialog_ != nullptr) openLogDialog_->reject();
  if (openTriggerDialog_ != nullptr) openTriggerDialog_->reject();
}

}  // namespace valomer::window
