// Test-only program files in the two signed formats, Mach-O and PE, small
// but laid out as a linker lays them out, and signing and stripping done to
// them the way the tools do it (codesign, signtool, strip, objcopy), so that
// the seal can be tested against both without those tools.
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
  // Fields that signing or stripping rewrites: Mach-O ncmds and
  // sizeofcmds, the LC_CODE_SIGNATURE command, __LINKEDIT's vmsize and
  // filesize, LC_SYMTAB's and LC_DYSYMTAB's offsets and counts, the function
  // starts' offset and size; PE NumberOfSections up to NumberOfSymbols,
  // SizeOfImage up to CheckSum, the certificate table's entry, each
  // section's PointerToRawData and the debug sections' headers.
  std::vector<std::pair<std::size_t, std::size_t>> Fields;  // from, to
  // What the loader does not read and strip changes: Mach-O's function
  // starts, symbols and strings; PE's debug sections, symbol table and the
  // room after the section headers. Zeros in front of a signature too.
  std::vector<std::pair<std::size_t, std::size_t>> Unmapped;
  // What the loader maps, and the headers that say what it maps.
  std::vector<std::pair<std::size_t, std::size_t>> Mapped;
};

struct MachOShape {
  bool Wide = true;        // 64-bit (mach_header_64, LC_SEGMENT_64)
  bool BigEndian = false;  // PowerPC's byte order
};
// A Mach-O program: header, __TEXT and __LINKEDIT segment commands,
// LC_DYLD_INFO_ONLY, LC_FUNCTION_STARTS, LC_SYMTAB and LC_DYSYMTAB, zero
// room for more commands, code bytes holding `record` at RecordOffset(),
// link-edit data of an odd length (the dyld information, the function
// starts, the symbols, the indirect symbols, the strings); no signature.
[[nodiscard]] Image MakeMachO(const MachOShape& shape, std::span<const std::uint8_t> record);
// Strips an unsigned image as strip does: fewer symbols and strings, the
// indirect symbols written again with the new indices, LC_SYMTAB's and
// LC_DYSYMTAB's fields and __LINKEDIT's sizes following.
void StripMachO(Image& image, const MachOShape& shape);
enum class MachOPart { Rebase, Bind, LazyBind, Export, FunctionStarts, Symbols, Strings };
// The offset of a byte of that part of __LINKEDIT (stripped or not).
[[nodiscard]] std::size_t MachOLinkEditByte(MachOPart part);
// Signs as codesign does: an image without LC_CODE_SIGNATURE gets the
// command in the room after the others (ncmds and sizeofcmds grow), is padded
// with zeros to 16 bytes and gets the signature appended; a signed image has
// its old signature replaced. dataoff, datasize and __LINKEDIT's vmsize and
// filesize follow. The signature is `size` bytes from `seed`.
void SignMachO(Image& image, const MachOShape& shape, std::size_t size, std::uint8_t seed);
[[nodiscard]] SignedParts MachOParts(const Image& image, const MachOShape& shape);

// A PE program (PE32+ when `plus`): DOS header, PE headers with 16 data
// directories, the sections .text (holding `record`), .data, .reloc (named
// by the base relocation directory) and a debug section ("/4", discardable),
// and a symbol table of an odd length at the end, as a linker leaves it
// before stripping.
[[nodiscard]] Image MakePe(bool plus, std::span<const std::uint8_t> record);
// Strips an unsigned image as strip does (with `keepSymbols`, as strip
// --strip-debug): the debug section and its header go, SizeOfHeaders shrinks
// and the other sections' data moves up (their PointerToRawData follows),
// the symbol table goes or moves, and NumberOfSections, TimeDateStamp,
// PointerToSymbolTable, NumberOfSymbols, Characteristics' stripped bits,
// SizeOfImage and CheckSum are written again.
void StripPe(Image& image, bool plus, bool keepSymbols);
// objcopy --add-gnu-debuglink: a discardable section more, its data behind
// the other sections' (the symbol table after it), its header after the
// others; NumberOfSections, SizeOfImage and CheckSum follow.
void AddDebugLinkPe(Image& image, bool plus);
enum class PePart { Code, Data, Relocations, Debug, Symbols, TextHeader, EntryPoint, DebugFlags };
// The offset of a byte of that part, in the image as made or as stripped.
[[nodiscard]] std::size_t PeByte(PePart part, bool plus, bool stripped);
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
