#include "native_system_menu.h"

#include <windows.h>

namespace valomer::window::native {

namespace {

constexpr UINT kRemoveByPosition = MF_BYPOSITION | MF_REMOVE;

}  // namespace

void RemoveCloseCommand(std::uintptr_t hwnd) {
  const HWND window = reinterpret_cast<HWND>(hwnd);
  // FALSE: the window's own copy of the system menu, which may be changed.
  const HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return;
  const int count = GetMenuItemCount(menu);
  // The last entry first; the one that was second to last is then the last.
  RemoveMenu(menu, static_cast<UINT>(count - 1), kRemoveByPosition);
  RemoveMenu(menu, static_cast<UINT>(count - 2), kRemoveByPosition);
  DrawMenuBar(window);
}

}  // namespace valomer::window::native
