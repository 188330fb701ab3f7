/*
 * Builds small Mach-O, PE and ELF images in memory around a caller's record, then changes them the
 * way strip, debug-link and signing tools would. A Make function lays out headers and patterned
 * contents at fixed offsets; the strip, link and sign functions edit that same image in place,
 * partly by reading back the header fields written before. The Parts functions and ElfMapped then
 * tell which byte ranges are loaded, which are not and which header fields such tools may rewrite.
 * The shape or `plus` flag given at the start has to be given again in each later call, because it
 * decides field offsets and byte order. Stripping comes before signing, since the strip functions
 * leave a signature's header entry as it was.
 */
#include "support/program_images.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zubtest {

namespace {

// The record lies inside the code at 0x400 to 0x800 in Mach-O and PE, and inside the data segment
// at 0x400 to 0x700 in ELF. It may therefore be at most 0x280 bytes long in the first two and
// 0x180 in ELF; nothing checks this.
constexpr std::size_t kRecordAt = 0x580;
constexpr std::size_t kCodeAt = 0x400;
constexpr std::size_t kCodeSize = 0x400;
constexpr std::size_t kTailAt = kCodeAt + kCodeSize;  // link-edit data, or the PE data section
constexpr std::size_t kMachOLinkEditSize = 777;
constexpr std::size_t kPeSymbolsSize = 77;

// Writes the low `width` bytes of `value` and drops higher ones. The image must already reach that
// far, as nothing grows here. With width 2, 0x020C becomes 0C 02, or 02 0C when `big` is set.
void Put(Image& image, std::size_t at, int width, std::uint64_t value, bool big = false) {
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (big ? width - 1 - i : i);
    image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> shift);
  }
}

std::uint64_t Get(const Image& image, std::size_t at, int width, bool big = false) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    // The most significant byte is taken first in either order. For 0C 02 read as little-endian, k
    // is 1 and then 0, so value goes from 0x02 to 0x020C.
    const int k = big ? i : width - 1 - i;
    value = (value << 8) | image[at + static_cast<std::size_t>(k)];
  }
  return value;
}

// Writes no terminator or padding. Shorter names end properly because the header bytes under them
// are already zero.
void PutText(Image& image, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Code-like bytes: mostly not zero, some zero.
void Fill(Image& image, std::size_t from, std::size_t to, unsigned step, unsigned start) {
  // The steps used here are odd, so a pattern runs through all 256 byte values before it repeats.
  // Step 37 from 11 starts with 11, 48, 85.
  for (std::size_t i = from; i < to; ++i) image[i] = static_cast<std::uint8_t>((i - from) * step + start);
}

// The top bit is set in each byte, so appended data holds no zeros and stands apart from zero
// padding in front of it. Seed 9 gives 0x89, then 0x96. Another seed gives other contents of the
// same size.
void Append(Image& image, std::size_t size, std::uint8_t seed) {
  for (std::size_t i = 0; i < size; ++i) image.push_back(static_cast<std::uint8_t>((i * 13 + seed) | 0x80));
}

// A multiple of `to` stays as it is, and so does 0; 777 rounded to 0x4000 gives 0x4000.
std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Has to run after the Fill calls, which would otherwise overwrite the record.
void PlaceRecord(Image& image, std::span<const std::uint8_t> record) {
  std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(kRecordAt));
}

// ---- Mach-O ---------------------------------------------------------------

constexpr std::uint32_t kLcCodeSignature = 0x1D;
constexpr std::uint32_t kLcSymtab = 0x2;
constexpr std::uint32_t kLcDysymtab = 0xB;
constexpr std::uint32_t kLcDyldInfoOnly = 0x80000022;
constexpr std::uint32_t kLcFunctionStarts = 0x26;

// __LINKEDIT as the linker lays it out: the dyld information (rebase,
// bind, lazy bind, export), the function starts, the symbol table, the
// indirect symbol table and the string table.
constexpr std::size_t kRebaseAt = kTailAt, kRebaseSize = 16;
// Each part starts where the one before ends: rebase at 0x800, bind at 0x810, lazy bind at 0x840,
// export at 0x860, function starts at 0x880, symbols at 0x890. A changed size moves all that
// follow it.
constexpr std::size_t kBindAt = kRebaseAt + kRebaseSize, kBindSize = 48;
constexpr std::size_t kLazyBindAt = kBindAt + kBindSize, kLazyBindSize = 32;
constexpr std::size_t kExportAt = kLazyBindAt + kLazyBindSize, kExportSize = 32;
constexpr std::size_t kStartsAt = kExportAt + kExportSize, kStartsSize = 16;
constexpr std::size_t kSymbolsAt = kStartsAt + kStartsSize, kSymbolsSize = 192, kSymbolCount = 12;
constexpr std::size_t kIndirectSize = 32;
// Stripped: the symbols that are left, and the strings they name.
constexpr std::size_t kStrippedSymbolsSize = 64, kStrippedSymbolCount = 4, kStrippedStringsSize = 100;

