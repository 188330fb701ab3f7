#include "support/program_images.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zubtest {

namespace {

constexpr std::size_t kRecordAt = 0x580;
constexpr std::size_t kCodeAt = 0x400;
constexpr std::size_t kCodeSize = 0x400;
constexpr std::size_t kTailAt = kCodeAt + kCodeSize;  // link-edit data, or the PE symbol table
constexpr std::size_t kMachOLinkEditSize = 777;
constexpr std::size_t kPeSymbolsSize = 77;

void Put(Image& image, std::size_t at, int width, std::uint64_t value, bool big = false) {
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (big ? width - 1 - i : i);
    image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> shift);
  }
}

std::uint64_t Get(const Image& image, std::size_t at, int width, bool big = false) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    const int k = big ? i : width - 1 - i;
    value = (value << 8) | image[at + static_cast<std::size_t>(k)];
  }
  return value;
}

void PutText(Image& image, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Code-like bytes: mostly not zero, some zero.
void Fill(Image& image, std::size_t from, std::size_t to, unsigned step, unsigned start) {
  for (std::size_t i = from; i < to; ++i) image[i] = static_cast<std::uint8_t>((i - from) * step + start);
}

void Append(Image& image, std::size_t size, std::uint8_t seed) {
  for (std::size_t i = 0; i < size; ++i) image.push_back(static_cast<std::uint8_t>((i * 13 + seed) | 0x80));
}

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

void PlaceRecord(Image& image, std::span<const std::uint8_t> record) {
  std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(kRecordAt));
}

// ---- Mach-O ---------------------------------------------------------------

constexpr std::uint32_t kLcCodeSignature = 0x1D;

std::size_t HeaderSize(const MachOShape& s) { return s.Wide ? 32 : 28; }
std::size_t SegmentSize(const MachOShape& s) { return s.Wide ? 72 : 56; }

struct MachOCommands {
  std::size_t LinkEdit = 0;   // offset of the __LINKEDIT command
  std::size_t Signature = 0;  // offset of LC_CODE_SIGNATURE, 0: none
};

MachOCommands FindCommands(const Image& image, const MachOShape& s) {
  MachOCommands found;
  const std::uint64_t count = Get(image, 16, 4, s.BigEndian);
  std::size_t at = HeaderSize(s);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t cmd = Get(image, at, 4, s.BigEndian);
    if (cmd == kLcCodeSignature) found.Signature = at;
    if ((cmd == 0x19 || cmd == 0x1) && std::equal(image.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                                  image.begin() + static_cast<std::ptrdiff_t>(at + 19),
                                                  "__LINKEDIT"))  // with its terminating zero
      found.LinkEdit = at;
    at += static_cast<std::size_t>(Get(image, at + 4, 4, s.BigEndian));
  }
  return found;
}

void PutSegment(Image& image, const MachOShape& s, std::size_t at, std::string_view name, std::uint64_t fileOffset,
                std::uint64_t fileSize) {
  const bool big = s.BigEndian;
  const int word = s.Wide ? 8 : 4;
  Put(image, at, 4, s.Wide ? 0x19 : 0x1, big);
  Put(image, at + 4, 4, SegmentSize(s), big);
  PutText(image, at + 8, name);
  std::size_t field = at + 24;
  Put(image, field, word, 0x100000000ULL * (s.Wide ? 1 : 0) + fileOffset, big);  // vmaddr
  field += static_cast<std::size_t>(word);
  Put(image, field, word, RoundUp(static_cast<std::size_t>(fileSize), 0x4000), big);  // vmsize
  field += static_cast<std::size_t>(word);
  Put(image, field, word, fileOffset, big);
  field += static_cast<std::size_t>(word);
  Put(image, field, word, fileSize, big);
  field += static_cast<std::size_t>(word);
  Put(image, field, 4, 5, big);      // maxprot
  Put(image, field + 4, 4, 5, big);  // initprot
}

// The offsets of __LINKEDIT's vmsize and filesize, and their width.
std::size_t LinkEditVmSize(const MachOShape& s, std::size_t command) { return command + (s.Wide ? 32 : 28); }
std::size_t LinkEditFileSize(const MachOShape& s, std::size_t command) { return command + (s.Wide ? 48 : 36); }

}  // namespace

std::size_t RecordOffset() { return kRecordAt; }

