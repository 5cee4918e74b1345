// Signing through other programs: osslsigncode for a PKCS#12 file, /bin/sh for the
// publisher's command. Both are run with an argument vector; the file's path reaches the
// shell as its first positional parameter, never as part of the script, so no path can
// change what the command does. The certificates a signature carries are read with
// OpenSSL, for the second look at a chain this system does not trust.
#include "tools/kit/media/signing.h"

#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "tools/kit/files.h"
#include "tools/kit/media/run_program.h"
#include "tools/pe/pe_resources.h"

namespace fs = std::filesystem;

namespace {

// Verifying is local work (the chain is checked against the system's authorities).
constexpr int kVerifySeconds = 120;
// A password file is a line of text; anything larger is not one.
constexpr uintmax_t kMaxPasswordFile = 64 * 1024;
// The WIN_CERTIFICATE header in front of the PKCS#7 data: length, revision, type.
constexpr size_t kWinCertificateHeader = 8;

std::optional<Problem> ReadableFile(const std::string& path, const std::string& what) {
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  std::string problem;
  if (!fs::exists(status)) problem = "no such file";
  else if (fs::is_directory(status)) problem = "is a folder, not a file";
  else if (!fs::is_regular_file(status)) problem = "not a regular file";
  else if (!std::ifstream(path, std::ios::binary)) problem = "cannot be read";
  else if (fs::file_size(path, code) == 0) problem = "is empty";
  if (problem.empty()) return std::nullopt;
  return Problem{path, problem + " (" + what + ")"};
}


// Where the authority of a URL begins (after "scheme://") and ends; false without "://".
bool AuthorityOf(const std::string& url, size_t& begin, size_t& end) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  begin = scheme + 3;
  end = url.find_first_of("/?#", begin);
  if (end == std::string::npos) end = url.size();
  return true;
}

// The user name and password of a URL ("user:secret"), "" when it has none.
std::string UserInfo(const std::string& url) {
  size_t begin = 0, end = 0;
  if (!AuthorityOf(url, begin, end)) return "";
  const size_t at = url.rfind('@', end - 1);
  return at == std::string::npos || at < begin ? "" : url.substr(begin, at - begin);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) text.replace(at, what.size(), with);
}