// The 64-bit header has one more 4-byte field at its end, and the load commands start right behind
// it.
std::size_t HeaderSize(const MachOShape& s) { return s.Wide ? 32 : 28; }
std::size_t SegmentSize(const MachOShape& s) { return s.Wide ? 72 : 56; }
constexpr std::size_t kOtherCommandsSize = 48 + 16 + 24 + 80;  // dyld info, function starts, symtab, dysymtab

// Offsets count from the start of the image. Commands begin behind the header, so 0 can stand for
// one that was not found.
struct MachOCommands {
  std::size_t LinkEdit = 0;   // offset of the __LINKEDIT command
  std::size_t Signature = 0;  // offset of LC_CODE_SIGNATURE, 0: none
  std::size_t Symtab = 0, Dysymtab = 0, Starts = 0;
};

// Walks the load commands from the header's count at offset 16, moving on by the size each command
// states at its offset 4. It can therefore run only once the count and all those sizes are
// written, and it checks no bounds.
MachOCommands FindCommands(const Image& image, const MachOShape& s) {
  MachOCommands found;
  const std::uint64_t count = Get(image, 16, 4, s.BigEndian);
  std::size_t at = HeaderSize(s);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t cmd = Get(image, at, 4, s.BigEndian);
    if (cmd == kLcCodeSignature) found.Signature = at;
    if (cmd == kLcSymtab) found.Symtab = at;
    if (cmd == kLcDysymtab) found.Dysymtab = at;
    if (cmd == kLcFunctionStarts) found.Starts = at;
    // Both segment commands carry their name at offset 8. The 11 bytes compared are the 10 letters
    // and the zero, so a longer name with the same beginning does not match.
    if ((cmd == 0x19 || cmd == 0x1) && std::equal(image.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                                  image.begin() + static_cast<std::ptrdiff_t>(at + 19),
                                                  "__LINKEDIT"))  // with its terminating zero
      found.LinkEdit = at;
    at += static_cast<std::size_t>(Get(image, at + 4, 4, s.BigEndian));
  }
  return found;
}

// Writes the bare segment command. The section count stays zero from the blank image, which agrees
// with a command size that leaves no room for section headers.
void PutSegment(Image& image, const MachOShape& s, std::size_t at, std::string_view name, std::uint64_t fileOffset,
                std::uint64_t fileSize) {
  const bool big = s.BigEndian;
  const int word = s.Wide ? 8 : 4;
  Put(image, at, 4, s.Wide ? 0x19 : 0x1, big);
  Put(image, at + 4, 4, SegmentSize(s), big);
  PutText(image, at + 8, name);
  std::size_t field = at + 24;
  // The address is the file offset, moved up by 4 GiB in the 64-bit shape, so __LINKEDIT at 0x800
  // gets 0x100000800 there and 0x800 in the 32-bit shape.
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
// The name ends at 24, and vmaddr, vmsize, fileoff and filesize follow, 8 or 4 bytes each. That
// puts filesize at 24 + 3 * 8 = 48 or 24 + 3 * 4 = 36.
std::size_t LinkEditFileSize(const MachOShape& s, std::size_t command) { return command + (s.Wide ? 48 : 36); }

// Must follow any change in the image's length, because __LINKEDIT runs to the end of the file.
// `size` counts from kTailAt, and the size in memory is rounded up to 0x4000.
void SetLinkEditSize(Image& image, const MachOShape& s, std::size_t command, std::size_t size) {
  const int word = s.Wide ? 8 : 4;
  Put(image, LinkEditFileSize(s, command), word, size, s.BigEndian);
  Put(image, LinkEditVmSize(s, command), word, RoundUp(size, 0x4000), s.BigEndian);
}

// LC_SYMTAB's and LC_DYSYMTAB's fields for symbols at kSymbolsAt, the
// indirect symbols after them and the strings after those.
void PutSymbolCommands(Image& image, const MachOShape& s, const MachOCommands& c, std::size_t symbolsSize,
                       std::size_t count, std::size_t stringsSize) {
  const bool big = s.BigEndian;
  // With all symbols kept this is 0x890 + 192 = 0x950; stripped, it is 0x890 + 64 = 0x8D0. The
  // table itself is written below, so the image must already reach past it.
  const std::size_t indirect = kSymbolsAt + symbolsSize;
  Put(image, c.Symtab + 8, 4, kSymbolsAt, big);
  Put(image, c.Symtab + 12, 4, count, big);
  Put(image, c.Symtab + 16, 4, indirect + kIndirectSize, big);
  Put(image, c.Symtab + 20, 4, stringsSize, big);
  Put(image, c.Dysymtab + 8, 4, 0, big);                   // ilocalsym
  // The symbols are split into locals, two defined externals and two undefined ones, in that
  // order. Twelve symbols give 8 locals, externals from 8 and undefined ones from 10; four give no
  // locals, externals from 0 and undefined ones from 2.
  Put(image, c.Dysymtab + 12, 4, count > 4 ? count - 4 : 0, big);
  Put(image, c.Dysymtab + 16, 4, count > 4 ? count - 4 : 0, big);  // iextdefsym
  Put(image, c.Dysymtab + 20, 4, 2, big);
  Put(image, c.Dysymtab + 24, 4, count - 2, big);           // iundefsym
  Put(image, c.Dysymtab + 28, 4, 2, big);
  Put(image, c.Dysymtab + 56, 4, indirect, big);           // indirectsymoff
  // Eight entries of 4 bytes. They alternate between the last two symbols, 11 and 10 before
  // stripping and 3 and 2 after, so stripping changes the contents of this table as well as its
  // place.
  Put(image, c.Dysymtab + 60, 4, kIndirectSize / 4, big);
  // The indirect symbols name symbols by their index.
  for (std::size_t i = 0; i < kIndirectSize / 4; ++i) Put(image, indirect + 4 * i, 4, count - 1 - i % 2, big);
}

}  // namespace

