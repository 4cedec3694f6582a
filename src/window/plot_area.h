#pragma once
// Picture1, the plot area: a sunken frame around an inner drawing area of 533 x 261 pixels.
// What is drawn goes into a retained image, so the picture survives being covered and
// uncovered; clearing resets it to the background colour. The reference lines are shapes that
// lie above the image (children of the drawing area), so clearing does not remove them.
//
// On a screen of more than one device pixel a layout pixel (150 %, 200 %) two pictures are
// kept: the layout picture, one image pixel a layout pixel, which is what is saved and copied
// (533 x 261 on every screen), and the screen picture at the screen's resolution, drawn by the
// caller in device pixels so that thin lines stay one device pixel thin and the trace shows
// the detail the screen has room for. At ratio 1 the two are one image.

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>

class QLabel;

namespace valomer::window {

class PlotCanvas;

class PlotArea : public QFrame {
 public:
  static constexpr int kInnerWidth = 533;
  static constexpr int kInnerHeight = 261;
  static inline const QColor kBackground{0, 128, 128};

  explicit PlotArea(QWidget* parent);

  // Clears the drawing to the background colour; the screen picture takes the screen's
  // current ratio.
  void Cls();
  // Device pixels a layout pixel of the screen picture: 1 on an ordinary screen.
  double Ratio() const;
  // Called when the plot comes onto a screen of another ratio than its picture's (the window
  // moved to another monitor): the picture is to be drawn again at the new ratio.
  void WhenRatioChanges(std::function<void()> redraw);
  // A straight 1-pixel line between two pixel points, in the foreground colour or in `colour`.
  void DrawLine(int x1, int y1, int x2, int y2);
  void DrawLine(int x1, int y1, int x2, int y2, const QColor& colour);

  // A drawing pass: one painter for many lines, so that a redraw of over a thousand segments
  // does not set up a painter for each. The picture is shown updated when the pass ends.
  class Pass {
   public:
    explicit Pass(PlotArea& area);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // On the layout picture, in layout pixels.
    void DrawLine(int x1, int y1, int x2, int y2, const QColor& colour);
    // Lines in the foreground colour.
    void DrawLines(std::span<const QLine> lines);
    // On the screen picture, in device pixels; nothing at ratio 1, where the layout picture is
    // the screen's.
    void DrawScreenLine(int x1, int y1, int x2, int y2, const QColor& colour);
    void DrawScreenLines(std::span<const QLine> lines);

   private:
    // One painter and its pen colour for each picture.
    struct Painter {
      explicit Painter(QImage* image) : painter(image) {}
      QPainter painter;
      QColor penColour;  // invalid until the first line sets a pen
      void UsePen(const QColor& colour);
    };

    PlotArea& area_;
    Painter layout_;
    std::optional<Painter> screen_;  // only where the screen picture is an image of its own
  };

  // The foreground colour: the palette's button-text colour (the window never sets it).
  QColor ForeColor() const;
  // The retained drawing, inner-area pixel coordinates: the layout picture.
  const QImage& Drawing() const;
  // The drawing as the screen shows it, Ratio() device pixels a layout pixel.
  const QImage& ScreenDrawing() const;
  // The inner area as the operator sees it, 533 x 261: the drawing with the reference lines
  // that are shown lying over it.
  QImage Picture() const;
  // The inner drawing area, parent of the reference-line shapes.
  QWidget* Inner() const;

  // The pointer over the inner area: `watcher` is told its place (inner-area pixels) at each
  // move, and nothing when it leaves.
  using PointerWatcher = std::function<void(std::optional<QPoint>)>;
  void WatchPointer(PointerWatcher watcher);
  // The read-out: a small label with `text` beside the pointer at `at` (inner-area pixels),
  // kept within the inner area. It lies over the drawing, not in it: Picture() never shows it.
  void ShowReadout(const QString& text, QPoint at);
  void HideReadout();
  const QLabel& Readout() const { return *readout_; }

 private:
  PlotCanvas* canvas_;
  QLabel* readout_;
};

// One of the reference lines Line1(0..4): a layout row's height, its colour the palette's
// window colour, drawn one device pixel thin at the row's top, as at 100 %.
class ReferenceLine : public QWidget {
 public:
  ReferenceLine(QWidget* parent, const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace valomer::window
