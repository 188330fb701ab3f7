// Test-only program files in the two signed formats, Mach-O and PE, small
// but laid out as a linker lays them out, and signing done to them the way
// the signing tools do it (codesign, signtool), so that the seal can be
// tested against both without those tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zubtest {

using Image = std::vector<std::uint8_t>;

// Where the bytes that signing writes stand in an image, found here on
// their own (not by the program's code).
struct SignedParts {
  std::size_t SignatureFrom = 0, SignatureTo = 0;  // the signature, or the certificates
  // Fields that signing rewrites: Mach-O ncmds and sizeofcmds, the
  // LC_CODE_SIGNATURE command, __LINKEDIT's vmsize and filesize; PE CheckSum
  // and the certificate table's entry.
  std::vector<std::pair<std::size_t, std::size_t>> Fields;  // from, to
};

struct MachOShape {
  bool Wide = true;        // 64-bit (mach_header_64, LC_SEGMENT_64)
  bool BigEndian = false;  // PowerPC's byte order
};
// A Mach-O program: header, __TEXT and __LINKEDIT segment commands, zero
// room for more commands, code bytes holding `record` at RecordOffset(),
// link-edit data of an odd length; no signature.
[[nodiscard]] Image MakeMachO(const MachOShape& shape, std::span<const std::uint8_t> record);
// Signs as codesign does: an image without LC_CODE_SIGNATURE gets the
// command in the room after the others (ncmds and sizeofcmds grow), is padded
// with zeros to 16 bytes and gets the signature appended; a signed image has
// its old signature replaced. dataoff, datasize and __LINKEDIT's vmsize and
// filesize follow. The signature is `size` bytes from `seed`.
void SignMachO(Image& image, const MachOShape& shape, std::size_t size, std::uint8_t seed);
[[nodiscard]] SignedParts MachOParts(const Image& image, const MachOShape& shape);

// A PE program (PE32+ when `plus`): DOS header, PE headers with 16 data
// directories, one section holding `record`, and a symbol table of an odd
// length at the end, as a linker leaves it before stripping.
[[nodiscard]] Image MakePe(bool plus, std::span<const std::uint8_t> record);
// Signs as Authenticode does: CheckSum set, the file padded with zeros to 8
// bytes, the attribute certificates appended (replacing earlier ones) and
// named by the certificate table's entry. `size` bytes from `seed`.
void SignPe(Image& image, bool plus, std::size_t size, std::uint8_t seed);
[[nodiscard]] SignedParts PeParts(const Image& image, bool plus);

struct ElfShape {
  bool Wide = true;        // ELFCLASS64
  bool BigEndian = false;  // ELFDATA2MSB (s390x)
};
// An ELF program: the ELF header, three program headers (a PT_LOAD of the
// headers and code, a PT_NOTE inside it, a PT_LOAD of data holding `record`
// at RecordOffset()), unmapped zero bytes between the two segments, then
// what a linker leaves for strip: a symbol table, a section name table and
// the section headers, which the ELF header names.
[[nodiscard]] Image MakeElf(const ElfShape& shape, std::span<const std::uint8_t> record);
// Strips as strip does: the symbol table is dropped, the section headers
// are written again after what is left (fewer of them), and the ELF
// header's e_shoff, e_shnum and e_shstrndx follow.
void StripElf(Image& image, const ElfShape& shape);
// The bytes the loader maps, and the headers that say what it maps, as
// (from, to); and the ELF header's fields that describe the section headers.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> ElfMapped(const ElfShape& shape);
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> ElfSectionFields(const ElfShape& shape);

// The offset of `record` in a made image.
[[nodiscard]] std::size_t RecordOffset();

}  // namespace zubtest