// Holds for an image as made. StripPe moves the code up by 0x100, which takes the record to 0x480;
// the Mach-O and ELF strips leave it in place.
std::size_t RecordOffset() { return kRecordAt; }

Image MakeMachO(const MachOShape& s, std::span<const std::uint8_t> record) {
  Image image(kTailAt + kMachOLinkEditSize, 0);
  const bool big = s.BigEndian;
  Put(image, 0, 4, s.Wide ? 0xFEEDFACF : 0xFEEDFACE, big);
  Put(image, 4, 4, s.Wide ? 0x0100000C : 0x12, big);  // arm64, or PowerPC
  Put(image, 12, 4, 2, big);                           // MH_EXECUTE
  // Two segments, the dyld information, the function starts, the symbol table and the dynamic
  // symbol table. FindCommands depends on this count.
  Put(image, 16, 4, 6, big);
  // 2 * 72 + 168 = 312 bytes in the 64-bit shape, so the commands end at 344. The zeros from there
  // to the code at 0x400 leave room for the signature command that SignMachO adds.
  Put(image, 20, 4, 2 * SegmentSize(s) + kOtherCommandsSize, big);
  Put(image, 24, 4, 0x00200085, big);
  const std::size_t text = HeaderSize(s);
  // __TEXT starts at file offset 0, so it takes in the header and load commands along with the
  // code and the record.
  PutSegment(image, s, text, "__TEXT", 0, kTailAt);
  PutSegment(image, s, text + SegmentSize(s), "__LINKEDIT", kTailAt, kMachOLinkEditSize);
  std::size_t at = text + 2 * SegmentSize(s);
  Put(image, at, 4, kLcDyldInfoOnly, big);
  Put(image, at + 4, 4, 48, big);
  // The order is that of the command's fields. The empty pair is the weak bind information, which
  // these images do not have but whose slot has to be kept.
  const std::array<std::pair<std::size_t, std::size_t>, 5> dyld = {
      {{kRebaseAt, kRebaseSize}, {kBindAt, kBindSize}, {0, 0}, {kLazyBindAt, kLazyBindSize}, {kExportAt, kExportSize}}};
  for (std::size_t k = 0; k < dyld.size(); ++k) {
    Put(image, at + 8 + 8 * k, 4, dyld[k].first, big);
    Put(image, at + 12 + 8 * k, 4, dyld[k].second, big);
  }
  at += 48;
  Put(image, at, 4, kLcFunctionStarts, big);
  Put(image, at + 4, 4, 16, big);
  Put(image, at + 8, 4, kStartsAt, big);
  Put(image, at + 12, 4, kStartsSize, big);
  at += 16;
  Put(image, at, 4, kLcSymtab, big);
  Put(image, at + 4, 4, 24, big);
  Put(image, at + 24, 4, kLcDysymtab, big);
  Put(image, at + 28, 4, 80, big);
  Fill(image, kCodeAt, kTailAt, 37, 11);
  Fill(image, kTailAt, image.size(), 91, 5);
  // The strings end in a byte that is not zero, so zeros found behind it after signing are
  // padding.
  image.back() = 0x42;
  // The strings take what is left: 2825 - 2416 = 409 bytes.
  const std::size_t strings = image.size() - (kSymbolsAt + kSymbolsSize + kIndirectSize);
  // Comes after the second Fill, because it writes the indirect symbols into the part that Fill
  // covers.
  PutSymbolCommands(image, s, FindCommands(image, s), kSymbolsSize, kSymbolCount, strings);
  PlaceRecord(image, record);
  return image;
}

