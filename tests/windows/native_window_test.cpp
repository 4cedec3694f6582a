// The window's own Win32 calls: the system menu without its close command, and the cues.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import_hook.h"
#include "native_sound.h"
#include "native_system_menu.h"

namespace {

using valomer::window::native::PlayWaveAsync;
using valomer::window::native::RemoveCloseCommand;
using valomer::windows_testing::ImportHook;

// ---- The system menu of a real window ---------------------------------------------------

std::uintptr_t AsNumber(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

class TopLevelWindow {
 public:
  TopLevelWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);  // fails harmlessly when an earlier test registered it
    window_ = CreateWindowExA(0, kClassName, "Valomer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 600, 450, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  }
  ~TopLevelWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  TopLevelWindow(const TopLevelWindow&) = delete;
  TopLevelWindow& operator=(const TopLevelWindow&) = delete;

  HWND Handle() const { return window_; }

 private:
  static constexpr const char* kClassName = "ValomerNativeWindowTest";
  HWND window_ = nullptr;
};

// The command identifiers of the menu's entries in order (0 for a separator).
std::vector<UINT> EntriesOf(HMENU menu) {
  std::vector<UINT> entries;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) entries.push_back(GetMenuItemID(menu, i));
  return entries;
}

// Wine appends a separator and "About Wine" below the close command. They are taken off first,
// so that what is checked is the standard system menu of Windows.
void TrimToStandardSystemMenu(HMENU menu) {
  for (int count = GetMenuItemCount(menu);
       count > 0 && GetMenuItemID(menu, count - 1) != static_cast<UINT>(SC_CLOSE);
       count = GetMenuItemCount(menu)) {
    RemoveMenu(menu, static_cast<UINT>(count - 1), MF_BYPOSITION);
  }
}

TEST(NativeSystemMenu, TheCloseCommandAndItsSeparatorLeaveTheMenu) {
  TopLevelWindow window;
  ASSERT_NE(window.Handle(), nullptr);
  TrimToStandardSystemMenu(GetSystemMenu(window.Handle(), FALSE));
  const std::vector<UINT> before = EntriesOf(GetSystemMenu(window.Handle(), FALSE));
  ASSERT_GE(before.size(), 3u);
  ASSERT_EQ(before.back(), static_cast<UINT>(SC_CLOSE));
  ASSERT_EQ(before[before.size() - 2], 0u);  // the separator above it

  RemoveCloseCommand(AsNumber(window.Handle()));

  const HMENU menu = GetSystemMenu(window.Handle(), FALSE);
  const std::vector<UINT> after = EntriesOf(menu);
  // Restore, move, size, minimize, maximize stay, in their order; close and the separator go.
  EXPECT_EQ(after, std::vector<UINT>(before.begin(), before.end() - 2));
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
}

// ---- The same calls, seen through hooks -------------------------------------------------

struct MenuCalls {
  HMENU systemMenu = nullptr;  // what GetSystemMenu answers
  int itemCount = 0;
  std::vector<BOOL> reverts;
  struct Removal {
    HMENU menu;
    UINT position;
    UINT flags;
  };
  std::vector<Removal> removals;
  std::vector<HWND> redraws;
};

MenuCalls g_menu;

HMENU WINAPI FakeGetSystemMenu(HWND, BOOL revert) {
  g_menu.reverts.push_back(revert);
  return g_menu.systemMenu;
}
int WINAPI FakeGetMenuItemCount(HMENU) { return g_menu.itemCount; }
BOOL WINAPI FakeRemoveMenu(HMENU menu, UINT position, UINT flags) {
  g_menu.removals.push_back({menu, position, flags});
  return TRUE;
}
BOOL WINAPI FakeDrawMenuBar(HWND window) {
  g_menu.redraws.push_back(window);
  return TRUE;
}

TEST(NativeSystemMenu, RemovesTheLastTwoEntriesByPositionOrNothingWithoutAMenu) {
  ImportHook getSystemMenu("GetSystemMenu", &FakeGetSystemMenu);
  ImportHook getMenuItemCount("GetMenuItemCount", &FakeGetMenuItemCount);
  ImportHook removeMenu("RemoveMenu", &FakeRemoveMenu);
  ImportHook drawMenuBar("DrawMenuBar", &FakeDrawMenuBar);
  const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x5150});
  const HMENU menu = reinterpret_cast<HMENU>(std::uintptr_t{0x7170});
  const UINT byPositionRemove = 0x1400;  // MF_BYPOSITION | MF_REMOVE: the entries are kept

  g_menu = MenuCalls{};
  g_menu.systemMenu = menu;
  g_menu.itemCount = 7;
  RemoveCloseCommand(AsNumber(window));
  EXPECT_EQ(g_menu.reverts, std::vector<BOOL>{FALSE});  // the window's own, changeable copy
  ASSERT_EQ(g_menu.removals.size(), 2u);
  EXPECT_EQ(g_menu.removals[0].menu, menu);
  EXPECT_EQ(g_menu.removals[0].position, 6u);
  EXPECT_EQ(g_menu.removals[0].flags, byPositionRemove);
  EXPECT_EQ(g_menu.removals[1].menu, menu);
  EXPECT_EQ(g_menu.removals[1].position, 5u);
  EXPECT_EQ(g_menu.removals[1].flags, byPositionRemove);
  EXPECT_EQ(g_menu.redraws, std::vector<HWND>{window});

  g_menu = MenuCalls{};
  g_menu.itemCount = 7;  // GetSystemMenu answers no menu
  RemoveCloseCommand(AsNumber(window));
  EXPECT_TRUE(g_menu.removals.empty());
  EXPECT_TRUE(g_menu.redraws.empty());
}

