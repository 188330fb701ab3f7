// The seal of a Mach-O program covers what the loader maps (the header, the
// load commands, the segments, and of __LINKEDIT the information that says
// how dyld binds the code), so that strip keeps it; Mach-O images made by
// the test tools in both widths and byte orders, stripped as strip does.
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
using zubtest::MachOPart;
using zubtest::MachOShape;

struct Shape {
  std::string Name;
  MachOShape MachO;
};

class MachOSealTest : public testing::TestWithParam<Shape> {};

Image Sealed(const MachOShape& shape) {
  Image image = zubtest::MakeMachO(shape, EmptyRecord());
  EXPECT_TRUE(seal::SealImage(image));
  return image;
}

// The made image: header, then __TEXT's command, __LINKEDIT's, then
// LC_DYLD_INFO_ONLY (48 bytes), LC_FUNCTION_STARTS (16), LC_SYMTAB (24).
std::size_t DyldInfo(const MachOShape& s) { return (s.Wide ? 32 : 28) + 2 * (s.Wide ? 72 : 56); }
std::size_t Symtab(const MachOShape& s) { return DyldInfo(s) + 48 + 16; }

// Each change to a sealed program, and whether the seal holds after it, by
// ImageIsSealed and by the start-up check of the file.
TEST_P(MachOSealTest, StripKeepsTheSealChangesOfWhatRunsBreakIt) {
  const MachOShape shape = GetParam().MachO;
  const auto strip = [shape](Image& i) { zubtest::StripMachO(i, shape); };
  const auto flip = [](MachOPart part) { return [part](Image& i) { i[zubtest::MachOLinkEditByte(part)] ^= 0x01; }; };
  const auto stripThen = [strip](std::function<void(Image&)> change) {
    return [=](Image& i) {
      strip(i);
      change(i);
    };
  };
  struct Case {
    std::string What;
    std::function<void(Image&)> Change;
    bool Holds;
  };
  const std::size_t nsyms = Symtab(shape) + 12 + (shape.BigEndian ? 3 : 0);
  const std::vector<Case> cases = {
      {"strip", strip, true},
      {"strip, then signed", stripThen([shape](Image& i) { zubtest::SignMachO(i, shape, 500, 4); }), true},
      {"a symbol changed", flip(MachOPart::Symbols), true},
      {"a string changed", flip(MachOPart::Strings), true},
      {"the function starts changed", flip(MachOPart::FunctionStarts), true},
      {"LC_SYMTAB's nsyms written again", [nsyms](Image& i) { i[nsyms] ^= 0x01; }, true},
      {"a code byte changed", [](Image& i) { i[zubtest::RecordOffset() - 40] ^= 0x01; }, false},
      {"a code byte changed after strip", stripThen([](Image& i) { i[zubtest::RecordOffset() + 40] ^= 0x01; }), false},
      {"the rebase information changed after strip", stripThen(flip(MachOPart::Rebase)), false},
      {"the bind information changed after strip", stripThen(flip(MachOPart::Bind)), false},
      {"the lazy bind information changed", flip(MachOPart::LazyBind), false},
      {"the export information changed after strip", stripThen(flip(MachOPart::Export)), false},
      {"the bind size in LC_DYLD_INFO changed",
       [shape](Image& i) { i[DyldInfo(shape) + 20 + (shape.BigEndian ? 3 : 0)] ^= 0x04; }, false},
      {"__TEXT's protection changed",
       [shape](Image& i) { i[(shape.Wide ? 32 + 60 : 28 + 44) + (shape.BigEndian ? 3 : 0)] ^= 0x02; }, false},  // initprot
      {"the CPU type changed", [shape](Image& i) { i[shape.BigEndian ? 7 : 4] ^= 0x01; }, false},
      {"cut inside the export information",
       stripThen([](Image& i) { i.resize(zubtest::MachOLinkEditByte(MachOPart::Export)); }), false},
  };
  for (const Case& c : cases) {
    Image image = Sealed(shape);
    c.Change(image);
    EXPECT_EQ(seal::ImageIsSealed(image), c.Holds) << c.What;
    zubtest::TempArchive file(image);
    EXPECT_EQ(seal::CheckIntegrity(file.Path()).Sealed, c.Holds) << c.What;
  }
}

