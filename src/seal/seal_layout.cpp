// Which bytes of a program file its seal covers: the rules for the signed
// formats, Mach-O and PE (see integrity.h).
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
    }
  }
  return layout ? *layout : SealLayout{};
}

bool RecordFits(const SealLayout& layout, std::uint64_t recordOffset, std::uint64_t fileSize) {
  if (recordOffset > fileSize || kSealRecordSize > fileSize - recordOffset) return false;
  const std::uint64_t end = recordOffset + kSealRecordSize;
  if (Overlaps(layout.Signature, recordOffset, end)) return false;
  for (std::size_t i = 0; i < layout.ZeroedCount; ++i) {
    if (Overlaps(layout.Zeroed[i], recordOffset, end)) return false;
  }
  return true;
}

}  // namespace app
