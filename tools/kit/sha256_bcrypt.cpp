// SHA-256 through Windows' CNG (bcrypt.dll, Windows Vista and later; the builds target
// Windows 7): a hash object from the system's SHA-256 provider, its memory left to the
// system (a null object buffer, allowed from Windows 7 on). A failed call marks the
// digest as failed.
#include <windows.h>
#include <bcrypt.h>

#include "tools/kit/sha256.h"

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// BCryptHashData takes a ULONG count; larger spans go in pieces.
constexpr size_t kLargestPiece = 1u << 30;

}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;

  void DropHash() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    hash = nullptr;
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!Succeeded(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    state_->algorithm = nullptr;
  Reset();
}

Sha256::~Sha256() {
  state_->DropHash();
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::Reset() {
  state_->DropHash();
  state_->failed = state_->algorithm == nullptr ||
                   !Succeeded(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

void Sha256::Update(const void* data, size_t size) {
  auto bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (!state_->failed && size > 0) {
    const size_t piece = size < kLargestPiece ? size : kLargestPiece;
    state_->failed = !Succeeded(BCryptHashData(state_->hash, bytes, static_cast<ULONG>(piece), 0));
    bytes += piece;
    size -= piece;
  }
}

bool Sha256::Finish(Sha256Digest& digest) {
  const bool ok = !state_->failed &&
                  Succeeded(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  state_->DropHash();
  state_->failed = true;  // until the next Reset
  return ok;
}
