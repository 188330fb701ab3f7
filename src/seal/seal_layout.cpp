// Which bytes of a program file its seal covers: what the loader maps, on
// Mach-O, PE and ELF, and what signing writes (see integrity.h).
#include <algorithm>
#include <array>

#include "seal/integrity.h"

namespace seal {

namespace {

// Fixed-width numbers at an offset of the head, in the file's byte order;
// false when they do not lie wholly inside it.
struct Head {
  std::span<const std::uint8_t> Bytes;
  bool BigEndian = false;
};

bool Number(const Head& head, std::uint64_t at, int width, std::uint64_t& value) {
  if (at > head.Bytes.size() || static_cast<std::uint64_t>(width) > head.Bytes.size() - at) return false;
  value = 0;
  for (int i = 0; i < width; ++i) {
    const int k = head.BigEndian ? i : width - 1 - i;
    value = (value << 8) | head.Bytes[static_cast<std::size_t>(at) + static_cast<std::size_t>(k)];
  }
  return true;
}

[[nodiscard]] bool AddZeroed(SealLayout& layout, std::uint64_t from, std::uint64_t size) {
  if (layout.ZeroedCount == layout.Zeroed.size()) return false;  // more fields than the format has
  layout.Zeroed[layout.ZeroedCount++] = {from, from + size};
  return true;
}

// The signature's bytes, cut at the end of the file. A signature that would
// start inside the headers is no signature this rule knows: false.
bool SetSignature(SealLayout& layout, std::uint64_t offset, std::uint64_t size, std::uint64_t headersEnd,
                  std::uint64_t fileSize) {
  if (size == 0) return true;
  if (offset < headersEnd) return false;
  const std::uint64_t from = std::min(offset, fileSize);
  const std::uint64_t to = size > fileSize - from ? fileSize : from + size;
  layout.Signature = {from, to};
  return true;
}

// Adds From up to To to the covered stretches, kept in order and joined
// where they touch or overlap. False when there are more than a layout holds.
[[nodiscard]] bool AddCovered(SealLayout& layout, std::uint64_t from, std::uint64_t to) {
  if (from >= to) return true;
  auto& c = layout.Covered;
  std::size_t n = layout.CoveredCount;
  // The first stretch that ends at or after `from`: everything before it stays.
  std::size_t first = 0;
  while (first < n && c[first].To < from) ++first;
  // The stretches from `first` on that start at or before `to` join the new one.
  std::size_t last = first;
  while (last < n && c[last].From <= to) {
    from = std::min(from, c[last].From);
    to = std::max(to, c[last].To);
    ++last;
  }
  const std::size_t joined = last - first;
  if (joined == 0) {
    if (n == c.size()) return false;
    std::copy_backward(c.begin() + static_cast<std::ptrdiff_t>(first), c.begin() + static_cast<std::ptrdiff_t>(n),
                       c.begin() + static_cast<std::ptrdiff_t>(n + 1));
    ++n;
  } else {
    std::copy(c.begin() + static_cast<std::ptrdiff_t>(last), c.begin() + static_cast<std::ptrdiff_t>(n),
              c.begin() + static_cast<std::ptrdiff_t>(first + 1));
    n -= joined - 1;
  }
  c[first] = {from, to};
  layout.CoveredCount = n;
  return true;
}

// Adds the stretch of `size` bytes at `offset`, cut at the end of the file:
// a file cut short then takes fewer bytes, which the digest counts.
[[nodiscard]] bool AddFileBytes(SealLayout& layout, std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  const std::uint64_t from = std::min(offset, fileSize);
  const std::uint64_t to = size > fileSize - from ? fileSize : from + size;
  return AddCovered(layout, from, to);
}

// ---- Mach-O ---------------------------------------------------------------

constexpr std::uint32_t kMachMagic32 = 0xFEEDFACE;
constexpr std::uint32_t kMachMagic64 = 0xFEEDFACF;
constexpr std::uint64_t kLcSegment = 0x1;
constexpr std::uint64_t kLcSegment64 = 0x19;
constexpr std::uint64_t kLcCodeSignature = 0x1D;
constexpr std::array<std::uint8_t, 16> kLinkEditName = {'_', '_', 'L', 'I', 'N', 'K', 'E', 'D', 'I', 'T'};

bool IsLinkEdit(const Head& head, std::uint64_t command) {
  const std::uint64_t name = command + 8;
  if (name + kLinkEditName.size() > head.Bytes.size()) return false;
  return std::equal(kLinkEditName.begin(), kLinkEditName.end(),
                    head.Bytes.begin() + static_cast<std::ptrdiff_t>(name));
}

// Load commands whose fields the mapped rule reads or counts as zero.
constexpr std::uint64_t kLcSymtab = 0x2;
constexpr std::uint64_t kLcDysymtab = 0xB;
constexpr std::uint64_t kLcSegmentSplitInfo = 0x1E;
constexpr std::uint64_t kLcDyldInfo = 0x22;
constexpr std::uint64_t kLcDyldInfoOnly = 0x80000022;
constexpr std::uint64_t kLcFunctionStarts = 0x26;
constexpr std::uint64_t kLcDataInCode = 0x29;
constexpr std::uint64_t kLcLinkerOptimizationHint = 0x2E;
constexpr std::uint64_t kLcDyldExportsTrie = 0x80000033;
constexpr std::uint64_t kLcDyldChainedFixups = 0x80000034;

// Walks the load commands, calling `each(command, at, size, commandsEnd)` for
// every one; false when they do not hold together or `each` says so.
template <typename Each>
bool ForEachCommand(const Head& head, std::uint64_t headerSize, Each each) {
  std::uint64_t count = 0;
  std::uint64_t commandsSize = 0;
  if (!Number(head, 16, 4, count) || !Number(head, 20, 4, commandsSize)) return false;
  const std::uint64_t commandsEnd = headerSize + commandsSize;
  if (commandsEnd > head.Bytes.size()) return false;
  std::uint64_t at = headerSize;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t command = 0;
    std::uint64_t size = 0;
    if (!Number(head, at, 4, command) || !Number(head, at + 4, 4, size)) return false;
    if (size < 8 || size > commandsEnd - at) return false;
    if (!each(command, at, size, commandsEnd)) return false;
    at += size;
  }
  return true;
}

// The rule for a signed file taken whole: the signature left out, the
// fields signing rewrites counted as zero.
std::optional<SealLayout> MachOSigned(const Head& head, bool wide, std::uint64_t fileSize) {
  SealLayout layout;
  layout.Kind = ImageKind::MachO;
  layout.TrimZeros = true;
  if (!AddZeroed(layout, 16, 8)) return std::nullopt;  // ncmds, sizeofcmds
  bool haveSignature = false;
  const bool ok = ForEachCommand(head, wide ? 32 : 28, [&](std::uint64_t command, std::uint64_t at, std::uint64_t size,
                                                          std::uint64_t commandsEnd) {
    if (command == kLcCodeSignature) {
      std::uint64_t dataOffset = 0;
      std::uint64_t dataSize = 0;
      if (haveSignature || size < 16 || !Number(head, at + 8, 4, dataOffset) || !Number(head, at + 12, 4, dataSize))
        return false;
      if (!SetSignature(layout, dataOffset, dataSize, commandsEnd, fileSize)) return false;
      if (!AddZeroed(layout, at, size)) return false;
      haveSignature = true;
    } else if (command == (wide ? kLcSegment64 : kLcSegment) && IsLinkEdit(head, at)) {
      // vmsize and filesize: 64-bit at 32 and 48, 32-bit at 28 and 36.
      if (size < (wide ? 56u : 40u)) return false;
      if (!AddZeroed(layout, at + (wide ? 32 : 28), wide ? 8 : 4) ||
          !AddZeroed(layout, at + (wide ? 48 : 36), wide ? 8 : 4))
        return false;
    }
    return true;
  });
  if (!ok) return std::nullopt;
  return layout;
}

// The (offset, size) pair of 32-bit numbers at `at`, as file bytes to take.
bool AddPair(const Head& head, SealLayout& layout, std::uint64_t at, std::uint64_t unit, std::uint64_t fileSize) {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  if (!Number(head, at, 4, offset) || !Number(head, at + 4, 4, size)) return false;
  return AddFileBytes(layout, offset, size * unit, fileSize);
}

// Adds what the loader maps to the signed rule's layout: false when the
// commands it reads are too short or the stretches too many.
bool MachOMapped(const Head& head, bool wide, std::uint64_t fileSize, SealLayout& layout) {
  const std::uint64_t headerSize = wide ? 32 : 28;
  // The header and the commands, but for a signature command after them
  // (which signing adds, and counts as zero anyway).
  std::uint64_t headersEnd = headerSize;
  const bool ok = ForEachCommand(head, headerSize, [&](std::uint64_t command, std::uint64_t at, std::uint64_t size,
                                                      std::uint64_t) {
    if (command != kLcCodeSignature) headersEnd = at + size;
    switch (command) {
      case kLcSegment:
      case kLcSegment64: {
        if (command != (wide ? kLcSegment64 : kLcSegment)) return true;
        if (size < (wide ? 72u : 56u)) return false;
        if (IsLinkEdit(head, at)) return true;  // only the parts below count
        std::uint64_t offset = 0;
        std::uint64_t fileBytes = 0;
        const int w = wide ? 8 : 4;
        if (!Number(head, at + (wide ? 40 : 32), w, offset) || !Number(head, at + (wide ? 48 : 36), w, fileBytes))
          return false;
        return AddFileBytes(layout, offset, fileBytes, fileSize);
      }
      case kLcDyldInfo:
      case kLcDyldInfoOnly:  // rebase, bind, weak bind, lazy bind, export
        if (size < 48) return false;
        for (std::uint64_t k = 0; k < 5; ++k) {
          if (!AddPair(head, layout, at + 8 + 8 * k, 1, fileSize)) return false;
        }
        return true;
      case kLcDyldChainedFixups:
      case kLcDyldExportsTrie:
        return size >= 16 && AddPair(head, layout, at + 8, 1, fileSize);
      case kLcSymtab:  // symoff, nsyms, stroff, strsize
        return size >= 24 && AddZeroed(layout, at + 8, 16);
      case kLcDysymtab:
        // The symbol ranges and indirectsymoff count as zero; the external
        // and the local relocations (8 bytes each) are taken.
        return size >= 80 && AddZeroed(layout, at + 8, 24) && AddZeroed(layout, at + 56, 4) &&
               AddPair(head, layout, at + 64, 8, fileSize) && AddPair(head, layout, at + 72, 8, fileSize);
      case kLcFunctionStarts:
      case kLcDataInCode:
      case kLcSegmentSplitInfo:
      case kLcLinkerOptimizationHint:
        return size >= 16 && AddZeroed(layout, at + 8, 8);
      default:
        return true;
    }
  });
  return ok && AddCovered(layout, 0, headersEnd);
}

std::optional<SealLayout> MachOLayout(const Head& head, bool wide, std::uint64_t fileSize) {
  const std::optional<SealLayout> whole = MachOSigned(head, wide, fileSize);
  if (!whole) return std::nullopt;
  SealLayout mapped = *whole;
  mapped.TrimZeros = false;
  if (!MachOMapped(head, wide, fileSize, mapped)) return whole;
  return mapped;
}

// ---- PE -------------------------------------------------------------------

constexpr std::uint64_t kPe32 = 0x10B;
constexpr std::uint64_t kPe32Plus = 0x20B;
constexpr std::uint64_t kCertificateEntry = 4;  // index in the data directories

constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kMaxSections = 96;  // the loader's own limit
// Section characteristics.
constexpr std::uint64_t kScnCode = 0x00000020;
constexpr std::uint64_t kScnDiscardable = 0x02000000;
constexpr std::uint64_t kScnExecute = 0x20000000;
constexpr std::uint64_t kScnWrite = 0x80000000;
// The COFF header's Characteristics bits that strip sets: line numbers,
// local symbols and debug information stripped. Bytes 0 and 1, little-endian.
constexpr std::uint8_t kKeepCharacteristicsLow = static_cast<std::uint8_t>(~(0x04u | 0x08u));
constexpr std::uint8_t kKeepCharacteristicsHigh = static_cast<std::uint8_t>(~0x02u);

struct PeHeaders {
  std::uint64_t Pe = 0;           // the PE signature
  std::uint64_t Optional = 0;     // the optional header
  std::uint64_t OptionalEnd = 0;  // where the section table starts
  std::uint64_t Directories = 0;  // the first data directory
  std::uint64_t DirectoryCount = 0;
};

// The rule for a signed file taken whole: the certificates left out,
// CheckSum and the certificate table's entry counted as zero.
std::optional<SealLayout> PeSigned(const Head& head, std::uint64_t fileSize, PeHeaders& h) {
  SealLayout layout;
  layout.Kind = ImageKind::Pe;
  layout.TrimZeros = true;
  std::uint64_t signature = 0;
  std::uint64_t optionalSize = 0;
  std::uint64_t magic = 0;
  if (!Number(head, 0x3C, 4, h.Pe) || !Number(head, h.Pe, 4, signature) || signature != 0x00004550)  // "PE\0\0"
    return std::nullopt;
  h.Optional = h.Pe + 24;
  if (!Number(head, h.Pe + 20, 2, optionalSize) || !Number(head, h.Optional, 2, magic)) return std::nullopt;
  h.OptionalEnd = h.Optional + optionalSize;
  if (h.OptionalEnd > head.Bytes.size()) return std::nullopt;
  if (magic != kPe32 && magic != kPe32Plus) return std::nullopt;
  if (h.Optional + 68 > h.OptionalEnd) return std::nullopt;
  if (!AddZeroed(layout, h.Optional + 64, 4)) return std::nullopt;  // CheckSum

  const std::uint64_t countAt = h.Optional + (magic == kPe32 ? 92 : 108);
  h.Directories = countAt + 4;
  if (countAt + 4 > h.OptionalEnd || !Number(head, countAt, 4, h.DirectoryCount)) return std::nullopt;
  // Only the directories that the optional header holds count.
  h.DirectoryCount = std::min(h.DirectoryCount, (h.OptionalEnd - h.Directories) / 8);
  const std::uint64_t entry = h.Directories + 8 * kCertificateEntry;
  if (h.DirectoryCount <= kCertificateEntry) return layout;  // no place for a signature
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  if (!Number(head, entry, 4, offset) || !Number(head, entry + 4, 4, size)) return std::nullopt;
  if (!SetSignature(layout, offset, size, h.OptionalEnd, fileSize)) return std::nullopt;
  if (!AddZeroed(layout, entry, 8)) return std::nullopt;
  return layout;
}

// Whether a data directory (but the certificate table's, which names file
// bytes) points into the addresses From up to To.
bool Named(const Head& head, const PeHeaders& h, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t i = 0; i < h.DirectoryCount; ++i) {
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    if (i == kCertificateEntry || !Number(head, h.Directories + 8 * i, 4, address) ||
        !Number(head, h.Directories + 8 * i + 4, 4, size) || size == 0)
      continue;
    if (address < to && from < address + size) return true;
  }
  return false;
}