// On the stripped program (and stripped and signed): every mapped byte
// counts but for the fields that stripping or signing rewrites, no other
// byte does.
TEST_P(MachOSealTest, EveryMappedByteCountsAndNoOther) {
  const MachOShape shape = GetParam().MachO;
  for (const bool sign : {false, true}) {
    Image image = Sealed(shape);
    zubtest::StripMachO(image, shape);
    if (sign) zubtest::SignMachO(image, shape, 200, 9);
    ASSERT_TRUE(seal::ImageIsSealed(image));
    const zubtest::SignedParts parts = zubtest::MachOParts(image, shape);
    int wrong = 0;
    for (std::size_t at = 0; at < image.size(); ++at) {
      if (Inside(parts.Fields, at)) continue;
      const bool counts = Inside(parts.Mapped, at);
      const bool inSignature = at >= parts.SignatureFrom && at < parts.SignatureTo;
      EXPECT_TRUE(counts || inSignature || Inside(parts.Unmapped, at)) << "byte " << at << " in no part";
      Image copy = image;
      copy[at] ^= 0x41;
      if (seal::ImageIsSealed(copy) == counts && ++wrong <= 5)
        ADD_FAILURE() << "byte " << at << (counts ? " accepted" : " refused") << (sign ? " (signed)" : "");
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Commands that do not hold together: the whole file is taken, as any other
// file.
TEST_P(MachOSealTest, BrokenCommandsTakeTheWholeFile) {
  const MachOShape shape = GetParam().MachO;
  const std::size_t ncmds = 16 + (shape.BigEndian ? 3 : 0);
  const std::size_t firstSize = (shape.Wide ? 32 : 28) + 4 + (shape.BigEndian ? 3 : 0);
  struct Case {
    std::string What;
    std::size_t At;
    std::uint8_t Value;
  };
  const std::vector<Case> cases = {
      {"more commands than there are", ncmds, 40},
      {"a command of size 0", firstSize, 0},
  };
  for (const Case& c : cases) {
    Image image = zubtest::MakeMachO(shape, EmptyRecord());
    image[c.At] = c.Value;
    EXPECT_EQ(seal::ReadSealLayout(image, image.size()).Kind, seal::ImageKind::Plain) << c.What;
    ASSERT_TRUE(seal::SealImage(image)) << c.What;
    Image changed = image;
    changed[zubtest::MachOLinkEditByte(MachOPart::Symbols)] ^= 1;  // the symbols now count
    EXPECT_FALSE(seal::ImageIsSealed(changed)) << c.What;
  }
}

// Covered bytes in more stretches than a layout holds (dyld information in
// many small pieces): the whole file is taken but for what signing writes,
// so the seal still holds after signing, and a changed symbol now counts.
TEST_P(MachOSealTest, TooManyStretchesTakeTheWholeFileButTheSignature) {
  const MachOShape shape = GetParam().MachO;
  const bool big = shape.BigEndian;
  Image image = zubtest::MakeMachO(shape, EmptyRecord());
  const auto get = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{image[at + static_cast<std::size_t>(big ? 3 - i : i)]} << (8 * i);
    return v;
  };
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(big ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // Eight more LC_DYLD_INFO_ONLY commands after the others, each naming
  // five pieces of 2 bytes, 4 bytes apart: 40 stretches more.
  constexpr std::size_t kCommands = 8;
  const std::size_t header = shape.Wide ? 32 : 28;
  std::size_t at = header + get(20);
  const std::size_t strings = zubtest::MachOLinkEditByte(MachOPart::Strings);
  for (std::size_t c = 0; c < kCommands; ++c, at += 48) {
    put(at, 0x80000022);
    put(at + 4, 48);
    for (std::size_t k = 0; k < 5; ++k) {
      put(at + 8 + 8 * k, static_cast<std::uint32_t>(strings + 4 * (5 * c + k)));
      put(at + 12 + 8 * k, 2);
    }
  }
  put(16, get(16) + kCommands);
  put(20, get(20) + kCommands * 48);
  const seal::SealLayout layout = seal::ReadSealLayout(image, image.size());
  EXPECT_EQ(layout.Kind, seal::ImageKind::MachO);
  EXPECT_EQ(layout.CoveredCount, 0u);
  EXPECT_TRUE(layout.TrimZeros);
  ASSERT_TRUE(seal::SealImage(image));
  zubtest::SignMachO(image, shape, 300, 6);
  EXPECT_TRUE(seal::ImageIsSealed(image));
  Image changed = image;
  changed[zubtest::MachOLinkEditByte(MachOPart::Symbols)] ^= 1;
  EXPECT_FALSE(seal::ImageIsSealed(changed));
}

// Only a marker among the mapped bytes is the record: a copy among the
// strings makes nothing ambiguous.
TEST_P(MachOSealTest, MarkerAmongTheStringsIsNotTheRecord) {
  const MachOShape shape = GetParam().MachO;
  const std::vector<std::uint8_t> record = EmptyRecord();
  Image image = zubtest::MakeMachO(shape, record);
  const std::size_t strings = zubtest::MachOLinkEditByte(MachOPart::Strings);
  std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(strings));
  EXPECT_EQ(seal::FindSealRecord(image), zubtest::RecordOffset());
  ASSERT_TRUE(seal::SealImage(image));
  EXPECT_TRUE(seal::ImageIsSealed(image));
}

INSTANTIATE_TEST_SUITE_P(Shapes, MachOSealTest,
                         testing::Values(Shape{"MachO64", {true, false}}, Shape{"MachO64BigEndian", {true, true}},
                                         Shape{"MachO32", {false, false}}, Shape{"MachO32BigEndian", {false, true}}),
                         [](const testing::TestParamInfo<Shape>& info) { return info.param.Name; });

}  // namespace
