// The window as the operator first sees it: every control's place at 96 dots per inch, the
// captions and start values, what stays put when the window is resized, the tab order, the
// menu, and the pictures.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <map>
#include <set>

#include "clickable_image.h"
#include "plot_area.h"
#include "window_rig.h"

using valomer::window::MainForm;

namespace {

// Maps the names the test rows use, array members such as "Line1(0)" included, to the form's
// members; at() throws for a name that is not in the map, so a misspelt row fails at once instead
// of handing on a null.
QObject* Control(MainForm& form, const QString& name) {
  const std::map<QString, QObject*> controls{
      {"Timer1", form.Timer1},     {"Text1", form.Text1},       {"HScroll2", form.HScroll2},
      {"Check2", form.Check2},     {"Check1", form.Check1},     {"Option5", form.Option5},
      {"HScroll1", form.HScroll1}, {"Option4", form.Option4},   {"Option3", form.Option3},
      {"Option2", form.Option2},   {"Option1", form.Option1},   {"Command1", form.Command1},
      {"Picture1", form.Picture1}, {"Image4", form.Image4},     {"Image3", form.Image3},
      {"Label3", form.Label3},     {"Label2", form.Label2},     {"Label1", form.Label1},
      {"Image2", form.Image2},     {"Image1", form.Image1},     {"Line1(0)", form.Line1[0]},
      {"Line1(1)", form.Line1[1]}, {"Line1(2)", form.Line1[2]}, {"Line1(3)", form.Line1[3]},
      {"Line1(4)", form.Line1[4]}};
  return controls.at(name);
}

// qobject_cast gives null for any control that is not a widget, so only widget names are passed
// here; Timer1 appears only in the property rows, which go through Control.
QWidget* Widget(MainForm& form, const QString& name) {
  return qobject_cast<QWidget*>(Control(form, name));
}

// The room a push button leaves its caption.
int CaptionRoom(const QPushButton& button) {
  // initFrom copies the button's rectangle, state, font and palette into the option, and the
  // style's contents rectangle is that rectangle less the frame and margins the style draws, so
  // its width is what the caption may take.
  QStyleOptionButton option;
  option.initFrom(&button);
  return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
}

}  // namespace

