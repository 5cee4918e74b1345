// SHA-256 through libcrypto's EVP interface (the low-level SHA256_* calls are deprecated
// in OpenSSL 3). A failed call marks the digest as failed instead of throwing.
#include <openssl/evp.h>

#include "tools/kit/sha256.h"

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  Reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Reset() {
  state_->failed = state_->context == nullptr ||
                   EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

void Sha256::Update(const void* data, size_t size) {
  if (state_->failed || size == 0) return;
  state_->failed = EVP_DigestUpdate(state_->context, data, size) != 1;
}

bool Sha256::Finish(Sha256Digest& digest) {
  if (state_->failed) return false;
  unsigned int length = 0;
  state_->failed = EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 ||
                   length != digest.size();
  const bool ok = !state_->failed;
  state_->failed = true;  // until the next Reset
  return ok;
}
