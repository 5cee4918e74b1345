// qarc media: installation media in one command. The folder DISC gets the stub setup.exe
// (branded with the publisher's logos, text and icon when asked), install.q with every
// file of PAYLOAD, and any extra files; --iso makes an image of it. The kit checks,
// builds, verifies and puts the disc in place; this file reads the command line, shows
// the progress, the summary and the checklist. Built only where the kit's media side is
// (cmd_media_none.cpp stands in elsewhere).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/kit/media/disc_build.h"
#include "tools/kit/media/image_writer.h"
#include "tools/kit/media/verify.h"
#include "tools/kit/files.h"
#include "tools/kit/path_clash.h"
#include "tools/kit/paths.h"
#include "tools/kit/read/disc_image.h"
#include "tools/qarc/commands.h"
#include "tools/qarc/console.h"
#include "tools/qarc/media_options.h"
#include "tools/qarc/options.h"
#include "tools/qarc/progress.h"
#include "tools/qarc/terminal.h"

namespace {

namespace fs = std::filesystem;

// A verify's checklist and its "verified" line on standard output.
void PrintVerified(const VerifyReport& report, const std::string& shownName) {
  for (const ChecklistLine& line : report.checklist)
    std::printf("  %-13s%s\n", line.what.c_str(), ForTerminal(line.found).c_str());
  // A caveat does not undo the result: the line still says verified and adds the caveat after a
  // semicolon.
  if (report.caveat.empty())
    std::printf("%s: verified\n", ForTerminal(shownName).c_str());
  else
    std::printf("%s: verified; %s\n", ForTerminal(shownName).c_str(), ForTerminal(report.caveat).c_str());
}

// A verify's checklist (unless quiet) on standard output, then its problems.
void Show(const VerifyReport& report, const std::string& shownName, bool quiet, TerminalReporter& reporter) {
  // Quiet silences only the checklist; problems are reported either way. A failed verify prints no
  // checklist at all.
  if (report.verified && !quiet) PrintVerified(report, shownName);
  for (const Problem& problem : report.problems) reporter.Report(problem);
}

// The verify of a finished disc or image: qarc media --verify DISC|IMAGE [PAYLOAD].
int RunVerifyOnly(const ParsedOptions& options, const MediaSettings& settings) {
  TerminalReporter reporter;
  // RunMedia has made sure that there are one or two positional arguments, so the first can be
  // read without a check.
  const std::string& target = options.positional[0];
  // The checklist appended to the disc's own files or the image would change the disc
  // that was just said to be verified.
  InputPaths inputs;
  // With an error code the test gives false for a missing or unreadable target instead of
  // throwing. Such a target is entered as a file here and refused with its own message further
  // down.
  std::error_code noFolder;
  if (fs::is_directory(target, noFolder)) {
    inputs.AddFolder(target, "the disc " + target);
  } else {
    inputs.AddFile(target, "the image " + target + ", which is being verified");
  }
  if (options.positional.size() > 1)
    inputs.AddFolder(options.positional[1], "the payload " + options.positional[1]);
  // An empty text means no clash. The test comes before the payload is collected and the target is
  // read, so nothing has been printed to standard output by then.
  const std::string intoInput = StandardOutputClash(inputs, console::StandardOutputFile());
  if (!intoInput.empty()) {
    reporter.Report({"standard output", intoInput + "; nothing verified"});
    return reporter.Exit();
  }
  // The two lists live at function level because the verify settings keep only pointers to them;
  // they must outlast the calls of VerifyDisc and VerifyImage below.
  std::vector<InputFile> payload;
  if (options.positional.size() > 1 &&
      !CollectFolderContents(options.positional[1], "", settings.disc.page, payload, reporter))
    return reporter.Exit();
  std::vector<ExtraFile> extras;
  if (!settings.disc.extras.empty() &&
      !CollectExtras(settings.disc.extras, settings.disc.page, false, extras, reporter))
    return reporter.Exit();
  VerifySettings verify;
  verify.shownName = target;
  // Null says that no payload was given, which an empty list could not tell apart from a payload
  // folder without files. The extras below follow the same rule.
  verify.payload = options.positional.size() > 1 ? &payload : nullptr;
  verify.extras = settings.disc.extras.empty() ? nullptr : &extras;
  verify.label = settings.disc.label;
  verify.page = settings.disc.page;
  verify.medium = settings.disc.medium;
  verify.plainStub = settings.disc.stub;
  std::error_code code;
  if (!verify.label.empty() && fs::is_directory(target, code))
    return UsageError(MediaCommand(), "--label checks the label of an image, not of a folder");
  // The order of the tests matters: folder, missing, not a regular file, not an image.
  // LooksLikeImage is thus asked only about an existing regular file, and each refusal names its
  // exact reason. The calls with an error code answer false instead of throwing.
  if (fs::is_directory(target, code)) {
    verify.disc = target;
    // The disc's path and its size in bytes are filled in only for a folder; for an image,
    // VerifyImage gets the path as an argument of its own.
    verify.discBytes = DiscFootprint(target);
    const VerifyReport report = VerifyDisc(verify, reporter);
    Show(report, target, settings.quiet, reporter);
    if (report.verified) console::NoteWorkDone(target + " was verified");
  } else if (!fs::exists(target, code)) {
    reporter.Report({target, "no such disc folder or image"});
  } else if (!fs::is_regular_file(target, code)) {
    reporter.Report({target, NotARegularFile(target) + "; give a disc folder or an image"});
  } else if (!DiscImage::LooksLikeImage(target)) {
    reporter.Report({target, "neither a folder nor an ISO 9660 image"});
  } else {
    // An image goes through the same settings as a folder, including the label, which was refused
    // for folders above.
    const VerifyReport report = VerifyImage(target, verify, reporter);
    Show(report, target, settings.quiet, reporter);
    if (report.verified) console::NoteWorkDone(target + " was verified");
  }
  // The reporter decides the exit code from what was reported to it, so the refusals above need no
  // return of their own.
  return reporter.Exit();
}

// "disc: 6 files, 108894 bytes in, 31201 bytes out, 2 volumes, 1 extra file, 0.1 s"
void PrintSummary(const std::string& disc, const DiscSummary& summary, double seconds) {
  // The bytes out are those of the archive over all its volumes; the extra files are only counted.
  // The size of the whole disc is a different number, which MakeDisc prints on the image's line.
  std::printf("%s: %zu file%s, %llu bytes in, %llu bytes out, %d volume%s, %zu extra file%s, %.1f s\n",
              ForTerminal(disc).c_str(), summary.files, summary.files == 1 ? "" : "s",
              static_cast<unsigned long long>(summary.inputBytes),
              static_cast<unsigned long long>(summary.archive.archiveBytes), summary.archive.volumeCount,
              summary.archive.volumeCount == 1 ? "" : "s", summary.extraFiles,
              summary.extraFiles == 1 ? "" : "s", seconds);
}

// Checked, built, verified from the folder and from the image, then put in place.
int MakeDisc(MediaSettings& settings) {
  // Copied now because settings.disc is moved into the build below and must not be read
  // afterwards. The quiet and showProgress fields lie outside it and stay usable.
  const std::string disc = settings.disc.disc, image = settings.disc.image;
  const std::string labelGiven = settings.labelGiven;
  TerminalReporter reporter;
  // Switched on only for the checks and off again before Build starts, so the build runs with the
  // other way of handling a stop.
  console::SetStopEndsAtOnce(true);
  // The clock starts before the checks and is read right after the build, so the time in the
  // summary includes the checks but not the verifying.
  const auto started = std::chrono::steady_clock::now();
  DiscBuild build(std::move(settings.disc), reporter);
  // Nothing is built when the checks fail; the exit code then comes from the problems already
  // reported.
  if (!build.Check()) return reporter.Exit();

  console::SetStopEndsAtOnce(false);
  // Made only after Check has succeeded, with the payload's size as the full length of the
  // progress line.
  ProgressMeter meter(settings.showProgress, build.PayloadBytes());
  reporter.ShowProgressOn(&meter);
  const bool built = build.Build();
  // The progress line is ended and taken off the reporter before the result is looked at, so that
  // both the failure exit and the summary come after it.
  meter.Finish();
  reporter.ShowProgressOn(nullptr);
  if (!built) return reporter.Exit();
  if (!settings.quiet) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    PrintSummary(disc, build.Summary(), SummarySeconds(elapsed.count()));
  }
  // Nothing is called verified until the disc and the image are both checked and in
  // place: a "verified" followed by a failure would leave the reader unsure what stands.
  const VerifyReport folderReport = build.VerifyFolder();
  // Passing true for quiet shows the problems only, whatever the user chose. The checklist waits
  // in folderReport and is printed after the commit.
  Show(folderReport, disc, true, reporter);
  if (!folderReport.verified) return reporter.Exit();
  // The image is optional. When there is one it must pass too, or the function returns before
  // Commit and neither disc nor image is put in place.
  if (build.HasImage()) {
    const VerifyReport imageReport = build.VerifyImage();
    Show(imageReport, image, true, reporter);  // the checklist is the folder's; the files are the same
    if (!imageReport.verified) return reporter.Exit();
  }
  if (!build.Commit()) return reporter.Exit();  // the failure is reported
  // Recorded only once Commit has succeeded, and it names the image only if one was made.
  console::NoteWorkDone(disc + " was written" + (build.HasImage() ? ", and " + image : ""));
  // With -q the exit code is the only sign of success, as the summary was skipped above as well.
  if (settings.quiet) return reporter.Exit();
  PrintVerified(folderReport, disc);
  if (build.HasImage()) {
    // The label as written comes from the build's summary. If product_1 was given and PRODUCT_1
    // written, the line reads "label PRODUCT_1 (given as product_1)"; without a given label, or
    // with an equal one, nothing is added.
    const std::string& label = build.Summary().label;
    // ISO 9660 labels have no lower case: a label given in it is written in upper case.
    const std::string given = labelGiven.empty() || labelGiven == label ? "" : " (given as " + labelGiven + ")";
    // The size shown is the footprint from the summary, not the archive bytes of the summary line.
    std::printf("%s: %llu bytes, label %s%s, read back from the image: verified\n", ForTerminal(image).c_str(),
                static_cast<unsigned long long>(build.Summary().footprint), label.c_str(),
                ForTerminal(given).c_str());
  }
  return reporter.Exit();
}