// Adds what the loader maps to the signed rule's layout: false when the
// section table does not hold together or the stretches are too many.
bool PeMapped(const Head& head, const PeHeaders& h, std::uint64_t fileSize, SealLayout& layout) {
  std::uint64_t sections = 0;
  std::uint64_t headersSize = 0;
  if (!Number(head, h.Pe + 6, 2, sections) || !Number(head, h.Optional + 60, 4, headersSize)) return false;
  if (sections > kMaxSections || h.OptionalEnd + sections * kSectionHeaderSize > head.Bytes.size()) return false;
  // NumberOfSections, TimeDateStamp, PointerToSymbolTable, NumberOfSymbols;
  // the stripped bits of Characteristics; SizeOfImage, SizeOfHeaders,
  // CheckSum.
  if (!AddZeroed(layout, h.Pe + 6, 14) || !AddZeroed(layout, h.Optional + 56, 12)) return false;
  layout.Masked[0] = {h.Pe + 22, kKeepCharacteristicsLow};
  layout.Masked[1] = {h.Pe + 23, kKeepCharacteristicsHigh};
  layout.MaskedCount = 2;
  if (!AddCovered(layout, 0, h.OptionalEnd)) return false;
  // What a data directory names inside the headers (a bound import table).
  for (std::uint64_t i = 0; i < h.DirectoryCount; ++i) {
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    if (i == kCertificateEntry) continue;
    if (!Number(head, h.Directories + 8 * i, 4, address) || !Number(head, h.Directories + 8 * i + 4, 4, size))
      return false;
    if (size != 0 && address < headersSize && size <= headersSize - address &&
        !AddFileBytes(layout, address, size, fileSize))
      return false;
  }
  for (std::uint64_t i = 0; i < sections; ++i) {
    const std::uint64_t at = h.OptionalEnd + i * kSectionHeaderSize;
    std::uint64_t virtualSize = 0;
    std::uint64_t address = 0;
    std::uint64_t rawSize = 0;
    std::uint64_t rawOffset = 0;
    std::uint64_t flags = 0;
    if (!Number(head, at + 8, 4, virtualSize) || !Number(head, at + 12, 4, address) ||
        !Number(head, at + 16, 4, rawSize) || !Number(head, at + 20, 4, rawOffset) || !Number(head, at + 36, 4, flags))
      return false;
    // A section that may be dropped once loaded, holds nothing that runs or
    // changes, and that nothing names (debug information, a debug link) is
    // left out: strip removes or adds such sections.
    const bool leftOut = (flags & kScnDiscardable) != 0 && (flags & (kScnCode | kScnExecute | kScnWrite)) == 0 &&
                         !Named(head, h, address, address + std::max({virtualSize, rawSize, std::uint64_t{1}}));
    if (leftOut) continue;
    if (!AddCovered(layout, at, at + kSectionHeaderSize) || !AddZeroed(layout, at + 20, 4) ||
        !AddFileBytes(layout, rawOffset, rawSize, fileSize))
      return false;
  }
  return true;
}

