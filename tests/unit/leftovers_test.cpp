// The table of places an exit at once removes: each kind takes away what it promises and
// nothing more, through folders deeper and larger than one read of a folder holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/leftovers.h"
#include "tests/unit/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::LeftoverKind;
using testsupport::TempDir;

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// A folder of many long names (more than one read of the folder returns) and a few
// levels of subfolders, each with files.
void FillTree(const fs::path& top) {
  for (int i = 0; i < 300; ++i) Touch(top / ("a-file-with-a-rather-long-name-" + std::to_string(i) + ".txt"));
  fs::path deep = top;
  for (int level = 0; level < 6; ++level) {
    deep /= "level" + std::to_string(level);
    Touch(deep / "inside.txt");
  }
}

TEST(Leftovers, EachKindRemovesWhatItNamesAndNoMore) {
  TempDir dir;
  const fs::path root = dir.Native("");
  const fs::path file = root / "temp.qtmp", tree = root / "tree", contents = root / "kept";
  const fs::path emptyFolder = root / "made", busyFolder = root / "busy", forgotten = root / "forgotten.qtmp";
  Touch(file);
  FillTree(tree);
  FillTree(contents);
  fs::create_directory(emptyFolder);
  Touch(busyFolder / "someone-elses.txt");
  Touch(forgotten);
  // A link inside a tree is removed, never followed.
  Touch(root / "outside" / "keep.txt");
#ifndef _WIN32
  fs::create_directory_symlink(root / "outside", tree / "link");
#endif

  platform::NoteLeftover(file.string().c_str(), LeftoverKind::kFile);
  platform::NoteLeftover(tree.string().c_str(), LeftoverKind::kTree);
  platform::NoteLeftover(contents.string().c_str(), LeftoverKind::kContents);
  platform::NoteLeftover(emptyFolder.string().c_str(), LeftoverKind::kEmptyFolder);
  platform::NoteLeftover(busyFolder.string().c_str(), LeftoverKind::kEmptyFolder);
  platform::ForgetLeftover(platform::NoteLeftover(forgotten.string().c_str(), LeftoverKind::kFile));
  platform::RemoveLeftovers();

  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::is_directory(contents));
  EXPECT_TRUE(fs::is_empty(contents));
  EXPECT_FALSE(fs::exists(emptyFolder));
  EXPECT_TRUE(fs::exists(busyFolder / "someone-elses.txt"));
  EXPECT_TRUE(fs::exists(forgotten));
  EXPECT_TRUE(fs::exists(root / "outside" / "keep.txt"));
}

TEST(Leftovers, TheLatestNotedGoesFirst) {
  // A parent made for an output is noted before the temporary folder made inside it: the
  // folder goes first, so the parent is empty when its turn comes.
  TempDir dir;
  const fs::path parent = dir.Native("new"), inside = parent / "sub" / ".temp.qtmp";
  Touch(inside / "file");
  platform::NoteLeftover(parent.string().c_str(), LeftoverKind::kEmptyFolder);
  platform::NoteLeftover((parent / "sub").string().c_str(), LeftoverKind::kEmptyFolder);
  platform::NoteLeftover(inside.string().c_str(), LeftoverKind::kTree);
  platform::RemoveLeftovers();
  EXPECT_FALSE(fs::exists(parent));
}

}  // namespace
