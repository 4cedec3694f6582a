#pragma once
// Puts a test's own function in place of one Win32 function that this program imports, for as
// long as the hook lives. The program's code reaches Win32 only through its import address
// table, so the tests see the exact arguments of each call and choose what it returns,
// without a device, a sound card or a privilege behind it.

#include <cstdint>

namespace valomer::windows_testing {

class ImportHook {
 public:
  // Replaces the program's import of `function` (from whichever DLL it comes) with
  // `replacement`. Fails the current test when the program does not import it.
  template <typename Function>
  ImportHook(const char* function, Function* replacement)
      : ImportHook(function, reinterpret_cast<std::uintptr_t>(replacement)) {}
  ~ImportHook();

  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  bool Installed() const { return slot_ != nullptr; }

  // The function that was in place before, to pass a call on to.
  template <typename Function>
  Function* Original() const {
    return reinterpret_cast<Function*>(original_);
  }

 private:
  ImportHook(const char* function, std::uintptr_t replacement);

  std::uintptr_t* slot_ = nullptr;
  std::uintptr_t original_ = 0;
};

}  // namespace valomer::windows_testing
