#pragma once
// Keeps a top-level window at its size in layout pixels when it moves to a screen of another
// scale. Windows resizes a per-monitor-aware window itself (Qt follows WM_DPICHANGED); on X11
// Qt keeps the window's device size when the window manager or a drag moves it, so on a 200 %
// monitor the window would come out half as large in layout pixels, its controls, which stand
// at fixed places, cut off at the right and the bottom.

class QWidget;

namespace valomer::window {

// From the window's first showing on.
void KeepLayoutSizeAcrossScreens(QWidget& window);

}  // namespace valomer::window