std::optional<SealLayout> PeLayout(const Head& head, std::uint64_t fileSize) {
  PeHeaders h;
  const std::optional<SealLayout> whole = PeSigned(head, fileSize, h);
  if (!whole) return std::nullopt;
  SealLayout mapped = *whole;
  mapped.TrimZeros = false;
  if (!PeMapped(head, h, fileSize, mapped)) return whole;
  return mapped;
}

// ---- ELF ------------------------------------------------------------------

constexpr std::uint64_t kPtLoad = 1;
constexpr std::uint64_t kElfClass32 = 1;
constexpr std::uint64_t kElfClass64 = 2;
constexpr std::uint64_t kElfDataLsb = 1;
constexpr std::uint64_t kElfDataMsb = 2;

// Where the ELF header's fields stand, by class.
struct ElfFields {
  int Word;                       // width of an offset: 4 or 8
  std::uint64_t PhOff, ShOff, EhSize, PhEntSize, PhNum, ShEntSize;
  std::uint64_t MinHeader, MinPhEnt;
  std::uint64_t PhOffset, PhFileSize;  // in a program header
};
constexpr ElfFields kElf32{4, 0x1C, 0x20, 0x28, 0x2A, 0x2C, 0x2E, 0x34, 32, 4, 16};
constexpr ElfFields kElf64{8, 0x20, 0x28, 0x34, 0x36, 0x38, 0x3A, 0x40, 56, 8, 32};

