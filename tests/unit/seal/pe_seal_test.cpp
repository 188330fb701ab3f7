// The seal of a PE program covers what the loader maps (the headers, and the
// sections but for the debug information and a debug link), so that strip,
// strip --strip-debug and objcopy --add-gnu-debuglink keep it; PE32 and
// PE32+ images made by the test tools, stripped the way those tools strip.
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
using sealtest::Inside;
using zubtest::Image;
using zubtest::PePart;

class PeSealTest : public testing::TestWithParam<bool> {};

Image Sealed(bool plus) {
  Image image = zubtest::MakePe(plus, EmptyRecord());
  EXPECT_TRUE(seal::SealImage(image));
  return image;
}

// Each change to a sealed program, and whether the seal holds after it, by
// ImageIsSealed and by the start-up check of the file.
TEST_P(PeSealTest, StripFormsKeepTheSealChangesOfWhatRunsBreakIt) {
  const bool plus = GetParam();
  const auto flip = [plus](PePart part, bool stripped, std::uint8_t bits = 0x01) {
    return [=](Image& i) { i[zubtest::PeByte(part, plus, stripped)] ^= bits; };
  };
  const auto strip = [plus](Image& i) { zubtest::StripPe(i, plus, false); };
  struct Case {
    std::string What;
    std::function<void(Image&)> Change;
    bool Holds;
  };
  const std::size_t pe = 0x80;
  const std::vector<Case> cases = {
      {"strip", strip, true},
      {"strip --strip-debug", [plus](Image& i) { zubtest::StripPe(i, plus, true); }, true},
      {"objcopy --add-gnu-debuglink", [plus](Image& i) { zubtest::AddDebugLinkPe(i, plus); }, true},
      {"strip, then a debug link", [&](Image& i) { strip(i); zubtest::AddDebugLinkPe(i, plus); }, true},
      {"strip, then signed", [&](Image& i) { strip(i); zubtest::SignPe(i, plus, 400, 2); }, true},
      {"the debug information changed", flip(PePart::Debug, false), true},
      {"the symbol table changed", flip(PePart::Symbols, false), true},
      {"the time stamp written again", [](Image& i) { i[pe + 9] ^= 0x40; }, true},
      {"a code byte changed", flip(PePart::Code, false), false},
      {"a code byte changed after strip", [&](Image& i) { strip(i); flip(PePart::Code, true)(i); }, false},
      {"a data byte changed after strip", [&](Image& i) { strip(i); flip(PePart::Data, true)(i); }, false},
      {"a relocation changed after strip", [&](Image& i) { strip(i); flip(PePart::Relocations, true)(i); }, false},
      {"a code byte changed after a debug link",
       [&](Image& i) { zubtest::AddDebugLinkPe(i, plus); flip(PePart::Code, false)(i); }, false},
      {".text's header changed", flip(PePart::TextHeader, false), false},
      {"the entry point changed", flip(PePart::EntryPoint, false), false},
      {"large addresses no longer allowed", [](Image& i) { i[pe + 22] ^= 0x20; }, false},
      {"the DOS stub changed", [](Image& i) { i[0x50] ^= 0x01; }, false},
      // A debug section made writable holds data the program can use: covered.
      {"the debug section made writable", flip(PePart::DebugFlags, false, 0x80), false},
      {"a debug link made code", [&](Image& i) {
         zubtest::AddDebugLinkPe(i, plus);
         i[zubtest::PeByte(PePart::DebugFlags, plus, false) + 40] |= 0x20;  // the link's flags' top byte
       }, false},
      {"cut inside the relocations",
       [&](Image& i) { strip(i); i.resize(zubtest::PeByte(PePart::Relocations, plus, true)); }, false},
  };
  for (const Case& c : cases) {
    Image image = Sealed(plus);
    c.Change(image);
    EXPECT_EQ(seal::ImageIsSealed(image), c.Holds) << c.What;
    zubtest::TempArchive file(image);
    EXPECT_EQ(seal::CheckIntegrity(file.Path()).Sealed, c.Holds) << c.What;
  }
}

