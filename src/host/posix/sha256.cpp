// SHA-256 through OpenSSL's EVP interface, when the build found libcrypto
// (UNZUB_HAVE_OPENSSL); without it, none.
#include "host/sha256.h"

#ifdef UNZUB_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace sha256 {

#ifdef UNZUB_HAVE_OPENSSL

struct Hasher::State {
  EVP_MD_CTX* Context = nullptr;
  // True only from a successful Reset until Finish or a failed Update.
  bool Ok = false;
};

bool Available() { return true; }

// A failed allocation leaves Context null, which is not reported here: Reset then returns false.
Hasher::Hasher() : state_(std::make_unique<State>()) { state_->Context = EVP_MD_CTX_new(); }

Hasher::~Hasher() { EVP_MD_CTX_free(state_->Context); }

bool Hasher::Reset() {
  state_->Ok = state_->Context != nullptr && EVP_DigestInit_ex(state_->Context, EVP_sha256(), nullptr) == 1;
  return state_->Ok;
}

void Hasher::Update(std::span<const std::uint8_t> bytes) {
  // A failure sticks: later updates are skipped and Finish returns false until the next successful
  // Reset.
  if (state_->Ok && !bytes.empty()) state_->Ok = EVP_DigestUpdate(state_->Context, bytes.data(), bytes.size()) == 1;
}

bool Hasher::Finish(Digest& digest) {
  unsigned int size = 0;
  if (!state_->Ok || EVP_DigestFinal_ex(state_->Context, digest.data(), &size) != 1 || size != kDigestSize) {
    state_->Ok = false;
    return false;
  }
  // The context is finalised, so Update and Finish need another Reset first.
  state_->Ok = false;
  return true;
}

#else

// Empty but defined, since the destructor below must see a complete type to destroy state_.
struct Hasher::State {};

bool Available() { return false; }

Hasher::Hasher() = default;
Hasher::~Hasher() = default;
bool Hasher::Reset() { return false; }
void Hasher::Update(std::span<const std::uint8_t>) {}
bool Hasher::Finish(Digest&) { return false; }

#endif

}  // namespace sha256
