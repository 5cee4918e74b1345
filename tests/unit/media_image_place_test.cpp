// Where a file of a disc image lands when the image is taken apart for its check: the
// name the image gives, below the folder, or refused when it would not name a file
// strictly inside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/kit/media/image_writer.h"

namespace {

namespace fs = std::filesystem;

TEST(ImageFilePlace, KeepsEveryNameInsideTheFolder) {
  const fs::path folder = "/tmp/unpacked";
  const struct {
    const char* name;
    const char* place;  // null: refused
  } cases[] = {
      {"setup.exe", "/tmp/unpacked/setup.exe"},
      {"data/readme.txt", "/tmp/unpacked/data/readme.txt"},
      {"./data//x.bin", "/tmp/unpacked/data/x.bin"},
      {"a/../b", "/tmp/unpacked/b"},
      {"..x/..y", "/tmp/unpacked/..x/..y"},
      {"caf\xc3\xa9.txt", "/tmp/unpacked/caf\xc3\xa9.txt"},
      {"", nullptr},
      {"..", nullptr},
      {"../evil", nullptr},
      {"a/../../evil", nullptr},
      {"/etc/passwd", nullptr},
      {"//server/share", nullptr},
      // The folder itself, or a folder: no file can be written there.
      {".", nullptr},
      {"a/..", nullptr},
      {"./", nullptr},
      {"data/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path place = "untouched";
    const bool placed = ImageFilePlace(folder, c.name, place);
    EXPECT_EQ(placed, c.place != nullptr);
    EXPECT_EQ(place, c.place != nullptr ? fs::path(c.place) : fs::path("untouched"));
  }
}

}  // namespace
