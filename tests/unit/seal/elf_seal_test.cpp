// The seal of an ELF program covers what the loader maps (the ELF header,
// the program headers, the PT_LOAD segments' bytes), so that stripping keeps
// it; ELF images made by the test tools, in both classes and byte orders.
#include <gtest/gtest.h>

#include <cstdint>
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
using zubtest::ElfShape;
using zubtest::Image;

struct Shape {
  std::string Name;
  ElfShape Elf;
};

class ElfSealTest : public testing::TestWithParam<Shape> {};

Image Sealed(const ElfShape& shape) {
  Image image = zubtest::MakeElf(shape, EmptyRecord());
  EXPECT_TRUE(seal::SealImage(image));
  return image;
}

TEST_P(ElfSealTest, LayoutIsTheMappedBytes) {
  const ElfShape shape = GetParam().Elf;
  const Image image = zubtest::MakeElf(shape, EmptyRecord());
  const seal::SealLayout layout = seal::ReadSealLayout(image, image.size());
  EXPECT_EQ(layout.Kind, seal::ImageKind::Elf);
  const auto mapped = zubtest::ElfMapped(shape);
  ASSERT_EQ(layout.CoveredCount, mapped.size());
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    EXPECT_EQ(layout.Covered[i].From, mapped[i].first) << i;
    EXPECT_EQ(layout.Covered[i].To, mapped[i].second) << i;
  }
}

// Every byte the loader maps counts (the seal's own digest as the value it
// must match), but for the ELF header's section header fields; no other
// byte counts.
TEST_P(ElfSealTest, EveryMappedByteCountsAndNoOther) {
  const ElfShape shape = GetParam().Elf;
  const Image sealed = Sealed(shape);
  ASSERT_TRUE(seal::ImageIsSealed(sealed));
  const auto mapped = zubtest::ElfMapped(shape);
  const auto fields = zubtest::ElfSectionFields(shape);
  for (std::size_t at = 0; at < sealed.size(); ++at) {
    const bool counts = Inside(mapped, at) && !Inside(fields, at);
    Image copy = sealed;
    copy[at] ^= 0x41;
    EXPECT_EQ(seal::ImageIsSealed(copy), !counts) << "byte " << at;
  }
}

TEST_P(ElfSealTest, StrippedAndGivenADebugLinkStaysSealed) {
  const ElfShape shape = GetParam().Elf;
  Image image = Sealed(shape);
  zubtest::StripElf(image, shape);
  EXPECT_TRUE(seal::ImageIsSealed(image));
  // objcopy --add-gnu-debuglink: a section more, after the others.
  const std::string link = "unzub.debug";
  image.insert(image.end(), link.begin(), link.end());
  image.insert(image.end(), 9, 0);
  EXPECT_TRUE(seal::ImageIsSealed(image));
  zubtest::TempArchive file(image);
  EXPECT_TRUE(seal::CheckIntegrity(file.Path()).Sealed);
  // A changed byte of the data segment still fails, also at start-up.
  image[zubtest::RecordOffset() + 40] ^= 1;
  EXPECT_FALSE(seal::ImageIsSealed(image));
  zubtest::TempArchive changed(image);
  EXPECT_FALSE(seal::CheckIntegrity(changed.Path()).Sealed);
}

// A file cut inside a segment takes fewer bytes: refused.
TEST_P(ElfSealTest, CutIntoASegmentIsRefused) {
  Image image = Sealed(GetParam().Elf);
  image.resize(zubtest::ElfMapped(GetParam().Elf).back().second - 1);
  EXPECT_FALSE(seal::ImageIsSealed(image));
}

// Only a marker among the mapped bytes is the record: a copy among the
// symbols makes nothing ambiguous, a record there alone is none.
TEST_P(ElfSealTest, MarkerOutsideTheMappedBytesIsNotTheRecord) {
  const ElfShape shape = GetParam().Elf;
  const std::vector<std::uint8_t> record = EmptyRecord();
  const std::size_t symbols = zubtest::ElfMapped(shape).back().second + 8;

  Image withCopy = zubtest::MakeElf(shape, record);
  std::copy(record.begin(), record.end(), withCopy.begin() + static_cast<std::ptrdiff_t>(symbols));
  EXPECT_EQ(seal::FindSealRecord(withCopy), zubtest::RecordOffset());
  ASSERT_TRUE(seal::SealImage(withCopy));
  EXPECT_TRUE(seal::ImageIsSealed(withCopy));
  zubtest::TempArchive file(withCopy);
  EXPECT_TRUE(seal::CheckIntegrity(file.Path()).Sealed);

  Image outside = withCopy;
  std::fill_n(outside.begin() + static_cast<std::ptrdiff_t>(zubtest::RecordOffset()), record.size(), 0x90);
  EXPECT_FALSE(seal::FindSealRecord(outside).has_value());
  EXPECT_FALSE(seal::SealImage(outside));
  zubtest::TempArchive none(outside);
  EXPECT_FALSE(seal::CheckIntegrity(none.Path()).Sealed);
}

// Headers that do not hold together are no layout this rule knows: the file
// is taken whole, as any other file.
TEST_P(ElfSealTest, BrokenProgramHeadersTakeTheWholeFile) {
  const ElfShape shape = GetParam().Elf;
  const std::size_t phnum = shape.Wide ? 0x38 : 0x2C;
  const std::size_t phoff = shape.Wide ? 0x20 : 0x1C;
  struct Case {
    const char* What;
    std::size_t At;
    std::uint8_t Value;
  };
  const std::vector<Case> cases = {
      {"no program headers", phnum + (shape.BigEndian ? 1 : 0), 0},
      {"PN_XNUM program headers", phnum, 0xFF},
      {"program headers beyond the head", phoff + (shape.BigEndian ? (shape.Wide ? 5 : 1) : 2), 0x7F},
      {"unknown class", 4, 9},
  };
  for (const Case& c : cases) {
    Image image = zubtest::MakeElf(shape, EmptyRecord());
    image[c.At] = c.Value;
    if (std::string(c.What) == "PN_XNUM program headers") image[phnum + 1] = 0xFF;
    EXPECT_EQ(seal::ReadSealLayout(image, image.size()).Kind, seal::ImageKind::Plain) << c.What;
    ASSERT_TRUE(seal::SealImage(image)) << c.What;
    image.back() ^= 1;  // the section headers now count
    EXPECT_FALSE(seal::ImageIsSealed(image)) << c.What;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ElfSealTest,
                         testing::Values(Shape{"Elf64", {true, false}}, Shape{"Elf64BigEndian", {true, true}},
                                         Shape{"Elf32", {false, false}}, Shape{"Elf32BigEndian", {false, true}}),
                         [](const testing::TestParamInfo<Shape>& info) { return info.param.Name; });

}  // namespace
