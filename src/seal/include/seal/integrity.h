// The start-up self-integrity check of the program file.
//
// The program file carries a seal record: a 16-byte marker followed by the
// file's digest in a hidden (masked) form. The build writes the record after
// linking (tools/seal.cpp); at start-up the program computes the digest of
// its own file again and compares. Any change to what the digest takes (a
// patched byte of code or data) breaks the seal until the file is sealed
// again; which bytes it takes depends on the file's format (below).
//
//   offset size contents
//   ------ ---- -------------------------------------------------------
//        0   16 marker, found exactly once in the sealed file
//       16    8 masked digest, little-endian (all zero: not sealed)
//       24    8 reserved, zero
//
// The digest is FNV-1a over 64 bits, taken over the bytes of the file that
// the rules below take, with the record's 8 digest bytes counted as zero,
// and then over the number of bytes taken.
//
// What the digest takes, by format: what the loader maps and the headers
// that say what is mapped, so that strip and objcopy (which remove or add
// symbols, debug information and notes, and rewrite the fields that
// describe them) keep the seal, while any changed byte of code or data
// breaks it. Everything else is left out.
//
// - ELF (Linux and the other Unix systems): the ELF header, the program
//   header table and the file bytes of every PT_LOAD segment. In the ELF
//   header e_shoff, e_shentsize, e_shnum and e_shstrndx count as zero.
// - PE (Windows): the DOS header and stub, the PE signature, the COFF
//   header, the optional header, and of every section the loader keeps its
//   section header and its raw data. A section is left out (header and
//   data) only when it is discardable, holds no code, is not writable and
//   no data directory points into it: the debug sections (.debug_*) and
//   .gnu_debuglink. The base relocations (.reloc, discardable but named by
//   its directory) stay covered. Counted as zero: the COFF header's
//   NumberOfSections, TimeDateStamp, PointerToSymbolTable and
//   NumberOfSymbols, its Characteristics' "line numbers / local symbols /
//   debug information stripped" bits, the optional header's SizeOfImage,
//   SizeOfHeaders and CheckSum, and each covered section's
//   PointerToRawData (a strip that shrinks the section table moves the
//   sections' data up). The COFF symbol and string tables lie outside.
// - Mach-O (macOS): the header and the load commands, the file bytes of
//   every segment but __LINKEDIT, and of __LINKEDIT what says how dyld
//   binds the code: the rebase, bind, weak bind, lazy bind and export
//   information (LC_DYLD_INFO), the chained fixups and the exports trie,
//   and the local and external relocations (LC_DYSYMTAB). The symbol
//   table, the indirect symbol table and the string table, which strip
//   rewrites, and the function starts and data-in-code tables, which the
//   loader does not read, are left out. Counted as zero: the header's ncmds
//   and sizeofcmds, __LINKEDIT's vmsize and filesize, LC_SYMTAB's offsets
//   and sizes, LC_DYSYMTAB's symbol ranges and indirectsymoff, and the
//   offsets and sizes in LC_FUNCTION_STARTS, LC_DATA_IN_CODE,
//   LC_SEGMENT_SPLIT_INFO and LC_LINKER_OPTIMIZATION_HINT.
//
// Code signing. A signed program file holds its signature, and signing
// rewrites a few fields besides; sealing after signing would break the
// signature, signing after sealing the seal. So for the two signed formats
// what a signing tool writes is left out too, and a release is sealed
// first and signed after:
//
// - Mach-O (the linker signs every arm64 program): the code signature's
//   bytes (LC_CODE_SIGNATURE's dataoff and datasize) lie in __LINKEDIT;
//   the LC_CODE_SIGNATURE load command counts as zero (signing adds the
//   command after the others, or resizes the signature).
// - PE (Authenticode): the attribute certificates (the certificate table's
//   file offset and size) lie after the sections; the certificate table's
//   data-directory entry counts as zero.
//
// A Mach-O or PE file whose mapped bytes fall into more stretches, or need
// more fields counted as zero, than a layout holds is taken whole but for
// what signing writes (the signature left out, the fields above counted as
// zero, and zero bytes at the end left out: a signing tool pads the file
// with zeros to its alignment before it appends the signature).
//
// Any other file (a fat Mach-O holding several programs, whose seal records
// would be ambiguous, or a file whose headers do not hold together) is taken
// whole. Only a marker among the bytes the digest takes counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace seal {