// Each *_data slot feeds rows to the slot of the same name, which fetches them with QFETCH or
// compares against them with QTEST.
class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void places_data() {
    QTest::addColumn<QString>("control");
    // A zero width and height in a row means only the top-left corner is checked.
    QTest::addColumn<QRect>("place");  // pixels; the lines inside Picture1's drawing area
    QTest::newRow("Text1") << "Text1" << QRect(120, 344, 41, 26);
    QTest::newRow("HScroll2") << "HScroll2" << QRect(168, 312, 313, 17);
    QTest::newRow("Check2") << "Check2" << QRect(24, 352, 65, 25);
    QTest::newRow("Check1") << "Check1" << QRect(24, 336, 57, 25);
    QTest::newRow("Option5") << "Option5" << QRect(424, 344, 57, 25);
    QTest::newRow("HScroll1") << "HScroll1" << QRect(168, 280, 313, 17);
    QTest::newRow("Option4") << "Option4" << QRect(360, 344, 57, 25);
    QTest::newRow("Option3") << "Option3" << QRect(296, 344, 57, 25);
    QTest::newRow("Option2") << "Option2" << QRect(232, 344, 57, 25);
    QTest::newRow("Option1") << "Option1" << QRect(168, 344, 57, 25);
    QTest::newRow("Command1") << "Command1" << QRect(16, 272, 65, 60);
    QTest::newRow("Picture1") << "Picture1" << QRect(16, 0, 537, 265);
    QTest::newRow("Image4") << "Image4" << QRect(516, 344, 16, 16);
    QTest::newRow("Image3") << "Image3" << QRect(516, 344, 16, 16);
    QTest::newRow("Image2") << "Image2" << QRect(512, 280, 24, 47);
    QTest::newRow("Image1") << "Image1" << QRect(512, 280, 24, 47);
    // Labels are sized to their captions: only the corner is fixed.
    QTest::newRow("Label3") << "Label3" << QRect(336, 352, 0, 0);
    QTest::newRow("Label2") << "Label2" << QRect(96, 312, 0, 0);
    QTest::newRow("Label1") << "Label1" << QRect(96, 280, 0, 0);
    QTest::newRow("Line1(0)") << "Line1(0)" << QRect(0, 256, 537, 1);
    QTest::newRow("Line1(1)") << "Line1(1)" << QRect(0, 208, 537, 1);
    QTest::newRow("Line1(2)") << "Line1(2)" << QRect(0, 160, 537, 1);
    QTest::newRow("Line1(3)") << "Line1(3)" << QRect(0, 104, 537, 1);
    QTest::newRow("Line1(4)") << "Line1(4)" << QRect(0, 48, 537, 1);
  }
  // Measured with the window shown and then made larger: resizing moves nothing.
  void places() {
    QFETCH(QString, control);
    QFETCH(QRect, place);
    MainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The expected rectangle is the same for both sizes, so any layout that stretches, moves or
    // recentres a control on resize fails the second pass.
    for (const QSize size : {form.size(), QSize(900, 700)}) {
      form.resize(size);
      // Lets the resize and any layout requests it posts run before the geometry is read.
      QApplication::processEvents();
      const QRect actual = Widget(form, control)->geometry();
      // QRect::isEmpty is true when width or height is not positive, so the 0×0 label rows compare
      // only their corner, while the 1-pixel-high lines are compared whole.
      if (place.isEmpty()) {
        QCOMPARE(actual.topLeft(), place.topLeft());
      } else {
        QCOMPARE(actual, place);
      }
    }
  }

  void windowFrame() {
    MainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Valomer"));
    // The fixed client area, 568 by 382, is what the places above are measured in.
    QCOMPARE(form.centralWidget()->size(), QSize(568, 382));  // the client area below the menu bar
    QCOMPARE(form.windowIcon().pixmap(32, 32).size(), QSize(32, 32));
    // A minimize button but no maximize button, so the operator can never grow the window past its
    // fixed layout.
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  }

  void menuHasOneItemWithoutSubMenu() {
    MainForm form;
    const QList<QAction*> items = form.menuBar()->actions();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.front(), form.NO);
    QCOMPARE(form.NO->text(), QStringLiteral("Nekaj o.."));  // no '&': no mnemonic
    // No submenu: triggering the single item runs it directly rather than opening a drop-down.
    QVERIFY(form.NO->menu() == nullptr);
  }

  void startValues_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("Timer1 interval") << "Timer1" << QByteArray("interval") << QVariant(2000);
    QTest::newRow("Timer1 disabled") << "Timer1" << QByteArray("active") << QVariant(false);
    QTest::newRow("Text1") << "Text1" << QByteArray("text") << QVariant("200");
    // Wrapped with fromValue so the expected variant carries the same Qt::Alignment type the
    // property returns, and QCOMPARE on variants does not fail on type alone.
    QTest::newRow("Text1 centred") << "Text1" << QByteArray("alignment") << QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    QTest::newRow("HScroll2 value") << "HScroll2" << QByteArray("value") << QVariant(100);
    // Range 1 to 100 starting at 100; with page step 1, a click in the trough moves the bar just
    // as far as an arrow does.
    QTest::newRow("HScroll2 low end") << "HScroll2" << QByteArray("minimum") << QVariant(1);
    QTest::newRow("HScroll2 high end") << "HScroll2" << QByteArray("maximum") << QVariant(100);
    QTest::newRow("HScroll2 arrow step") << "HScroll2" << QByteArray("singleStep") << QVariant(1);
    QTest::newRow("HScroll2 page step") << "HScroll2" << QByteArray("pageStep") << QVariant(1);
    QTest::newRow("HScroll1 value") << "HScroll1" << QByteArray("value") << QVariant(0);
    QTest::newRow("HScroll1 maximum") << "HScroll1" << QByteArray("maximum") << QVariant(5000);
    QTest::newRow("HScroll1 arrow step") << "HScroll1" << QByteArray("singleStep") << QVariant(1);
    // HScroll1 runs from 0 to 5000 and moves 100 a page.
    QTest::newRow("HScroll1 page step") << "HScroll1" << QByteArray("pageStep") << QVariant(100);
    QTest::newRow("Check2") << "Check2" << QByteArray("text") << QVariant("COM2");
    QTest::newRow("Check2 checked") << "Check2" << QByteArray("checked") << QVariant(true);
    QTest::newRow("Check1") << "Check1" << QByteArray("text") << QVariant("COM1");
    QTest::newRow("Check1 unchecked") << "Check1" << QByteArray("checked") << QVariant(false);
    QTest::newRow("Option1") << "Option1" << QByteArray("text") << QVariant("200ms/div");
    QTest::newRow("Option1 pressed") << "Option1" << QByteArray("checked") << QVariant(true);
    QTest::newRow("Option2") << "Option2" << QByteArray("text") << QVariant("100ms/div");
    QTest::newRow("Option2 up") << "Option2" << QByteArray("checked") << QVariant(false);
    QTest::newRow("Option3") << "Option3" << QByteArray("text") << QVariant("50ms/div");
    QTest::newRow("Option3 up") << "Option3" << QByteArray("checked") << QVariant(false);
    QTest::newRow("Option4") << "Option4" << QByteArray("text") << QVariant("20ms/div");
    QTest::newRow("Option4 up") << "Option4" << QByteArray("checked") << QVariant(false);
    QTest::newRow("Option5") << "Option5" << QByteArray("text") << QVariant("10ms/div");
    QTest::newRow("Option5 up") << "Option5" << QByteArray("checked") << QVariant(false);
    QTest::newRow("Command1") << "Command1" << QByteArray("text") << QVariant("Start");
    QTest::newRow("Label1") << "Label1" << QByteArray("text") << QVariant("Hor. pozicija");
    QTest::newRow("Label2") << "Label2" << QByteArray("text") << QVariant("Zoom (mS/div)");
    QTest::newRow("Label3") << "Label3" << QByteArray("text") << QVariant("(mS/div)");
    QTest::newRow("Image1 tooltip") << "Image1" << QByteArray("toolTip") << QVariant("Vključi napajanje");
  }
  void startValues() {
    QFETCH(QString, control);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    MainForm form;
    // property() returns an invalid variant for a name the object lacks, so the check below
    // reports the misspelt property by name instead of as a value mismatch.
    const QVariant actual = Control(form, control)->property(property.constData());
    QVERIFY2(actual.isValid(), property.constData());
    QCOMPARE(actual, value);
  }

  void startVisibility() {
    MainForm form;
    // Timer1 is not listed at all, since it is not a widget; every widget name below must be
    // hidden exactly when it is in this set.
    const std::set<QString> hidden{"Image2", "Image3", "Label3", "Line1(0)", "Line1(1)",
                                   "Line1(2)", "Line1(3)", "Line1(4)"};
    for (const QString name : {"Text1", "HScroll2", "Check2", "Check1", "Option5", "HScroll1",
                               "Option4", "Option3", "Option2", "Option1", "Command1", "Picture1",
                               "Image4", "Image3", "Label3", "Label2", "Label1", "Image2",
                               "Image1", "Line1(0)", "Line1(1)", "Line1(2)", "Line1(3)",
                               "Line1(4)"}) {
      // Checked on a form never shown, so this is the hidden state each control is given at
      // construction.
      QVERIFY2(Widget(form, name)->isHidden() == hidden.contains(name), qPrintable(name));
    }
  }

  // The operator sees the time bases in five narrow buttons: their captions, and the others,
  // must fit whatever the platform's default font is.
  void captionsFit() {
    MainForm form;
    // The caption's pixel advance in the button's own font must not exceed the style's contents
    // width, which catches platforms whose default font is wider.
    for (QPushButton* option : {form.Option1, form.Option2, form.Option3, form.Option4, form.Option5}) {
      QVERIFY2(option->fontMetrics().horizontalAdvance(option->text()) <= CaptionRoom(*option),
               qPrintable(option->text()));
    }
    for (QCheckBox* box : {form.Check1, form.Check2}) {
      // A check box's size hint covers its indicator and its text, so the hint must fit the fixed
      // width.
      QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->text()));
    }
    // Start: the caption's width, and the picture above the caption.
    const QFontMetrics start = form.Command1->fontMetrics();
    // Eight pixels are kept free across the width for the frame.
    QVERIFY(start.horizontalAdvance(form.Command1->text()) < form.Command1->width() - 8);
    // Icon and caption are stacked, so their heights add up and must leave four pixels for the
    // frame.
    QVERIFY(form.Command1->iconSize().height() + start.height() < form.Command1->height() - 4);
    QVERIFY(form.Text1->fontMetrics().horizontalAdvance(QStringLiteral("200")) < form.Text1->width());
    // The labels end before the scroll bars begin.
    QVERIFY(form.Label1->geometry().right() < form.HScroll1->x());
    QVERIFY(form.Label2->geometry().right() < form.HScroll2->x());
  }

  void tabOrderAndFirstFocus() {
    MainForm form;
    // Only the relative order of these twelve matters; labels, images and any other focusable
    // widgets in the chain are skipped below.
    const QList<QWidget*> order{form.Command1, form.Picture1, form.Option1, form.Option2,
                                form.Option3,  form.Option4,  form.HScroll1, form.Option5,
                                form.Check1,   form.Check2,   form.HScroll2, form.Text1};
    QList<QWidget*> chain;
    QWidget* widget = form.Command1;
    // The focus chain is circular, so walking from Command1 until it comes round again visits each
    // widget once, and the do-while records Command1 first.
    do {
      if (order.contains(widget)) chain << widget;
      widget = widget->nextInFocusChain();
    } while (widget != form.Command1);
    QCOMPARE(chain, order);
    for (QLabel* label : {form.Label1, form.Label2, form.Label3}) {
      // Labels take no focus, so Tab never stops on them.
      QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }

    form.show();
    // Waiting for activation, not just exposure, since focus is given only to an active window.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Command1 is first in the chain, so it takes the focus when the window opens.
    QCOMPARE(QApplication::focusWidget(), form.Command1);
  }

  void pictures_data() {
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QSize>("size");
    QTest::newRow("window icon") << ":/valomer/icon.png" << QSize(32, 32);
    QTest::newRow("Start") << ":/valomer/start.png" << QSize(32, 32);
    QTest::newRow("switch off") << ":/valomer/switch_off.png" << QSize(24, 47);
    QTest::newRow("switch on") << ":/valomer/switch_on.png" << QSize(24, 47);
    QTest::newRow("green lamp") << ":/valomer/lamp_green.png" << QSize(16, 16);
    QTest::newRow("red lamp") << ":/valomer/lamp_red.png" << QSize(16, 16);
  }
  void pictures() {
    QFETCH(QString, resource);
    MainForm form;  // registers the pictures
    // A resource path that is not registered gives a null image of size 0×0, which fails against
    // the expected size.
    const QImage image(resource);
    QTEST(image.size(), "size");
  }

  // What tells the pictures apart at a glance: the lamps' colour, the switch's raised half,
  // the Start picture's transparent lower part, the icon's sixteen colours.
  void picturesShowTheirRoles() {
    MainForm form;
    // Pixel (8, 9) lies near the middle of the 16×16 lamp; each lamp's own channel must be more
    // than twice each of the other two there.
    const QColor green = QImage(QStringLiteral(":/valomer/lamp_green.png")).pixelColor(8, 9);
    const QColor red = QImage(QStringLiteral(":/valomer/lamp_red.png")).pixelColor(8, 9);
    QVERIFY(green.green() > 2 * green.red() && green.green() > 2 * green.blue());
    QVERIFY(red.red() > 2 * red.green() && red.red() > 2 * red.blue());

    // The raised half of the rocker is the lighter one: upper when off, lower when on.
    const auto lightness = [](const QImage& image, int y0, int y1) {
      int sum = 0;
      for (int y = y0; y <= y1; ++y) {
        for (int x = 6; x < 18; ++x) sum += image.pixelColor(x, y).lightness();
      }
      return sum;
    };
    const QImage off(QStringLiteral(":/valomer/switch_off.png"));
    const QImage on(QStringLiteral(":/valomer/switch_on.png"));
    QVERIFY(lightness(off, 4, 21) > lightness(off, 25, 42));
    QVERIFY(lightness(on, 25, 42) > lightness(on, 4, 21));

    const QImage start(QStringLiteral(":/valomer/start.png"));
    // Pixel (2, 28) sits in the lower-left corner of the 32×32 picture and must be fully
    // transparent.
    QCOMPARE(start.pixelColor(2, 28).alpha(), 0);

    const QImage icon(QStringLiteral(":/valomer/icon.png"));
    // QRgb includes alpha, so pixels of one colour at different opacities count as different
    // colours.
    std::set<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) colours.insert(icon.pixel(x, y));
    }
    QVERIFY(colours.size() <= 16);
  }
};

// QTEST_MAIN provides main, creates the application object the widgets need and runs every private
// slot in turn.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