Image MakeMachO(const MachOShape& s, std::span<const std::uint8_t> record) {
  Image image(kTailAt + kMachOLinkEditSize, 0);
  const bool big = s.BigEndian;
  Put(image, 0, 4, s.Wide ? 0xFEEDFACF : 0xFEEDFACE, big);
  Put(image, 4, 4, s.Wide ? 0x0100000C : 0x12, big);  // arm64, or PowerPC
  Put(image, 12, 4, 2, big);                           // MH_EXECUTE
  Put(image, 16, 4, 2, big);
  Put(image, 20, 4, 2 * SegmentSize(s), big);
  Put(image, 24, 4, 0x00200085, big);
  const std::size_t text = HeaderSize(s);
  PutSegment(image, s, text, "__TEXT", 0, kTailAt);
  PutSegment(image, s, text + SegmentSize(s), "__LINKEDIT", kTailAt, kMachOLinkEditSize);
  Fill(image, kCodeAt, kTailAt, 37, 11);
  Fill(image, kTailAt, image.size(), 91, 5);
  image.back() = 0x42;
  PlaceRecord(image, record);
  return image;
}

void SignMachO(Image& image, const MachOShape& s, std::size_t size, std::uint8_t seed) {
  const bool big = s.BigEndian;
  MachOCommands c = FindCommands(image, s);
  std::size_t dataOffset = 0;
  if (c.Signature != 0) {
    dataOffset = static_cast<std::size_t>(Get(image, c.Signature + 8, 4, big));
    image.resize(dataOffset);
  } else {
    const std::size_t commandsSize = static_cast<std::size_t>(Get(image, 20, 4, big));
    c.Signature = HeaderSize(s) + commandsSize;
    Put(image, c.Signature, 4, kLcCodeSignature, big);
    Put(image, c.Signature + 4, 4, 16, big);
    Put(image, 16, 4, Get(image, 16, 4, big) + 1, big);
    Put(image, 20, 4, commandsSize + 16, big);
    dataOffset = RoundUp(image.size(), 16);
    image.resize(dataOffset, 0);
  }
  Append(image, size, seed);
  Put(image, c.Signature + 8, 4, dataOffset, big);
  Put(image, c.Signature + 12, 4, size, big);
  const int word = s.Wide ? 8 : 4;
  const std::size_t linkEditSize = image.size() - kTailAt;
  Put(image, LinkEditFileSize(s, c.LinkEdit), word, linkEditSize, big);
  Put(image, LinkEditVmSize(s, c.LinkEdit), word, RoundUp(linkEditSize, 0x4000), big);
}

SignedParts MachOParts(const Image& image, const MachOShape& s) {
  SignedParts parts;
  const MachOCommands c = FindCommands(image, s);
  const std::size_t word = s.Wide ? 8 : 4;
  parts.Fields.push_back({16, 24});
  parts.Fields.push_back({LinkEditVmSize(s, c.LinkEdit), LinkEditVmSize(s, c.LinkEdit) + word});
  parts.Fields.push_back({LinkEditFileSize(s, c.LinkEdit), LinkEditFileSize(s, c.LinkEdit) + word});
  if (c.Signature != 0) {
    parts.Fields.push_back({c.Signature, c.Signature + 16});
    parts.SignatureFrom = static_cast<std::size_t>(Get(image, c.Signature + 8, 4, s.BigEndian));
    parts.SignatureTo = parts.SignatureFrom + static_cast<std::size_t>(Get(image, c.Signature + 12, 4, s.BigEndian));
  }
  return parts;
}

// ---- PE -------------------------------------------------------------------

namespace {

constexpr std::size_t kPeAt = 0x80;
constexpr std::size_t kOptionalAt = kPeAt + 24;

std::size_t Directories(bool plus) { return kOptionalAt + (plus ? 112 : 96); }
std::size_t CertificateEntry(bool plus) { return Directories(plus) + 4 * 8; }

}  // namespace