// The scheme in small letters: OpenSSL's HTTP client, which osslsigncode uses, knows
// "http" and "https" only in that spelling, while a URL's scheme is the same in any case.
std::string WithLowerCaseScheme(std::string url) {
  const size_t scheme = url.find("://");
  for (size_t i = 0; scheme != std::string::npos && i < scheme; ++i)
    url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
  return url;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// What a program that failed said, for a one-line problem; nothing of the time-stamping
// URL's credentials.
std::string WhyItFailed(const ProgramRun& run, const std::string& name, int seconds, const std::string& url = "") {
  if (!run.started) return "cannot start " + name + ": " + run.startProblem;
  if (run.timedOut) return name + " did not end within " + std::to_string(seconds) + " s";
  if (run.signal != 0) return name + " was ended by signal " + std::to_string(run.signal);
  std::string said = FirstLine(run.err);
  if (said.empty()) said = FirstLine(run.out);
  said = WithoutCredentials(said, url);
  return name + " failed (exit code " + std::to_string(run.exitCode) + ")" + (said.empty() ? "" : ": " + said);
}

// The password is the file's one line; its line end ("\n" or "\r\n"), if any, is not part
// of it. A second line is refused rather than guessed at: osslsigncode would take it for
// part of the password and report only that the password is wrong.
std::optional<Problem> OneLinePassword(const std::string& path, const std::string& what) {
  std::error_code code;
  if (fs::file_size(path, code) > kMaxPasswordFile)
    return Problem{path, "is too large for a password file (" + what + ")"};
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return Problem{path, "cannot be read (" + what + ")"};
  std::string text(bytes.begin(), bytes.end());
  std::fill(bytes.begin(), bytes.end(), 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const bool oneLine = text.find_first_of("\r\n") == std::string::npos;
  std::fill(text.begin(), text.end(), '\0');
  if (oneLine) return std::nullopt;
  return Problem{path, "holds more than one line: the password must be the file's only line (" + what + ")"};
}

// True when the program's output holds words.
bool Says(const ProgramRun& run, const char* words) {
  return run.err.find(words) != std::string::npos || run.out.find(words) != std::string::npos;
}

// osslsigncode's failure to sign, worded for what the user can do about it: the password,
// the key, the file itself, the time-stamping service; else what it said.
Problem SigningFailure(const ProgramRun& run, const Signing& signing, const std::string& shownName) {
  const SigningNames& names = signing.names;
  if (Says(run, "mac verify failure") || Says(run, "Wrong password"))
    return signing.passwordFile.empty()
               ? Problem{signing.pkcs12, "needs its password: give " + names.passwordFile}
               : Problem{signing.pkcs12, "wrong password: the password in " + signing.passwordFile +
                                             " does not open it"};
  if (Says(run, "consistency of a private key"))
    return Problem{signing.pkcs12, "holds no private key, only a certificate: export the key with it "
                                   "(openssl pkcs12 -export -inkey KEY -in CERTIFICATE)"};
  if (Says(run, "Failed to extract PKCS#12") || Says(run, "Failed to parse PKCS#12") ||
      Says(run, "Failed to read PKCS#12"))
    return Problem{signing.pkcs12, "is not a PKCS#12 file, or a damaged one (" + names.pkcs12 + ")"};
  if (!signing.timestampUrl.empty() && (Says(run, "timestamping failed") || Says(run, "HTTP failure")))
    return Problem{shownName, "no time stamp from " + RedactedUrl(signing.timestampUrl) + " (" +
                                  names.timestampUrl + "): the service refused or could not be reached"};
  std::string why = WhyItFailed(run, "osslsigncode", kOsslsigncodeSeconds, signing.timestampUrl);
  if (!run.started) why += " (install the package osslsigncode)";
  return Problem{shownName, why};
}

Problem Stopped(const std::string& shownName) { return Problem{shownName, "stopped", Severity::kStopped}; }

std::optional<Problem> SignWithPkcs12(const Signing& signing, const std::string& path, const std::string& shownName,
                                      const std::function<bool()>& stopWanted) {
  const std::string out = path + ".signed";
  std::vector<std::string> argv = {"osslsigncode", "sign", "-pkcs12", signing.pkcs12, "-h", "sha256"};
  if (!signing.passwordFile.empty()) argv.insert(argv.end(), {"-readpass", signing.passwordFile});
  if (!signing.timestampUrl.empty()) argv.insert(argv.end(), {"-ts", WithLowerCaseScheme(signing.timestampUrl)});
  argv.insert(argv.end(), {"-in", path, "-out", out});
  RunSettings settings;
  settings.timeoutSeconds = kOsslsigncodeSeconds;
  settings.stopWanted = stopWanted;
  const ProgramRun run = RunProgram(argv, settings);
  std::error_code code;
  if (!run.Succeeded()) {
    fs::remove(out, code);
    if (run.stopped) return Stopped(shownName);
    // Signing itself is local work: what outlasts the bound is the wait for the service.
    if (run.timedOut && !signing.timestampUrl.empty())
      return Problem{shownName, "no time stamp: the service " + RedactedUrl(signing.timestampUrl) +
                                    " did not answer within " + std::to_string(kOsslsigncodeSeconds) +
                                    " s (try again later, or another " + signing.names.timestampUrl + ")"};
    return SigningFailure(run, signing, shownName);
  }
  fs::rename(out, path, code);
  if (code) return Problem{shownName, "cannot put the signed copy in place: " + code.message()};
  return std::nullopt;
}

std::optional<Problem> SignWithCommand(const Signing& signing, const std::string& path, const std::string& shownName,
                                       const std::function<bool()>& stopWanted) {
  RunSettings settings;
  settings.timeoutSeconds = kSignCommandSeconds;
  settings.stopWanted = stopWanted;
  settings.shareStandardStreams = signing.commandOnTerminal;
  const ProgramRun run =
      RunProgram({"/bin/sh", "-c", SignCommandScript(signing.command), "sh", fs::absolute(path).string()}, settings);
  if (run.stopped) return Stopped(shownName);
  if (!run.Succeeded()) return Problem{shownName, WhyItFailed(run, signing.names.command, kSignCommandSeconds)};
  return std::nullopt;
}

// The hex digits after "label" and its colon on the first line that starts with label.
std::string FieldAfter(const std::string& report, const std::string& label) {
  size_t at = 0;
  while ((at = report.find(label, at)) != std::string::npos) {
    const bool lineStart = at == 0 || report[at - 1] == '\n' || report[at - 1] == '\t' || report[at - 1] == ' ';
    const size_t colon = report.find(':', at + label.size());
    const size_t end = report.find('\n', at);
    if (lineStart && colon != std::string::npos && colon < end &&
        report.find_first_not_of(' ', at + label.size()) == colon) {
      std::string value = report.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
      const size_t first = value.find_first_not_of(" \t");
      if (first == std::string::npos) return "";
      value = value.substr(first);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
      return value;
    }
    at += label.size();
  }
  return "";
}

// The first word of a field ("C91D... MISMATCH!!!" gives the digest alone).
std::string FirstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

// Every certificate whose issuer the signature carries as well is signed by that issuer:
// where the chain is taken from the signature itself, a changed byte in a certificate
// must not go unnoticed.
bool CarriedChainIntact(STACK_OF(X509) * certificates) {
  for (int i = 0; i < sk_X509_num(certificates); ++i) {
    X509* certificate = sk_X509_value(certificates, i);
    for (int j = 0; j < sk_X509_num(certificates); ++j) {
      X509* issuer = sk_X509_value(certificates, j);
      if (X509_check_issued(issuer, certificate) == X509_V_OK &&
          X509_verify(certificate, X509_get0_pubkey(issuer)) != 1)
        return false;
    }
  }
  return true;
}

// The certificates the signature carries, as PEM into path; false when there are none or
// one of them was changed.
bool WriteCarriedCertificates(const std::vector<uint8_t>& program, const pe::ImageInfo& info, const fs::path& path) {
  const uint8_t* der = program.data() + info.certificateTable + kWinCertificateHeader;
  PKCS7* p7 = d2i_PKCS7(nullptr, &der, info.certificateTableSize - kWinCertificateHeader);
  if (p7 == nullptr) return false;
  bool wrote = false;
  if (PKCS7_type_is_signed(p7) && p7->d.sign != nullptr && p7->d.sign->cert != nullptr &&
      CarriedChainIntact(p7->d.sign->cert)) {
    if (FILE* file = std::fopen(path.c_str(), "w")) {
      for (int i = 0; i < sk_X509_num(p7->d.sign->cert); ++i)
        wrote = PEM_write_X509(file, sk_X509_value(p7->d.sign->cert, i)) == 1 || wrote;
      wrote = std::fclose(file) == 0 && wrote;
    }
  }
  PKCS7_free(p7);
  return wrote;
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The bytes the signature's hash leaves out, each accounted for, so that no byte of the file
// can change unnoticed: the table ends the file and holds one WIN_CERTIFICATE (revision 2.0,
// PKCS#7 signed data) whose length covers its signature, which is followed only by the
// zeros that pad the table to eight bytes. "" when so, else what is wrong.
std::string SignatureTableProblem(const std::vector<uint8_t>& program, const pe::ImageInfo& info) {
  const uint64_t table = info.certificateTable, size = info.certificateTableSize;
  if (table + size != program.size()) return "bytes were added after its signature";
  const uint8_t* entry = program.data() + table;
  const uint32_t length = LittleEndian32(entry);
  const unsigned revision = entry[4] | entry[5] << 8, type = entry[6] | entry[7] << 8;
  if (revision != 0x0200 || type != 2) return "its certificate table holds no Authenticode signature";
  const uint8_t* der = entry + kWinCertificateHeader;
  const uint8_t* end = der;
  PKCS7* p7 = d2i_PKCS7(nullptr, &end, static_cast<long>(size - kWinCertificateHeader));
  PKCS7_free(p7);
  if (p7 == nullptr) return "its signature cannot be read";
  const uint64_t used = kWinCertificateHeader + static_cast<uint64_t>(end - der);
  if (length < used || length > size || (length + 7) / 8 * 8 != size || size - used >= 8)
    return "its certificate table does not hold one signature and its padding";
  for (uint64_t i = used; i < size; ++i)
    if (entry[i] != 0) return "bytes after its signature were changed (the padding must be zeros)";
  return "";
}

SignatureCheck Broken(std::string problem) {
  SignatureCheck check;
  check.state = SignatureCheck::State::kBroken;
  check.problem = std::move(problem);
  return check;
}

// Errors of the chain's end, not of the signature: the system's store lacks its root. The
// certificates the signature carries may still complete it.
bool AnchorMissing(const std::string& error) {
  return error.empty() || error.find("self-signed certificate") != std::string::npos ||
         error.find("unable to get local issuer certificate") != std::string::npos ||
         error.find("unable to get issuer certificate") != std::string::npos;
}

// A date as osslsigncode shows it ("Jan  1 00:00:00 2021 GMT"), with single blanks.
std::string DateField(const std::string& report, const std::string& label) {
  std::string date;
  for (const char c : FieldAfter(report, label))
    if (c != ' ' || (!date.empty() && date.back() != ' ')) date += c;
  return date;
}

// The signature that does not verify, worded for what can be done about it: a certificate
// out of its dates, a chain that cannot be completed here, or damage.
std::string ChainProblem(const std::string& error, const std::string& report) {
  if (error.find("certificate has expired") != std::string::npos)
    return "its certificate expired on " + DateField(report, "notAfter") +
           " (a signature made after that, and not time-stamped before it, is refused)";
  if (error.find("certificate is not yet valid") != std::string::npos)
    return "its certificate is valid only from " + DateField(report, "notBefore");
  if (error.find("issuer certificate") != std::string::npos)
    return "its certificate's issuer (" + FieldAfter(report, "Issuer") +
           ") is neither in this system's store nor carried by the signature, so the chain cannot be "
           "checked (sign with the whole chain in the PKCS#12 file)";
  return "the signature does not verify (damaged" + (error.empty() ? "" : ": " + error) + ")";
}

// The chain checked against what the signature carries: the signature itself is then
// checked even where the system does not trust its issuer. "" when it verifies, else why not.
std::string ProblemAgainstItsOwnCertificates(const std::string& path, const std::vector<uint8_t>& program,
                                             const pe::ImageInfo& info, const std::function<bool()>& stopWanted) {
  TemporaryFolder folder("qarc-signature-");
  if (!folder.Made()) return "cannot make a temporary folder to check its chain";
  const fs::path certificates = folder.Path() / "carried.pem";
  if (!WriteCarriedCertificates(program, info, certificates))
    return "the signature does not verify (damaged: the certificates it carries were changed, or it carries none)";
  RunSettings settings;
  settings.timeoutSeconds = kVerifySeconds;
  settings.stopWanted = stopWanted;
  const ProgramRun run = RunProgram({"osslsigncode", "verify", "-CAfile", certificates.string(), "-in", path}, settings);
  const std::string report = run.out + run.err;
  if (run.Succeeded() && FieldAfter(report, "Signature verification") == "ok") return "";
  return ChainProblem(FieldAfter(report, "Error"), report);
}

}  // namespace

std::optional<Problem> CheckSigning(const Signing& signing) {
  if (!signing.pkcs12.empty()) {
    if (auto failed = ReadableFile(signing.pkcs12, signing.names.pkcs12)) return failed;
    if (!signing.passwordFile.empty()) {
      if (auto failed = ReadableFile(signing.passwordFile, signing.names.passwordFile)) return failed;
      if (auto failed = OneLinePassword(signing.passwordFile, signing.names.passwordFile)) return failed;
    }
  }
  return CheckSigningText(signing);
}

std::optional<Problem> CheckSigningText(const Signing& signing) {
  if (!signing.command.empty() && signing.command.find("{}") == std::string::npos)
    return Problem{signing.names.command, "has no {} to stand for the file to sign"};
  const std::string& url = signing.timestampUrl;
  if (!url.empty() && !StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://"))
    return Problem{signing.names.timestampUrl, "must begin with http:// or https://"};
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= ' ')
      return Problem{signing.names.timestampUrl, "must not hold blanks or control characters"};
  return std::nullopt;
}

std::string SignCommandScript(const std::string& command) {
  enum class Quote { kNone, kSingle, kDouble } quote = Quote::kNone;
  std::string script;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (command.compare(i, 2, "{}") == 0) {
      // The parameter's value, never parsed as shell text, and one word wherever it stands.
      script += quote == Quote::kSingle ? "'\"${1}\"'" : quote == Quote::kDouble ? "${1}" : "\"${1}\"";
      ++i;
      continue;
    }
    script += c;
    if (c == '\\' && quote != Quote::kSingle && i + 1 < command.size()) {
      script += command[++i];  // an escaped character opens and closes nothing
    } else if (c == '\'' && quote != Quote::kDouble) {
      quote = quote == Quote::kSingle ? Quote::kNone : Quote::kSingle;
    } else if (c == '"' && quote != Quote::kSingle) {
      quote = quote == Quote::kDouble ? Quote::kNone : Quote::kDouble;
    }
  }
  return script;
}

std::string RedactedUrl(const std::string& url) {
  const std::string userInfo = UserInfo(url);
  if (userInfo.empty()) return url;
  size_t begin = 0, end = 0;
  AuthorityOf(url, begin, end);
  return url.substr(0, begin) + "***" + url.substr(begin + userInfo.size());
}

std::string WithoutCredentials(const std::string& text, const std::string& url) {
  const std::string userInfo = UserInfo(url);
  if (userInfo.empty()) return text;
  std::string cleaned = text;
  ReplaceAll(cleaned, userInfo, "***");
  ReplaceAll(cleaned, PercentDecoded(userInfo), "***");
  const size_t colon = userInfo.find(':');
  const std::string password = colon == std::string::npos ? "" : userInfo.substr(colon + 1);
  // A password that still shows (alone, or in another spelling) takes the whole text away.
  if (!password.empty() &&
      (cleaned.find(password) != std::string::npos || cleaned.find(PercentDecoded(password)) != std::string::npos))
    return "";
  return cleaned;
}

std::optional<Problem> SignProgram(const Signing& signing, const std::string& path, const std::string& shownName,
                                   const std::function<bool()>& stopWanted) {
  return signing.command.empty() ? SignWithPkcs12(signing, path, shownName, stopWanted)
                                 : SignWithCommand(signing, path, shownName, stopWanted);
}

bool IsSignedProgram(const std::vector<uint8_t>& program) {
  pe::ImageInfo info;
  return pe::ReadImageInfo(program, info).empty() && info.certificateTableSize != 0;
}

std::string OnlySignatureAdded(const std::vector<uint8_t>& unsignedCopy, const std::vector<uint8_t>& signedCopy) {
  pe::ImageInfo info;
  if (!pe::ReadImageInfo(signedCopy, info).empty()) return "it is no longer a Windows program";
  if (info.certificateTableSize == 0) return "it carries no signature";
  const uint64_t table = info.certificateTable, end = table + info.certificateTableSize;
  if (end != signedCopy.size() || table < unsignedCopy.size())
    return "its signature is not at the end of the program";
  for (size_t i = 0; i < unsignedCopy.size(); ++i) {
    const bool checksum = i >= info.checksumOffset && i < info.checksumOffset + 4;
    const bool entry = i >= info.certificateEntryOffset && i < info.certificateEntryOffset + 8;
    if (!checksum && !entry && signedCopy[i] != unsignedCopy[i])
      return "bytes of the program itself were changed (at offset " + std::to_string(i) + ")";
  }
  for (size_t i = unsignedCopy.size(); i < table; ++i)
    if (signedCopy[i] != 0) return "bytes were added before its signature";
  return "";
}

std::string SignatureCheck::Describe() const {
  if (state == State::kUnsigned) return "unsigned";
  if (state == State::kBroken) return "broken: " + problem;
  return "signed by " + signer + ", " + algorithm + " hash matches the file, " +
         (trusted ? "certificate trusted by this system"
                  : "certificate not trusted by this system (self-signed or from an unknown authority)");
}

SignatureCheck CheckSignature(const std::string& path, const std::function<bool()>& stopWanted) {
  std::vector<uint8_t> program;
  if (!ReadWholeFile(path, program)) return Broken("cannot be read");
  pe::ImageInfo info;
  if (!pe::ReadImageInfo(program, info).empty() || info.certificateTableSize == 0) return SignatureCheck{};
  if (uint64_t{info.certificateTable} + info.certificateTableSize > program.size() ||
      info.certificateTableSize <= kWinCertificateHeader)
    return Broken("its certificate table lies outside the file");
  if (const std::string problem = SignatureTableProblem(program, info); !problem.empty()) return Broken(problem);
  RunSettings settings;
  settings.timeoutSeconds = kVerifySeconds;
  settings.stopWanted = stopWanted;
  const ProgramRun run = RunProgram({"osslsigncode", "verify", "-in", path}, settings);
  if (!run.started) return Broken("signed, but cannot start osslsigncode to check it: " + run.startProblem);
  if (run.stopped) return Broken("stopped before its check ended");
  if (run.timedOut) return Broken("osslsigncode did not end its check");
  const std::string report = run.out + run.err;
  const std::string current = FirstWord(FieldAfter(report, "Current message digest"));
  const std::string calculated = FirstWord(FieldAfter(report, "Calculated message digest"));
  if (current.empty() || calculated.empty()) return Broken("carries no signature osslsigncode can read");
  if (current != calculated) return Broken("changed after it was signed: its hash is not the signature's");
  SignatureCheck check;
  check.state = SignatureCheck::State::kSigned;
  check.signer = FieldAfter(report, "Subject");
  check.algorithm = FieldAfter(report, "Message digest algorithm");
  check.trusted = run.Succeeded() && FieldAfter(report, "Signature verification") == "ok";
  if (check.signer.empty()) return Broken("the signature names no signer");
  if (check.trusted) return check;
  // Out of its dates, or damaged, whoever the authority: that is the answer. A root the
  // system lacks is looked for among the certificates the signature carries.
  const std::string error = FieldAfter(report, "Error");
  if (!AnchorMissing(error)) return Broken(ChainProblem(error, report));
  const std::string problem = ProblemAgainstItsOwnCertificates(path, program, info, stopWanted);
  return problem.empty() ? check : Broken(problem);
}
