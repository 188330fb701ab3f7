// The seal of a program file that is signed after sealing: Mach-O (codesign)
// and PE (Authenticode) images made by the test tools, signed the way those
// tools sign. (Stripping them: macho_seal_test.cpp, pe_seal_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "seal/integrity.h"
#include "seal/integrity_check.h"
#include "seal_helpers.h"
#include "support/program_images.h"
#include "support/temp_archive.h"

namespace {

using sealtest::EmptyRecord;
using zubtest::Image;
using zubtest::SignedParts;

struct Format {
  std::string Name;
  seal::ImageKind Kind;
  std::function<Image()> Make;
  std::function<void(Image&, std::size_t, std::uint8_t)> Sign;
  std::function<SignedParts(const Image&)> Parts;
};

Format MachO(const std::string& name, zubtest::MachOShape shape) {
  return {name, seal::ImageKind::MachO, [shape] { return zubtest::MakeMachO(shape, EmptyRecord()); },
          [shape](Image& i, std::size_t n, std::uint8_t seed) { zubtest::SignMachO(i, shape, n, seed); },
          [shape](const Image& i) { return zubtest::MachOParts(i, shape); }};
}

Format Pe(const std::string& name, bool plus) {
  return {name, seal::ImageKind::Pe, [plus] { return zubtest::MakePe(plus, EmptyRecord()); },
          [plus](Image& i, std::size_t n, std::uint8_t seed) { zubtest::SignPe(i, plus, n, seed); },
          [plus](const Image& i) { return zubtest::PeParts(i, plus); }};
}

const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      MachO("MachO64", {true, false}), MachO("MachO64BigEndian", {true, true}), MachO("MachO32", {false, false}),
      MachO("MachO32BigEndian", {false, true}), Pe("Pe32Plus", true), Pe("Pe32", false),
  };
  return formats;
}

seal::SealLayout LayoutOf(const Image& image) {
  return seal::ReadSealLayout(std::span<const std::uint8_t>(image).first(std::min(image.size(), seal::kSealHeadSize)),
                             image.size());
}

class SignedSealTest : public testing::TestWithParam<Format> {};

TEST_P(SignedSealTest, FormatIsRecognisedSignedOrNot) {
  const Format& f = GetParam();
  Image image = f.Make();
  EXPECT_EQ(LayoutOf(image).Kind, f.Kind);
  EXPECT_EQ(LayoutOf(image).Signature.To, 0u);
  f.Sign(image, 512, 1);
  const seal::SealLayout signed_ = LayoutOf(image);
  EXPECT_EQ(signed_.Kind, f.Kind);
  const SignedParts parts = f.Parts(image);
  EXPECT_EQ(signed_.Signature.From, parts.SignatureFrom);
  EXPECT_EQ(signed_.Signature.To, parts.SignatureTo);
}

// Sealed first, signed after: the seal holds, also when the signature is
// made again with another size (another identity, a renewed certificate).
TEST_P(SignedSealTest, SealedThenSignedHolds) {
  const Format& f = GetParam();
  Image image = f.Make();
  ASSERT_TRUE(seal::SealImage(image));
  EXPECT_TRUE(seal::ImageIsSealed(image));
  for (const std::size_t size : {600u, 2400u, 64u}) {
    f.Sign(image, size, static_cast<std::uint8_t>(size));
    EXPECT_TRUE(seal::ImageIsSealed(image)) << "signature of " << size << " bytes";
  }
}

// The arm64 linker signs every program it writes: sealing then re-signing.
TEST_P(SignedSealTest, SignedThenSealedThenSignedAgainHolds) {
  const Format& f = GetParam();
  Image image = f.Make();
  f.Sign(image, 200, 7);
  ASSERT_TRUE(seal::SealImage(image));
  EXPECT_TRUE(seal::ImageIsSealed(image));
  f.Sign(image, 1800, 8);
  EXPECT_TRUE(seal::ImageIsSealed(image));
}

