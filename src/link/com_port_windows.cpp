#include "com_port_windows.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "failure_report.h"
#include "wide_text.h"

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

// The system's own text for `error`, in UTF-8, without the line break it ends with.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message =
      length > 0 ? base::Utf8FromWide(std::wstring_view(text, length)) : "error " + std::to_string(error);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

// How a user can act on `error`. A COM port that another program holds refuses the open with
// "access denied" (ports are never shared); a file or another device may deny it for rights.
OpenFailure KindOf(DWORD error, bool comPort) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return OpenFailure::NoSuchPort;
    case ERROR_SHARING_VIOLATION:
      return OpenFailure::HeldElsewhere;
    case ERROR_ACCESS_DENIED:
      return comPort ? OpenFailure::HeldElsewhere : OpenFailure::AccessDenied;
    default:
      return OpenFailure::Unknown;
  }
}

const char* HintFor(OpenFailure kind) {
  switch (kind) {
    case OpenFailure::HeldElsewhere:
      return " (the port is held by another program)";
    default:
      return "";
  }
}

// "COM" and a number, in any case: the names that DOS gave serial ports.
bool IsComName(std::string_view name) {
  if (name.size() < 4) return false;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Windows finds COM1 to COM9 by their plain names in any folder, through the DOS device names
// it keeps for compatibility; COM10 and above exist only in the device namespace. So every
// COM name is opened as \\.\COMn, which reaches the device whatever its number.
std::string DeviceNamespaceName(const std::string& name) {
  return IsComName(name) ? "\\\\.\\" + name : name;
}

Handle WindowsComPorts::Open(const std::string& name) {
  const std::string device = DeviceNamespaceName(name);
  const HANDLE handle = CreateFileW(base::WideFromUtf8(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool comPort = device.starts_with("\\\\.\\") && IsComName(std::string_view(device).substr(4));
    const OpenFailure kind = KindOf(error, comPort);
    ReportOpenFailure(device, SystemMessage(error) + HintFor(kind), kind);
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
