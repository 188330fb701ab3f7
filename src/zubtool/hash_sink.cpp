// The SHA-256 of an entry's bytes, taken on their way to where they go.
#include "zubtool/hash_sink.h"

#include "zubtool/text_forms.h"

namespace zubtool {

HashSink::HashSink(zub::Sink& next, host::sha256::Hasher& hasher) : next_(next), hasher_(hasher) {
  ok_ = hasher_.Reset();
}

zub::Status HashSink::Write(std::span<const std::uint8_t> bytes) {
  hasher_.Update(bytes);
  return next_.Write(bytes);
}

std::string HashSink::Hex() {
  host::sha256::Digest digest{};
  if (!ok_ || !hasher_.Finish(digest)) return {};
  return HexBytes(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace zubtool
