// SHA-256 from the system's maintained library: OpenSSL's libcrypto on POSIX
// (where the build found it), CNG (BCryptHash) on Windows. A build without
// one has no SHA-256: Available() says so and a Hasher gives nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace sha256 {

inline constexpr std::size_t kDigestSize = 32;
using Digest = std::array<std::uint8_t, kDigestSize>;

// Whether this build can compute SHA-256 at all.
[[nodiscard]] bool Available();

// One SHA-256 over bytes given in pieces.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  // Starts again over no bytes. False when the library refused (or there is
  // none): Update and Finish then give nothing.
  [[nodiscard]] bool Reset();
  void Update(std::span<const std::uint8_t> bytes);
  // The digest of every byte since Reset; false when it could not be had.
  [[nodiscard]] bool Finish(Digest& digest);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace sha256
