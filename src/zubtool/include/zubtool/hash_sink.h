// The SHA-256 of an entry's bytes, taken on their way to where they go.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zub/io.h"
#include "host/sha256.h"

namespace zubtool {

// Passes every byte on to `next` and takes their SHA-256 (host/sha256.h).
class HashSink final : public zub::Sink {
 public:
  HashSink(zub::Sink& next, host::sha256::Hasher& hasher);
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override;
  // The digest in lower-case hexadecimal; empty when it could not be had.
  [[nodiscard]] std::string Hex();

 private:
  zub::Sink& next_;
  host::sha256::Hasher& hasher_;
  bool ok_ = false;
};

}  // namespace zubtool