std::optional<SealLayout> ElfLayout(std::span<const std::uint8_t> bytes, std::uint64_t fileSize) {
  if (bytes.size() < 6) return std::nullopt;
  const std::uint64_t elfClass = bytes[4];
  const std::uint64_t data = bytes[5];
  if ((elfClass != kElfClass32 && elfClass != kElfClass64) || (data != kElfDataLsb && data != kElfDataMsb))
    return std::nullopt;
  const Head head{bytes, data == kElfDataMsb};
  const ElfFields& f = elfClass == kElfClass64 ? kElf64 : kElf32;
  std::uint64_t headerSize = 0;
  std::uint64_t tableOffset = 0;
  std::uint64_t entrySize = 0;
  std::uint64_t entries = 0;
  if (!Number(head, f.EhSize, 2, headerSize) || !Number(head, f.PhOff, f.Word, tableOffset) ||
      !Number(head, f.PhEntSize, 2, entrySize) || !Number(head, f.PhNum, 2, entries))
    return std::nullopt;
  // A program without program headers (an object file), with more than the
  // header can count (PN_XNUM) or with entries shorter than the format's is
  // no program this rule knows.
  if (headerSize < f.MinHeader || entries == 0 || entries == 0xFFFF || entrySize < f.MinPhEnt) return std::nullopt;
  const std::uint64_t tableSize = entries * entrySize;
  if (tableOffset > head.Bytes.size() || tableSize > head.Bytes.size() - tableOffset) return std::nullopt;

  SealLayout layout;
  layout.Kind = ImageKind::Elf;
  // e_shoff; e_shentsize, e_shnum and e_shstrndx, which follow each other.
  if (!AddZeroed(layout, f.ShOff, static_cast<std::uint64_t>(f.Word)) || !AddZeroed(layout, f.ShEntSize, 6))
    return std::nullopt;
  if (!AddCovered(layout, 0, headerSize) || !AddCovered(layout, tableOffset, tableOffset + tableSize))
    return std::nullopt;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = tableOffset + i * entrySize;
    std::uint64_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    if (!Number(head, at, 4, type) || !Number(head, at + f.PhOffset, f.Word, offset) ||
        !Number(head, at + f.PhFileSize, f.Word, size))
      return std::nullopt;
    if (type != kPtLoad) continue;
    if (!AddFileBytes(layout, offset, size, fileSize)) return std::nullopt;
  }
  return layout;
}

