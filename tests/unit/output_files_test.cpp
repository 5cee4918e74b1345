// Output files and paths: the path formed for an entry (and the names refused because
// they would leave the destination), the directory part, the directory chain, the file
// creation with its message boxes, the stamped times and the removal.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/output_files.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "test_support.h"
#include "tests/unit/case_trace.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PrintTo;
using testsupport::TempDir;

struct PathCase {
  const char* name;
  const char* destDir;
  const char* storedName;
  int32_t useStoredPaths;
  const char* expected;  // nullptr: refused
};

class OutputPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPathTest, FormsOrRefuses) {
  const PathCase& c = GetParam();
  char path[kOutputPathSize];
  std::memset(path, 'x', sizeof path);
  const bool formed = OutputPath(c.destDir, c.storedName, c.useStoredPaths, path);
  if (c.expected == nullptr) {
    EXPECT_FALSE(formed);
    EXPECT_STREQ(path, "");
  } else {
    EXPECT_TRUE(formed);
    EXPECT_STREQ(path, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formed, OutputPathTest,
    ::testing::Values(
        PathCase{"under_a_directory", "C:\\WINDOWS", "install.exe", 0, "C:\\WINDOWS\\install.exe"},
        PathCase{"under_a_drive_root", "C:\\", "install.exe", 0, "C:\\install.exe"},
        PathCase{"leading_separator_with_stored_paths",
                 "D:\\out", "\\sub\\a.txt", 1, "D:\\out\\sub\\a.txt"},
        PathCase{"leading_separator_without_stored_paths",
                 "D:\\out", "\\sub\\a.txt", 0, "D:\\out\\a.txt"},
        PathCase{"stored_path_kept", "D:\\out", "sub\\a.txt", 1, "D:\\out\\sub\\a.txt"},
        // The file-name part stops at the first space; the rest stays in the name.
        PathCase{"name_part_stops_at_a_space",
                 "D:\\out", "My Dir\\a.txt", 0, "D:\\out\\My Dir\\a.txt"},
        // Without stored paths a drive or UNC prefix is dropped with the directories.
        PathCase{"drive_dropped_without_stored_paths", "D:\\out", "C:x.txt", 0, "D:\\out\\x.txt"},
        PathCase{"unc_prefix_dropped_without_stored_paths",
                 "D:\\out", "\\\\server\\share\\x.txt", 0, "D:\\out\\x.txt"},
        // Dots that do not climb: a single ".", dots inside or leading a name.
        PathCase{"single_dot_component", "D:\\out", "a\\.\\b.txt", 1, "D:\\out\\a\\.\\b.txt"},
        PathCase{"dots_inside_and_leading_a_name",
                 "D:\\out", "a..b\\.profile", 1, "D:\\out\\a..b\\.profile"},
        // An empty destination: the name alone, relative to the current directory.
        PathCase{"no_destination", "", "a.txt", 0, "a.txt"},
        PathCase{"no_destination_with_stored_path", "", "sub\\a.txt", 1, "sub\\a.txt"}),
    testsupport::CaseName);

INSTANTIATE_TEST_SUITE_P(
    LeavingTheDestination, OutputPathTest,
    ::testing::Values(
        PathCase{"parent_of_the_destination", "D:\\out", "..\\x.txt", 1, nullptr},
        PathCase{"climbs_back_out", "D:\\out", "a\\..\\..\\x.txt", 1, nullptr},
        PathCase{"climbs_to_the_destination_itself", "D:\\out", "a\\..", 1, nullptr},
        // The file-name rule keeps everything after a space, ".." included.
        PathCase{"climb_after_a_space", "D:\\out", "My Dir\\..\\..\\x.txt", 0, nullptr},
        PathCase{"climb_with_slashes_after_a_space", "D:\\out", "a b/../../x.txt", 0, nullptr},
        // '/' separates components for the system as well.
        PathCase{"parent_with_a_slash", "D:\\out", "../x.txt", 1, nullptr},
        PathCase{"root_with_a_slash", "D:\\out", "/etc/x.txt", 1, nullptr},
        // Trailing dots and spaces of a component are dropped by the system.
        PathCase{"three_dots", "D:\\out", "...\\x.txt", 1, nullptr},
        PathCase{"two_dots_and_a_space", "D:\\out", ".. \\x.txt", 1, nullptr},
        PathCase{"dot_space_dot", "D:\\out", ". .\\x.txt", 1, nullptr},
        // Drives, streams and UNC names with stored paths kept.
        PathCase{"drive_root", "D:\\out", "C:\\x.txt", 1, nullptr},
        PathCase{"drive_relative", "D:\\out", "C:x.txt", 1, nullptr},
        PathCase{"alternate_stream", "D:\\out", "x.txt:stream", 1, nullptr},
        PathCase{"unc_name", "D:\\out", "\\\\server\\share\\x.txt", 1, nullptr},
        // With no destination a leading '\' would mean the root of the current drive.
        PathCase{"no_destination_root_of_the_drive", "", "\\x.txt", 1, nullptr},
        PathCase{"no_destination_parent", "", "..\\x.txt", 1, nullptr},
        PathCase{"no_destination_drive_root", "", "C:\\x.txt", 1, nullptr}),
    testsupport::CaseName);

// Names Windows takes as devices or trims: refused like a name that leaves the
// destination on Win32, where they would write elsewhere; ordinary names elsewhere.
#ifdef _WIN32
#define REFUSED_ON_WIN32(path) nullptr
#else
#define REFUSED_ON_WIN32(path) path
#endif
INSTANTIATE_TEST_SUITE_P(
    ReservedOnWindows, OutputPathTest,
    ::testing::Values(
        PathCase{"device_con", "D:\\out", "con", 1, REFUSED_ON_WIN32("D:\\out\\con")},
        PathCase{"device_aux_with_extension",
                 "D:\\out", "sub\\Aux.txt", 1, REFUSED_ON_WIN32("D:\\out\\sub\\Aux.txt")},
        PathCase{"device_lpt9_as_directory",
                 "D:\\out", "LPT9\\a.txt", 1, REFUSED_ON_WIN32("D:\\out\\LPT9\\a.txt")},
        PathCase{"device_nul_with_two_extensions",
                 "D:\\out", "dir\\nul.tar.gz", 0, REFUSED_ON_WIN32("D:\\out\\nul.tar.gz")},
        PathCase{"trailing_dot", "D:\\out", "name.", 1, REFUSED_ON_WIN32("D:\\out\\name.")},
        PathCase{"directory_with_trailing_space",
                 "D:\\out", "dir \\a.txt", 1, REFUSED_ON_WIN32("D:\\out\\dir \\a.txt")},
        // Near misses stay ordinary names everywhere.
        PathCase{"near_miss_console", "D:\\out", "console.txt", 1, "D:\\out\\console.txt"},
        PathCase{"near_miss_com10", "D:\\out", "COM10", 1, "D:\\out\\COM10"},
        PathCase{"near_miss_lpt_with_extension",
                 "D:\\out", "a\\.\\lpt.txt", 1, "D:\\out\\a\\.\\lpt.txt"}),
    testsupport::CaseName);
#undef REFUSED_ON_WIN32

TEST(ReservedWindowsName, Table) {
  struct Case {
    const char* name;
    bool reserved;
  };
  const Case cases[] = {
      {"CON", true},       {"con", true},       {"Prn.txt", true},    {"aux.a.b", true},
      {"NUL", true},       {"nul .txt", true},  {"COM1", true},       {"com9.log", true},
      {"LPT1", true},      {"lpt5.", true},     {"name.", true},      {"name ", true},
      {"..", true},        {"COM0", false},     {"COM10", false},     {"LPT", false},
      {"CONSOLE", false},  {"xcon", false},     {"con_x.txt", false}, {".con", false},
      {"a.con", false},    {"name.txt", false}, {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsReservedWindowsName(c.name, c.name + std::strlen(c.name)), c.reserved) << c.name;
}

TEST(OutputPathLength, LongestPathFitsAndOneMoreByteIsRefused) {
  const std::string name = "name.txt";
  // destDir + '\' + name is exactly 511 bytes, the most the buffer holds with its NUL.
  const std::string dir(kOutputPathSize - 1 - 1 - name.size(), 'd');
  char path[kOutputPathSize];
  ASSERT_TRUE(OutputPath(dir.c_str(), name.c_str(), 0, path));
  EXPECT_EQ(std::strlen(path), static_cast<size_t>(kOutputPathSize - 1));
  EXPECT_EQ(std::string(path), dir + "\\" + name);

  const std::string longer = dir + "d";
  EXPECT_FALSE(OutputPath(longer.c_str(), name.c_str(), 0, path));
  EXPECT_STREQ(path, "");
}

TEST(OutputPathMissingText, IsRefused) {
  char path[kOutputPathSize] = "x";
  EXPECT_FALSE(OutputPath(nullptr, "a.txt", 0, path));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(OutputPath("D:\\out", nullptr, 1, path));
}

TEST(DirectoryPartTest, Table) {
  const struct {
    const char* path;
    const char* expected;
  } rows[] = {
      {"C:\\dir\\file.txt", "C:\\dir"}, {"C:\\file.txt", "C:\\"}, {"C:file", "C:"},
      {"dir\\file", "dir"},             {"C:\\dir\\", "C:\\dir"}, {"\\file", ""},
      {"file", ""},                     {"f", ""},                {"", ""},
      {"a\\b\\c\\d", "a\\b\\c"},        {"\\\\srv\\share\\f", "\\\\srv\\share"},
  };
  for (const auto& row : rows) {
    char destination[64];
    std::memset(destination, 'x', sizeof destination);
    EXPECT_EQ(DirectoryPart(destination, row.path), destination);
    EXPECT_STREQ(destination, row.expected) << "path " << row.path;
  }
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetFaults();
    boxes.clear();
    platform::Faults().messageBoxAnswerer = [](const char* text, const char* caption) {
      boxes.push_back(std::string(caption) + "|" + text);
    };
  }
  void TearDown() override { platform::ResetFaults(); }

  static std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteText(platform::FileHandle file, const std::string& text) {
    ASSERT_EQ(platform::WriteBytes(file, text.data(), static_cast<int32_t>(text.size())),
              static_cast<int32_t>(text.size()));
  }

  static inline std::vector<std::string> boxes;
  TempDir dir;
};

TEST_F(OutputFileTest, MakeDirectoryReportsOnlyWhatItCreated) {
  const std::string fresh = dir.Path("fresh");
  EXPECT_EQ(MakeDirectory(fresh.c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir.Native("fresh")));
  // An existing directory is reported as already existing, which gives 0.
  EXPECT_EQ(MakeDirectory(fresh.c_str()), 0);
  EXPECT_EQ(MakeDirectory(dir.Path("missing\\child").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir.Native("missing")));
}

TEST_F(OutputFileTest, MakeDirectoryPathCreatesTheChainAndRestoresTheText) {
  std::string text = dir.Path("a\\b\\c");
  std::vector<char> path(text.begin(), text.end());
  path.push_back('\0');
  // The whole chain is created, and the final try of the whole path meets it existing.
  EXPECT_EQ(MakeDirectoryPath(path.data()), 0);
  EXPECT_STREQ(path.data(), text.c_str());
  EXPECT_TRUE(fs::is_directory(dir.Native("a\\b\\c")));

  // A path made at once needs no second try.
  text = dir.Path("single");
  path.assign(text.begin(), text.end());
  path.push_back('\0');
  EXPECT_EQ(MakeDirectoryPath(path.data()), 1);
  EXPECT_TRUE(fs::is_directory(dir.Native("single")));
}

TEST_F(OutputFileTest, MakeDirectoryPathStopsAtAFileInTheWay) {
  dir.Write("blocker", {1});
  std::string text = dir.Path("blocker\\sub");
  std::vector<char> path(text.begin(), text.end());
  path.push_back('\0');
  EXPECT_EQ(MakeDirectoryPath(path.data()), 0);
  EXPECT_STREQ(path.data(), text.c_str());
  EXPECT_TRUE(fs::is_regular_file(dir.Native("blocker")));
}

TEST_F(OutputFileTest, CreatesDirectoriesAndTheFileWithoutAMessage) {
  const std::string path = dir.Path("x\\y\\out.bin");
  const platform::FileHandle file = CreateOutputFile(path.c_str());
  ASSERT_NE(file, platform::kFileError);
  WriteText(file, "payload");
  FinishOutputFile(file, 0x21, 0);
  EXPECT_EQ(ReadAll(dir.Native("x\\y\\out.bin")), "payload");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(platform::Counters().openFiles, 0);
}

TEST_F(OutputFileTest, ExistingFileIsTruncated) {
  dir.Write("old.txt", testsupport::Bytes(100, 'o'));
  const platform::FileHandle file = CreateOutputFile(dir.Path("old.txt").c_str());
  ASSERT_NE(file, platform::kFileError);
  WriteText(file, "new");
  FinishOutputFile(file, 0x21, 0);
  EXPECT_EQ(ReadAll(dir.Native("old.txt")), "new");
}

TEST_F(OutputFileTest, FileThatCannotBeCreatedShowsOpenFileFailed) {
  platform::Faults().failOpenContaining = "locked";
  const std::string path = dir.Path("locked.txt");
  EXPECT_EQ(CreateOutputFile(path.c_str()), platform::kFileError);
  ASSERT_EQ(boxes.size(), 1u);
  // The injected failure reports access denied (5); the text names the full path.
  EXPECT_EQ(boxes[0], "OpenFile failed|File name '" + path + "', error code = 5");
  EXPECT_EQ(platform::Counters().openFiles, 0);
}

TEST_F(OutputFileTest, UnparsablePathShowsOfParseFailedWithTheWholePath) {
  // Far beyond the 128 bytes a parsed path may have; the message still holds all of it.
  const std::string path = dir.Path(std::string(kOutputPathSize - 1 - dir.Path().size() - 1, 'n'));
  ASSERT_EQ(path.size(), static_cast<size_t>(kOutputPathSize - 1));
  EXPECT_EQ(CreateOutputFile(path.c_str()), platform::kFileError);
  ASSERT_EQ(boxes.size(), 1u);
  const std::string prefix = "OF_PARSE failed|File name '" + path + "', error code = ";
  ASSERT_EQ(boxes[0].compare(0, prefix.size(), prefix), 0) << boxes[0];
  const std::string code = boxes[0].substr(prefix.size());
  EXPECT_FALSE(code.empty());
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
}

TEST_F(OutputFileTest, StampedTimesAreTheEntryDateAndTimeAsUtc) {
  using namespace std::chrono;
  const struct {
    int year;
    unsigned month, day, hour, minute, second;
  } rows[] = {{1980, 1, 1, 0, 0, 0},   {2021, 6, 15, 13, 45, 30}, {2037, 12, 31, 23, 59, 58},
              {2000, 2, 29, 12, 0, 0}, {2036, 2, 29, 0, 0, 2},    {2001, 4, 30, 23, 0, 0},
              // Taken in a common year too, as 1 March (sys_days counts on the same way).
              {2001, 2, 29, 6, 0, 0}};
  for (const auto& row : rows) {
    const uint16_t dosDate = static_cast<uint16_t>(((row.year - 1980) << 9) | (row.month << 5) | row.day);
    const uint16_t dosTime = static_cast<uint16_t>((row.hour << 11) | (row.minute << 5) | (row.second / 2));
    const platform::FileHandle file = CreateOutputFile(dir.Path("stamped").c_str());
    ASSERT_NE(file, platform::kFileError);
    FinishOutputFile(file, dosDate, dosTime);

    const sys_seconds expected = sys_days{year{row.year} / month{row.month} / day{row.day}} +
                                 hours{row.hour} + minutes{row.minute} + seconds{row.second};
    const auto written = time_point_cast<seconds>(
        file_clock::to_sys(fs::last_write_time(dir.Native("stamped"))));
    EXPECT_EQ(written, expected) << row.year << "-" << row.month << "-" << row.day;
  }
}

// Fills the stack below the caller with a plausible file time (late 2014, whichever
// half of it a FILETIME starts on), so that a stamp taken from a value the conversion
// never wrote would set that time instead of whatever happens to lie there.
[[gnu::noinline]] void FillStackWithAFileTime() {
  volatile uint32_t words[4096];
  for (volatile uint32_t& word : words) word = 0x01D00000u;
}

TEST_F(OutputFileTest, FieldsOutsideTheCalendarLeaveTheTimeOfCreation) {
  using namespace std::chrono;
  const auto Date = [](int year, unsigned month, unsigned day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  };
  const auto Time = [](unsigned hour, unsigned minute, unsigned twoSeconds) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | twoSeconds);
  };
  const struct {
    const char* what;
    uint16_t dosDate, dosTime;
  } rows[] = {
      {"date 0", 0, Time(12, 0, 0)},
      {"month 0", Date(2001, 0, 1), 0},
      {"month 13", Date(2001, 13, 1), 0},
      {"month 15", Date(2001, 15, 1), 0},
      {"day 0", Date(2001, 1, 0), 0},
      {"30 February of a leap year", Date(2000, 2, 30), 0},
      {"31 April", Date(2001, 4, 31), 0},
      {"hour 24", Date(2001, 1, 1), Time(24, 0, 0)},
      {"hour 31", Date(2001, 1, 1), Time(31, 0, 0)},
      {"minute 60", Date(2001, 1, 1), Time(0, 60, 0)},
      {"second 60", Date(2001, 1, 1), Time(0, 0, 30)},
  };
  for (const auto& row : rows) {
    CASE_TRACE(row.what);
    const auto before = file_clock::now() - seconds{2};
    const platform::FileHandle file = CreateOutputFile(dir.Path("undated").c_str());
    ASSERT_NE(file, platform::kFileError);
    FillStackWithAFileTime();
    FinishOutputFile(file, row.dosDate, row.dosTime);
    const auto after = file_clock::now() + seconds{2};
    const auto written = fs::last_write_time(dir.Native("undated"));
    EXPECT_TRUE(written >= before && written <= after)
        << "stamped " << time_point_cast<seconds>(file_clock::to_sys(written)).time_since_epoch().count()
        << " s after 1970, created at "
        << time_point_cast<seconds>(file_clock::to_sys(before + seconds{2})).time_since_epoch().count();
    fs::remove(dir.Native("undated"));
  }
}

TEST_F(OutputFileTest, RemoveOutputFileDeletes) {
  const std::string path = dir.Write("gone.txt", {1, 2, 3});
  RemoveOutputFile(path.c_str());
  EXPECT_FALSE(fs::exists(dir.Native("gone.txt")));
}

}  // namespace
