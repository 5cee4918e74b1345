// What an image makes of a disc's names and times: the default label from the disc
// folder's name, the labels given, and the times a disc's directory holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/kit/media/image_writer.h"

namespace {

TEST(ImageLabels, DefaultLabelFoldsTheFolderNameToWhatALabelHolds) {
  const struct {
    const char* disc;
    const char* label;
  } kCases[] = {
      {"disc", "DISC"},
      {"out/product-2", "PRODUCT_2"},
      {"\xC3\x89t\xC3\xA9" "Disc", "ETEDISC"},                     // ÉtéDisc: accents dropped
      {"Stra\xC3\x9F" "e \xC3\x86ra", "STRASSE_AERA"},             // Straße Æra: one letter, two
      {"\xE6\x97\xA5\xE6\x9C\xAC", "INSTALL"},                     // 日本: no letter a label holds
      {"___", "INSTALL"},
      {"disc/", "DISC"},
      {"a_rather_long_folder_name", "A_RATHER_LONG_FO"},           // 16, all both descriptors hold
  };
  for (const auto& c : kCases) EXPECT_EQ(DefaultVolumeLabel(c.disc), c.label) << c.disc;
}

TEST(ImageLabels, TheCurrentFolderGivesItsOwnName) {
  const std::string here = std::filesystem::current_path().filename().string();
  EXPECT_EQ(DefaultVolumeLabel("."), DefaultVolumeLabel(here));
  EXPECT_EQ(DefaultVolumeLabel("sub/.."), DefaultVolumeLabel(here));
  EXPECT_EQ(DefaultVolumeLabel("/"), "INSTALL");
}

TEST(ImageLabels, GivenLabelsTakeLowerCaseAsUpperAndNothingElse) {
  const struct {
    const char* text;
    bool valid;
    const char* label;
  } kCases[] = {
      {"PRODUCT_1", true, "PRODUCT_1"}, {"product_1", true, "PRODUCT_1"},
      {"my disc", false, ""},           {"", false, ""},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", false, ""},
      {"\xC3\x89T\xC3\x89", false, ""},
  };
  for (const auto& c : kCases) {
    std::string label;
    EXPECT_EQ(ParseVolumeLabel(c.text, label), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(label, c.label) << c.text;
    }
  }
}

TEST(ImageTimes, OutsideTheDirectorysYearsTheStandInTimeIsUsed) {
  constexpr int64_t kStandIn = 315532800;  // 1980-01-01 00:00:00 UTC
  const struct {
    int64_t seconds;
    bool held;
  } kCases[] = {
      {0, true},                  // 1970
      {-2208902400, true},        // 1900-01-02, the earliest kept
      {-2208902401, false},
      {5869497600, true},         // 2155-12-31, the latest kept
      {5869497601, false},
      {10413792000, false},       // 2300-01-01
      {-2240524800, false},       // 1899-01-01
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ImageHoldsTime(c.seconds), c.held) << c.seconds;
    EXPECT_EQ(DiscFileTime(c.seconds), c.held ? c.seconds : kStandIn) << c.seconds;
  }
}

}  // namespace
