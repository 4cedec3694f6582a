#include "com_port_windows.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "failure_report.h"

namespace valomer::link {

namespace {

// 64-bit Windows keeps kernel handles within 32 bits so that 32-bit and 64-bit processes can
// share them: narrowing is lossless, and sign extension gives the handle back, the failure
// value INVALID_HANDLE_VALUE (-1) included.
HANDLE ToNative(Handle handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

Handle FromNative(HANDLE handle) {
  return static_cast<Handle>(reinterpret_cast<std::intptr_t>(handle));
}

std::wstring Utf8ToWide(const std::string& text) {
  const int size = static_cast<int>(text.size());
  const int wideSize =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wideSize <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wideSize);
  return wide;
}

std::string WideToAnsi(const std::wstring& wide) {
  const int size = static_cast<int>(wide.size());
  const int ansiSize =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (ansiSize <= 0) return {};
  std::string ansi(static_cast<std::size_t>(ansiSize), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, ansi.data(), ansiSize, nullptr, nullptr);
  return ansi;
}

std::string WideToUtf8(const std::wstring& wide) {
  const int size = static_cast<int>(wide.size());
  const int utf8Size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (utf8Size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(utf8Size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), utf8Size, nullptr, nullptr);
  return utf8;
}

// The system's own text for `error`, in UTF-8, without the line break it ends with.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? WideToUtf8(std::wstring(text, length))
                                   : "error " + std::to_string(error);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

const char* HintFor(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return " (the port is held by another program)";
    default:
      return "";
  }
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string ToAnsiCodePage(const std::string& text) {
  // Plain ASCII reads the same in every ANSI code page; only other text needs the round trip.
  if (IsAscii(text)) return text;
  const std::wstring wide = Utf8ToWide(text);
  return wide.empty() ? text : WideToAnsi(wide);
}

Handle WindowsComPorts::Open(const std::string& name) {
  const std::string ansiName = ToAnsiCodePage(name);
  const HANDLE handle = CreateFileA(ansiName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    ReportOpenFailure(name, SystemMessage(error) + HintFor(error));
  }
  return FromNative(handle);
}

void WindowsComPorts::Close(Handle handle) { CloseHandle(ToNative(handle)); }

void WindowsComPorts::EscapeFunction(Handle handle, Escape code) {
  EscapeCommFunction(ToNative(handle), static_cast<DWORD>(code));
}

void WindowsComPorts::GetModemStatus(Handle handle, std::uint32_t& status) {
  // DWORD is a distinct type from std::uint32_t here; a failed call leaves the word as it was.
  DWORD word = status;
  GetCommModemStatus(ToNative(handle), &word);
  status = word;
}

}  // namespace valomer::link