// ---- Cues -------------------------------------------------------------------------------

struct SoundCall {
  std::wstring path;
  UINT flags;
};

std::vector<SoundCall> g_sounds;
BOOL g_soundResult = TRUE;

BOOL WINAPI FakeSndPlaySoundW(LPCWSTR path, UINT flags) {
  g_sounds.push_back({path, flags});
  return g_soundResult;
}

// The cues lie beside the program, wherever its user put it: a folder named "Иван" has no form
// in a Slovene ANSI code page, and "Tomaž" none in a Cyrillic one, so the path goes whole to
// the wide call.
TEST(NativeSound, PlaysTheFileAsynchronouslyAndPassesTheResultOn) {
  ImportHook hook("sndPlaySoundW", &FakeSndPlaySoundW);
  for (const std::wstring path : {L"C:\\Program Files\\Valomer\\6.wav", L"C:\\users\\Иван\\Valomer\\6.wav",
                                  L"C:\\users\\Tomaž\\Namizje\\Valomer\\3.wav"}) {
    for (const BOOL result : {TRUE, FALSE}) {
      SCOPED_TRACE(result);
      g_sounds.clear();
      g_soundResult = result;
      EXPECT_EQ(PlayWaveAsync(path), result);
      ASSERT_EQ(g_sounds.size(), 1u);
      EXPECT_TRUE(g_sounds[0].path == path);
      // SND_ASYNC alone: returning at once, and without SND_NODEFAULT a missing file still
      // sounds the default alert.
      EXPECT_EQ(g_sounds[0].flags, static_cast<UINT>(SND_ASYNC));
    }
  }
}

// Missing files, one cue right after the other, on a machine that may have no sound device:
// the calls come back (whatever they answer) and the program goes on.
TEST(NativeSound, MissingCuesReturnWithoutHarm) {
  wchar_t directory[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, directory);
  const std::wstring folder = std::wstring(directory) + L"valomer-no-such-folder-Иван";
  PlayWaveAsync(folder + L"\\3.wav");
  PlayWaveAsync(folder + L"\\6.wav");
  SUCCEED();
}

}  // namespace
