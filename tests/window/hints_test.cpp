// The start hint and the About box: their texts to the byte, and when the hint shows.

#include <QAction>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include "window_rig.h"

using valomer::testing::Com;
using valomer::testing::WindowRig;

namespace {

// A pointer move over Start as the window system delivers it.
void MovePointerOverStart(valomer::window::MainForm& form) {
  const QPointF at(20, 20);
  QMouseEvent move(QEvent::MouseMove, at, form.Command1->mapToGlobal(at), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.Command1, &move);
}

}  // namespace

class HintsTest : public QObject {
  Q_OBJECT

 private slots:
  // Spelled out by code point: the c with caron is U+010D, the lines are joined by a lone
  // carriage return, and the first line keeps its trailing blanks.
  void texts_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("title");
    QTest::newRow("start hint") << "pointer over Start"
        << QString::fromUtf16(u"Vklju\u010Di zunanji modul          \rin nato pritisni start !")
        << QString::fromUtf16(u"Osciloskop ni vklju\u010Den !");
    QTest::newRow("About box") << "menu item"
        << QString::fromUtf16(u"Digitalni osciloskop        \rna ra\u010Dunalniku")
        << QString::fromUtf16(u"Avtor: Morvek");
  }
  void texts() {
    QFETCH(QString, source);
    WindowRig rig(Com::Missing, Com::Sim);
    if (source == QStringLiteral("menu item")) {
      rig.form.NO->trigger();
    } else {
      MovePointerOverStart(rig.form);
    }
    QCOMPARE(rig.seam.boxes.size(), std::size_t{1});
    const auto& box = rig.seam.boxes.front();
    QTEST(box.prompt, "prompt");
    QCOMPARE(box.style, 64);
    QVERIFY(box.title.has_value());
    QTEST(*box.title, "title");
  }

  // The hint reads the green lamp: it shows while the switch shows the module off, the exit
  // delay included, and after every move once the previous hint was dismissed.
  void hintFollowsTheLamp_data() {
    QTest::addColumn<QString>("switching");  // "+" switch on, "-" switch off
    QTest::addColumn<int>("hints");          // after two pointer moves
    QTest::newRow("switched off") << "" << 2;
    QTest::newRow("switched on") << "+" << 0;
    QTest::newRow("closing") << "+-" << 2;
    QTest::newRow("switched on while closing") << "+-+" << 0;
  }
  void hintFollowsTheLamp() {
    QFETCH(QString, switching);
    WindowRig rig(Com::Missing, Com::Sim);
    for (const QChar step : switching) {
      if (step == u'+') rig.form.Image1_Click();
      if (step == u'-') rig.form.Image2_Click();
    }
    MovePointerOverStart(rig.form);
    MovePointerOverStart(rig.form);
    QTEST(static_cast<int>(rig.seam.boxes.size()), "hints");
  }

  // The lamp, not the line: a capture run takes TXD out of break, and still no hint.
  void hintIgnoresTheLine() {
    WindowRig rig(Com::Missing, Com::Sim);
    rig.form.Image1_Click();
    Module1::SetTxd(0);
    MovePointerOverStart(rig.form);
    QVERIFY(rig.seam.boxes.empty());
  }
};

QTEST_MAIN(HintsTest)
#include "hints_test.moc"
