/*
 * Seals a small in-memory image and checks that any later change to it is refused. Image()
 * supplies a record whose part after the marker is still zero, and SealImage must succeed on it
 * before ImageIsSealed accepts it. The other tests alter sealed copies, or offer a doubled or
 * truncated record.
 */
#include "seal/integrity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A small stand-in for a program file: some bytes, the seal record, more bytes.
std::vector<std::uint8_t> Image() {
  std::vector<std::uint8_t> image;
  // The bytes start 0, 7, 14, 21, which is neither an ELF nor a Mach-O magic, so the image is
  // taken whole.
  for (int i = 0; i < 300; ++i) image.push_back(static_cast<std::uint8_t>(i * 7));
  const auto marker = seal::SealMarker();
  image.insert(image.end(), marker.begin(), marker.end());
  image.insert(image.end(), seal::kSealRecordSize - seal::kSealMarkerSize, 0);
  for (int i = 0; i < 100; ++i) image.push_back(static_cast<std::uint8_t>(i));
  return image;
}

TEST(Integrity, UnsealedImageIsRefused) { EXPECT_FALSE(seal::ImageIsSealed(Image())); }

TEST(Integrity, SealedImageIsAccepted) {
  auto image = Image();
  ASSERT_TRUE(seal::SealImage(image));
  EXPECT_TRUE(seal::ImageIsSealed(image));
}

TEST(Integrity, AnyChangedByteIsRefused) {
  auto sealed = Image();
  ASSERT_TRUE(seal::SealImage(sealed));
  // The range includes the record itself, so a damaged marker or stored seal must fail too.
  for (std::size_t at = 0; at < sealed.size(); ++at) {
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      auto copy = sealed;
      copy[at] ^= flip;
      EXPECT_FALSE(seal::ImageIsSealed(copy)) << "byte " << at << " flipped with " << int(flip);
    }
  }
}

TEST(Integrity, AppendedOrCutImageIsRefused) {
  auto sealed = Image();
  ASSERT_TRUE(seal::SealImage(sealed));
  auto longer = sealed;
  longer.push_back(0);
  EXPECT_FALSE(seal::ImageIsSealed(longer));
  auto shorter = sealed;
  shorter.pop_back();
  EXPECT_FALSE(seal::ImageIsSealed(shorter));
}

TEST(Integrity, TwoRecordsAreAmbiguous) {
  auto image = Image();
  const auto marker = seal::SealMarker();
  // The second record is complete, so only the duplication can cause the refusal.
  image.insert(image.end(), marker.begin(), marker.end());
  image.insert(image.end(), seal::kSealRecordSize - seal::kSealMarkerSize, 0);
  EXPECT_FALSE(seal::SealImage(image));
  EXPECT_FALSE(seal::ImageIsSealed(image));
}

TEST(Integrity, RecordCutShortIsNotFound) {
  auto image = Image();
  // The 100 must match the tail length in Image().
  image.resize(image.size() - 100 - 8);  // the record's last bytes are gone
  EXPECT_FALSE(seal::FindSealRecord(image).has_value());
}

}  // namespace
