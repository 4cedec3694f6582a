// The window's layout: every control at its pixel place for 96 dots per inch, with its caption,
// colours and start state, then the notifications. The start values are set before anything is
// connected, so that, as the operator expects, creating the window runs no handler.

#include "main_form.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "bar_keys.h"
#include "clickable_image.h"
#include "log_run.h"
#include "log_view.h"
#include "operator_seam.h"
#include "plot_area.h"
#include "plot_menu.h"
#include "pointer_steps_follow_appearance.h"
#include "repeat_run.h"
#include "screen_change.h"

// The pictures are compiled into this static library; a program that links it pulls in their
// registration only when asked to (the macro works outside namespaces only).
static void RegisterPictures() { Q_INIT_RESOURCE(valomer); }

namespace valomer::window {
namespace {

// Fonts of the layout: "MS Sans Serif" where the system has it, else the closest sans-serif.
QFont LayoutFont(double points, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// The window's default font. The layout was drawn for a narrow 8-point dialog font, and a few
// captions have a fixed room: the time-base buttons (57 x 25) and the zoom bar's label, which
// ends where the bar begins. The platform's own family stands in, at the largest size from 8
// points down, plain or semi-condensed, at which those captions fit.
QFont CompactWindowFont(const QStyle& style) {
  QStyleOptionButton button;
  button.rect = QRect(0, 0, 57, 25);
  const int buttonRoom = style.subElementRect(QStyle::SE_PushButtonContents, &button, nullptr).width();
  const auto fits = [buttonRoom](const QFont& font) {
    const QFontMetrics metrics(font);
    for (const char* caption : {"200ms/div", "100ms/div", "50ms/div", "20ms/div", "10ms/div"}) {
      if (metrics.horizontalAdvance(QString::fromLatin1(caption)) > buttonRoom) return false;
    }
    return metrics.boundingRect(QStringLiteral("Zoom (mS/div)")).width() <= 168 - 96;
  };
  QFont font = QApplication::font();
  for (const double points : {8.0, 7.5, 7.0}) {
    for (const int stretch : {int{QFont::Unstretched}, int{QFont::SemiCondensed}}) {
      font.setPointSizeF(points);
      font.setStretch(stretch);
      if (fits(font)) return font;
    }
  }
  return font;  // the smallest tried: the captions are cut, but nothing else is wrong
}

template <typename W>
W* Place(W* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

QPushButton* TimeBaseButton(QWidget* parent, const QString& caption, int left) {
  auto* button = Place(new QPushButton(caption, parent), left, 344, 57, 25);
  button->setCheckable(true);
  button->setMouseTracking(true);  // pointer moves are delivered, and ignored
  return button;
}

ClickableImage* Picture(QWidget* parent, const QString& resource, int left, int top, int width,
                        int height) {
  auto* image = Place(new ClickableImage(parent), left, top, width, height);
  image->SetPicture(resource);
  return image;
}

QLabel* Caption(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->move(left, top);
  label->adjustSize();  // sized to its caption
  return label;
}

QScrollBar* ScrollBar(QWidget* parent, int top, int minimum, int maximum, int page) {
  auto* bar = Place(new QScrollBar(Qt::Horizontal, parent), 168, top, 313, 17);
  bar->setRange(minimum, maximum);
  bar->setSingleStep(1);
  bar->setPageStep(page);
  // A thumb drag raises Change only when it ends.
  bar->setTracking(false);
  bar->setFocusPolicy(Qt::StrongFocus);  // a Tab stop: the arrow keys move it
  MakeKeysAndWheelFollowTheScreen(*bar);
  return bar;
}

}  // namespace

MainForm::MainForm() {
  RegisterPictures();
  setWindowTitle(kApplicationTitle);
  setWindowIcon(QIcon(QStringLiteral(":/valomer/icon.png")));
  // Resizable, minimisable, no maximize command.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(CompactWindowFont(*style()));
  CreateControls();
  ConnectNotifications();
  plotMenu_ = std::make_unique<PlotMenu>(*this, *Picture1);
  Picture1->WatchPointer([this](std::optional<QPoint> at) { PointerOverPlot(at); });
  Picture1->WhenRatioChanges([this] { DrawAgainAtTheScreensRatio(); });
  KeepLayoutSizeAcrossScreens(*this);
  saveFolder_ = FirstSaveFolder();
}

MainForm::~MainForm() = default;

void MainForm::CreateControls() {
  NO = menuBar()->addAction(QStringLiteral("Nekaj o.."));

  // The client area: controls keep their places whatever size the window is given.
  auto* client = new QWidget(this);
  client->setMinimumSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  // The exit delay: two seconds after switching off, never before. A coarse timer (Qt's
  // default) may be moved 5 % either way to share a wake-up with other timers.
  Timer1 = new QTimer(this);
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setInterval(2000);

  Text1 = Place(new QLineEdit(QStringLiteral("200"), client), 120, 344, 41, 26);
  Text1->setAlignment(Qt::AlignCenter);
  Text1->setFont(LayoutFont(9.75, true));
  Text1->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(0,128,128); color: rgb(0,255,255); }"));

  // HScroll2 runs from 100 at the left end to 1 at the right end.
  HScroll2 = ScrollBar(client, 312, 1, 100, 1);
  HScroll2->setInvertedAppearance(true);
  MakePointerStepsFollowAppearance(*HScroll2);
  HScroll2->setValue(100);

  Check2 = Place(new QCheckBox(QStringLiteral("COM2"), client), 24, 352, 65, 25);
  Check2->setChecked(true);
  Check1 = Place(new QCheckBox(QStringLiteral("COM1"), client), 24, 336, 57, 25);

  HScroll1 = ScrollBar(client, 280, 0, 5000, 100);
  HScroll1->setValue(0);
  // One button a time base, left to right as the table lists them, captioned with its ms/div.
  // The layout names five and has room for five between the read-out and the switch.
  static_assert(scope::kTimeBases.size() == 5, "the row holds Option1 to Option5");
  std::array<QPushButton*, scope::kTimeBases.size()> buttons{};
  auto* timeBases = new QButtonGroup(this);
  timeBases->setExclusive(true);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const QString caption = QString::fromLatin1(scope::kTimeBases[i].readout) + QStringLiteral("ms/div");
    buttons[i] = TimeBaseButton(client, caption, 168 + 64 * static_cast<int>(i));
    timeBases->addButton(buttons[i]);
  }
  Option1 = buttons[0];
  Option2 = buttons[1];
  Option3 = buttons[2];
  Option4 = buttons[3];
  Option5 = buttons[4];
  Option1->setChecked(true);