// On the stripped program (and with a debug link added): every mapped byte
// counts but for the fields that stripping rewrites, no other byte does.
TEST_P(PeSealTest, EveryMappedByteCountsAndNoOther) {
  const bool plus = GetParam();
  for (const bool link : {false, true}) {
    Image image = Sealed(plus);
    zubtest::StripPe(image, plus, true);
    if (link) zubtest::AddDebugLinkPe(image, plus);
    ASSERT_TRUE(seal::ImageIsSealed(image));
    const zubtest::SignedParts parts = zubtest::PeParts(image, plus);
    int wrong = 0;
    for (std::size_t at = 0; at < image.size(); ++at) {
      if (Inside(parts.Fields, at)) continue;
      const bool counts = Inside(parts.Mapped, at);
      EXPECT_TRUE(counts || Inside(parts.Unmapped, at)) << "byte " << at << " in no part";
      Image copy = image;
      copy[at] ^= 0x41;
      if (seal::ImageIsSealed(copy) == counts && ++wrong <= 5)
        ADD_FAILURE() << "byte " << at << (counts ? " accepted" : " refused") << (link ? " (debug link)" : "");
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Headers that do not hold together: the whole file is taken, as any other
// file; a section table the loader would not take: the whole file but for
// what signing writes.
TEST_P(PeSealTest, BrokenHeadersTakeTheWholeFile) {
  const bool plus = GetParam();
  struct Case {
    std::string What;
    std::size_t At;
    std::uint8_t Value;
    seal::ImageKind Kind;
  };
  const std::vector<Case> cases = {
      {"no PE signature", 0x81, 'X', seal::ImageKind::Plain},
      {"unknown optional header", 0x98 + 1, 0x03, seal::ImageKind::Plain},
      {"more sections than the loader takes", 0x80 + 7, 0x7F, seal::ImageKind::Pe},
  };
  for (const Case& c : cases) {
    Image image = zubtest::MakePe(plus, EmptyRecord());
    image[c.At] = c.Value;
    const seal::SealLayout layout = seal::ReadSealLayout(image, image.size());
    EXPECT_EQ(layout.Kind, c.Kind) << c.What;
    EXPECT_EQ(layout.CoveredCount, 0u) << c.What;
    ASSERT_TRUE(seal::SealImage(image)) << c.What;
    Image changed = image;
    changed[zubtest::PeByte(PePart::Debug, plus, false)] ^= 1;  // the debug information now counts
    EXPECT_FALSE(seal::ImageIsSealed(changed)) << c.What;
  }
}

// Only a marker among the mapped bytes is the record: a copy among the
// debug information makes nothing ambiguous.
TEST_P(PeSealTest, MarkerInTheDebugInformationIsNotTheRecord) {
  const bool plus = GetParam();
  const std::vector<std::uint8_t> record = EmptyRecord();
  Image image = zubtest::MakePe(plus, record);
  const std::size_t debug = zubtest::PeByte(PePart::Debug, plus, false);
  std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(debug));
  EXPECT_EQ(seal::FindSealRecord(image), zubtest::RecordOffset());
  ASSERT_TRUE(seal::SealImage(image));
  zubtest::StripPe(image, plus, false);
  EXPECT_TRUE(seal::ImageIsSealed(image));
}

// Headers cut anywhere are read without a fault (the sanitizers watch), and
// the stretches taken never pass the end of the file.
TEST_P(PeSealTest, CutHeadersAreReadSafely) {
  const Image image = Sealed(GetParam());
  for (std::size_t n = 0; n <= 0x300; ++n) {
    const std::span<const std::uint8_t> cut(image.data(), n);
    const seal::SealLayout layout = seal::ReadSealLayout(cut, image.size());
    for (std::size_t i = 0; i < layout.CoveredCount; ++i) EXPECT_LE(layout.Covered[i].To, image.size()) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PeSealTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Pe32Plus" : "Pe32"; });

}  // namespace
