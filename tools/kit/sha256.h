// SHA-256, the digest of the lists that stand beside an archive (digest_list.h), through a
// library made for it: OpenSSL's libcrypto where the build has it, Windows' own CNG
// (bcrypt.dll) in the Windows builds, which no Debian package of libcrypto serves. CMake
// picks the one source; nothing outside knows which it got.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Starts a new digest; what was given before is dropped.
  void Reset();
  void Update(const void* data, size_t size);
  // The digest of the bytes given since the last Reset (or construction); the next
  // Update needs a Reset first. False when the library failed at any step since then (it
  // could not set up its state): the digest is then not to be used.
  bool Finish(Sha256Digest& digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest in the form sha256sum writes it: 64 lower-case hexadecimal digits.
std::string DigestHex(const Sha256Digest& digest);
// Reads 64 hexadecimal digits of either case; false for anything else.
bool DigestFromHex(const std::string& hex, Sha256Digest& digest);