// Keeps the first 4 symbols and the first 100 bytes of the strings. The dyld information and
// function starts in front of them stay where they are, and __LINKEDIT shrinks from 777 to 340
// bytes.
void StripMachO(Image& image, const MachOShape& s) {
  const MachOCommands c = FindCommands(image, s);
  // Read before PutSymbolCommands overwrites the field with the new offset.
  const std::size_t strings = static_cast<std::size_t>(Get(image, c.Symtab + 16, 4, s.BigEndian));
  // The symbols that are left, the indirect symbols (written again with the
  // new indices) and the strings that are left.
  Image left(image.begin() + static_cast<std::ptrdiff_t>(kSymbolsAt),
             image.begin() + static_cast<std::ptrdiff_t>(kSymbolsAt + kStrippedSymbolsSize));
  // Leaves 32 zero bytes as the place of the indirect symbols. PutSymbolCommands fills them once
  // the image has been put together again.
  left.resize(kStrippedSymbolsSize + kIndirectSize);
  left.insert(left.end(), image.begin() + static_cast<std::ptrdiff_t>(strings),
              image.begin() + static_cast<std::ptrdiff_t>(strings + kStrippedStringsSize));
  image.resize(kSymbolsAt);
  image.insert(image.end(), left.begin(), left.end());
  PutSymbolCommands(image, s, c, kStrippedSymbolsSize, kStrippedSymbolCount, kStrippedStringsSize);
  SetLinkEditSize(image, s, c.LinkEdit, image.size() - kTailAt);
}

// Adds a signature at the end of the file, or replaces the one that is there. `size` and `seed`
// decide the signature's bytes, so two calls can give signatures that differ in length, contents
// or both.
void SignMachO(Image& image, const MachOShape& s, std::size_t size, std::uint8_t seed) {
  const bool big = s.BigEndian;
  MachOCommands c = FindCommands(image, s);
  std::size_t dataOffset = 0;
  if (c.Signature != 0) {
    dataOffset = static_cast<std::size_t>(Get(image, c.Signature + 8, 4, big));
    // Drops the old signature but keeps the padding in front of it and the existing command, so
    // the new signature starts at the same offset and the command count does not grow.
    image.resize(dataOffset);
  } else {
    const std::size_t commandsSize = static_cast<std::size_t>(Get(image, 20, 4, big));
    // The new command goes right behind the last one, into the zeros in front of the code.
    c.Signature = HeaderSize(s) + commandsSize;
    Put(image, c.Signature, 4, kLcCodeSignature, big);
    Put(image, c.Signature + 4, 4, 16, big);
    Put(image, 16, 4, Get(image, 16, 4, big) + 1, big);
    Put(image, 20, 4, commandsSize + 16, big);
    // An unstripped image of 2825 bytes is padded with 7 zeros to 2832.
    dataOffset = RoundUp(image.size(), 16);
    image.resize(dataOffset, 0);
  }
  Append(image, size, seed);
  Put(image, c.Signature + 8, 4, dataOffset, big);
  Put(image, c.Signature + 12, 4, size, big);
  // The signature belongs to __LINKEDIT, so the segment's sizes have to grow with it.
  SetLinkEditSize(image, s, c.LinkEdit, image.size() - kTailAt);
}

// Works on the image as it stands, stripped or signed. The header fields listed in Fields also lie
// inside the first Mapped range, so a byte can be in both lists and Fields marks the exceptions.
SignedParts MachOParts(const Image& image, const MachOShape& s) {
  SignedParts parts;
  const MachOCommands c = FindCommands(image, s);
  const std::size_t word = s.Wide ? 8 : 4;
  // The number of load commands and their total size, both changed when a signature command is
  // added.
  parts.Fields.push_back({16, 24});
  parts.Fields.push_back({LinkEditVmSize(s, c.LinkEdit), LinkEditVmSize(s, c.LinkEdit) + word});
  parts.Fields.push_back({LinkEditFileSize(s, c.LinkEdit), LinkEditFileSize(s, c.LinkEdit) + word});
  parts.Fields.push_back({c.Symtab + 8, c.Symtab + 24});
  parts.Fields.push_back({c.Dysymtab + 8, c.Dysymtab + 32});
  // Only the offset of the indirect symbols; their number, in the next field, is 8 before and
  // after stripping.
  parts.Fields.push_back({c.Dysymtab + 56, c.Dysymtab + 60});
  parts.Fields.push_back({c.Starts + 8, c.Starts + 16});
  std::size_t end = image.size();
  if (c.Signature != 0) {
    parts.Fields.push_back({c.Signature, c.Signature + 16});
    parts.SignatureFrom = static_cast<std::size_t>(Get(image, c.Signature + 8, 4, s.BigEndian));
    parts.SignatureTo = parts.SignatureFrom + static_cast<std::size_t>(Get(image, c.Signature + 12, 4, s.BigEndian));
    end = parts.SignatureFrom;
  }
  // The function starts, the symbols, the indirect symbols, the strings and
  // the zeros a signing tool put in front of the signature.
  parts.Unmapped.push_back({kStartsAt, end});
  parts.Mapped.push_back({0, kTailAt});
  // Of __LINKEDIT, only the dyld information counts as mapped. The range stops where the function
  // starts begin.
  parts.Mapped.push_back({kRebaseAt, kStartsAt});
  return parts;
}

