// Message digests (MD5, SHA-1, SHA-256) from the system's maintained
// library: OpenSSL's libcrypto on POSIX (where the build found it; loaded
// when a digest is first begun, not at start-up), CNG (BCryptHash) on
// Windows. A build without one, or a system where the library cannot be
// loaded, has none: Available() says so, Unavailable() says why, and a
// Hasher gives nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace host::digest {

enum class Algorithm { Md5, Sha1, Sha256 };

// The largest digest, SHA-256's.
inline constexpr std::size_t kMaxDigestSize = 32;
using Digest = std::array<std::uint8_t, kMaxDigestSize>;

// The digest's size in bytes: 16, 20 or 32.
[[nodiscard]] constexpr std::size_t DigestSize(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::Md5: return 16;
    case Algorithm::Sha1: return 20;
    case Algorithm::Sha256: return 32;
  }
  return kMaxDigestSize;
}

// Whether digests can be computed here at all.
[[nodiscard]] bool Available();
// Empty where they can; else why not, as a sentence for a message.
[[nodiscard]] std::string Unavailable();

// One digest over bytes given in pieces.
class Hasher {
 public:
  explicit Hasher(Algorithm algorithm);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  [[nodiscard]] Algorithm Kind() const { return algorithm_; }
  // Starts again over no bytes. False when the library refused (or there is
  // none): Update and Finish then give nothing.
  [[nodiscard]] bool Reset();
  void Update(std::span<const std::uint8_t> bytes);
  // The digest of every byte since Reset, in its first DigestSize(Kind())
  // bytes; false when it could not be had.
  [[nodiscard]] bool Finish(Digest& digest);

  struct State;

 private:
  Algorithm algorithm_;
  std::unique_ptr<State> state_;
};

}  // namespace host::digest