// Serves both ways of the command. The options are parsed once for both, then --verify leads to
// RunVerifyOnly and everything else to MakeDisc, each with its own rule for the number of
// positional arguments.
int RunMedia(const Arguments& args) {
  const Command* self = MediaCommand();
  // The first flag of an option says whether it takes a value; the second, set for --extra alone,
  // lets it be repeated. An option added here also needs its line in the help text of
  // MediaCommand, which is written by hand.
  const ParsedOptions options = ParseOptions(
      args, {{"-w", true}, {"-m", true}, {"--volume-size", true}, {"--codepage", true},
             {"-q", false}, {"--extra", true, true}, {"--iso", true}, {"--label", true},
             {"--medium", true}, {"--stub", true}, {"--product-logo", true},
             {"--maker-logo", true}, {"--text", true}, {"--icon", true}, {"--verify", false},
             {"--sign-pkcs12", true}, {"--sign-password-file", true}, {"--timestamp-url", true},
             {"--sign-command", true}, {"-o", false}});
  // Help comes before the error test, so a request for help is answered even if the rest of the
  // line is wrong.
  if (options.helpWanted) return PrintHelp(self);
  if (!options.error.empty()) return UsageError(self, options.error);
  MediaSettings settings;
  // Zero means go on; any other value is the exit code. As this runs before the split, a bad
  // option value is refused with --verify too.
  if (const int code = ParseMediaOptions(self, options, settings)) return code;
  if (options.Has("--verify")) {
    // RunVerifyOnly relies on this check when it reads the first positional argument, and treats a
    // second one as the payload.
    if (options.positional.empty() || options.positional.size() > 2)
      return UsageError(self, "--verify takes a disc folder or image, and the payload if at hand");
    return RunVerifyOnly(options, settings);
  }
  // Making a disc needs exactly two folders. The trimming below works on settings.disc.disc itself
  // through a reference: "disc//" becomes "disc", while "/" stays, because the loop stops at one
  // character.
  if (options.positional.size() != 2) return UsageError(self, "give the disc folder and the payload folder");
  // "disc/" names the folder disc: the build folder goes beside it, not into it.
  std::string& disc = settings.disc.disc = options.positional[0];
  while (disc.size() > 1 && disc.back() == '/') disc.pop_back();
  settings.disc.payload = options.positional[1];
  // The settings go in by reference and are used up: MakeDisc moves their disc part into the
  // build.
  return MakeDisc(settings);
}

}  // namespace