bool Overlaps(const ByteRange& r, std::uint64_t from, std::uint64_t to) { return r.From < to && from < r.To; }

}  // namespace

SealLayout ReadSealLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  if (head.size() > fileSize) head = head.first(static_cast<std::size_t>(fileSize));
  std::optional<SealLayout> layout;
  std::uint64_t magic = 0;
  if (Number({head, true}, 0, 4, magic)) {
    if (magic == kMachMagic32 || magic == kMachMagic64) {
      layout = MachOLayout({head, true}, magic == kMachMagic64, fileSize);
    } else if (Number({head, false}, 0, 4, magic) && (magic == kMachMagic32 || magic == kMachMagic64)) {
      layout = MachOLayout({head, false}, magic == kMachMagic64, fileSize);
    } else if (head[0] == 'M' && head[1] == 'Z') {
      layout = PeLayout({head, false}, fileSize);
    } else if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
      layout = ElfLayout(head, fileSize);
    }
  }
  return layout ? *layout : SealLayout{};
}

bool IsCovered(const SealLayout& layout, std::uint64_t from, std::uint64_t to, std::uint64_t fileSize) {
  if (from > to || to > fileSize) return false;
  if (layout.CoveredCount == 0) return true;
  for (std::size_t i = 0; i < layout.CoveredCount; ++i) {
    if (from >= layout.Covered[i].From && to <= layout.Covered[i].To) return true;
  }
  return false;
}

bool RecordFits(const SealLayout& layout, std::uint64_t recordOffset, std::uint64_t fileSize) {
  if (recordOffset > fileSize || kSealRecordSize > fileSize - recordOffset) return false;
  const std::uint64_t end = recordOffset + kSealRecordSize;
  if (!IsCovered(layout, recordOffset, end, fileSize)) return false;
  if (Overlaps(layout.Signature, recordOffset, end)) return false;
  for (std::size_t i = 0; i < layout.ZeroedCount; ++i) {
    if (Overlaps(layout.Zeroed[i], recordOffset, end)) return false;
  }
  for (std::size_t i = 0; i < layout.MaskedCount; ++i) {
    if (layout.Masked[i].At >= recordOffset && layout.Masked[i].At < end) return false;
  }
  return true;
}

}  // namespace seal
