// Prints the ink of a text as a message box of this platform draws it: a standard message box
// is built around the text, its label is rendered off screen, and every dark pixel of the
// label becomes '#', every other '.', one row per line, cropped to the ink. The end-to-end
// tests look for this pattern in screenshots to tell which message a box shows.
//
// Usage: valomer_e2e_text_ink TEXT   (on the X server whose fonts the program uses)
//
// With --window TITLE it shows instead an empty window, wide enough for any title, under that
// title until it is ended: the tests read how the window manager draws the title in full.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// As the tests judge screenshots (e2e_support.is_dark).
bool IsDark(QRgb pixel) { return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 100; }

std::vector<std::string> InkRows(const QImage& image) {
  int top = image.height(), bottom = -1, left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!IsDark(image.pixel(x, y))) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  std::vector<std::string> rows;
  for (int y = top; y <= bottom; ++y) {
    std::string row;
    for (int x = left; x <= right; ++x) row += IsDark(image.pixel(x, y)) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

int ShowTitle(const QString& title) {
  QWidget window;
  window.setWindowTitle(title);
  window.resize(700, 60);
  window.show();
  return QApplication::exec();
}

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--window") return ShowTitle(QString::fromUtf8(argv[2]));
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TEXT | --window TITLE\n", argv[0]);
    return 2;
  }
  QMessageBox box(QMessageBox::NoIcon, QString(), QString::fromUtf8(argv[1]), QMessageBox::Ok);
  box.ensurePolished();
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (label == nullptr) {
    std::fprintf(stderr, "no message label in QMessageBox\n");
    return 1;
  }
  label->ensurePolished();
  label->resize(label->sizeHint());
  const QImage image = label->grab().toImage();
  for (const std::string& row : InkRows(image)) std::printf("%s\n", row.c_str());
  return 0;
}
