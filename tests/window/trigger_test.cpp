// The trigger from the window: its context-menu entry and dialog, Start waiting for the edge on
// the simulated module (the edge at a tenth of the record, the record noting its trigger), and
// a time-out that leaves the last record, its picture and its length as they were.

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "main_form_access.h"
#include "no_device_ports.h"
#include "saving_rig.h"
#include "trigger_dialog.h"

using valomer::scope::Trigger;
using valomer::scope::TriggerEdge;
using valomer::testing::SavingRig;
using valomer::window::TriggerDialog;
using Access = valomer::testing::MainFormAccess;

class TriggerTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<SavingRig> rig_;

  void Start(const QByteArray& com2) {
    rig_.reset();
    rig_ = std::make_unique<SavingRig>(QByteArray(valomer::testing::kNoDeviceCom1), com2);
  }
  valomer::window::MainForm& Form() { return rig_->Form(); }
  QAction* Entry() {
    for (QAction* action : Form().Picture1->actions()) {
      if (action->text() == QStringLiteral("Proženje …")) return action;
    }
    return nullptr;
  }

 private slots:
  void cleanup() { rig_.reset(); }

  // The entry is there before any record; it asks with the trigger in use and keeps the
  // answer, and a cancelled dialog changes nothing.
  void theEntryAsksAndKeepsTheAnswer() {
    Start("sim");
    QAction* entry = Entry();
    QVERIFY(entry != nullptr);
    QVERIFY(entry->isEnabled());
    QVERIFY(!Form().CurrentTrigger().On());

    const Trigger falling{TriggerEdge::Falling, 40, 2.5};
    rig_->Seam().triggerAnswer = falling;
    entry->trigger();
    QCOMPARE(rig_->Seam().triggerQuestions.size(), std::size_t{1});
    QCOMPARE(rig_->Seam().triggerQuestions[0].edge, TriggerEdge::Off);
    QVERIFY(Form().CurrentTrigger() == falling);

    rig_->Seam().triggerAnswer.reset();
    entry->trigger();
    QVERIFY(rig_->Seam().triggerQuestions[1] == falling);
    QVERIFY(Form().CurrentTrigger() == falling);
  }

  // The dialog shows the trigger it is given and gives back what its fields hold; level and
  // time-out are greyed out while the trigger is off.
  void theDialogShowsAndGivesTheTrigger() {
    TriggerDialog dialog(Trigger{TriggerEdge::Rising, 200, 3.5}, nullptr);
    auto* edge = dialog.findChild<QComboBox*>(QStringLiteral("edge"));
    auto* level = dialog.findChild<QSpinBox*>(QStringLiteral("level"));
    auto* timeout = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("timeout"));
    QVERIFY(edge && level && timeout);
    QCOMPARE(edge->currentText(), QStringLiteral("naraščajoči rob"));
    QCOMPARE(level->value(), 200);
    QCOMPARE(timeout->value(), 3.5);
    QVERIFY(level->isEnabled() && timeout->isEnabled());
    QCOMPARE(level->minimum(), 1);
    QCOMPARE(level->maximum(), 254);

    edge->setCurrentIndex(2);
    level->setValue(17);
    timeout->setValue(0.5);
    QVERIFY(dialog.Choice() == (Trigger{TriggerEdge::Falling, 17, 0.5}));
    edge->setCurrentIndex(0);
    QVERIFY(!level->isEnabled() && !timeout->isEnabled());
    QCOMPARE(dialog.Choice().edge, TriggerEdge::Off);
  }

  // The wait reads as the window's other numbers do, "10,0 s", with its range beside it, and a
  // full stop typed is the decimal comma. A wait typed outside the range is never swapped
  // silently for the one before: "V redu" (Enter in the field, or the button) brings it to the
  // nearest wait allowed, or back to the one before where it is no number, shows it, says why,
  // and keeps the dialog open; the next "V redu" takes what is shown. 0.01 arrives as 0,0 (a
  // tenth is the finest step), below the shortest wait.
  void theWaitIsShownInSloveneAndNeverSilentlyPutBack() {
    {
      TriggerDialog dialog(Trigger{TriggerEdge::Rising, 128, 10.0}, nullptr);
      auto* timeout = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("timeout"));
      QVERIFY(timeout != nullptr);
      QCOMPARE(timeout->text(), QStringLiteral("10,0 s"));
      bool rangeShown = false;
      for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        rangeShown = rangeShown || label->text() == QStringLiteral("Najdaljše čakanje (0,1–60 s):");
      }
      QVERIFY(rangeShown);
    }
    const struct {
      const char* name;
      QString typed;  // empty: the field cleared
      bool byEnter;   // Enter in the field, else a click on "V redu"
      QString corrected;  // what the field shows after the first "V redu"; empty: none, taken at once
      double taken;
    } cases[] = {
        {"2.5 with a full stop", QStringLiteral("2.5"), true, {}, 2.5},
        {"2,5 with a comma", QStringLiteral("2,5"), false, {}, 2.5},
        {"60, the longest", QStringLiteral("60"), true, {}, 60.0},
        {"0.01 by Enter", QStringLiteral("0.01"), true, QStringLiteral("0,1 s"), 0.1},
        {"0.01 by the button", QStringLiteral("0.01"), false, QStringLiteral("0,1 s"), 0.1},
        {"0", QStringLiteral("0"), false, QStringLiteral("0,1 s"), 0.1},
        {"nothing", QString(), true, QStringLiteral("10,0 s"), 10.0},
    };
    for (const auto& c : cases) {
      TriggerDialog dialog(Trigger{TriggerEdge::Rising, 128, 10.0}, nullptr);
      auto* timeout = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("timeout"));
      auto* correction = dialog.findChild<QLabel*>(QStringLiteral("correction"));
      auto* buttons = dialog.findChild<QDialogButtonBox*>();
      QVERIFY(timeout && correction && buttons);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      timeout->setFocus();
      timeout->selectAll();
      QTest::keyClick(timeout, Qt::Key_Backspace);
      QTest::keyClicks(timeout, c.typed);
      const auto confirm = [&] {
        if (c.byEnter) {
          QTest::keyClick(timeout, Qt::Key_Return);
        } else {
          QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        }
      };
      confirm();
      if (!c.corrected.isEmpty()) {
        QVERIFY2(dialog.isVisible(), c.name);
        QVERIFY2(!correction->isHidden(), c.name);
        QCOMPARE(timeout->text(), c.corrected);
        confirm();
      }
      QVERIFY2(!dialog.isVisible(), c.name);
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QCOMPARE(dialog.Choice().timeoutS, c.taken);
    }
  }

  // On a 2 Hz square, Start waits for the edge: sample count / 10 + 1 is the first one past
  // the level, the one before it the last one below, at every time base tried; the record
  // notes its trigger.
  void startWaitsForTheEdge_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("edge");
    QTest::newRow("10 ms/div, rising") << 5 << int(TriggerEdge::Rising);
    QTest::newRow("10 ms/div, falling") << 5 << int(TriggerEdge::Falling);
    QTest::newRow("50 ms/div, rising") << 3 << int(TriggerEdge::Rising);
  }
  void startWaitsForTheEdge() {
    QFETCH(int, button);
    QFETCH(int, edge);
    Start("sim:wave=square,freq=2");
    rig_->Seam().triggerAnswer = Trigger{static_cast<TriggerEdge>(edge), 128, 5.0};
    Entry()->trigger();
    rig_->TakeRecord(button);

    const int count = Access::SampleCount(Form());
    const auto& samples = Access::Samples(Form());
    const auto at = static_cast<std::size_t>(count / 10 + 1);
    const bool rising = edge == int(TriggerEdge::Rising);
    QCOMPARE(samples[at - 1], std::int16_t(rising ? 28 : 228));
    QCOMPARE(samples[at], std::int16_t(rising ? 228 : 28));
    QVERIFY(rig_->Seam().boxes.empty());
    const auto record = Form().LastRecord();
    QVERIFY(record.has_value());
    QCOMPARE(record->samples.size(), std::size_t(count));
    QVERIFY(record->trigger == (Trigger{static_cast<TriggerEdge>(edge), 128, 0.0}));
    // Each sample's start, from where sample 1's slot begins as without a trigger: none before
    // its own slot, in the order taken.
    QCOMPARE(record->startsMs.size(), std::size_t(count));
    for (std::size_t n = 0; n < record->startsMs.size(); ++n) {
      QVERIFY2(record->startsMs[n] >= 0.2 * static_cast<double>(n) - 1e-9, qPrintable(QString::number(n)));
      if (n > 0) QVERIFY(record->startsMs[n] > record->startsMs[n - 1]);
    }
  }

  // No edge within the time-out: a box says so, and the last record stays as it was, its
  // samples, its length (although Start was pressed at another time base), its picture and
  // what a save would write (the samples' starts too).
  void aTimeOutLeavesTheLastRecord() {
    Start("sim:wave=dc,offset=60");
    rig_->TakeRecord(5);
    const auto store = Access::Samples(Form());
    const auto before = Form().LastRecord();
    QVERIFY(before.has_value());

    rig_->Seam().triggerAnswer = Trigger{TriggerEdge::Rising, 128, 0.2};
    Entry()->trigger();
    // The time-base button redraws the last record at its zoom before Start is pressed.
    Form().Option4->click();
    const QImage picture = Form().Picture1->Picture();
    Form().RunCapture();
    QCOMPARE(rig_->rig.Boxes(),
             QStringList{QStringLiteral("V %1 s signal ni prečkal ravni 128 na naraščajočem robu.\nMeritev ni bila "
                                        "zajeta; prejšnja je ostala, kot je bila. | style 64 | title Proženje")
                             .arg(QStringLiteral("0,2"))});
    QVERIFY(Access::Samples(Form()) == store);
    QCOMPARE(Access::SampleCount(Form()), std::int16_t(550));
    QCOMPARE(Form().Picture1->Picture(), picture);
    const auto after = Form().LastRecord();
    QVERIFY(after.has_value());
    QVERIFY(after->samples == before->samples);
    QVERIFY(after->startsMs == before->startsMs);
    QVERIFY(!after->trigger.On());
    QCOMPARE(Form().Command1->text(), QStringLiteral("Start"));
  }
};

QTEST_MAIN(TriggerTest)
#include "trigger_test.moc"
