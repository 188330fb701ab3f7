// MD5, SHA-1 and SHA-256 through the system's CNG (BCryptHash), present on every Windows
// this program runs on.
#include "host/digest.h"

#include "windows/host.h"

#include <bcrypt.h>

namespace host::digest {

// A null handle means not open. Ok holds from a successful Reset until Finish or the first failed
// call.
struct Hasher::State {
  BCRYPT_ALG_HANDLE Algorithm = nullptr;
  BCRYPT_HASH_HANDLE Hash = nullptr;
  bool Ok = false;
};

namespace {

// NTSTATUS is signed: errors are negative, while success and informational codes are not.
bool Succeeded(NTSTATUS status) { return status >= 0; }

LPCWSTR AlgorithmName(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::Md5: return BCRYPT_MD5_ALGORITHM;
    case Algorithm::Sha1: return BCRYPT_SHA1_ALGORITHM;
    case Algorithm::Sha256: return BCRYPT_SHA256_ALGORITHM;
  }
  return BCRYPT_SHA256_ALGORITHM;
}

}  // namespace

bool Available() { return true; }

std::string Unavailable() { return {}; }

// A failed open is not reported here: the null handle makes each later Reset return false. Hashing
// starts only with Reset.
Hasher::Hasher(Algorithm algorithm) : algorithm_(algorithm), state_(std::make_unique<State>()) {
  if (!Succeeded(::BCryptOpenAlgorithmProvider(&state_->Algorithm, AlgorithmName(algorithm), nullptr, 0))) {
    state_->Algorithm = nullptr;
  }
}

Hasher::~Hasher() {
  // The hash goes before the provider it was created from.
  if (state_->Hash != nullptr) ::BCryptDestroyHash(state_->Hash);
  if (state_->Algorithm != nullptr) ::BCryptCloseAlgorithmProvider(state_->Algorithm, 0);
}

bool Hasher::Reset() {
  if (state_->Hash != nullptr) {
    ::BCryptDestroyHash(state_->Hash);
    // Cleared so that neither the destructor nor a later Reset destroys this handle twice if no
    // new hash is made.
    state_->Hash = nullptr;
  }
  state_->Ok = state_->Algorithm != nullptr &&
               Succeeded(::BCryptCreateHash(state_->Algorithm, &state_->Hash, nullptr, 0, nullptr, 0, 0));
  return state_->Ok;
}

void Hasher::Update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes at most 4 GiB - 1 bytes a call.
  while (state_->Ok && !bytes.empty()) {
    // At most 1 GiB, which fits ULONG: 2.5 GiB goes as 1, 1 and 0.5 GiB.
    const std::size_t piece = bytes.size() > 0x40000000 ? 0x40000000 : bytes.size();
    state_->Ok = Succeeded(::BCryptHashData(state_->Hash, const_cast<PUCHAR>(bytes.data()),
                                            static_cast<ULONG>(piece), 0));
    bytes = bytes.subspan(piece);
  }
}

bool Hasher::Finish(Digest& digest) {
  const bool ok = state_->Ok && Succeeded(::BCryptFinishHash(state_->Hash, digest.data(),
                                                              static_cast<ULONG>(DigestSize(algorithm_)), 0));
  // A finished CNG hash takes no more data, so Update does nothing and Finish fails until the next
  // Reset.
  state_->Ok = false;
  return ok;
}

}  // namespace host::digest
