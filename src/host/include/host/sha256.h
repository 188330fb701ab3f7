// SHA-256 from the system's maintained library: OpenSSL's libcrypto on POSIX
// (where the build found it; loaded when a digest is first begun, not at
// start-up), CNG (BCryptHash) on Windows. A build without one, or a system
// where the library cannot be loaded, has no SHA-256: Available() says so,
// Unavailable() says why, and a Hasher gives nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace host::sha256 {

inline constexpr std::size_t kDigestSize = 32;
using Digest = std::array<std::uint8_t, kDigestSize>;

// Whether SHA-256 can be computed here at all.
[[nodiscard]] bool Available();
// Empty where it can; else why not, as a sentence for a message.
[[nodiscard]] std::string Unavailable();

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

}  // namespace host::sha256
