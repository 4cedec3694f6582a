// Users and files named outside plain ASCII: a Windows user folder "Tomaž" or "Иван", records
// saved as "ž.csv", "š.csv" or "Иван.csv". The narrow forms of the command line, the
// environment and the C library's paths are in the ANSI code page, which turns "ž" into another
// byte and "И" into "?"; the programs keep such names whole (UTF-8 inside, wide at each call).
// Everything here lives in a folder of the test's own under the temporary folder.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics.h"
#include "failure_report.h"
#include "recorder_options.h"
#include "scoped_env.h"
#include "system_ports.h"
#include "system_text.h"
#include "wide_text.h"

namespace {

using valomer::base::Utf8FromWide;
using valomer::base::WideFromUtf8;

// The user names the programs met: a Slovene one and a Cyrillic one.
const wchar_t* const kUsers[] = {L"Tomaž", L"Иван"};

// A fresh folder of the test's own, `name` under the temporary folder, removed with all it
// holds (one level of folders deep is all these tests make below a user's folder).
class TestFolder {
 public:
  explicit TestFolder(const std::wstring& name) {
    wchar_t temporary[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temporary);
    path_ = std::wstring(temporary) + L"valomer-unicode-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
    path_ += name;
    Remove(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TestFolder() {
    Remove(path_);
    RemoveDirectoryW(path_.substr(0, path_.find_last_of(L'\\')).c_str());  // once it is empty
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::wstring& Path() const { return path_; }

  // The names of the files and folders in `folder` (this one when empty), sorted.
  static std::vector<std::wstring> Listing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void Remove(const std::wstring& folder) {
    for (const std::wstring& name : Listing(folder)) {
      const std::wstring path = folder + L"\\" + name;
      if (!DeleteFileW(path.c_str())) Remove(path);
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::wstring path_;
};

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// ---- The port settings in the user's roaming folder ---------------------------------------

// "Vrata COM1 in COM2 …" saves ports.conf under %APPDATA%\valomer; both programs look for it
// there at each open of a port. Under Tomaž the ANSI form of the path named another file, under
// Иван one with question marks: the saved port was never used.
TEST(UnicodeUserFolder, SettingsFileIsFoundAndReadThroughTheUsersAppData) {
  for (const wchar_t* user : kUsers) {
    SCOPED_TRACE(Utf8FromWide(user));
    const TestFolder home(user);
    const std::wstring roaming = home.Path() + L"\\AppData";
    CreateDirectoryW(roaming.c_str(), nullptr);
    CreateDirectoryW((roaming + L"\\valomer").c_str(), nullptr);
    const std::wstring settings = roaming + L"\\valomer\\ports.conf";
    ASSERT_TRUE(WriteWholeFile(settings, "COM2 = sim:wave=dc,offset=77\n"));
    const valomer::testing::ScopedEnv appData("APPDATA", Utf8FromWide(roaming));

    EXPECT_EQ(valomer::link::ProcessEnvironment("APPDATA"), Utf8FromWide(roaming));
    const std::string path = valomer::link::PortSettingsPath(valomer::link::ProcessEnvironment);
    EXPECT_EQ(path, Utf8FromWide(settings));
    const std::optional<std::string> text = valomer::link::ReadPortSettings(path);
    ASSERT_TRUE(text.has_value()) << path;
    EXPECT_EQ(valomer::link::PortSetting(*text, "COM2"), "sim:wave=dc,offset=77");
  }
}

// ---- valomer-record.exe with such names ---------------------------------------------------

// The recorder's path from this program's folder (a single-configuration build tree).
std::wstring RecorderPath() {
  wchar_t self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, length);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder + WideFromUtf8(VALOMER_RECORDER_FROM_TESTS);
}

struct RecorderRun {
  DWORD status = STILL_ACTIVE;  // STILL_ACTIVE: it did not end in time, and was ended
  std::string output;           // standard output and standard error, as bytes
  std::string failure;          // why it could not be started
};

// Runs the recorder on the simulated module (COM2; COM1 stays on the test's no-device path)
// with `arguments` on a wide command line, in `folder`. With `console`, in this program's
// console, its standard streams the console's; else into a pipe read here.
RecorderRun RunRecorder(const std::wstring& arguments, const std::wstring& folder, bool console) {
  RecorderRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (!console) {
    if (!CreatePipe(&read, &write, &inherit, 0)) {
      run.failure = "CreatePipe: error " + std::to_string(GetLastError());
      return run;
    }
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write;
    startup.hStdError = write;
  }
  std::wstring command = L"\"" + RecorderPath() + L"\" --port COM2 --timebase 10 " + arguments;
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  {
    const valomer::testing::ScopedEnv com2("VALOMER_COM2", "sim:wave=dc,offset=77");
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, !console, 0, nullptr, folder.c_str(),
                             &startup, &process);
  }
  if (write != nullptr) CloseHandle(write);
  if (!started) {
    run.failure = "CreateProcessW: error " + std::to_string(GetLastError());
    if (read != nullptr) CloseHandle(read);
    return run;
  }
  // A few records of 110 ms each; the time-out is only for a recorder that hangs.
  const ULONGLONG end = GetTickCount64() + 60000;
  for (;;) {
    const bool ended = WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
    DWORD available = 0;
    while (read != nullptr && PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(read, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      run.output.append(buffer, got);
    }
    if (ended) break;
    if (GetTickCount64() > end) {
      run.failure = "the recorder did not end within 60 s";
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 5000);
      break;
    }
  }
  GetExitCodeProcess(process.hProcess, &run.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (read != nullptr) CloseHandle(read);
  return run;
}

// The files a run writes carry the names given, in the user's folder, and nothing else is
// left there. In a Slovene console "ž.csv" came in as byte 0x9e and the write failed after
// the whole record; "š.csv --count 3" wrote "Â\u009a-1.csv" ...; "Иван.csv" failed.
TEST(UnicodeFileNames, TheRecorderWritesFilesUnderExactlyTheNamesGiven) {
  struct Case {
    const wchar_t* output;
    int count;
    std::vector<std::wstring> written;
  };
  const Case cases[] = {
      {L"ž.csv", 1, {L"ž.csv"}},
      {L"š.csv", 3, {L"š-1.csv", L"š-2.csv", L"š-3.csv"}},
      {L"Иван.csv", 1, {L"Иван.csv"}},
  };
  for (const wchar_t* user : kUsers) {
    for (const Case& each : cases) {
      SCOPED_TRACE(Utf8FromWide(user) + " " + Utf8FromWide(each.output));
      const TestFolder home(user);
      // Once by the name alone, in the folder, and once by the whole path.
      for (const std::wstring& output : {std::wstring(each.output), home.Path() + L"\\" + each.output}) {
        const RecorderRun run =
            RunRecorder(L"--count " + std::to_wstring(each.count) + L" --output \"" + output + L"\"", home.Path(),
                        false);
        ASSERT_EQ(run.failure, "");
        EXPECT_EQ(run.status, static_cast<DWORD>(valomer::app::kExitOk)) << run.output;
        std::vector<std::wstring> listing = TestFolder::Listing(home.Path());
        EXPECT_TRUE(listing == each.written) << Utf8FromWide(listing.empty() ? L"(nothing)" : listing.front());
        for (const std::wstring& name : each.written) {
          const std::optional<std::string> bytes = ReadWholeFile(home.Path() + L"\\" + name);
          ASSERT_TRUE(bytes.has_value()) << Utf8FromWide(name);
          EXPECT_EQ(bytes->rfind("# Valomer", 0), 0u);
          EXPECT_NE(bytes->find("\n109.8,77,"), std::string::npos);
          DeleteFileW((home.Path() + L"\\" + name).c_str());
        }
      }
    }
  }
}

// A failure names the path as given: its letters whole and each backslash single. Redirected
// (a pipe, a file), the message is UTF-8 bytes.
TEST(UnicodeFileNames, AFailedWriteNamesThePathAsGivenInUtf8WhenRedirected) {
  for (const wchar_t* user : kUsers) {
    SCOPED_TRACE(Utf8FromWide(user));
    const TestFolder home(user);
    const std::wstring missing = home.Path() + L"\\nope\\ž.csv";
    const RecorderRun run = RunRecorder(L"--output \"" + missing + L"\"", home.Path(), false);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.status, static_cast<DWORD>(valomer::app::kExitWriteFailed)) << run.output;
    EXPECT_NE(run.output.find("valomer-record: cannot write " + Utf8FromWide(missing) + ": "), std::string::npos)
        << run.output;
  }
}

// ---- Paths in messages ---------------------------------------------------------------------

// A path is shown as the user typed it: on Windows the backslash separates folders and is never
// part of a name, so doubling it (C:\\nope\\x.csv) only made the path hard to read and copy.
TEST(UnicodeMessages, APathKeepsItsSingleBackslashesAndItsLetters) {
  const struct {
    std::string given;
    std::string shown;
  } cases[] = {
      {"C:\\nope\\x.csv", "C:\\nope\\x.csv"},
      {"\\\\.\\COM2", "\\\\.\\COM2"},
      {"C:\\users\\Иван\\ž.csv", "C:\\users\\Иван\\ž.csv"},
      {"C:\\a\nb\x1b.csv", "C:\\a\\nb\\x1b.csv"},  // what would break the line is still escaped
  };
  for (const auto& each : cases) EXPECT_EQ(valomer::link::PrintablePath(each.given), each.shown);
}

// ---- Messages in a console ----------------------------------------------------------------

// A console of this program's own for the life of the object, in the code page of a Slovene
// command prompt (852), holding what is written to it.
class SloveneConsole {
 public:
  SloveneConsole() {
    FreeConsole();
    if (!AllocConsole()) {
      failure_ = "AllocConsole: error " + std::to_string(GetLastError());
      return;
    }
    SetConsoleOutputCP(852);
    SetConsoleCP(852);
    screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (screen_ == INVALID_HANDLE_VALUE) failure_ = "CONOUT$: error " + std::to_string(GetLastError());
  }
  ~SloveneConsole() {
    if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
    FreeConsole();
  }
  SloveneConsole(const SloveneConsole&) = delete;
  SloveneConsole& operator=(const SloveneConsole&) = delete;

  const std::string& Failure() const { return failure_; }
  HANDLE Screen() const { return screen_; }

  // The characters on the screen, every row's trailing blanks left out.
  std::wstring Text() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return L"";
    std::wstring text;
    for (SHORT row = 0; row < info.dwSize.Y; ++row) {
      std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD got = 0;
      ReadConsoleOutputCharacterW(screen_, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &got);
      line.resize(got);
      while (!line.empty() && line.back() == L' ') line.pop_back();
      text += line + L"\n";
    }
    return text;
  }

 private:
  HANDLE screen_ = INVALID_HANDLE_VALUE;
  std::string failure_;
};

// In a cp852 console the UTF-8 bytes read "Poti ni mogoÄ\u008de najti": a console is given its
// characters instead.
TEST(UnicodeConsole, TheWriterGivesAConsoleItsCharactersWhateverItsCodePage) {
  const SloveneConsole console;
  ASSERT_EQ(console.Failure(), "");
  // As a program's standard error is: the console's screen, open for reading and writing.
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  std::FILE* stream = _fdopen(_open_osfhandle(reinterpret_cast<std::intptr_t>(screen), _O_TEXT), "w");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(valomer::base::IsCharacterConsole(stream));
  const std::string line = "valomer-record: Poti ni mogoče najti — Tomaž, Иван\n";
  EXPECT_TRUE(valomer::base::WriteText(stream, line));
  // The port's and the realtime class's lines, through the diagnostics sink.
  const valomer::base::DiagnosticsSink before = valomer::base::SetDiagnosticsSink({"valomer-record", stream});
  valomer::base::Diagnose("Z:\\tmp\\Иван\\COM1: Poti ni mogoče najti.");
  valomer::base::SetDiagnosticsSink(before);
  std::fclose(stream);
  EXPECT_NE(console.Text().find(L"valomer-record: Poti ni mogoče najti — Tomaž, Иван\n"
                                L"valomer-record: Z:\\tmp\\Иван\\COM1: Poti ni mogoče najti.\n"),
            std::wstring::npos)
      << Utf8FromWide(console.Text());

  // A file is no console: it gets the bytes.
  const TestFolder folder(L"Tomaž");
  const std::wstring file = folder.Path() + L"\\stderr.txt";
  std::FILE* redirected = _wfopen(file.c_str(), L"wb");
  ASSERT_NE(redirected, nullptr);
  EXPECT_FALSE(valomer::base::IsCharacterConsole(redirected));
  EXPECT_TRUE(valomer::base::WriteText(redirected, line));
  std::fclose(redirected);
  EXPECT_EQ(ReadWholeFile(file), line);
}

// The recorder's own failure line in the user's console: the path readable, single
// backslashes.
TEST(UnicodeConsole, TheRecordersFailureReadsWholeInASloveneConsole) {
  for (const wchar_t* user : kUsers) {
    SCOPED_TRACE(Utf8FromWide(user));
    const TestFolder home(user);
    const SloveneConsole console;
    ASSERT_EQ(console.Failure(), "");
    const std::wstring missing = home.Path() + L"\\nope\\Иван.csv";
    const RecorderRun run = RunRecorder(L"--output \"" + missing + L"\"", home.Path(), true);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.status, static_cast<DWORD>(valomer::app::kExitWriteFailed));
    // The console wraps a long line at its width: the rows joined again.
    std::wstring screen = console.Text();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(console.Screen(), &info);
    std::wstring joined;
    for (std::size_t start = 0; start < screen.size();) {
      const std::size_t end = screen.find(L'\n', start);
      const std::wstring row = screen.substr(start, end - start);
      joined += row;
      if (row.size() < static_cast<std::size_t>(info.dwSize.X)) joined += L"\n";
      start = end + 1;
    }
    EXPECT_NE(joined.find(L"valomer-record: cannot write " + missing + L": "), std::wstring::npos)
        << Utf8FromWide(joined);
  }
}

}  // namespace