// Gives one byte inside the named part, for a test to change. The offset for Strings fits an
// unstripped image only: it is 0x981, while a stripped image has its strings from 0x8F0 to 0x954.
std::size_t MachOLinkEditByte(MachOPart part) {
  switch (part) {
    case MachOPart::Rebase: return kRebaseAt + 3;
    case MachOPart::Bind: return kBindAt + 20;
    case MachOPart::LazyBind: return kLazyBindAt + 5;
    case MachOPart::Export: return kExportAt + 30;
    case MachOPart::FunctionStarts: return kStartsAt + 2;
    case MachOPart::Symbols: return kSymbolsAt + 9;
    case MachOPart::Strings: return kSymbolsAt + kSymbolsSize + kIndirectSize + 17;
  }
  return 0;
}

// ---- PE -------------------------------------------------------------------

namespace {

constexpr std::size_t kPeAt = 0x80;
// The 4-byte signature and the 20-byte file header come first, which puts the optional header at
// 0x98.
constexpr std::size_t kOptionalAt = kPeAt + 24;
constexpr std::size_t kPeDataAt = kTailAt, kPeDataSize = 0x80;
constexpr std::size_t kPeRelocAt = kPeDataAt + kPeDataSize, kPeRelocSize = 0x20;
// The file goes on from the code with data at 0x800, relocations at 0x880, debug information at
// 0x8A0 and the symbol table at 0x920.
constexpr std::size_t kPeDebugAt = kPeRelocAt + kPeRelocSize, kPeDebugSize = 0x80;
constexpr std::size_t kPeSymbolsAt = kPeDebugAt + kPeDebugSize;
constexpr std::size_t kPeStrippedHeaders = 0x300;  // SizeOfHeaders once stripped: smaller, room for one header more
constexpr std::size_t kPeDebugLinkSize = 0x20;

// The fixed part and 16 directory entries of 8 bytes: 240 bytes for PE32+, 224 for PE32. The
// section table follows at 0x188 or 0x178.
std::size_t OptionalSize(bool plus) { return (plus ? 112 : 96) + 16 * 8; }
std::size_t SectionTable(bool plus) { return kOptionalAt + OptionalSize(plus); }
std::size_t Directories(bool plus) { return kOptionalAt + (plus ? 112 : 96); }
// Directory entry 4 locates the certificates. Unlike the other entries it holds a file offset, not
// an address in memory, so SignPe can use it directly to cut the file.
std::size_t CertificateEntry(bool plus) { return Directories(plus) + 4 * 8; }

// Uses `size` both as the size in memory and as the size in the file. A name of 8 characters fills
// its field and has no terminating zero.
void PutSection(Image& image, std::size_t at, std::string_view name, std::size_t size, std::size_t address,
                std::size_t raw, std::uint32_t flags) {
  PutText(image, at, name);
  Put(image, at + 8, 4, size);
  Put(image, at + 12, 4, address);
  Put(image, at + 16, 4, size);
  Put(image, at + 20, 4, raw);
  Put(image, at + 36, 4, flags);
}

// A section the test tools made for strip to remove or add: the debug
// information (its name in the string table: "/4") and the debug link.
bool IsDebug(const Image& image, std::size_t entry) {
  // The second name is the debug link's name cut to the 8 bytes of the field, as AddDebugLinkPe
  // writes it.
  return image[entry] == '/' || std::equal(image.begin() + static_cast<std::ptrdiff_t>(entry),
                                           image.begin() + static_cast<std::ptrdiff_t>(entry + 8), ".gnu_deb");
}

}  // namespace

// Lays out four sections, each one page of 0x1000 apart in memory from 0x1000 on. The debug
// section comes last, so StripPe can drop it without moving the addresses of the other three.
Image MakePe(bool plus, std::span<const std::uint8_t> record) {
  Image image(kPeSymbolsAt + kPeSymbolsSize, 0);
  PutText(image, 0, "MZ");
  Put(image, 0x3C, 4, kPeAt);
  Fill(image, 0x40, kPeAt, 29, 3);  // the DOS stub
  PutText(image, kPeAt, std::string_view("PE\0\0", 4));
  Put(image, kPeAt + 4, 2, plus ? 0x8664 : 0x14C);
  Put(image, kPeAt + 6, 2, 4);  // sections
  Put(image, kPeAt + 8, 4, 0x5F000000);
  Put(image, kPeAt + 12, 4, kPeSymbolsAt);  // symbol table
  Put(image, kPeAt + 16, 4, 3);
  Put(image, kPeAt + 20, 2, OptionalSize(plus));
  Put(image, kPeAt + 22, 2, 0x0026);
  const std::size_t o = kOptionalAt;
  Put(image, o, 2, plus ? 0x20B : 0x10B);
  Put(image, o + 4, 4, kCodeSize);
  Put(image, o + 16, 4, 0x1000);
  Put(image, o + 20, 4, 0x1000);
  Put(image, o + 32, 4, 0x1000);
  Put(image, o + 36, 4, 0x200);
  // The last section starts at 0x4000 and takes one page, so the image ends at 0x5000.
  Put(image, o + 56, 4, 0x5000);   // SizeOfImage
  Put(image, o + 60, 4, kCodeAt);  // SizeOfHeaders
  Put(image, o + 68, 2, 3);        // console
  Put(image, o + 70, 2, 0x0160);   // DllCharacteristics
  Put(image, o + (plus ? 108 : 92), 4, 16);
  // Has to agree with the .reloc section's address and size below.
  Put(image, Directories(plus) + 5 * 8, 4, 0x3000);  // the base relocations
  Put(image, Directories(plus) + 5 * 8 + 4, 4, kPeRelocSize);
  const std::size_t table = SectionTable(plus);
  PutSection(image, table, ".text", kCodeSize, 0x1000, kCodeAt, 0x60000020);
  PutSection(image, table + 40, ".data", kPeDataSize, 0x2000, kPeDataAt, 0xC0000040);
  PutSection(image, table + 80, ".reloc", kPeRelocSize, 0x3000, kPeRelocAt, 0x42000040);
  PutSection(image, table + 120, "/4", kPeDebugSize, 0x4000, kPeDebugAt, 0x42100040);
  // One pattern runs through code, data and relocations; the debug information and symbols get
  // another.
  Fill(image, kCodeAt, kPeDebugAt, 37, 11);
  Fill(image, kPeDebugAt, image.size(), 53, 7);
  image.back() = 0x24;
  PlaceRecord(image, record);
  return image;
}

