#pragma once
// The window's system menu (user32).

#include <cstdint>

namespace valomer::window::native {

// Removes the last two entries of the window's system menu, which on a standard menu are the
// close command and the separator above it, and redraws the menu bar. Without a close entry
// the title bar's close button is disabled and the keyboard's close shortcut is ignored.
// `hwnd` is the native window handle (HWND).
void RemoveCloseCommand(std::uintptr_t hwnd);

}  // namespace valomer::window::native