Image MakePe(bool plus, std::span<const std::uint8_t> record) {
  Image image(kTailAt + kPeSymbolsSize, 0);
  PutText(image, 0, "MZ");
  Put(image, 0x3C, 4, kPeAt);
  Fill(image, 0x40, kPeAt, 29, 3);  // the DOS stub
  PutText(image, kPeAt, std::string_view("PE\0\0", 4));
  Put(image, kPeAt + 4, 2, plus ? 0x8664 : 0x14C);
  Put(image, kPeAt + 6, 2, 1);  // one section
  Put(image, kPeAt + 8, 4, 0x5F000000);
  Put(image, kPeAt + 12, 4, kTailAt);  // symbol table
  Put(image, kPeAt + 16, 4, 4);
  const std::size_t optionalSize = (plus ? 112 : 96) + 16 * 8;
  Put(image, kPeAt + 20, 2, optionalSize);
  Put(image, kPeAt + 22, 2, 0x0022);
  const std::size_t o = kOptionalAt;
  Put(image, o, 2, plus ? 0x20B : 0x10B);
  Put(image, o + 4, 4, kCodeSize);
  Put(image, o + 16, 4, 0x1000);
  Put(image, o + 20, 4, 0x1000);
  Put(image, o + 32, 4, 0x1000);
  Put(image, o + 36, 4, 0x200);
  Put(image, o + 56, 4, 0x2000);
  Put(image, o + 60, 4, kCodeAt);  // SizeOfHeaders
  Put(image, o + 68, 2, 3);        // console
  Put(image, o + (plus ? 108 : 92), 4, 16);
  const std::size_t section = o + optionalSize;
  PutText(image, section, ".text");
  Put(image, section + 8, 4, kCodeSize);
  Put(image, section + 12, 4, 0x1000);
  Put(image, section + 16, 4, kCodeSize);
  Put(image, section + 20, 4, kCodeAt);
  Put(image, section + 36, 4, 0x60000020);
  Fill(image, kCodeAt, kTailAt, 37, 11);
  Fill(image, kTailAt, image.size(), 53, 7);
  image.back() = 0x24;
  PlaceRecord(image, record);
  return image;
}

void SignPe(Image& image, bool plus, std::size_t size, std::uint8_t seed) {
  const std::size_t entry = CertificateEntry(plus);
  std::size_t offset = static_cast<std::size_t>(Get(image, entry, 4));
  if (Get(image, entry + 4, 4) != 0) {
    image.resize(offset);
  } else {
    offset = RoundUp(image.size(), 8);
    image.resize(offset, 0);
  }
  Append(image, size, seed);
  Put(image, offset, 4, size);         // WIN_CERTIFICATE dwLength
  Put(image, offset + 4, 2, 0x0200);   // wRevision
  Put(image, offset + 6, 2, 0x0002);   // PKCS#7 signed data
  Put(image, entry, 4, offset);
  Put(image, entry + 4, 4, size);
  Put(image, kOptionalAt + 64, 4, 0x00010000u + size * 0x9E37u + seed);  // CheckSum
}

SignedParts PeParts(const Image& image, bool plus) {
  SignedParts parts;
  const std::size_t entry = CertificateEntry(plus);
  parts.Fields.push_back({kOptionalAt + 64, kOptionalAt + 68});
  parts.Fields.push_back({entry, entry + 8});
  parts.SignatureFrom = static_cast<std::size_t>(Get(image, entry, 4));
  parts.SignatureTo = parts.SignatureFrom + static_cast<std::size_t>(Get(image, entry + 4, 4));
  return parts;
}

// ---- ELF ------------------------------------------------------------------

namespace {

constexpr std::size_t kElfCodeEnd = 0x300;   // end of the first segment
constexpr std::size_t kElfDataAt = 0x400;    // the data segment (holds the record)
constexpr std::size_t kElfDataEnd = 0x700;
constexpr std::size_t kElfSymbolsSize = 0x95;
constexpr std::size_t kElfNamesSize = 0x21;

std::size_t ElfHeaderSize(const ElfShape& s) { return s.Wide ? 64 : 52; }
std::size_t ElfPhSize(const ElfShape& s) { return s.Wide ? 56 : 32; }
std::size_t ElfShSize(const ElfShape& s) { return s.Wide ? 64 : 40; }
int ElfWord(const ElfShape& s) { return s.Wide ? 8 : 4; }

void PutProgramHeader(Image& image, const ElfShape& s, std::size_t index, std::uint32_t type, std::size_t offset,
                      std::size_t size) {
  const std::size_t at = ElfHeaderSize(s) + index * ElfPhSize(s);
  const int w = ElfWord(s);
  Put(image, at, 4, type, s.BigEndian);
  Put(image, at + (s.Wide ? 8 : 4), w, offset, s.BigEndian);                         // p_offset
  Put(image, at + (s.Wide ? 16 : 8), w, offset + 0x1000, s.BigEndian);               // p_vaddr
  Put(image, at + (s.Wide ? 32 : 16), w, size, s.BigEndian);                         // p_filesz
  Put(image, at + (s.Wide ? 40 : 20), w, size + 0x40, s.BigEndian);                  // p_memsz
  Put(image, at + (s.Wide ? 48 : 28), w, 0x1000, s.BigEndian);                       // p_align
}

// Section headers at `at`, `count` of them; the last is the name table.
void PutSectionHeaders(Image& image, const ElfShape& s, std::size_t at, std::size_t count, std::size_t names) {
  image.resize(at + count * ElfShSize(s));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t h = at + i * ElfShSize(s);
    Put(image, h, 4, i * 5, s.BigEndian);                                           // sh_name
    Put(image, h + 4, 4, i + 1 == count ? 3 : 1, s.BigEndian);                      // sh_type
    Put(image, h + (s.Wide ? 24 : 16), ElfWord(s), i + 1 == count ? names : kElfDataAt, s.BigEndian);  // sh_offset
  }
  Put(image, s.Wide ? 0x28 : 0x20, ElfWord(s), at, s.BigEndian);                    // e_shoff
  Put(image, s.Wide ? 0x3C : 0x30, 2, count, s.BigEndian);                          // e_shnum
  Put(image, s.Wide ? 0x3E : 0x32, 2, count - 1, s.BigEndian);                      // e_shstrndx
}

}  // namespace