// Cuts by the constants of MakePe, so it has to be given an image fresh from there, not one
// already stripped or linked.
void StripPe(Image& image, bool plus, bool keepSymbols) {
  // What is left: the headers up to the smaller SizeOfHeaders, the code,
  // the data and the relocations moved up behind them, and with
  // --strip-debug the symbol table after those.
  const std::size_t moved = kCodeAt - kPeStrippedHeaders;
  Image stripped(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kPeStrippedHeaders));
  // Takes the code, data and relocations in one piece, 0x400 to 0x8A0. Behind headers of 0x300
  // bytes they end at 0x7A0, which is where a kept symbol table then starts.
  stripped.insert(stripped.end(), image.begin() + static_cast<std::ptrdiff_t>(kCodeAt),
                  image.begin() + static_cast<std::ptrdiff_t>(kPeDebugAt));
  const std::size_t symbols = stripped.size();
  if (keepSymbols)
    stripped.insert(stripped.end(), image.begin() + static_cast<std::ptrdiff_t>(kPeSymbolsAt), image.end());
  const std::size_t table = SectionTable(plus);
  // The debug section's header goes, as far as it lay inside the smaller
  // headers.
  std::fill(stripped.begin() + static_cast<std::ptrdiff_t>(table + 120),
            stripped.begin() + static_cast<std::ptrdiff_t>(kPeStrippedHeaders), 0);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t raw = table + 40 * i + 20;
    // Only the file offsets change: .text goes to 0x300, .data to 0x700 and .reloc to 0x780. The
    // addresses in memory stay, so the loaded program is the same.
    Put(stripped, raw, 4, Get(stripped, raw, 4) - moved);
  }
  Put(stripped, kPeAt + 6, 2, 3);
  Put(stripped, kPeAt + 8, 4, 0x5F001234);  // TimeDateStamp: the time of the strip
  Put(stripped, kPeAt + 12, 4, keepSymbols ? symbols : 0);
  Put(stripped, kPeAt + 16, 4, keepSymbols ? 2 : 0);
  // Marks the debug information as stripped, and without symbols also the line numbers and local
  // symbols: 0x0026 becomes 0x0226 or 0x022E.
  Put(stripped, kPeAt + 22, 2, Get(stripped, kPeAt + 22, 2) | (keepSymbols ? 0x0200 : 0x020C));
  // One page less, since the debug section at 0x4000 is gone.
  Put(stripped, kOptionalAt + 56, 4, 0x4000);
  Put(stripped, kOptionalAt + 60, 4, kPeStrippedHeaders);
  Put(stripped, kOptionalAt + 64, 4, 0x0001ABCD);  // CheckSum
  image = stripped;
}

// Adds one more section, so the header slot behind the last one must be free. It does not adjust a
// certificate's offset, so signing comes afterwards.
void AddDebugLinkPe(Image& image, bool plus) {
  const std::size_t table = SectionTable(plus);
  const std::size_t count = static_cast<std::size_t>(Get(image, kPeAt + 6, 2));
  std::size_t end = 0;
  std::size_t address = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = table + 40 * i;
    // Finds the end of the sections' data in the file; on a stripped image that is 0x7A0.
    end = std::max(end, static_cast<std::size_t>(Get(image, at + 20, 4) + Get(image, at + 16, 4)));
    // The next free page in memory, which supposes that no section is larger than 0x1000. After
    // .reloc at 0x3000 this gives 0x4000.
    address = std::max(address, static_cast<std::size_t>(Get(image, at + 12, 4)) + 0x1000);
  }
  // The link goes behind the sections' data, the symbol table after it.
  Image link(kPeDebugLinkSize, 0);
  PutText(link, 0, "unzub.debug");
  Put(link, kPeDebugLinkSize - 4, 4, 0xC0FFEE11);  // the debug file's CRC
  image.insert(image.begin() + static_cast<std::ptrdiff_t>(end), link.begin(), link.end());
  const std::size_t symbols = static_cast<std::size_t>(Get(image, kPeAt + 12, 4));
  // The insertion pushed the symbol table back by the link's size, from 0x7A0 to 0x7C0 in a
  // stripped image. Zero means there is no table and must stay zero.
  if (symbols != 0) Put(image, kPeAt + 12, 4, symbols + kPeDebugLinkSize);
  PutSection(image, table + 40 * count, ".gnu_deb", kPeDebugLinkSize, address, end, 0x42000040);
  Put(image, kPeAt + 6, 2, count + 1);
  Put(image, kOptionalAt + 56, 4, address + 0x1000);
  Put(image, kOptionalAt + 64, 4, 0x0002BCDE);  // CheckSum
}

