#include "import_hook.h"

#include <windows.h>

#include <cstring>

#include <gtest/gtest.h>

namespace valomer::windows_testing {

namespace {

template <typename T>
T* At(std::uintptr_t base, std::uintptr_t offset) {
  return reinterpret_cast<T*>(base + offset);
}

// The import address table slot through which this program calls `function`.
std::uintptr_t* FindImportSlot(const char* function) {
  const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  const auto* dos = At<IMAGE_DOS_HEADER>(base, 0);
  const auto* nt = At<IMAGE_NT_HEADERS>(base, static_cast<std::uintptr_t>(dos->e_lfanew));
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (const auto* dll = At<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress);
       dll->Name != 0; ++dll) {
    // The lookup table keeps the names; the address table beside it holds what is called.
    const auto* names = At<IMAGE_THUNK_DATA>(base, dll->OriginalFirstThunk);
    auto* slots = At<IMAGE_THUNK_DATA>(base, dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = At<IMAGE_IMPORT_BY_NAME>(base, names->u1.AddressOfData);
      if (std::strcmp(byName->Name, function) == 0) {
        return reinterpret_cast<std::uintptr_t*>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

// The address table may lie in read-only memory once the loader has filled it in.
void WriteSlot(std::uintptr_t* slot, std::uintptr_t value) {
  DWORD oldProtection = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &oldProtection);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, oldProtection, &oldProtection);
  FlushInstructionCache(GetCurrentProcess(), slot, sizeof *slot);
}

}  // namespace

ImportHook::ImportHook(const char* function, std::uintptr_t replacement)
    : slot_(FindImportSlot(function)) {
  if (slot_ == nullptr) {
    ADD_FAILURE() << "this program does not import " << function;
    return;
  }
  original_ = *slot_;
  WriteSlot(slot_, replacement);
}

ImportHook::~ImportHook() {
  if (slot_ != nullptr) WriteSlot(slot_, original_);
}

}  // namespace valomer::windows_testing
