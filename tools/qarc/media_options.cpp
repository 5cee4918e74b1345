#include "tools/qarc/media_options.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/setup_contract.h"
#include "tools/kit/codepage.h"
#include "tools/kit/media/branding.h"
#include "tools/kit/media/image_writer.h"
#include "tools/qarc/console.h"

namespace {

namespace fs = std::filesystem;

// Where qarc looks for the stub when --stub is not given, in this order: the installed
// layout, PREFIX/share/qsetup/setup.exe for PREFIX/bin/qarc, then setup.exe beside qarc
// (a build or an unpacked copy that keeps the two together).
std::vector<std::string> StubPlaces() {
  std::error_code code;
  const fs::path self = fs::read_symlink("/proc/self/exe", code);
  if (code) return {};
  const fs::path folder = self.parent_path();
  return {(folder.parent_path() / "share" / "qsetup" / "setup.exe").string(), (folder / "setup.exe").string()};
}

// The first of the stub's places that holds a file; "" when none does, with the places
// looked in for the message.
std::string InstalledStub(std::string& lookedIn) {
  lookedIn.clear();
  std::error_code code;
  for (const std::string& place : StubPlaces()) {
    if (fs::exists(place, code)) return place;
    lookedIn += (lookedIn.empty() ? "" : " and ") + place;
  }
  return "";
}

// "cd650", "cd700", "dvd", or a size in bytes with an optional k, M or G suffix.
bool ParseMedium(const std::string& text, Medium& medium) {
  if (KnownMedium(text, medium)) return true;
  uint64_t bytes = 0;
  if (!ParseNumber(text, kMediumSizeRule, bytes)) return false;
  medium = {text, bytes};
  return true;
}

// The disc's look: kExitOk or the usage error's code.
int ParseBranding(const Command* self, const ParsedOptions& options, DiscSettings& out) {
  out.branding.productLogo = options.Value("--product-logo");
  out.branding.makerLogo = options.Value("--maker-logo");
  out.branding.icon = options.Value("--icon");
  out.branding.page = out.page;
  if (options.Has("--text")) {
    out.branding.hasText = true;
    if (!TextFromSystem(options.Value("--text"), out.page, out.branding.text))
      return UsageError(self, "the text has characters the code page cannot hold");
    if (out.branding.text.empty()) return UsageError(self, "--text takes a text that is not empty");
    const std::string problem = CheckScreenText(out.branding.text, out.page);
    if (!problem.empty()) return UsageError(self, "--text holds " + problem);
    if (out.branding.text.size() > kMaxTextBytes)
      return UsageError(self, "--text takes at most " + std::to_string(kMaxTextBytes) +
                                  " characters of the code page");
  }
  return kExitOk;
}

// The signing step: osslsigncode with a PKCS#12 file, or the publisher's own command.
int ParseSigning(const Command* self, const ParsedOptions& options, Signing& out) {
  out.pkcs12 = options.Value("--sign-pkcs12");
  out.passwordFile = options.Value("--sign-password-file");
  out.timestampUrl = options.Value("--timestamp-url");
  out.command = options.Value("--sign-command");
  out.names = {"--sign-pkcs12 FILE", "--sign-password-file FILE", "--timestamp-url", "--sign-command"};
  if (options.Has("--sign-pkcs12") && out.pkcs12.empty()) return UsageError(self, "--sign-pkcs12 takes a file");
  if (options.Has("--sign-command") && out.command.empty()) return UsageError(self, "--sign-command takes a command");
  if (!out.pkcs12.empty() && !out.command.empty())
    return UsageError(self, "give --sign-pkcs12 or --sign-command, not both");
  if ((options.Has("--sign-password-file") || options.Has("--timestamp-url")) && out.pkcs12.empty())
    return UsageError(self, "--sign-password-file and --timestamp-url go with --sign-pkcs12");
  if (out.Wanted() && options.Has("--verify")) return UsageError(self, "--verify signs nothing");
  // A signer run from a terminal may ask there (a hardware token's PIN).
  out.commandOnTerminal = console::StdinIsTerminal() && console::StderrIsTerminal();
  if (const std::optional<Problem> bad = CheckSigningText(out)) return UsageError(self, bad->subject + " " + bad->text);
  return kExitOk;
}

}  // namespace

int ParseMediaOptions(const Command* self, const ParsedOptions& options, MediaSettings& out) {
  // An empty path would be taken for the current folder by some steps and for no path at
  // all by others (no image, the default stub): refused, whatever option carries it.
  for (const char* option : {"--iso", "--stub", "--product-logo", "--maker-logo", "--icon", "--extra"})
    for (const std::string& value : options.All(option))
      if (value.empty()) return UsageError(self, std::string(option) + " takes a path, not an empty text");
  for (const std::string& positional : options.positional)
    if (positional.empty()) return UsageError(self, "DISC, IMAGE and PAYLOAD take a path, not an empty text");
  // What only shapes a new disc (its archive, image and branding) would be taken in
  // silence by a verify, which reads the disc as it is: refused, not ignored.
  if (options.Has("--verify"))
    for (const char* option : {"-m", "-w", "--volume-size", "--iso", "-o", "--product-logo", "--maker-logo",
                               "--text", "--icon"})
      if (options.Has(option))
        return UsageError(self, "option " + std::string(option) + " does not apply to --verify");
  DiscSettings& disc = out.disc;
  disc.medium = {"cd700", 360000ull * 2048};
  disc.names = {"--stub FILE", "--text",         "--medium", "--volume-size", "--extra",
                "--stub",      "--product-logo", "--maker-logo", "--icon",      "--extra",
                "PAYLOAD",     "DISC",           "--iso",      "--label",         "-o"};
  const std::string problem = ParseWriterOptions(options, "--volume-size", disc.writer, disc.windowGiven);
  if (!problem.empty()) return UsageError(self, problem);
  if (options.Has("--medium") && !ParseMedium(options.Value("--medium"), disc.medium))
    return UsageError(self, "--medium takes cd650, cd700, dvd or a size (suffix k, M or G)");
  if (options.Has("--codepage") && !ParseCodePage(options.Value("--codepage"), disc.page))
    return UsageError(self, "unknown code page '" + options.Value("--codepage") + "'");
  if (options.Has("--label") && !ParseVolumeLabel(options.Value("--label"), disc.label))
    return UsageError(self, "--label takes 1 to 32 letters, digits or '_'");
  if (options.Has("--label") && !options.Has("--iso") && !options.Has("--verify"))
    return UsageError(self, "--label names the image: give --iso as well");
  if (options.Has("-o") && !options.Has("--iso"))
    return UsageError(self, "-o replaces an existing image: give --iso as well");
  out.labelGiven = options.Value("--label");
  disc.image = options.Value("--iso");
  disc.replaceImage = options.Has("-o");
  disc.outputFile = console::StandardOutputFile();
  disc.stub = options.Has("--stub") ? options.Value("--stub") : InstalledStub(disc.stubLookedIn);
  disc.extras = options.All("--extra");
  if (const int code = ParseBranding(self, options, disc)) return code;
  if (const int code = ParseSigning(self, options, disc.signing)) return code;
  out.quiet = options.Has("-q");
  out.showProgress = !out.quiet && console::StderrIsTerminal();
  return kExitOk;
}

