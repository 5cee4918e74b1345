// Output places against inputs: one file under any spelling, link or hard link is one
// place, a place below a walked folder is inside it whether it exists yet or not, and
// files that only look alike (same size, same name elsewhere) are not confused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/unit/case_trace.h"
#include "tools/kit/path_clash.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(KitPathClash, OneFileUnderEveryNameIsOnePlace) {
  testsupport::TempDir dir;
  const fs::path root = dir.Native("x").parent_path();
  fs::create_directories(root / "in" / "deep");
  Write(root / "in" / "a.txt", "same");
  Write(root / "b.txt", "same");  // another file of the same size
  std::error_code code;
  fs::create_hard_link(root / "in" / "a.txt", root / "hard.txt", code);
  const bool hardLinks = !code;
  fs::create_directory_symlink(root / "in", root / "link", code);
  const bool links = !code;  // not every system lets a test make them

  const struct {
    const char* name;
    fs::path output;
    bool same;   // SamePlace(output, in/a.txt)
    bool inside; // IsInside(output, in)
    bool needsHardLinks, needsLinks;
  } cases[] = {
      {"itself", root / "in" / "a.txt", true, true, false, false},
      {"other spelling", root / "in" / "deep" / ".." / "a.txt", true, true, false, false},
      {"hard link", root / "hard.txt", true, false, true, false},
      {"through a folder link", root / "link" / "a.txt", true, true, false, true},
      {"same size elsewhere", root / "b.txt", false, false, false, false},
      {"new file in the folder", root / "in" / "new.iso", false, true, false, false},
      {"new file below it", root / "in" / "x" / "y" / "new.iso", false, true, false, false},
      {"new file through the link", root / "link" / "x" / "new.iso", false, true, false, true},
      {"the folder itself", root / "in", false, true, false, false},
      {"beside the folder", root / "inside.iso", false, false, false, false},
      {"the folder's parent", root, false, false, false, false},
  };
  for (const auto& c : cases) {
    CASE_TRACE(c.name);
    if ((c.needsHardLinks && !hardLinks) || (c.needsLinks && !links)) continue;
    EXPECT_EQ(SamePlace(c.output, root / "in" / "a.txt"), c.same);
    EXPECT_EQ(IsInside(c.output, root / "in"), c.inside);
  }
  // Two places that do not exist yet are one when they resolve alike.
  EXPECT_TRUE(SamePlace(root / "new" / "x.iso", root / "new" / "sub" / ".." / "x.iso"));
  EXPECT_FALSE(SamePlace(root / "new" / "x.iso", root / "new" / "y.iso"));
}

TEST(KitPathClash, InputsSayWhichInputAnOutputWouldHit) {
  testsupport::TempDir dir;
  const fs::path root = dir.Native("x").parent_path();
  fs::create_directories(root / "payload");
  Write(root / "stub.exe", "MZ");
  Write(root / "payload" / "install.exe", "installer");
  InputPaths inputs;
  inputs.AddFile((root / "stub.exe").string(), "the stub");
  inputs.AddFolder((root / "payload").string(), "the payload");
  inputs.AddFile("", "nothing given");  // an option not given is no input

  EXPECT_EQ(inputs.Clash((root / "stub.exe").string()), "would overwrite the stub");
  EXPECT_EQ(inputs.Clash((root / "payload").string()), "is the payload, whose files are read");
  EXPECT_EQ(inputs.Clash((root / "payload" / "install.exe").string()),
            "lies inside the payload, whose files are read");
  EXPECT_EQ(inputs.Clash((root / "payload" / "new" / "x.iso").string()),
            "lies inside the payload, whose files are read");
  EXPECT_EQ(inputs.Clash((root / "x.iso").string()), "");
  EXPECT_EQ(inputs.Clash((root / "disc").string()), "");
  // A hard link of a file inside the payload shares no spelling with it: its identity
  // gives it away (where the system gives files one: media is built on POSIX systems). A
  // file of the same size beside it is no such link.
  Write(root / "same_size.iso", "installer");
#ifndef _WIN32
  std::error_code code;
  fs::create_hard_link(root / "payload" / "install.exe", root / "linked.iso", code);
  if (!code) {
    EXPECT_EQ(inputs.Clash((root / "linked.iso").string()),
              "is another name of a file inside the payload, whose files are read");
  }
#endif
  EXPECT_EQ(inputs.Clash((root / "same_size.iso").string()), "");
}

}  // namespace
