// The last step of a disc's setup.exe: an Authenticode signature, put on the branded copy
// by osslsigncode from the publisher's PKCS#12 file or by the publisher's own signing
// command, then checked; and the check of a signature on a finished disc. The password is
// handed over as its file, never on a command line. Nothing here prints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/kit/report.h"

// How the front end names the settings that problems refer to.
struct SigningNames {
  std::string pkcs12 = "the PKCS#12 file";
  std::string passwordFile = "the password file";
  std::string timestampUrl = "the timestamp URL";
  std::string command = "the sign command";
};

struct Signing {
  std::string pkcs12;        // signed by osslsigncode with this certificate and key
  std::string passwordFile;  // holds its password, one line; empty: the key has none
  std::string timestampUrl;  // an RFC 3161 time-stamping service; empty: none
  // Or the publisher's own signer, run by /bin/sh with {} standing for the file, which it
  // signs in place (SignCommandScript).
  std::string command;
  // The publisher's signer reads and writes the terminal the front end runs on (a hardware
  // token's PIN prompt); set by a front end that has one. Else it gets no input.
  bool commandOnTerminal = false;
  SigningNames names;

  bool Wanted() const { return !pkcs12.empty() || !command.empty(); }
};

// Before anything is written: the files are files that can be read, the command has its
// {}, the URL is http or https. Nothing, or the problem.
std::optional<Problem> CheckSigning(const Signing& signing);

// The part of that check that needs no file: the command has its {}, the URL is http or
// https (in any case) without blanks. A front end can answer these as a wrong command line.
std::optional<Problem> CheckSigningText(const Signing& signing);

// The publisher's command as the script /bin/sh runs with the file as its first positional
// parameter: every {} becomes that parameter's value, as one word, wherever it stands (bare,
// in single or double quotes, alone or inside a longer word such as '--in={}'). The file's
// name is never part of the script, so no name can change what the command does.
std::string SignCommandScript(const std::string& command);

// url with the user name and password it may carry (scheme://USER:PASSWORD@host/) shown
// as "***": the form in which a URL appears in any problem.
std::string RedactedUrl(const std::string& url);

// text with the credentials of url, as written or percent-decoded, taken out; "" when the
// password would still show. For what another program said about url.
std::string WithoutCredentials(const std::string& text, const std::string& url);

// How long a signer may take. osslsigncode signs in a second, and a time-stamping service
// that answers does so in a few: a minute covers a slow network and tells the user of a
// service that does not answer while they still wait. The publisher's own signer may wait
// for a PIN typed on the terminal or for a signing service: ten minutes.
inline constexpr int kOsslsigncodeSeconds = 60;
inline constexpr int kSignCommandSeconds = 600;

// Signs the program at path in place; shownName names it in problems. stopWanted is asked
// while the signer runs: true ends it (and what it started) and gives a problem of
// severity kStopped. Nothing, or why it could not be signed (the file is then as it was,
// or gone).
std::optional<Problem> SignProgram(const Signing& signing, const std::string& path, const std::string& shownName,
                                   const std::function<bool()>& stopWanted = {});

// True when the program carries a certificate table (a signature, good or not).
bool IsSignedProgram(const std::vector<uint8_t>& program);

// "" when signedCopy is unsignedCopy with only a signature added: the same bytes but for
// the header checksum and the certificate table's directory entry, then zero padding to
// the table, then the table at the end. Else what differs.
std::string OnlySignatureAdded(const std::vector<uint8_t>& unsignedCopy, const std::vector<uint8_t>& signedCopy);

struct SignatureCheck {
  enum class State {
    kUnsigned,  // no certificate table
    kSigned,    // the signature verifies and its hash is the file's
    kBroken,    // a signature that does not verify or does not match: problem says why
  };
  State state = State::kUnsigned;
  std::string signer;     // the signing certificate's subject
  std::string algorithm;  // of the hash, "SHA256"
  bool trusted = false;   // the certificate chains to an authority this system trusts
  std::string problem;

  // For the checklist: "unsigned", or who signed and how far the chain is trusted here.
  std::string Describe() const;
};

// The program at path checked by osslsigncode's verify: signed, by whom, and its hash
// against the file. A signature whose chain this system does not trust is checked again
// against the certificates it carries, so that a self-signed or unknown publisher is
// reported as such, not as damage.
SignatureCheck CheckSignature(const std::string& path, const std::function<bool()>& stopWanted = {});
