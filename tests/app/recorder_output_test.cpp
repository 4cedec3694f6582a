// What the recorder writes for N records: on standard output one stream (CSV blocks apart by a
// blank line, raw records back to back), with --output one whole file per record; and the real
// file destination, which leaves either the complete file or nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "recorder_output.h"
#include "system_destination.h"


// Where a file name's length is counted in bytes, as Linux's file systems do (255). Windows
// counts UTF-16 units and holds the whole path to MAX_PATH as well: the long-name cases below are
// Linux's, and there the recorder refuses such a name before the port too (for the path).
#ifdef _WIN32
constexpr bool kNamesLimitedInBytes = false;
#else
constexpr bool kNamesLimitedInBytes = true;
#endif
namespace valomer::app {
namespace {

class MemoryDestination : public RecordDestination {
 public:
  OpenedOutput Open(const std::string& path, bool asIs) override {
    opened.push_back(path);
    writtenAsIs.push_back(asIs);
    return {path.empty() || path == "/dev/fifo" ? OutputKind::Stream : OutputKind::Files, std::nullopt};
  }
  std::optional<WriteFailure> TryFile(const std::string& path) override {
    tried.push_back(path);
    return std::nullopt;
  }
  std::optional<WriteFailure> ToStream(std::string_view bytes) override {
    standardOutput += bytes;
    return std::nullopt;
  }
  std::optional<WriteFailure> ToFile(const std::string& path, std::string_view bytes) override {
    files.emplace_back(path, std::string(bytes));
    return std::nullopt;
  }
  std::vector<std::string> opened;
  std::vector<bool> writtenAsIs;   // Open's flag, call by call
  std::vector<std::string> tried;  // TryFile's paths
  std::string standardOutput;  // the stream, whichever Open chose
  std::vector<std::pair<std::string, std::string>> files;
};

// Record k holds 550 samples of value k, with 10 (the newline byte) among them for k = 1.
scope::Record RecordNumber(int k) {
  scope::Record record;
  record.samples.assign(550, static_cast<std::int16_t>(k));
  record.samples[7] = 10;
  record.msPerDivision = 10;
  record.port = "COM2";
  return record;
}

std::vector<std::string> SplitAtBlankLines(const std::string& text) {
  std::vector<std::string> blocks;
  std::size_t start = 0;
  for (std::size_t gap = text.find("\n\n"); gap != std::string::npos; gap = text.find("\n\n", start)) {
    blocks.push_back(text.substr(start, gap + 1 - start));
    start = gap + 2;
  }
  blocks.push_back(text.substr(start));
  return blocks;
}

TEST(RecordWriter, CsvRecordsOnStandardOutputAreBlocksApartByABlankLine) {
  RecorderOptions options;
  options.count = 3;
  MemoryDestination destination;
  RecordWriter writer(options, "Valomer-record 1.0.0", destination);
  ASSERT_FALSE(writer.Open());
  for (int k = 1; k <= 3; ++k) ASSERT_FALSE(writer.Write(RecordNumber(k), k));

  const auto blocks = SplitAtBlankLines(destination.standardOutput);
  ASSERT_EQ(blocks.size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const std::string& block = blocks[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(block.rfind("# Valomer-record 1.0.0 record\n", 0), 0u);
    std::istringstream in(block);
    const auto back = scope::ReadCsv(in);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->samples, RecordNumber(k).samples);
  }
  EXPECT_TRUE(destination.files.empty());
}

TEST(RecordWriter, RawRecordsOnStandardOutputFollowOneAnother) {
  RecorderOptions options;
  options.format = RecordFormat::Raw;
  options.count = 2;
  MemoryDestination destination;
  RecordWriter writer(options, "Valomer-record 1.0.0", destination);
  ASSERT_FALSE(writer.Open());
  for (int k = 1; k <= 2; ++k) ASSERT_FALSE(writer.Write(RecordNumber(k), k));

  std::string expected;
  for (int k = 1; k <= 2; ++k) {
    for (const auto value : RecordNumber(k).samples) expected.push_back(static_cast<char>(value));
  }
  EXPECT_EQ(destination.standardOutput, expected);
}

TEST(RecordWriter, WithAnOutputFileEachRecordIsAWholeFileOfItsOwn) {
  RecorderOptions options;
  options.output = "logs/r.csv";
  options.count = 12;
  MemoryDestination destination;
  RecordWriter writer(options, "Valomer-record 1.0.0", destination);
  ASSERT_FALSE(writer.Open());
  for (int k : {1, 2, 12}) ASSERT_FALSE(writer.Write(RecordNumber(k), k));

  ASSERT_EQ(destination.files.size(), 3u);
  EXPECT_EQ(destination.files[0].first, "logs/r-01.csv");
  EXPECT_EQ(destination.files[2].first, "logs/r-12.csv");
  for (const auto& [path, bytes] : destination.files) {
    EXPECT_EQ(bytes.rfind("# Valomer-record", 0), 0u) << path << ": no blank line before it";
  }
  EXPECT_EQ(destination.standardOutput, "");
}

TEST(RecordWriter, AStreamNamedByOutputTakesEveryRecordInSequenceAsStandardOutputDoes) {
  // "-" is standard output itself; a device or FIFO is a stream the destination opened.
  for (const std::string output : {"-", "/dev/fifo"}) {
    SCOPED_TRACE(output);
    RecorderOptions options;
    options.output = output;
    options.count = 2;
    MemoryDestination destination;
    RecordWriter writer(options, "Valomer-record 1.0.0", destination);
    ASSERT_FALSE(writer.Open());
    for (int k = 1; k <= 2; ++k) ASSERT_FALSE(writer.Write(RecordNumber(k), k));
    EXPECT_EQ(destination.opened, std::vector<std::string>{output == "-" ? "" : output});
    EXPECT_EQ(SplitAtBlankLines(destination.standardOutput).size(), 2u);
    EXPECT_TRUE(destination.files.empty()) << "no numbered files beside a stream";
  }
}

// Only a single record's file is the --output name itself, so only then may a file there that
// the user may not write refuse the run; with N records the numbered names are written, and the
// first of them (all are as long) is tried before the port. A stream is tried for nothing.
TEST(RecordWriter, OnlyASingleRecordIsWrittenAsIsAndTheFileItGoesToIsTriedFirst) {
  const struct {
    std::string output;
    int count;
    bool writtenAsIs;
    std::vector<std::string> tried;
  } cases[] = {
      {"r.csv", 1, true, {"r.csv"}},
      {"r.csv", 2, false, {"r-1.csv"}},
      {"logs/r.csv", 12, false, {"logs/r-01.csv"}},
      {"-", 1, true, {}},
      {"/dev/fifo", 3, false, {}},
  };
  for (const auto& line : cases) {
    SCOPED_TRACE(line.output + " x" + std::to_string(line.count));
    RecorderOptions options;
    options.output = line.output;
    options.count = line.count;
    MemoryDestination destination;
    RecordWriter writer(options, "Valomer-record 1.0.0", destination);
    ASSERT_FALSE(writer.Open());
    EXPECT_EQ(destination.writtenAsIs, std::vector<bool>{line.writtenAsIs});
    EXPECT_EQ(destination.tried, line.tried);
  }
}

TEST(NumberedPath, PutsTheNumberBeforeTheFileNamesExtension) {
  const std::filesystem::path dotted("logs.d");
  const std::vector<std::pair<std::tuple<std::string, int, int>, std::string>> cases = {
      {{"r.csv", 1, 1}, "r.csv"},
      {{"r.csv", 1, 2}, "r-1.csv"},
      {{"r.csv", 7, 10}, "r-07.csv"},
      {{"r.csv", 100, 100}, "r-100.csv"},
      {{"r", 3, 5}, "r-3"},
      {{"r.tar.gz", 2, 3}, "r.tar-2.gz"},
      {{(dotted / "r").string(), 2, 3}, (dotted / "r-2").string()},
  };
  for (const auto& [arguments, expected] : cases) {
    const auto& [path, index, count] = arguments;
    EXPECT_EQ(NumberedPath(path, index, count), expected) << path << " " << index << "/" << count;
  }
}

class SystemDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("valomer-recorder-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::vector<std::string> FilesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // A name of 255 bytes when the folder takes such a name but none longer, as most file systems
  // do (the long-name cases are built for that limit); else empty. Nothing is left.
  std::string FolderTakesNamesUpTo255Bytes() const {
    if (!kNamesLimitedInBytes) return {};
    const auto takes = [this](std::size_t length) {
      const auto path = folder_ / std::string(length, 'n');
      const bool made = std::ofstream(path).good();
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return made;
    };
    return takes(255) && !takes(256) ? std::string(255, 'n') : std::string();
  }

  static std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path folder_;
  SystemDestination destination_;
};

TEST_F(SystemDestinationTest, ReplacesTheFileWholeAndLeavesNothingElse) {
  const auto target = folder_ / "r.raw";
  { std::ofstream(target) << "an older record, longer than the new one"; }
  const std::string bytes("\x00\x0a\x0d\xff", 4);
  EXPECT_FALSE(destination_.ToFile(target.string(), bytes));
  EXPECT_EQ(Contents(target), bytes);
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"r.raw"});
}

