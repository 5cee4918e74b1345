// The units of the qarc tool that its command-line tests cannot reach case by case:
// pattern matching, the overwrite decision, code-page conversion, MS-DOS times, entry
// output paths, option parsing, exit-code order and the progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/kit/paths.h"
#include "tools/kit/codepage.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/dos_time.h"
#include "tools/kit/read/overwrite.h"
#include "tools/kit/read/pattern.h"
#include "tools/kit/read/reader_host.h"
#include "tools/qarc/exit_codes.h"
#include "tools/qarc/options.h"
#include "tools/qarc/progress.h"
#include "tools/qarc/terminal.h"

namespace {

TEST(QarcPattern, MatchesWholeStoredNamesWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT", true},     {"readme.txt", "docs\\readme.txt", false},
      {"docs/readme.txt", "docs\\readme.txt", true}, {"*.txt", "docs\\readme.txt", true},
      {"*.txt", "readme.txt.bak", false},     {"d?cs\\*", "docs\\a\\b", true},
      {"?", "", false},                       {"*", "", true},
      {"a*b*c", "axxbyyc", true},             {"a*b*c", "axxbyy", false},
      {"*a*a*a*", "aXaXa", true},             {"**x", "yyx", true},
      {"caf\xe9*", "CAF\xe9.txt", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// Letters beyond ASCII fold as Windows folds them in the code page: pairs that page holds
// both halves of, nothing else.
TEST(QarcPattern, FoldsCaseInTheCodePage) {
  struct Case {
    CodePage page;
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {CodePage::k1252, "caf\xe9", "CAF\xc9", true},     // e acute
      {CodePage::k1252, "\xff", "\x9f", true},            // y diaeresis, in 0x80..0x9F
      {CodePage::k1252, "\x9c\x9a", "\x8c\x8a", true},  // oe, s caron
      {CodePage::k1252, "\xdf", "SS", false},              // sharp s stays itself
      {CodePage::k1252, "\xf7", "\xd7", false},           // division and multiplication
      {CodePage::k437, "\x82", "\x90", true},             // e acute, capital at 0x90
      {CodePage::k437, "\xe0", "\xe0", true},             // alpha: its capital is absent
      {CodePage::k437, "\xe5", "\xe4", true},             // sigma, Sigma
      {CodePage::k850, "\xd5", "I", true},                 // dotless i
      {CodePage::k850, "\x82", "\x90", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchPattern(c.pattern, c.name, c.page), c.match) << c.pattern << " vs " << c.name;
}

TEST(QarcPattern, SelectionAppliesExcludesAndReportsUnmatchedIncludes) {
  EntrySelection selection({"*.txt", "none*"}, {"*secret*"});
  EXPECT_TRUE(selection.Selects("a.txt"));
  EXPECT_FALSE(selection.Selects("secret.txt"));
  EXPECT_FALSE(selection.Selects("a.bin"));
  EXPECT_EQ(selection.Unmatched(), std::vector<std::string>{"none*"});
  EXPECT_TRUE(selection.UnmatchedExcludes().empty());
  EntrySelection all({}, {"*.bin", "*.tmp"});
  EXPECT_TRUE(all.Selects("a.txt"));
  EXPECT_FALSE(all.Selects("A.BIN"));
  EXPECT_EQ(all.UnmatchedExcludes(), std::vector<std::string>{"*.tmp"});
  // An exclusion that matches only an entry the inclusions left out matched something.
  EntrySelection outside({"docs/*"}, {"*.bin"});
  EXPECT_FALSE(outside.Selects("data.bin"));
  EXPECT_TRUE(outside.UnmatchedExcludes().empty());
}

// A folder's name takes what is in it; patterns arrive as the system's text (UTF-8 on
// POSIX systems) and are compared in the archive's code page.
TEST(QarcPattern, FoldersAndPatternsInTheSystemsText) {
  EntrySelection folders({"src/docs", "Build/"}, {"src/docs/old"});
  EXPECT_TRUE(folders.Selects("src\\docs\\a.txt"));
  EXPECT_TRUE(folders.Selects("SRC\\DOCS\\deep\\b.txt"));
  EXPECT_FALSE(folders.Selects("src\\docs\\old\\c.txt"));
  EXPECT_FALSE(folders.Selects("src\\docsx\\a.txt"));
  EXPECT_TRUE(folders.Selects("build\\out.bin"));
  EXPECT_TRUE(folders.Unmatched().empty());
#ifndef _WIN32
  EntrySelection accented({"CAF\xc3\x89*", "\xe6\x97\xa5*"}, {}, CodePage::k1252);
  EXPECT_TRUE(accented.Selects("caf\xe9.txt"));
  // A character the page cannot hold matches nothing and is named as typed.
  EXPECT_EQ(accented.Unmatched(), std::vector<std::string>{"\xe6\x97\xa5*"});
#endif
}

TEST(QarcOverwrite, PolicyAndAnswers) {
  int asked = 0;
  std::vector<char> answers;
  auto ask = [&](const std::string&) { return answers[static_cast<size_t>(asked++)]; };

  OverwriteDecider script(OverwritePolicy::kAsk, false, ask);
  EXPECT_EQ(script.Decide("f"), OverwriteAction::kKeep);  // no terminal: never asks
  EXPECT_EQ(OverwriteDecider(OverwritePolicy::kAlways, true, ask).Decide("f"),
            OverwriteAction::kReplace);
  EXPECT_EQ(OverwriteDecider(OverwritePolicy::kNever, true, ask).Decide("f"),
            OverwriteAction::kKeep);
  EXPECT_EQ(asked, 0);

  // y, n, then an unknown answer asked again before A, which holds for the rest.
  answers = {'y', 'n', 'x', 'A'};
  OverwriteDecider person(OverwritePolicy::kAsk, true, ask);
  EXPECT_EQ(person.Decide("1"), OverwriteAction::kReplace);
  EXPECT_EQ(person.Decide("2"), OverwriteAction::kKeep);
  EXPECT_EQ(person.Decide("3"), OverwriteAction::kReplace);
  EXPECT_EQ(person.Decide("4"), OverwriteAction::kReplace);
  EXPECT_EQ(asked, 4);

  asked = 0;
  answers = {'N', 'q'};
  OverwriteDecider none(OverwritePolicy::kAsk, true, ask);
  EXPECT_EQ(none.Decide("1"), OverwriteAction::kKeep);
  EXPECT_EQ(none.Decide("2"), OverwriteAction::kKeep);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(OverwriteDecider(OverwritePolicy::kAsk, true, ask).Decide("3"), OverwriteAction::kStop);
  answers = {0};
  asked = 0;
  EXPECT_EQ(OverwriteDecider(OverwritePolicy::kAsk, true, ask).Decide("4"), OverwriteAction::kStop);
}

TEST(QarcCodePage, KnownCharacters) {
  struct Case {
    CodePage page;
    const char* bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {CodePage::k1252, "\x80", "\xe2\x82\xac"},  // euro sign
      {CodePage::k1252, "\x81", "\xc2\x81"},      // undefined: the control character 0x81
      {CodePage::k1252, "caf\xe9", "caf\xc3\xa9"},
      {CodePage::k437, "\x81", "\xc3\xbc"},       // u with diaeresis
      {CodePage::k437, "\x9b", "\xc2\xa2"},       // cent sign
      {CodePage::k437, "\xe9", "\xce\x98"},       // capital theta
      {CodePage::k850, "\x9b", "\xc3\xb8"},       // o with stroke, where 437 has the cent
      {CodePage::k850, "\xd5", "\xc4\xb1"},       // dotless i
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(c.bytes, std::string(c.bytes).size(), c.page), c.utf8) << c.bytes;
    std::string back;
    ASSERT_TRUE(FromUtf8(c.utf8, c.page, back));
    EXPECT_EQ(back, c.bytes);
  }
}

TEST(QarcCodePage, EveryByteRoundTripsAnd850HoldsAllOfLatin1) {
  for (CodePage page : {CodePage::k1252, CodePage::k437, CodePage::k850}) {
    for (int byte = 1; byte < 256; ++byte) {
      const std::string one(1, static_cast<char>(byte));
      std::string back;
      ASSERT_TRUE(FromUtf8(ToUtf8(one, page), page, back)) << byte;
      EXPECT_EQ(back, one) << "page " << static_cast<int>(page) << " byte " << byte;
    }
  }
  for (unsigned c = 0xA0; c <= 0xFF; ++c) {
    const std::string utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    std::string bytes;
    EXPECT_TRUE(FromUtf8(utf8, CodePage::k850, bytes)) << std::hex << c;
  }
}

TEST(QarcCodePage, RefusesWhatThePageCannotHoldAndBadUtf8) {
  std::string out;
  EXPECT_FALSE(FromUtf8("\xe6\x97\xa5", CodePage::k1252, out));   // a CJK character
  EXPECT_FALSE(FromUtf8("\xce\x98", CodePage::k1252, out));       // theta: only in 437
  EXPECT_FALSE(FromUtf8("\xc3", CodePage::k1252, out));           // cut short
  EXPECT_FALSE(FromUtf8("\xc1\xa9", CodePage::k1252, out));       // overlong
  EXPECT_FALSE(FromUtf8("\xed\xa0\x80", CodePage::k1252, out));   // surrogate
  CodePage page;
  EXPECT_TRUE(ParseCodePage("CP850", page));
  EXPECT_EQ(page, CodePage::k850);
  EXPECT_FALSE(ParseCodePage("65001", page));
}

TEST(QarcDosTime, UtcFieldsBothWays) {
  struct Case {
    int64_t seconds;
    uint16_t date, time;
  };
  const Case cases[] = {
      {315532800, (0 << 9) | (1 << 5) | 1, 0},                          // 1980-01-01
      {1623764730, (41 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 15},  // 2021-06-15 13:45:30
      {1709208000, (44 << 9) | (2 << 5) | 29, 12 << 11},              // 2024-02-29 12:00:00
      {4354819198, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 2107-12-31 23:59:58
  };
  for (const Case& c : cases) {
    DosDateTime fields;
    ASSERT_TRUE(ToDosDateTime(c.seconds, false, fields));
    EXPECT_EQ(fields.date, c.date);
    EXPECT_EQ(fields.time, c.time);
    int64_t back = 0;
    ASSERT_TRUE(FromDosDateTime(fields, false, back));
    EXPECT_EQ(back, c.seconds);
  }
  // What the fields hold: 1980-01-01 00:00:00 to 2107-12-31 23:59:59, in UTC here.
  const struct {
    int64_t seconds;
    bool held;
  } range[] = {{315532800, true}, {315532801, true}, {315532799, false}, {0, false}, {-86400, false},
               {4354819199, true}, {4354819200, false}, {1623764730, true}};
  for (const auto& row : range) EXPECT_EQ(DosFieldsHold(row.seconds, false), row.held) << row.seconds;
  DosDateTime early;  // before 1980 and odd seconds
  ASSERT_TRUE(ToDosDateTime(0, false, early));
  EXPECT_EQ(early.date, (1 << 5) | 1);
  DosDateTime odd;
  ASSERT_TRUE(ToDosDateTime(1623764731, false, odd));
  EXPECT_EQ(odd.time & 31, 15);
  int64_t seconds;
  EXPECT_FALSE(FromDosDateTime({(1 << 5) | 0, 0}, false, seconds));  // day 0
  EXPECT_FALSE(FromDosDateTime({(13 << 5) | 1, 0}, false, seconds));  // month 13
  EXPECT_FALSE(FromDosDateTime({(1 << 5) | 1, 24 << 11}, false, seconds));  // hour 24
  EXPECT_FALSE(FromDosDateTime({(4 << 5) | 31, 0}, true, seconds));  // 31 April
  EXPECT_FALSE(FromDosDateTime({(2 << 5) | 30, 0}, false, seconds));  // 30 February
  EXPECT_TRUE(FromDosDateTime({(43 << 9) | (2 << 5) | 29, 0}, false, seconds));  // 2023: taken
}

TEST(QarcPaths, EntryOutputPathStaysInside) {
  struct Case {
    const char* stored;
    bool flat;
    const char* path;  // nullptr: refused
  };
  const Case cases[] = {
      {"docs\\readme.txt", false, "d/docs/readme.txt"},
      {"docs\\readme.txt", true, "d/readme.txt"},
      {"..\\evil", false, nullptr},
      {"a\\..\\..\\evil", false, nullptr},
      {"a/../../evil", false, nullptr},
      {"\\abs", false, nullptr},
      {"C:\\evil", false, nullptr},
      {"C:evil", true, nullptr},
      {"a\\. .\\evil", false, nullptr},  // dots and blanks only: a step up for Windows
      {"dir\\..", true, nullptr},
      {"dir\\", true, nullptr},
      {"a\\..\\b", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string path;
    const bool ok = EntryOutputPath("d", c.stored, c.flat, CodePage::k1252, path);
    EXPECT_EQ(ok, c.path != nullptr) << c.stored;
    if (ok && c.path) {
      EXPECT_EQ(path, ForDisplay(ToCorePath(c.path))) << c.stored;
    }
  }
}

TEST(QarcOptions, AttachedValues) {
  const std::vector<OptionSpec> specs = {
      {"-m", true}, {"-v", true}, {"--volume-dir", true}, {"-q", false}, {"--json", false}};
  struct Case {
    std::vector<std::string> args;
    const char* name;
    const char* value;  // nullptr: a parse error
  };
  const Case cases[] = {
      {{"-m9"}, "-m", "9"},
      {{"-v1440k"}, "-v", "1440k"},
      {{"--volume-dir=/mnt/cd"}, "--volume-dir", "/mnt/cd"},
      {{"--volume-dir=a=b"}, "--volume-dir", "a=b"},
      {{"--volume-dir", "--x"}, "--volume-dir", "--x"},
      {{"-qx"}, "-q", nullptr},       // flags take no value
      {{"--json=1"}, "--json", nullptr},
      {{"--volume-directory=d"}, "--volume-dir", nullptr},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.args, specs);
    if (c.value == nullptr) {
      EXPECT_NE(parsed.error, "") << c.args[0];
    } else {
      EXPECT_EQ(parsed.error, "") << c.args[0];
      EXPECT_EQ(parsed.Value(c.name), c.value) << c.args[0];
    }
  }
}

TEST(QarcPaths, ControlCharactersAreEscapedForTheTerminal) {
  EXPECT_EQ(ForTerminal("a\x1b[2Jb\tc\x7f"), "a\\x1b[2Jb\\x09c\\x7f");
  EXPECT_EQ(ForTerminal("caf\xc3\xa9 \\dir"), "caf\xc3\xa9 \\dir");
#ifndef _WIN32
  EXPECT_EQ(ForTerminal("x\xc2\x9by"), "x\\u009by");  // the one-byte CSI, as UTF-8
#endif
}

TEST(QarcOptions, FlagsValuesRepeatsAndErrors) {
  ParsedOptions parsed = ParseOptions({"a.q", "-x", "*.a", "-o", "n1", "-x", "*.b", "--", "-n"},
                                      {{"-x", true, true}, {"-o", false}, {"-n", false}});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.positional, (std::vector<std::string>{"a.q", "n1", "-n"}));
  EXPECT_EQ(parsed.All("-x"), (std::vector<std::string>{"*.a", "*.b"}));
  EXPECT_TRUE(parsed.Has("-o"));
  EXPECT_FALSE(parsed.Has("-n"));
  EXPECT_EQ(ParseOptions({"-z"}, {}).error, "unknown option '-z'");
  EXPECT_EQ(ParseOptions({"-d"}, {{"-d", true}}).error, "option '-d' needs a value");
}

// An option that takes one value refuses a second, in any spelling; a repeatable one
// gathers them; a flag given twice is still the flag.
TEST(QarcOptions, SingleValuedOptionsGivenTwice) {
  const std::vector<OptionSpec> specs = {{"-m", true}, {"--stub", true}, {"-x", true, true}, {"-q", false}};
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--stub", "a", "--stub", "b"}, "option '--stub' given twice"},
      {{"--stub=a", "--stub", "a"}, "option '--stub' given twice"},
      {{"-m9", "-m", "5"}, "option '-m' given twice"},
      {{"-m", "5", "x.q", "-m5"}, "option '-m' given twice"},
      {{"-x", "a", "-x", "b", "-xc"}, ""},
      {{"-q", "-q"}, ""},
      {{"--stub", "a", "--", "--stub"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseOptions(c.args, specs).error, c.error) << c.args[0] << " " << c.args.back();
  EXPECT_EQ(ParseOptions({"-x", "a", "-x", "b", "-xc"}, specs).All("-x"), (std::vector<std::string>{"a", "b", "c"}));
}

// -h and --help are the help only where an option may stand: as an option's value they
// are that value, after "--" a name, and after a mistake they still show the help.
TEST(QarcOptions, HelpOnlyWhereAnOptionMayStand) {
  const std::vector<OptionSpec> specs = {{"--text", true}, {"-d", true}, {"-q", false}};
  struct Case {
    std::vector<std::string> args;
    bool help;
    const char* text;  // the value of --text, when it has one
  };
  const Case cases[] = {
      {{"-h"}, true, nullptr},
      {{"a.q", "--help"}, true, nullptr},
      {{"--text", "-h"}, false, "-h"},
      {{"--text", "--help", "-q"}, false, "--help"},
      {{"--text=--help"}, false, "--help"},
      {{"-d", "-h"}, false, nullptr},
      {{"--", "--help"}, false, nullptr},
      {{"--bogus", "--help"}, true, nullptr},
      {{"--text", "x", "-h"}, true, "x"},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.args, specs);
    EXPECT_EQ(parsed.helpWanted, c.help) << c.args[0] << " " << c.args.back();
    if (c.text != nullptr) {
      EXPECT_EQ(parsed.Value("--text"), c.text) << c.args[0];
    }
  }
  EXPECT_EQ(ParseOptions({"-d", "-h"}, specs).Value("-d"), "-h");
  EXPECT_EQ(ParseOptions({"--", "--help"}, specs).positional, std::vector<std::string>{"--help"});
}

TEST(QarcExitCode, KeepsTheMostSerious) {
  ExitCode code;
  for (int next : {kExitWarning, kExitOk, kExitFatal, kExitWarning}) code.Note(next);
  EXPECT_EQ(code.Value(), kExitFatal);
  code.Note(kExitStopped);
  code.Note(kExitNoMemory);
  EXPECT_EQ(code.Value(), kExitStopped);
}

// A reader's result becomes a severity in the kit and an exit code in qarc's one place.
TEST(QarcExitCode, ReaderResultsThroughSeverities) {
  QuietReporter quiet;
  const ReaderHost reader("a.q", quiet);
  EXPECT_EQ(ExitFor(reader.SeverityOf(1)), kExitNoMemory);  // OutOfMemory
  EXPECT_EQ(ExitFor(reader.SeverityOf(17)), kExitStopped);  // Aborted
  EXPECT_EQ(ExitFor(reader.SeverityOf(18)), kExitFatal);    // ChecksumMismatch
  WorstSeverity worst;
  EXPECT_EQ(ExitFor(worst), kExitOk);
  for (Severity next : {Severity::kWarning, Severity::kStopped, Severity::kError}) worst.Note(next);
  EXPECT_EQ(ExitFor(worst), kExitStopped);
}

TEST(QarcProgress, LineAndRedrawPace) {
  EXPECT_EQ(FormatProgress(512 * 1024, 2048 * 1024, 2.0, "docs\\readme.txt", 79),
            " 25%  512.0 kB of 2.0 MB  256.0 kB/s  docs\\readme.txt");
  EXPECT_EQ(FormatProgress(0, 0, 0, "", 79), "100%  0 B of 0 B  0 B/s  ");
  std::string longName(100, 'n');
  longName += "END";  // appended: GCC 12 at -O1 takes a concatenated temporary for an overrun
  const std::string cut = FormatProgress(1, 2, 1, longName, 60);
  EXPECT_EQ(cut.size(), 60u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "END");

  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  double now = 0;
  {
    ProgressMeter meter(true, 100, out, [&now] { return now; });
    meter.Update(10, "a");
    now = 0.1;
    meter.Update(20, "b");  // too soon: not drawn
    now = 0.3;
    meter.Update(30, "c");
  }
  std::rewind(out);
  char buffer[512] = {};
  const size_t length = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  const std::string text(buffer, length);
  EXPECT_NE(text.find(" 10%"), std::string::npos);
  EXPECT_EQ(text.find(" 20%"), std::string::npos);
  EXPECT_NE(text.find(" 30%"), std::string::npos);
  EXPECT_EQ(text.back(), '\r');  // cleared at the end

  ProgressMeter quiet(false, 100, nullptr);
  quiet.Update(50, "x");  // disabled: never touches its stream
}

}  // namespace

namespace {

struct PrefixCase {
  const char* userPath;
  const char* stored;
  bool stripped;
};

}  // namespace

// The stored names of the paths given to c: normalised, and what leaves the current
// folder cut off at the front as tar does.
TEST(QarcCreateInputs, StoredPrefixNormalisesAndStrips) {
  const PrefixCase cases[] = {
      {"data//src/./docs", "data\\src\\docs", false},
      {"./a/", "a", false},
      {".", "", false},
      {"a/b/../c", "a\\c", false},
      {"a/../../b", "b", true},
      {"../x/y", "x\\y", true},
      {"../../x", "x", true},
      {"/etc/hosts", "etc\\hosts", true},
      {"//srv/share", "srv\\share", true},
      {"/", "", true},
  };
  for (const PrefixCase& c : cases) {
    bool stripped = !c.stripped;
    EXPECT_EQ(StoredPrefix(c.userPath, stripped), c.stored) << c.userPath;
    EXPECT_EQ(stripped, c.stripped) << c.userPath;
  }
}

TEST(QarcCreateInputs, CheckStoredNameRefusesWhatWindowsCannotHold) {
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {
      {"docs\\readme.txt", true}, {"console.txt", true},   {"a\\com10", true},
      {"CON", false},             {"sub\\aux.txt", false}, {"Lpt1\\x", false},
      {"name.", false},           {"dir \\x", false},      {"what?.txt", false},
      {"tab\there", false},       {"..\\x", false},        {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckStoredName(c.name).empty(), c.accepted) << c.name << ": " << CheckStoredName(c.name);
}