inline constexpr std::size_t kSealRecordSize = 32;
inline constexpr std::size_t kSealMarkerSize = 16;
inline constexpr std::size_t kSealDigestOffset = 16;
// The layout of a program file is read from this many bytes at its start.
inline constexpr std::size_t kSealHeadSize = 65536;

// The marker of this build's seal record, as it stands in the program file.
[[nodiscard]] std::span<const std::uint8_t> SealMarker();

// Bytes From up to, not including, To.
struct ByteRange {
  std::uint64_t From = 0;
  std::uint64_t To = 0;
};

enum class ImageKind { Plain, MachO, Pe, Elf };

// The most stretches a program file's covered bytes may fall into (after
// joining those that touch), and the most fields counted as zero.
inline constexpr std::size_t kMaxCovered = 32;
inline constexpr std::size_t kMaxZeroed = 48;

// A byte of which only some bits count (the others as zero).
struct MaskedByte {
  std::uint64_t At = 0;
  std::uint8_t Keep = 0xFF;
};

// Which bytes of a program file the digest takes.
struct SealLayout {
  ImageKind Kind = ImageKind::Plain;
  // Fields that signing or stripping rewrites: counted as zero.
  std::array<ByteRange, kMaxZeroed> Zeroed{};
  std::size_t ZeroedCount = 0;
  // Bytes of which only the bits in Keep count.
  std::array<MaskedByte, 2> Masked{};
  std::size_t MaskedCount = 0;
  // The signature: left out (empty when the file is not signed).
  ByteRange Signature{};
  // Zero bytes at the end are left out.
  bool TrimZeros = false;
  // Only these stretches are taken, in order, none touching the next; none
  // at all means the whole file.
  std::array<ByteRange, kMaxCovered> Covered{};
  std::size_t CoveredCount = 0;
};

// The layout of a program file of `fileSize` bytes, read from its first
// min(fileSize, kSealHeadSize) bytes in `head`. A file whose headers do not
// hold together, or lie beyond `head`, is Plain.
[[nodiscard]] SealLayout ReadSealLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// True when the bytes From up to To lie wholly inside the file and among the
// bytes the layout takes (for ELF: inside one covered stretch).
[[nodiscard]] bool IsCovered(const SealLayout& layout, std::uint64_t from, std::uint64_t to, std::uint64_t fileSize);

// True when the seal record at `recordOffset` lies wholly inside the file,
// among the bytes the digest takes, and outside every byte that the layout
// leaves out or counts as zero.
[[nodiscard]] bool RecordFits(const SealLayout& layout, std::uint64_t recordOffset, std::uint64_t fileSize);

// The digest, taken piece by piece: the pieces must follow each other from
// the file's first byte to its last.
struct SealDigest {
  SealLayout Layout;
  ByteRange Field;             // the record's digest bytes: counted as zero
  std::uint64_t Hash = 0;
  std::uint64_t Taken = 0;     // bytes taken into Hash
  std::uint64_t Pending = 0;   // zero bytes not yet taken (TrimZeros)
};
[[nodiscard]] SealDigest StartDigest(const SealLayout& layout, std::uint64_t recordOffset);
void TakeBytes(SealDigest& digest, std::uint64_t offset, std::span<const std::uint8_t> bytes);
// The seal value: the finished digest in its hidden form.
[[nodiscard]] std::uint64_t FinishDigest(const SealDigest& digest);

// Where the seal record starts in `image`, when its marker occurs exactly
// once among the bytes the digest takes.
[[nodiscard]] std::optional<std::size_t> FindSealRecord(std::span<const std::uint8_t> image);

// The seal value of `image`, whose record is at `recordOffset`.
[[nodiscard]] std::uint64_t SealValue(std::span<const std::uint8_t> image, std::size_t recordOffset);

// Writes the seal value into `image`. False when no single record is found,
// or the record lies where the digest does not see it.
[[nodiscard]] bool SealImage(std::vector<std::uint8_t>& image);

// True when `image` carries a seal that matches its contents.
[[nodiscard]] bool ImageIsSealed(std::span<const std::uint8_t> image);

}  // namespace seal