TEST_F(SystemDestinationTest, AFolderThatDoesNotExistIsReportedAndNothingIsLeft) {
  const auto target = folder_ / "missing" / "r.csv";
  const auto failure = destination_.ToFile(target.string(), "time_ms,value\n");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->where, target.string());
  EXPECT_NE(failure->reason, "");
  EXPECT_FALSE(failure->closedPipe);
  EXPECT_TRUE(FilesInFolder().empty());
}

TEST_F(SystemDestinationTest, AFolderInTheTargetsPlaceIsReportedAndNoPartIsLeft) {
  const auto target = folder_ / "taken";
  std::filesystem::create_directory(target);
  ASSERT_TRUE(destination_.ToFile(target.string(), "time_ms,value\n").has_value());
  EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"taken"});
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST_F(SystemDestinationTest, AFolderOrANameEndingInTheSeparatorIsRefusedWhenOpened) {
  std::filesystem::create_directory(folder_ / "taken");
  std::vector<std::string> refused = {(folder_ / "taken").string(), (folder_ / "taken").string() + "/",
                                      (folder_ / "new").string() + "/"};
  // A link to the folder too, where links can be made (Windows may not let a user make them).
  std::error_code noLinks;
  std::filesystem::create_directory_symlink(folder_ / "taken", folder_ / "to-taken", noLinks);
  if (!noLinks) refused.push_back((folder_ / "to-taken").string());
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    SystemDestination destination;
    const OpenedOutput opened = destination.Open(path, true);
    ASSERT_TRUE(opened.failure.has_value());
    EXPECT_EQ(opened.failure->where, path);
    EXPECT_EQ(opened.failure->reason, "names a folder, not a file");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "taken"));
}

