#include <QApplication>

#include "main_form.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  valomer::window::MainForm form;
  form.Form_Load();
  form.show();
  return QApplication::exec();
}
