/*
 * Checks MD5, SHA-1 and SHA-256 digests of the empty string and "abc" against known values. Each
 * input goes through a hasher one byte at a time, and the finished digest is compared as hex text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "host/digest.h"

namespace {

// High nibble first, so 0xd4 gives "d4"; size must not exceed the digest's length.
std::string Hex(const host::digest::Digest& digest, std::size_t size) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 0xF];
  }
  return out;
}

// The view borrows the string's storage, so text must outlive it.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Digest, KnownVectorsWholeInPiecesAndAgain) {
  if (!host::digest::Available()) GTEST_SKIP() << host::digest::Unavailable();
  using host::digest::Algorithm;
  struct Case {
    Algorithm Kind;
    std::string In;
    std::string Want;
  };
  const Case cases[] = {
      {Algorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {Algorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {Algorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Algorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Algorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Algorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : cases) {
    host::digest::Hasher hasher(c.Kind);
    EXPECT_EQ(hasher.Kind(), c.Kind);
    // Twice through the same hasher: Reset starts again.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(hasher.Reset());
      // Empty input makes no Update call, so Finish directly after Reset must give the empty
      // message's digest.
      for (std::size_t i = 0; i < c.In.size(); ++i) hasher.Update(Bytes(c.In).subspan(i, 1));
      // Fresh and zeroed each round, so the second cannot pass on the first's bytes.
      host::digest::Digest digest{};
      ASSERT_TRUE(hasher.Finish(digest));
      EXPECT_EQ(Hex(digest, host::digest::DigestSize(c.Kind)), c.Want) << c.In;
    }
  }
}

}  // namespace
