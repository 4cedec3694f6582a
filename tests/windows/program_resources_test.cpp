// The Windows programs' resources as Windows reads them: the programs as built (loaded as data,
// never run), and this test program, which carries the same resources (valomer_windows_resources)
// so that the manifest's effect on a process can be seen from inside one.
#include <windows.h>
#include <shellscalingapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

// The programs beside this test's build: the recorder always, the window where Qt was built.
std::vector<std::filesystem::path> BuiltPrograms() {
  std::vector<std::filesystem::path> programs = {VALOMER_RECORDER_FROM_TESTS};
  const std::filesystem::path window = VALOMER_WINDOW_FROM_TESTS;
  if (!window.empty() && std::filesystem::exists(window)) programs.push_back(window);
  return programs;
}

// A program file loaded for its resources only: nothing of it runs.
class ResourceFile {
 public:
  explicit ResourceFile(const std::filesystem::path& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (module_) FreeLibrary(module_);
  }
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  HMODULE module() const { return module_; }

  // Every resource of a type, as (name or id, its bytes), in every language it comes in.
  std::vector<std::string> All(LPCWSTR type) const {
    std::vector<std::string> found;
    struct Search {
      const ResourceFile* file;
      LPCWSTR type;
      std::vector<std::string>* found;
    } search{this, type, &found};
    EnumResourceNamesW(
        module_, type,
        [](HMODULE module, LPCWSTR kind, LPWSTR name, LONG_PTR parameter) -> BOOL {
          auto* s = reinterpret_cast<Search*>(parameter);
          EnumResourceLanguagesW(
              module, kind, name,
              [](HMODULE m, LPCWSTR k, LPCWSTR n, WORD language, LONG_PTR p) -> BOOL {
                auto* inner = reinterpret_cast<Search*>(p);
                inner->found->push_back(inner->file->Bytes(k, n, language));
                static_cast<void>(m);
                return TRUE;
              },
              reinterpret_cast<LONG_PTR>(s));
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&search));
    return found;
  }

 private:
  std::string Bytes(LPCWSTR type, LPCWSTR name, WORD language) const {
    HRSRC resource = FindResourceExW(module_, type, name, language);
    HGLOBAL loaded = resource ? LoadResource(module_, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return std::string(static_cast<const char*>(data), SizeofResource(module_, resource));
  }

  HMODULE module_;
};

// The sizes in an icon group (GRPICONDIR): a 6-byte header, then 14-byte entries whose first
// byte is the width, 0 standing for 256.
std::vector<int> IconSizes(const std::string& group) {
  std::vector<int> sizes;
  if (group.size() < 6) return sizes;
  const auto count = static_cast<std::size_t>(static_cast<unsigned char>(group[4]) |
                                              static_cast<unsigned char>(group[5]) << 8);
  for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
    const int width = static_cast<unsigned char>(group[6 + 14 * i]);
    sizes.push_back(width == 0 ? 256 : width);
  }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// One string of the version resource, in a language block such as L"042404B0".
std::wstring VersionString(const std::filesystem::path& program, const std::wstring& block,
                           const std::wstring& name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, info.data())) return L"(none)";
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = L"\\StringFileInfo\\" + block + L"\\" + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return L"(none)";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(ProgramResources, EachProgramHoldsOneManifestOurs) {
  // The compiler links a default manifest where a program gives none; two, or the default
  // alone, would leave the process unaware of the screen's DPI and Windows would blur it.
  for (const auto& program : BuiltPrograms()) {
    SCOPED_TRACE(program.string());
    const ResourceFile file(program);
    ASSERT_NE(file.module(), nullptr);
    const auto manifests = file.All(MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_EQ(manifests.size(), 1u);
    for (const char* declared : {">PerMonitorV2<", ">true/pm<", "level=\"asInvoker\"",
                                 "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
      EXPECT_NE(manifests[0].find(declared), std::string::npos) << declared;
    }
    EXPECT_EQ(manifests[0].find("activeCodePage"), std::string::npos)
        << "the programs take their names through the wide calls, in no code page";
  }
}

TEST(ProgramResources, EachProgramsIconComesAtEverySizeWindowsPicks) {
  for (const auto& program : BuiltPrograms()) {
    SCOPED_TRACE(program.string());
    const ResourceFile file(program);
    ASSERT_NE(file.module(), nullptr);
    const auto groups = file.All(MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(IconSizes(groups[0]), (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
  }
}

TEST(ProgramResources, TheVersionCarriesTheCopyrightInEnglishAndSlovene) {
  // The resource compiler reads its file as UTF-8 only where told: the copyright sign (and a
  // Slovene letter) would otherwise come out as two Latin-1 letters each.
  const std::wstring copyright = Wide(VALOMER_COPYRIGHT);
  for (const auto& program : BuiltPrograms()) {
    SCOPED_TRACE(program.string());
    EXPECT_EQ(VersionString(program, L"040904B0", L"LegalCopyright"),
              L"Copyright \u00a9 " + copyright);
    EXPECT_EQ(VersionString(program, L"042404B0", L"LegalCopyright"),
              L"Avtorske pravice \u00a9 " + copyright);
    EXPECT_EQ(VersionString(program, L"040904B0", L"ProductVersion"), Wide(VALOMER_VERSION));
    EXPECT_EQ(VersionString(program, L"042404B0", L"ProductVersion"), Wide(VALOMER_VERSION));
  }
}

TEST(ProgramResources, TheManifestMakesTheProcessPerMonitorAwareAsQtAsks) {
  // This program carries the programs' manifest. Qt 6 asks for per-monitor v2 awareness at
  // start (SetProcessDpiAwarenessContext), and where the system knows no v2 context for
  // per-monitor awareness (SetProcessDpiAwareness). With the manifest declaring it, each request
  // is refused as already settled (access denied), which Qt takes in silence; any other answer
  // means the two disagree: Qt would warn at every start, or Windows would scale the window.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
  SetLastError(0);
  EXPECT_FALSE(SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
  const DWORD v2 = GetLastError();
  if (v2 == ERROR_INVALID_PARAMETER) {
    // No v2 context here (Windows 10 before 1703; Wine 8): Qt says so once, whatever the
    // manifest, and asks the older way, which must find the awareness settled.
    EXPECT_EQ(SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE), E_ACCESSDENIED);
  } else {
    EXPECT_EQ(v2, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

}  // namespace