Image MakeElf(const ElfShape& s, std::span<const std::uint8_t> record) {
  Image image(kElfDataEnd, 0);
  const std::array<std::uint8_t, 4> magic = {0x7F, 'E', 'L', 'F'};
  std::copy(magic.begin(), magic.end(), image.begin());
  image[4] = s.Wide ? 2 : 1;
  image[5] = s.BigEndian ? 2 : 1;
  image[6] = 1;
  Put(image, 16, 2, 2, s.BigEndian);                                   // e_type: ET_EXEC
  Put(image, 18, 2, s.BigEndian ? 22 : 62, s.BigEndian);               // e_machine
  Put(image, 24, ElfWord(s), 0x1000 + ElfHeaderSize(s), s.BigEndian);  // e_entry
  Put(image, s.Wide ? 0x20 : 0x1C, ElfWord(s), ElfHeaderSize(s), s.BigEndian);  // e_phoff
  Put(image, s.Wide ? 0x34 : 0x28, 2, ElfHeaderSize(s), s.BigEndian);  // e_ehsize
  Put(image, s.Wide ? 0x36 : 0x2A, 2, ElfPhSize(s), s.BigEndian);      // e_phentsize
  Put(image, s.Wide ? 0x38 : 0x2C, 2, 3, s.BigEndian);                 // e_phnum
  Put(image, s.Wide ? 0x3A : 0x2E, 2, ElfShSize(s), s.BigEndian);      // e_shentsize
  PutProgramHeader(image, s, 0, 1, 0, kElfCodeEnd);                    // PT_LOAD
  PutProgramHeader(image, s, 1, 4, 0x200, 0x20);                       // PT_NOTE
  PutProgramHeader(image, s, 2, 1, kElfDataAt, kElfDataEnd - kElfDataAt);
  const std::size_t code = ElfHeaderSize(s) + 3 * ElfPhSize(s);
  Fill(image, code, kElfCodeEnd, 7, 1);
  Fill(image, kElfDataAt, kElfDataEnd, 3, 5);
  PlaceRecord(image, record);
  Append(image, kElfSymbolsSize, 9);
  const std::size_t names = image.size();
  Append(image, kElfNamesSize, 4);
  PutSectionHeaders(image, s, RoundUp(image.size(), 8), 5, names);
  return image;
}

void StripElf(Image& image, const ElfShape& s) {
  // What is left: the segments and the section name table, moved to where
  // the symbols stood.
  Image names(image.begin() + static_cast<std::ptrdiff_t>(kElfDataEnd + kElfSymbolsSize),
              image.begin() + static_cast<std::ptrdiff_t>(kElfDataEnd + kElfSymbolsSize + kElfNamesSize));
  image.resize(kElfDataEnd);
  image.insert(image.end(), names.begin(), names.end());
  PutSectionHeaders(image, s, RoundUp(image.size(), 8), 4, kElfDataEnd);
}

std::vector<std::pair<std::size_t, std::size_t>> ElfMapped(const ElfShape&) {
  return {{0, kElfCodeEnd}, {kElfDataAt, kElfDataEnd}};
}

std::vector<std::pair<std::size_t, std::size_t>> ElfSectionFields(const ElfShape& s) {
  if (s.Wide) return {{0x28, 0x30}, {0x3A, 0x40}};
  return {{0x20, 0x24}, {0x2E, 0x34}};
}

}  // namespace zubtest
