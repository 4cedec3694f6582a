// Reading a chosen record file on Windows: a name in the device namespace (\\.\COM1, or a DOS
// device name such as "COM1" that the full path turns into one) and a path whose attributes say
// folder or device are refused before anything is opened, so that no port is opened; the file is
// then opened with every share flag (a file another program holds open for writing still reads,
// and nothing waits for it) and must be a disk file on its handle, which is what is read: a pipe
// would hold the read until its other end writes.

#include <QString>
#include <vector>
#include <windows.h>

#include "record_file.h"

namespace valomer::window {

namespace {

FileRefusal SystemFailure(DWORD error) { return FileRefusal{false, qt_error_string(static_cast<int>(error))}; }

FileRefusal NotAFile(const QString& what) { return FileRefusal{true, what}; }

// The path as Windows resolves it; empty where it cannot.
std::wstring FullPath(const wchar_t* path) {
  const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::vector<wchar_t> full(needed);
  const DWORD length = GetFullPathNameW(path, needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  return std::wstring(full.data(), length);
}

// Closes the handle on every way out.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::optional<FileRefusal> ReadRegularFileInPieces(const QString& path,
                                                   const std::function<bool(std::string_view)>& take) {
  const std::wstring wide = path.toStdWString();
  if (FullPath(wide.c_str()).starts_with(L"\\\\.\\")) return NotAFile(QStringLiteral("naprava"));
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemFailure(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotAFile(QStringLiteral("mapa"));
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return NotAFile(QStringLiteral("naprava"));
  const FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return SystemFailure(GetLastError());
  switch (GetFileType(file.Get())) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      return NotAFile(QStringLiteral("cev"));
    default:
      return NotAFile(QStringLiteral("naprava"));
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.Get(), &information)) return SystemFailure(GetLastError());
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotAFile(QStringLiteral("mapa"));

  std::vector<char> chunk(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      return SystemFailure(GetLastError());
    }
    if (got == 0 || !take(std::string_view(chunk.data(), got))) return std::nullopt;
  }
}

}  // namespace valomer::window
