#pragma once
// Shows a top-level window centred on its screen, frame and title bar included.
//
// A window manager that draws the frame (X11) says how large it is only once it has taken the
// window in, after it is mapped; until then Qt knows the client area alone, and a window
// centred by it stands lower by half the title bar (13 pixels under openbox). So the window is
// centred by what is known, shown, and centred once more, by its frame, when it is first
// exposed, which a reparenting window manager does only after framing it. On Windows and with
// no window manager the frame is known at once (or is none), and the later centring changes
// nothing.

class QWidget;

namespace valomer::window {

void ShowCentredOnScreen(QWidget& window);

}  // namespace valomer::window