// Puts a certificate at the end of the file, or replaces the one there. `size` includes the 8
// bytes of certificate header, so it must be at least 8.
void SignPe(Image& image, bool plus, std::size_t size, std::uint8_t seed) {
  const std::size_t entry = CertificateEntry(plus);
  std::size_t offset = static_cast<std::size_t>(Get(image, entry, 4));
  if (Get(image, entry + 4, 4) != 0) {
    // Cuts at the old certificate's start and keeps the padding before it, so the new one begins
    // at the same offset.
    image.resize(offset);
  } else {
    // Certificates start on a multiple of 8; an image fresh from MakePe has 2413 bytes and gets 3
    // zeros, to 2416.
    offset = RoundUp(image.size(), 8);
    image.resize(offset, 0);
  }
  Append(image, size, seed);
  // These three fields overwrite the first 8 bytes that Append has just written.
  Put(image, offset, 4, size);         // WIN_CERTIFICATE dwLength
  Put(image, offset + 4, 2, 0x0200);   // wRevision
  Put(image, offset + 6, 2, 0x0002);   // PKCS#7 signed data
  Put(image, entry, 4, offset);
  Put(image, entry + 4, 4, size);
  // Not a computed checksum, only a value that varies with size and seed so that the field changes
  // along with the signature.
  Put(image, kOptionalAt + 64, 4, 0x00010000u + size * 0x9E37u + seed);  // CheckSum
}

SignedParts PeParts(const Image& image, bool plus) {
  SignedParts parts;
  const std::size_t entry = CertificateEntry(plus);
  parts.Fields.push_back({kPeAt + 6, kPeAt + 20});           // sections, time, symbol table
  parts.Fields.push_back({kOptionalAt + 56, kOptionalAt + 68});  // SizeOfImage, SizeOfHeaders, CheckSum
  parts.Fields.push_back({entry, entry + 8});
  // Both fields are zero in an unsigned image, so SignatureTo of 0 means that there is no
  // signature; the last range below relies on this.
  parts.SignatureFrom = static_cast<std::size_t>(Get(image, entry, 4));
  parts.SignatureTo = parts.SignatureFrom + static_cast<std::size_t>(Get(image, entry + 4, 4));
  const std::size_t table = SectionTable(plus);
  const std::size_t count = static_cast<std::size_t>(Get(image, kPeAt + 6, 2));
  const std::size_t headers = static_cast<std::size_t>(Get(image, kOptionalAt + 60, 4));
  parts.Mapped.push_back({0, table});
  std::size_t mappedEnd = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = table + 40 * i;
    const std::size_t raw = static_cast<std::size_t>(Get(image, at + 20, 4));
    const std::size_t size = static_cast<std::size_t>(Get(image, at + 16, 4));
    if (IsDebug(image, at)) {
      parts.Fields.push_back({at, at + 40});  // its header: either answer
      parts.Unmapped.push_back({raw, raw + size});
      continue;
    }
    // The section's offset in the file, which StripPe rewrites. The rest of this header counts as
    // mapped only.
    parts.Fields.push_back({at + 20, at + 24});
    parts.Mapped.push_back({at, at + 40});
    parts.Mapped.push_back({raw, raw + size});
    // Debug sections do not get this far, so the last unmapped range begins behind the last loaded
    // section and takes in their data too. In a fresh image it starts at 0x8A0.
    mappedEnd = std::max(mappedEnd, raw + size);
  }
  // The free space between the last section header and the end of the headers.
  parts.Unmapped.push_back({table + 40 * count, headers});
  // The symbol table, and the zeros a signing tool put in front of the
  // certificates.
  parts.Unmapped.push_back({mappedEnd, parts.SignatureTo != 0 ? parts.SignatureFrom : image.size()});
  return parts;
}

