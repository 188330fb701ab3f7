// Which bytes of a program file its seal covers: the rules for the signed
// formats, Mach-O and PE, and for ELF (see integrity.h).
#include <algorithm>
#include <array>

#include "seal/integrity.h"

namespace app {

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

std::optional<SealLayout> MachOLayout(const Head& head, bool wide, std::uint64_t fileSize) {
  SealLayout layout;
  layout.Kind = ImageKind::MachO;
  layout.TrimZeros = true;
  const std::uint64_t headerSize = wide ? 32 : 28;
  std::uint64_t count = 0;
  std::uint64_t commandsSize = 0;
  if (!Number(head, 16, 4, count) || !Number(head, 20, 4, commandsSize)) return std::nullopt;
  const std::uint64_t commandsEnd = headerSize + commandsSize;
  if (commandsEnd > head.Bytes.size()) return std::nullopt;
  if (!AddZeroed(layout, 16, 8)) return std::nullopt;  // ncmds, sizeofcmds

  bool haveSignature = false;
  std::uint64_t at = headerSize;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t command = 0;
    std::uint64_t size = 0;
    if (!Number(head, at, 4, command) || !Number(head, at + 4, 4, size)) return std::nullopt;
    if (size < 8 || size > commandsEnd - at) return std::nullopt;
    if (command == kLcCodeSignature) {
      std::uint64_t dataOffset = 0;
      std::uint64_t dataSize = 0;
      if (haveSignature || size < 16 || !Number(head, at + 8, 4, dataOffset) || !Number(head, at + 12, 4, dataSize))
        return std::nullopt;
      if (!SetSignature(layout, dataOffset, dataSize, commandsEnd, fileSize)) return std::nullopt;
      if (!AddZeroed(layout, at, size)) return std::nullopt;
      haveSignature = true;
    } else if (command == (wide ? kLcSegment64 : kLcSegment) && IsLinkEdit(head, at)) {
      // vmsize and filesize: 64-bit at 32 and 48, 32-bit at 28 and 36.
      if (size < (wide ? 56u : 40u)) return std::nullopt;
      if (!AddZeroed(layout, at + (wide ? 32 : 28), wide ? 8 : 4) ||
          !AddZeroed(layout, at + (wide ? 48 : 36), wide ? 8 : 4))
        return std::nullopt;
    }
    at += size;
  }
  return layout;
}

// ---- PE -------------------------------------------------------------------

constexpr std::uint64_t kPe32 = 0x10B;
constexpr std::uint64_t kPe32Plus = 0x20B;
constexpr std::uint64_t kCertificateEntry = 4;  // index in the data directories

std::optional<SealLayout> PeLayout(const Head& head, std::uint64_t fileSize) {
  SealLayout layout;
  layout.Kind = ImageKind::Pe;
  layout.TrimZeros = true;
  std::uint64_t pe = 0;
  std::uint64_t signature = 0;
  std::uint64_t optionalSize = 0;
  std::uint64_t magic = 0;
  if (!Number(head, 0x3C, 4, pe) || !Number(head, pe, 4, signature) || signature != 0x00004550)  // "PE\0\0"
    return std::nullopt;
  const std::uint64_t optional = pe + 24;
  if (!Number(head, pe + 20, 2, optionalSize) || !Number(head, optional, 2, magic)) return std::nullopt;
  const std::uint64_t optionalEnd = optional + optionalSize;
  if (optionalEnd > head.Bytes.size()) return std::nullopt;
  if (magic != kPe32 && magic != kPe32Plus) return std::nullopt;
  if (optional + 68 > optionalEnd) return std::nullopt;
  if (!AddZeroed(layout, optional + 64, 4)) return std::nullopt;  // CheckSum

  const std::uint64_t countAt = optional + (magic == kPe32 ? 92 : 108);
  const std::uint64_t directories = countAt + 4;
  std::uint64_t count = 0;
  if (countAt + 4 > optionalEnd || !Number(head, countAt, 4, count)) return std::nullopt;
  const std::uint64_t entry = directories + 8 * kCertificateEntry;
  if (count <= kCertificateEntry || entry + 8 > optionalEnd) return layout;  // no place for a signature
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  if (!Number(head, entry, 4, offset) || !Number(head, entry + 4, 4, size)) return std::nullopt;
  if (!SetSignature(layout, offset, size, optionalEnd, fileSize)) return std::nullopt;
  if (!AddZeroed(layout, entry, 8)) return std::nullopt;
  return layout;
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
    // A segment that runs past the end of the file is taken as far as the
    // file goes: a file cut short then takes fewer bytes, which the digest
    // counts.
    const std::uint64_t from = std::min(offset, fileSize);
    const std::uint64_t to = size > fileSize - from ? fileSize : from + size;
    if (!AddCovered(layout, from, to)) return std::nullopt;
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
  return true;
}

}  // namespace app