// Stands outside the unnamed namespace because other files call it. The strings are the name, the
// one-line summary, the usage, the options with their notes, and the examples; the function to run
// comes last. In builds without the media side the same function returns null, so callers
// elsewhere must allow for that, while the code in this file can use the result directly.
const Command* MediaCommand() {
  static constexpr Command kMedia = {
      "media", "make installation media: setup.exe, install.q and a disc image, checked",
      "qarc media [-m LEVEL] [-w BITS] [--volume-size SIZE] [--medium MEDIUM] [--extra DIR]...\n"
      "         [--iso FILE [--label LABEL] [-o]] [--stub FILE] [--product-logo IMG] [--maker-logo IMG]\n"
      "         [--text TEXT] [--icon FILE.ico] [--sign-pkcs12 FILE [--sign-password-file FILE]\n"
      "         [--timestamp-url URL] | --sign-command 'COMMAND {}'] [--codepage CP] [-q] DISC PAYLOAD\n"
      "       qarc media --verify [--medium MEDIUM] [--codepage CP] [--extra DIR]... [--label LABEL] [-q]\n"
      "                   DISC|IMAGE [PAYLOAD]",
      "  -m LEVEL          1 (fastest) .. 9 (smallest), default 6\n"
      "  -w BITS           window of 2^BITS bytes, 10..21 (default: as c chooses)\n"
      "  --volume-size SIZE  cut install.q into volumes of SIZE bytes, 1k or more (suffix\n"
      "                    k, M or G): install.q, install.002, ... all on the one disc\n"
      "  --medium MEDIUM   cd650, cd700 (default), dvd, or a size (suffix k, M or G):\n"
      "                    the whole disc must fit on it\n"
      "  --extra DIR       copy the files below DIR onto the disc as they are, with their\n"
      "                    paths (repeatable)\n"
      "  --iso FILE        also write an ISO 9660 image of the disc, with Joliet names\n"
      "  -o                replace an existing file at the image's place (else refused)\n"
      "  --label LABEL     the image's volume label, 1 to 32 of A-Z, 0-9, '_' (a-z are\n"
      "                    written in upper case; default: from DISC's name)\n"
      "  --stub FILE       the setup.exe to copy (default: PREFIX/share/qsetup/setup.exe\n"
      "                    for PREFIX/bin/qarc, else setup.exe in qarc's own folder)\n"
      "  --product-logo IMG  the start screen's product logo, 150 x 49, BMP or PNG\n"
      "  --maker-logo IMG  the start screen's maker's logo, 73 x 85, BMP or PNG\n"
      "  --text TEXT       the start screen's text (at most 255 characters)\n"
      "  --icon FILE.ico   the program icon of setup.exe\n"
      "  --sign-pkcs12 FILE  sign the branded setup.exe last (Authenticode, SHA-256) with\n"
      "                    the certificate and key of FILE, through osslsigncode\n"
      "  --sign-password-file FILE  the file that holds the PKCS#12 file's password\n"
      "  --timestamp-url URL  have the signature time-stamped by this RFC 3161 service\n"
      "  --sign-command 'COMMAND {}'  sign with your own signer instead: COMMAND is run by\n"
      "                    /bin/sh with {} standing for setup.exe, which it signs in place\n"
      "  --codepage CP     code page for the stored names and the text: 1252 (default),\n"
      "                    437, 850\n"
      "  -q                quiet: no progress line and no checklist\n"
      "  --verify          only check DISC (a folder) or IMAGE as setup.exe will read it;\n"
      "                    with PAYLOAD, compare every file with it (bytes, size, time),\n"
      "                    with --extra the other files of the disc, with --label the\n"
      "                    image's label\n"
      "PAYLOAD must hold install.exe and qxuninst.exe at its top (any case); mfc30.dll and\n"
      "msvcrt20.dll are optional, but go together. These four come first in install.q,\n"
      "in the order setup.exe takes them out. Logos are converted to the standard\n"
      "16 colours (nearest colour); the stub itself is never changed. Signing comes last,\n"
      "on the branded copy; the signature is checked then and by --verify, which reports\n"
      "an unsigned setup.exe as unsigned. The disc is built beside DISC and put in place\n"
      "only when it reads back right; DISC must not exist or be empty (an existing one is\n"
      "filled where it is). No output may be or lie in an input. setup.exe reads every\n"
      "volume from its own folder: a set of discs is refused.\n",
      "  qarc media disc payload --iso product.iso --label PRODUCT_1\n"
      "  qarc media disc payload --product-logo logo.png --maker-logo maker.bmp \\\n"
      "      --text 'Installing ...' --icon app.ico --stub build/win32/app/setup.exe\n"
      "  qarc media disc payload --sign-pkcs12 publisher.p12 --sign-password-file pass.txt\n"
      "  qarc media --verify product.iso payload\n",
      RunMedia};
  // The table is static, so the pointer stays valid for the whole run and is the same at every
  // call.
  return &kMedia;
}