// Gives one byte inside the named part, for a test to change. With `stripped`, offsets from 0x400
// on go down by 0x100, which fits code, data and relocations. A kept symbol table moves by 0x180,
// because the debug section in front of it goes as well.
std::size_t PeByte(PePart part, bool plus, bool stripped) {
  std::size_t at = 0;
  switch (part) {
    // 40 bytes in front of the record, so the change hits the code and not the record.
    case PePart::Code: at = kRecordAt - 40; break;
    case PePart::Data: at = kPeDataAt + 0x31; break;
    case PePart::Relocations: at = kPeRelocAt + 7; break;
    case PePart::Debug: at = kPeDebugAt + 0x22; break;
    case PePart::Symbols: at = kPeSymbolsAt + 5; break;
    case PePart::TextHeader: at = SectionTable(plus) + 8; break;  // .text's VirtualSize
    case PePart::EntryPoint: at = kOptionalAt + 16; break;
    case PePart::DebugFlags: at = SectionTable(plus) + 120 + 39; break;  // the debug section's flags' top byte
  }
  // Stripping moves the sections' data up behind the smaller headers.
  return stripped && at >= kCodeAt ? at - (kCodeAt - kPeStrippedHeaders) : at;
}

// ---- ELF ------------------------------------------------------------------

namespace {

// The bytes from here to kElfDataAt are zero and belong to no segment, so ElfMapped leaves them
// out.
constexpr std::size_t kElfCodeEnd = 0x300;   // end of the first segment
constexpr std::size_t kElfDataAt = 0x400;    // the data segment (holds the record)
constexpr std::size_t kElfDataEnd = 0x700;
constexpr std::size_t kElfSymbolsSize = 0x95;
constexpr std::size_t kElfNamesSize = 0x21;

std::size_t ElfHeaderSize(const ElfShape& s) { return s.Wide ? 64 : 52; }
std::size_t ElfPhSize(const ElfShape& s) { return s.Wide ? 56 : 32; }
std::size_t ElfShSize(const ElfShape& s) { return s.Wide ? 64 : 40; }
int ElfWord(const ElfShape& s) { return s.Wide ? 8 : 4; }

// Keeps the address 0x1000 above the file offset and the size in memory 0x40 above the size in the
// file. Flags and physical address stay zero.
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
  // Also grows the image, and fills any gap in front of `at` with zeros. It runs last, once the
  // name table is in place.
  image.resize(at + count * ElfShSize(s));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t h = at + i * ElfShSize(s);
    Put(image, h, 4, i * 5, s.BigEndian);                                           // sh_name
    Put(image, h + 4, 4, i + 1 == count ? 3 : 1, s.BigEndian);                      // sh_type
    // The sections have no contents of their own: all but the name table point at the data
    // segment.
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
  // The note lies inside the first loaded segment, so it adds no mapped range of its own.
  PutProgramHeader(image, s, 1, 4, 0x200, 0x20);                       // PT_NOTE
  PutProgramHeader(image, s, 2, 1, kElfDataAt, kElfDataEnd - kElfDataAt);
  // The pattern starts behind the three program headers, at 0xE8 in the 64-bit shape and 0x94 in
  // the 32-bit one, so that it does not overwrite them.
  const std::size_t code = ElfHeaderSize(s) + 3 * ElfPhSize(s);
  Fill(image, code, kElfCodeEnd, 7, 1);
  Fill(image, kElfDataAt, kElfDataEnd, 3, 5);
  PlaceRecord(image, record);
  // From here on the file holds what no segment loads: symbols at 0x700, names at 0x795 and the
  // section headers at 0x7B8.
  Append(image, kElfSymbolsSize, 9);
  const std::size_t names = image.size();
  Append(image, kElfNamesSize, 4);
  PutSectionHeaders(image, s, RoundUp(image.size(), 8), 5, names);
  return image;
}

// Relies on the offsets MakeElf uses, so it takes a fresh image. The names are copied out before
// the resize drops them.
void StripElf(Image& image, const ElfShape& s) {
  // What is left: the segments and the section name table, moved to where
  // the symbols stood.
  Image names(image.begin() + static_cast<std::ptrdiff_t>(kElfDataEnd + kElfSymbolsSize),
              image.begin() + static_cast<std::ptrdiff_t>(kElfDataEnd + kElfSymbolsSize + kElfNamesSize));
  image.resize(kElfDataEnd);
  image.insert(image.end(), names.begin(), names.end());
  // One section fewer, with the names now at 0x700 and the headers at 0x728. The section fields in
  // the ELF header are rewritten to match.
  PutSectionHeaders(image, s, RoundUp(image.size(), 8), 4, kElfDataEnd);
}

// The shape does not matter, as both widths use the same segment offsets.
std::vector<std::pair<std::size_t, std::size_t>> ElfMapped(const ElfShape&) {
  return {{0, kElfCodeEnd}, {kElfDataAt, kElfDataEnd}};
}

// The offset of the section headers, then their entry size, number and name table index. They lie
// inside the first mapped range, yet StripElf changes them.
std::vector<std::pair<std::size_t, std::size_t>> ElfSectionFields(const ElfShape& s) {
  if (s.Wide) return {{0x28, 0x30}, {0x3A, 0x40}};
  return {{0x20, 0x24}, {0x2E, 0x34}};
}

}  // namespace zubtest
