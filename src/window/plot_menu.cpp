#include "plot_menu.h"

#include <QAction>
#include <QString>
#include <functional>

#include "main_form.h"
#include "plot_area.h"

namespace valomer::window {

PlotMenu::PlotMenu(MainForm& form, PlotArea& plot) {
  // An entry at the menu's end that runs `handler` of the form.
  const auto entry = [&form, &plot](const QString& text, void (MainForm::*handler)()) {
    auto* action = new QAction(text, &plot);
    plot.addAction(action);
    QObject::connect(action, &QAction::triggered, &form, [&form, handler] { std::invoke(handler, form); });
    return action;
  };
  recordEntries_ = {entry(QStringLiteral("Shrani meritev (CSV) …"), &MainForm::SaveRecordCsv),
                    entry(QStringLiteral("Shrani sliko (PNG) …"), &MainForm::SavePicturePng),
                    entry(QStringLiteral("Kopiraj sliko"), &MainForm::CopyPicture),
                    entry(QStringLiteral("Meritve …"), &MainForm::ShowMeasurements)};
  // Before the first record there is nothing to keep: the store holds zeros and the picture
  // shows no measurement, so copying it would be as misleading as saving it.
  for (QAction* action : recordEntries_) action->setEnabled(false);
  // Opening one needs no record before it.
  entry(QStringLiteral("Odpri meritev (CSV) …"), &MainForm::OpenRecordCsv);
  // A log's file, taken from now on.
  entry(QStringLiteral("Beleži …"), &MainForm::ChooseLog);
  // Below a separator, what counts for the records to come.
  auto* separator = new QAction(&plot);
  separator->setSeparator(true);
  plot.addAction(separator);
  entry(QStringLiteral("Vrata COM1 in COM2 …"), &MainForm::ChoosePorts);
  entry(QStringLiteral("Proženje …"), &MainForm::ChooseTrigger);
  repeat_ = new QAction(QStringLiteral("Ponavljaj meritve"), &plot);
  repeat_->setCheckable(true);
  plot.addAction(repeat_);
  plot.setContextMenuPolicy(Qt::ActionsContextMenu);
}

bool PlotMenu::RepeatChosen() const {
  return repeat_->isChecked();
}

void PlotMenu::EnableRecordEntries() {
  recordKept_ = true;
  for (QAction* action : recordEntries_) action->setEnabled(true);
}

void PlotMenu::ShowingLog(bool showing) {
  recordEntries_[0]->setEnabled(!showing && recordKept_);
  recordEntries_[1]->setEnabled(showing || recordKept_);
  recordEntries_[2]->setEnabled(showing || recordKept_);
  recordEntries_[3]->setEnabled(!showing && recordKept_);
}

}  // namespace valomer::window