TEST_F(SystemDestinationTest, ALinkToAFileIsFollowedAndTheFileReplacedWholeWithItsPermissions) {
  const auto target = folder_ / "r.csv";
  { std::ofstream(target) << "an older record"; }
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::error_code noLinks;
  std::filesystem::create_symlink("r.csv", folder_ / "latest.csv", noLinks);
  if (noLinks) GTEST_SKIP() << "no links can be made here: " << noLinks.message();
  std::filesystem::create_symlink("missing.csv", folder_ / "dangling.csv");
  for (const char* link : {"latest.csv", "dangling.csv"}) {
    SCOPED_TRACE(link);
    const auto path = (folder_ / link).string();
    const OpenedOutput opened = destination_.Open(path, true);
    EXPECT_FALSE(opened.failure);
    EXPECT_EQ(opened.kind, OutputKind::Files);
    EXPECT_FALSE(destination_.ToFile(path, "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << "the link stays a link";
    EXPECT_EQ(Contents(path), "new");
  }
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto names = FilesInFolder();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling.csv", "latest.csv", "missing.csv", "r.csv"}));
}

// What cannot be written is found out before the port, so that no record is taken only to be
// lost: a folder that does not exist, for one record or for numbered ones, and a numbered name
// too long for the folder. Nothing is left behind by the trying.
TEST_F(SystemDestinationTest, AFileThatCannotBeMadeIsRefusedWhenTheOutputOpens) {
  const std::string longest = FolderTakesNamesUpTo255Bytes();
  if (longest.empty()) GTEST_SKIP() << "this folder's longest file name is not 255 bytes (or not counted in bytes)";
  const std::string missing = (folder_ / "no-such-folder" / "r.csv").string();
  const struct {
    std::string output;
    int count;
    std::string refusal;  // empty: taken
  } cases[] = {
      {missing, 1, std::strerror(ENOENT)},
      {missing, 3, std::strerror(ENOENT)},
      {(folder_ / std::string(250, 'a')).string(), 1, ""},
      {(folder_ / (std::string(249, 'a') + ".csv")).string(), 2, ""},  // a-1.csv: 255 bytes
      {(folder_ / (std::string(250, 'a') + ".csv")).string(), 2, std::strerror(ENAMETOOLONG)},
      {(folder_ / (std::string(249, 'a') + ".csv")).string(), 10, std::strerror(ENAMETOOLONG)},
  };
  for (const auto& line : cases) {
    SCOPED_TRACE(std::to_string(line.output.size()) + " bytes, x" + std::to_string(line.count));
    RecorderOptions options;
    options.output = line.output;
    options.count = line.count;
    SystemDestination destination;
    RecordWriter writer(options, "Valomer-record 1.0.0", destination);
    const auto failure = writer.Open();
    if (line.refusal.empty()) {
      EXPECT_FALSE(failure) << failure->reason;
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->reason, line.refusal);
      EXPECT_EQ(failure->where.substr(0, folder_.string().size()), folder_.string());
    }
    EXPECT_TRUE(FilesInFolder().empty());
  }
}

// A name as long as the folder takes is written whole, though "<name>.part-XXXXXXXX" is too
// long there: the temporary file beside it gets a name as long as its own.
TEST_F(SystemDestinationTest, ANameAsLongAsTheFolderTakesIsWrittenWhole) {
  const std::string longest = FolderTakesNamesUpTo255Bytes();
  if (longest.empty()) GTEST_SKIP() << "this folder's longest file name is not 255 bytes (or not counted in bytes)";
  // ASCII, and UTF-8 names whose temporary name is cut between characters and inside one
  // ("\xC5\xA1" is "s" with a caron).
  std::string carons;
  for (int i = 0; i < 124; ++i) carons += "\xC5\xA1";
  for (const std::string& name : {std::string(250, 'a'), longest, carons + "\xC5\xA1", "x" + carons + "x"}) {
    SCOPED_TRACE(name.size());
    const auto target = (folder_ / name).string();
    { std::ofstream(folder_ / name) << "an older record"; }
    EXPECT_FALSE(destination_.ToFile(target, "new"));
    EXPECT_EQ(Contents(folder_ / name), "new");
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{name});
    std::filesystem::remove(folder_ / name);
    EXPECT_FALSE(destination_.ToFile(target, "new")) << "and where there was none";
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{name});
    std::filesystem::remove(folder_ / name);
  }
}

// A stream that refuses its bytes is a failed write at once, not at the program's end (when
// nobody looks any more): /dev/full takes nothing.
TEST_F(SystemDestinationTest, AStreamThatRefusesAWriteFailsThatWrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const OpenedOutput opened = destination_.Open("/dev/full", true);
  ASSERT_FALSE(opened.failure);
  EXPECT_EQ(opened.kind, OutputKind::Stream);
  const auto failure = destination_.ToStream("a short record\n");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->where, "/dev/full");
  EXPECT_EQ(failure->reason, std::strerror(ENOSPC));
  EXPECT_FALSE(failure->closedPipe);
}

}  // namespace
}  // namespace valomer::app