  Command1 = Place(new QToolButton(client), 16, 272, 65, 60);
  Command1->setText(QStringLiteral("Start"));
  Command1->setIcon(QIcon(QStringLiteral(":/valomer/start.png")));
  Command1->setIconSize(QSize(32, 32));
  Command1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  Command1->setFont(LayoutFont(12, false));
  Command1->setFocusPolicy(Qt::StrongFocus);
  Command1->setMouseTracking(true);
  Command1->installEventFilter(this);

  Picture1 = Place(new PlotArea(client), 16, 0, 537, 265);
  Picture1->setFocusPolicy(Qt::TabFocus);
  const std::array<int, 5> rows{256, 208, 160, 104, 48};
  for (std::size_t i = 0; i < Line1.size(); ++i) {
    const QColor colour = i == 0 ? QColor(255, 255, 255) : QColor(0, 192, 0);
    auto* line = Place(new ReferenceLine(Picture1->Inner(), colour), 0, rows[i], 537, 1);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);  // the pointer on a line is over the plot
    line->hide();
    Line1[i] = line;
  }

  Image4 = Picture(client, QStringLiteral(":/valomer/lamp_red.png"), 516, 344, 16, 16);
  Image3 = Picture(client, QStringLiteral(":/valomer/lamp_green.png"), 516, 344, 16, 16);
  Image3->hide();
  Label3 = Caption(client, QStringLiteral("(mS/div)"), 336, 352);
  Label3->hide();
  Label2 = Caption(client, QStringLiteral("Zoom (mS/div)"), 96, 312);
  Label1 = Caption(client, QStringLiteral("Hor. pozicija"), 96, 280);
  Image2 = Picture(client, QStringLiteral(":/valomer/switch_on.png"), 512, 280, 24, 47);
  Image2->hide();
  Image1 = Picture(client, QStringLiteral(":/valomer/switch_off.png"), 512, 280, 24, 47);
  Image1->setToolTip(QStringLiteral("Vključi napajanje"));

  // Tab order by tab index: Command1, Picture1, Option1..4, HScroll1, Option5, Check1, Check2,
  // HScroll2, Text1.
  const std::array<QWidget*, 12> tabOrder{Command1, Picture1, Option1, Option2, Option3, Option4,
                                          HScroll1, Option5, Check1,  Check2,  HScroll2, Text1};
  for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  Command1->setFocus();

  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

void MainForm::ConnectNotifications() {
  connect(NO, &QAction::triggered, this, [this] { NO_Click(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
  connect(HScroll2, &QScrollBar::valueChanged, this, [this] { HScroll2_Change(); });
  connect(HScroll2, &QScrollBar::sliderMoved, this, [this] { HScroll2_Scroll(); });
  connect(HScroll1, &QScrollBar::valueChanged, this, [this] { HScroll1_Change(); });
  connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
  connect(Check2, &QCheckBox::toggled, this, [this] { Check2_Click(); });
  const auto options = TimeBaseButtons();
  for (std::size_t i = 0; i < options.size(); ++i) {
    connect(options[i], &QPushButton::clicked, this,
            [this, index = static_cast<int>(i) + 1] { Option_Click(index); });
  }
  connect(Command1, &QToolButton::clicked, this, [this] { Command1_Click(); });
  connect(Image1, &ClickableImage::clicked, this, [this] { Image1_Click(); });
  connect(Image2, &ClickableImage::clicked, this, [this] { Image2_Click(); });
}

std::array<QPushButton*, scope::kTimeBases.size()> MainForm::TimeBaseButtons() const {
  return {Option1, Option2, Option3, Option4, Option5};
}

std::optional<int> MainForm::CheckedTimeBase() const {
  const auto buttons = TimeBaseButtons();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i]->isChecked()) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Command1 && event->type() == QEvent::MouseMove) Command1_MouseMove();
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace valomer::window