// Any changed byte is refused, except in the signature, in what the loader
// does not read (symbols, debug information: always accepted) and in the
// fields that signing or stripping rewrites (whose change may or may not
// make the headers unreadable, so either answer is right there).
TEST_P(SignedSealTest, EveryOtherByteIsCovered) {
  const Format& f = GetParam();
  Image image = f.Make();
  ASSERT_TRUE(seal::SealImage(image));
  f.Sign(image, 300, 3);
  ASSERT_TRUE(seal::ImageIsSealed(image));
  const SignedParts parts = f.Parts(image);
  const auto inside = [](const auto& ranges, std::size_t at) {
    for (const auto& [from, to] : ranges) {
      if (at >= from && at < to) return true;
    }
    return false;
  };
  int wrong = 0;
  for (std::size_t at = 0; at < image.size(); ++at) {
    if (inside(parts.Fields, at)) continue;
    const bool leftOut = (at >= parts.SignatureFrom && at < parts.SignatureTo) || inside(parts.Unmapped, at);
    for (const std::uint8_t flip : {0x01, 0x80}) {
      Image copy = image;
      copy[at] ^= flip;
      if (seal::ImageIsSealed(copy) != leftOut && ++wrong <= 5)
        ADD_FAILURE() << "byte " << at << " ^ " << int(flip) << (leftOut ? " refused" : " accepted");
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Bytes after the mapped ones (after the signature too) are left out, as a
// debug link that objcopy appends; a cut into the mapped bytes is refused.
TEST_P(SignedSealTest, BytesAfterTheMappedOnesAreLeftOut) {
  const Format& f = GetParam();
  Image image = f.Make();
  ASSERT_TRUE(seal::SealImage(image));
  f.Sign(image, 300, 3);
  Image longer = image;
  longer.push_back(0x5A);
  EXPECT_TRUE(seal::ImageIsSealed(longer));
  Image zeros = image;
  zeros.insert(zeros.end(), 24, 0);
  EXPECT_TRUE(seal::ImageIsSealed(zeros));
  // Without the signature and the signing tool's zeros in front of it, what
  // was sealed is there unchanged: the seal holds.
  std::size_t end = f.Parts(image).SignatureFrom;
  while (image[end - 1] == 0) --end;
  Image unpadded = image;
  unpadded.resize(end);
  EXPECT_TRUE(seal::ImageIsSealed(unpadded));
  // Cut at the last mapped byte: refused.
  std::size_t mappedEnd = 0;
  for (const auto& [from, to] : f.Parts(image).Mapped) mappedEnd = std::max(mappedEnd, to);
  Image shorter = image;
  shorter.resize(mappedEnd - 1);
  EXPECT_FALSE(seal::ImageIsSealed(shorter));
}

// A marker that stands only in the signature is none the seal can use.
TEST_P(SignedSealTest, RecordInTheSignatureIsNotSealed) {
  const Format& f = GetParam();
  Image image = f.Make();
  f.Sign(image, 300, 3);
  const std::vector<std::uint8_t> record = EmptyRecord();
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(zubtest::RecordOffset()), record.size(), 0x90);
  const std::size_t inSignature = f.Parts(image).SignatureFrom + 64;
  std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(inSignature));
  EXPECT_FALSE(seal::FindSealRecord(image).has_value());
  EXPECT_FALSE(seal::SealImage(image));
  EXPECT_FALSE(seal::ImageIsSealed(image));
}

// The check that start-up runs reads the file in pieces: it agrees.
TEST_P(SignedSealTest, StartUpCheckOfTheFileAgrees) {
  const Format& f = GetParam();
  Image image = f.Make();
  ASSERT_TRUE(seal::SealImage(image));
  f.Sign(image, 900, 5);
  {
    zubtest::TempArchive file(image);
    EXPECT_TRUE(seal::CheckIntegrity(file.Path()).Sealed);
  }
  const SignedParts parts = f.Parts(image);
  Image inSignature = image;
  inSignature[parts.SignatureFrom + 100] ^= 0xFF;
  zubtest::TempArchive signatureChanged(inSignature);
  EXPECT_TRUE(seal::CheckIntegrity(signatureChanged.Path()).Sealed);
  Image inCode = image;
  inCode[zubtest::RecordOffset() - 40] ^= 0x01;
  zubtest::TempArchive codeChanged(inCode);
  EXPECT_FALSE(seal::CheckIntegrity(codeChanged.Path()).Sealed);
}

// Headers cut anywhere are read without a fault (the sanitizers watch).
TEST_P(SignedSealTest, CutHeadersAreReadSafely) {
  const Format& f = GetParam();
  Image image = f.Make();
  f.Sign(image, 300, 3);
  for (std::size_t n = 0; n <= 600; ++n) {
    const Image cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    const seal::SealLayout layout = LayoutOf(cut);
    EXPECT_LE(layout.Signature.To, n);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SignedSealTest, testing::ValuesIn(Formats()),
                         [](const testing::TestParamInfo<Format>& info) { return info.param.Name; });

// Headers that do not hold together make a plain layout: the whole file.
TEST(SealLayout, DamagedHeadersAreTakenWhole) {
  struct Case {
    std::string What;
    std::function<Image()> Make;
  };
  const zubtest::MachOShape mach{true, false};
  const auto machO = [&](std::size_t at, std::uint32_t value) {
    Image image = zubtest::MakeMachO(mach, EmptyRecord());
    zubtest::SignMachO(image, mach, 300, 1);
    for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return image;
  };
  const auto pe = [&](std::size_t at, std::uint32_t value, int width) {
    Image image = zubtest::MakePe(true, EmptyRecord());
    zubtest::SignPe(image, true, 300, 1);
    for (int i = 0; i < width; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return image;
  };
  // The made Mach-O: header 32 bytes, __TEXT at 32, __LINKEDIT at 104, four
  // more commands of 168 bytes, the signature command at 344. The made PE:
  // headers at 0x80, optional header at 0x98, its certificate entry at
  // 0x98 + 112 + 32.
  const std::vector<Case> cases = {
      {"commands past the head", [&] { return machO(20, 0x00100000); }},
      {"more commands than there are", [&] { return machO(16, 9); }},
      {"a command of size 0", [&] { return machO(32 + 4, 0); }},
      {"a command past the commands", [&] { return machO(104 + 4, 0x1000); }},
      {"a signature inside the headers", [&] { return machO(344 + 8, 8); }},
      {"two signatures", [&] { return machO(32, 0x1D); }},  // __TEXT made one
      {"a short signature command", [&] { return machO(344 + 4, 8); }},
      {"PE header past the head", [&] { return pe(0x3C, 0x00200000, 4); }},
      {"no PE signature", [&] { return pe(0x80, 0x00004550 ^ 1, 4); }},
      {"unknown optional header", [&] { return pe(0x98, 0x30B, 2); }},
      {"optional header past the head", [&] { return pe(0x80 + 20, 0xFFFF, 2); }},
      {"certificates inside the headers", [&] { return pe(0x98 + 112 + 32, 0x40, 4); }},
  };
  for (const Case& c : cases) {
    const Image image = c.Make();
    const seal::SealLayout layout = LayoutOf(image);
    EXPECT_EQ(layout.Kind, seal::ImageKind::Plain) << c.What;
    EXPECT_EQ(layout.Signature.To, 0u) << c.What;
  }
}

TEST(SealLayout, OtherFilesAreTakenWhole) {
  const std::vector<std::vector<std::uint8_t>> heads = {
      {}, {0x7F, 'E', 'L', 'F', 2, 1, 1}, {'M', 'Z'}, {'M', 'Z', 0, 0}, {0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 2},
  };
  for (const auto& head : heads) EXPECT_EQ(seal::ReadSealLayout(head, head.size()).Kind, seal::ImageKind::Plain);
}

// A plain file larger than one piece of the start-up check, its record
// across the boundary of two pieces.
TEST(SealLayout, StartUpCheckOfALargePlainFile) {
  Image image(200000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131 + 17);
  const std::vector<std::uint8_t> record = EmptyRecord();
  std::copy(record.begin(), record.end(), image.begin() + 65536 - 7);
  ASSERT_TRUE(seal::SealImage(image));
  {
    zubtest::TempArchive file(image);
    EXPECT_TRUE(seal::CheckIntegrity(file.Path()).Sealed);
  }
  for (const std::size_t at : {std::size_t{0}, std::size_t{65536 - 7 + 20}, std::size_t{131072}, image.size() - 1}) {
    Image copy = image;
    copy[at] ^= 0x04;
    zubtest::TempArchive file(copy);
    EXPECT_FALSE(seal::CheckIntegrity(file.Path()).Sealed) << "byte " << at;
  }
}

}  // namespace
