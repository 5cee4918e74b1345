// Installation media in three steps: everything setup.exe needs is checked before
// anything is written, no place written overlapping any input or the other output; the
// disc is built in a temporary folder beside its place, or inside DISC when that is an
// existing empty folder (a link or a mount point stays what it is), with its image in a
// temporary folder beside the image's place, to be verified the way setup.exe will read
// it; only then is it put in place. A build that fails or is dropped at any step leaves
// nothing behind, not even the parent folders it made, and its problems name the places
// the user gave, never the temporary ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/writer/archive_writer.h"
#include "tools/kit/codepage.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/files.h"
#include "tools/kit/media/branding.h"
#include "tools/kit/media/disc_contents.h"
#include "tools/kit/media/signing.h"
#include "tools/kit/media/verify.h"
#include "tools/kit/report.h"

// How the front end names the settings that advice in problems refers to.
struct DiscSettingNames {
  std::string stub = "the stub's file";
  std::string text = "the text";
  std::string medium = "the medium";
  std::string volumeSize = "the volume size";
  std::string extra = "the extra folders";
  // The options that name files and folders, put before their paths in problems about
  // a place that two of them share: "the stub (--stub x.exe)".
  std::string stubOption = "stub";
  std::string productLogo = "product logo";
  std::string makerLogo = "maker's logo";
  std::string icon = "icon";
  std::string extraOption = "extra folder";
  std::string payload = "payload";
  std::string disc = "disc";
  std::string image = "image";
  std::string label = "the label";
  std::string replaceImage = "the overwrite option";
};

struct DiscSettings {
  std::string disc;     // the folder to make; must not exist, or be empty
  std::string payload;  // the folder whose files go into install.q
  std::string stub;     // the setup.exe to copy (and brand); empty: none was found
  std::string stubLookedIn;  // where a stub was looked for when none was given, for the message
  Branding branding;
  Signing signing;  // applied to the branded copy, last; none when not Wanted()
  std::vector<std::string> extras;  // folders whose files are copied onto the disc as they are
  std::string image;  // an ISO 9660 image of the disc to write as well; empty: none
  std::string label;  // the image's volume label; empty: from the disc's name
  // An existing file at the image's place is replaced; else it is refused, as a DISC
  // that holds anything is, since it may be an image the user means to keep.
  bool replaceImage = false;
  // Where the front end's standard output goes when it is a file ("" otherwise): refused
  // when it is an input, into which the run's lines would be written.
  std::string outputFile;
  CodePage page = CodePage::k1252;
  Medium medium;
  WriterOptions writer;  // the level, volume size and window for install.q
  bool windowGiven = false;
  DiscSettingNames names;
};

// What was built, for a summary.
struct DiscSummary {
  size_t files = 0;         // in install.q
  uint64_t inputBytes = 0;  // the payload's bytes
  StreamResult archive;     // install.q's volumes and bytes
  size_t extraFiles = 0;
  uint64_t footprint = 0;  // the room the disc takes: the image's size, or the estimate
  std::string label;       // the image's
};

class DiscBuild {
 public:
  // reporter must outlive the build; every problem of a step goes to it.
  DiscBuild(DiscSettings settings, Reporter& reporter);
  // Removes the temporary folder and image unless committed.
  ~DiscBuild();
  DiscBuild(const DiscBuild&) = delete;
  DiscBuild& operator=(const DiscBuild&) = delete;

  // The places (no output on or inside an input, the disc and the image apart), the
  // stub, its branding, the payload and the extra files; false when the disc cannot be
  // made. Writes nothing.
  bool Check();
  // The payload's bytes, known after Check: the work of Build.
  uint64_t PayloadBytes() const { return summary_.inputBytes; }
  // setup.exe (signed when asked), install.q (its progress to the reporter, whose false answer stops the
  // build), the extra files and the image, each checked against the medium. False when
  // the disc could not be built.
  bool Build();
  const DiscSummary& Summary() const { return summary_; }
  // The built disc read back as setup.exe will read it, from the folder, and from inside
  // the image when there is one, the progress to the reporter, whose false answer stops
  // the check. A failure's problem says that nothing was written. The reports are the
  // caller's to tell: no problem is reported here.
  VerifyReport VerifyFolder() const;
  bool HasImage() const { return !settings_.image.empty(); }
  VerifyReport VerifyImage() const;
  // Puts the disc and the image in place, both or neither; false when they could not be.
  bool Commit();

 private:
  // Problems about the temporary places reworded with the places they stand for.
  class ShownNames : public Reporter {
   public:
    ShownNames(const DiscBuild& build, Reporter& inner) : build_(build), inner_(inner) {}
    void Report(const Problem& problem) override { inner_.Report(build_.Shown(problem)); }
    bool Progress(uint64_t done, uint64_t total, const std::string& item) override {
      return inner_.Progress(done, total, item);
    }
    VolumeAnswer AskForVolume(const std::string& path) override { return inner_.AskForVolume(path); }

   private:
    const DiscBuild& build_;
    Reporter& inner_;
  };

  bool Fail(const Problem& problem);
  Problem Shown(Problem problem) const;
  VerifyReport Shown(VerifyReport report) const;
  bool CheckPlaces();
  // The folder above place made where missing, each one made noted for the cleanup.
  bool MakeParent(const std::string& place);
  bool PutDiscInPlace();
  void TakeDiscBack();
  bool PutImageInPlace();
  void ForgetLeftovers();
  // The stub read, checked and branded into branded_, the branded copy checked again.
  bool PrepareStub();
  // The extra files' times (a warning for one an image cannot hold) and their room on the
  // medium.
  bool CheckExtras();
  bool WriteStub();
  bool SignStub();
  bool WriteArchive();
  bool VolumesHavePlainNames();
  bool WriteDigests();
  bool CopyExtras();
  bool WriteImage();
  bool FitsTheMedium(uint64_t bytes);
  VerifySettings VerifyOf(const std::string& shownName) const;

  DiscSettings settings_;
  mutable ShownNames reporter_;  // the front end's, with the places named as the user gave them
  std::vector<uint8_t> branded_;  // the stub as branded
  std::vector<uint8_t> signed_;   // and as signed, when it is: what goes onto the disc
  std::vector<InputFile> files_;
  std::vector<ExtraFile> extras_;
  std::unique_ptr<TemporaryFolder> folder_;  // the disc while it is built
  bool inPlace_ = false;  // folder_ is inside the existing empty DISC, to be emptied into it
  bool discPlaced_ = false;
  std::vector<std::string> placed_;  // what PutDiscInPlace moved into the existing DISC
  std::unique_ptr<TemporaryFolder> imageFolder_;  // beside the image's place, holding it
  std::string imageTemp_;                         // the image while it is built
  std::vector<std::string> madeFolders_;  // parents made for the outputs, outermost first
  // Notes for an exit at once (platform/leftovers.h): the parents made, and the outputs
  // while they are put in place.
  std::vector<int32_t> leftovers_;
  bool committed_ = false;
  DiscSummary summary_;
};
