// Writing archives: entries one after the other into a Sink, each a header
// and its data, stored ("NONE") or LZW13-coded, with its CRC-16 computed
// on the way. The format has no directory: an archive is its entries and
// nothing more, so there is nothing to finish after the last one.
//
//   zub::Writer writer(sink);                 // sink: a file, memory, ...
//   zub::NewEntry entry;
//   entry.Name = "README.TXT";                // code page 437, 8.3
//   entry.DateTime = packed;                  // DosDateTime::Pack
//   const zub::WriteResult r = writer.Add(entry, bytes);
//   // r.Ok(), else r.Error (and r.Name, r.Failure) says why
//
// A failure is a returned value. A failure while an entry's bytes are
// going out (a write the sink refuses, a source that changes under the
// copy) leaves the sink holding part of an entry: the writer then takes no
// more entries, and its caller throws the output away. Any failure found
// before the first byte of an entry (a name, a size, a read of the source
// ahead of the header) leaves the sink as it was, and the writer goes on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zub/dos_name.h"
#include "zub/entry_header.h"
#include "zub/io.h"
#include "zub/lzw13_encoder.h"
#include "zub/names.h"

namespace zub {

// How an entry's data is kept.
enum class Method : std::uint8_t {
  Stored,  // as it is ("NONE")
  Lzw13,   // LZW13-coded, XORed with the key
  Auto,    // LZW13 when that makes the data smaller, else stored
};

// The largest size an entry (and an archive) can have: sizes and offsets
// are signed 32-bit numbers.
inline constexpr std::int64_t kMaxEntrySize = 0x7FFFFFFF;

// What a new entry is to be.
struct NewEntry {
  std::string Name;                 // code page 437 bytes; see CheckDosName
  std::uint32_t DateTime = 0;       // packed MS-DOS date and time (0: none)
  std::uint16_t Attributes = 0x20;  // read-only 0x01, hidden 0x02, system 0x04, archive 0x20
  std::uint8_t Key = 0;             // the XOR key of LZW13 data (a stored entry's is 0)
  Method How = Method::Auto;
};

enum class WriteError : std::uint8_t {
  None,
  BadName,        // the name breaks the rule (WriteResult::Name says how)
  TooLarge,       // the data is larger than kMaxEntrySize, or its coding is
  ArchiveFull,    // the archive would grow past kMaxEntrySize bytes
  SourceShort,    // the source held fewer bytes than its size said
  SourceChanged,  // the source's bytes changed between two reads of them
  BadHeader,      // AddRaw: a negative compressed size
  Failed,         // a read of the source or a write of the sink failed (WriteResult::Failure)
  Stopped,        // an earlier entry failed part way: the writer takes no more
};

// A sentence for an error ("the data is larger than 2147483647 bytes").
[[nodiscard]] std::string_view WriteErrorText(WriteError error);

struct WriteResult {
  WriteError Error = WriteError::None;
  NameProblem Name = NameProblem::None;  // for BadName
  Status Failure;                        // for Failed
  EntryHeader Header;                    // the header written (as far as known on failure)
  std::int64_t Offset = 0;               // where its header starts in the archive

  [[nodiscard]] bool Ok() const { return Error == WriteError::None; }
};

class Writer {
 public:
  // Writes entries to `out`, the archive's first one at `startOffset`
  // (above 0 when entries are added behind an archive's existing ones).
  // Names are checked with CheckDosName and `hostAccepts`.
  explicit Writer(Sink& out, std::int64_t startOffset = 0, HostNameRule hostAccepts = nullptr);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // An entry of the bytes `data`.
  [[nodiscard]] WriteResult Add(const NewEntry& entry, std::span<const std::uint8_t> data);

  // An entry of the first `size` bytes of `source`. The source is read
  // twice when the header's fields must be known before the data goes out
  // (the CRC-16 of a stored entry; the coded size of one larger than
  // kBufferedCoding): a source whose bytes differ the second time gives
  // SourceChanged.
  [[nodiscard]] WriteResult Add(const NewEntry& entry, Source& source, std::int64_t size);

  // A copy of an entry as it stands in another archive: its 34 header
  // bytes as they are, then the CompressedSize bytes of data from
  // `dataOffset` of `source`, byte for byte. Nothing in them is checked but
  // the sizes.
  [[nodiscard]] WriteResult AddRaw(const std::array<std::uint8_t, kHeaderSize>& header, Source& source,
                                   std::int64_t dataOffset);

  // How clear codes are placed in LZW13 data (see Lzw13Encoder).
  void SetClearPolicy(ClearPolicy policy) { policy_ = policy; }

  // The offset the next entry's header goes to: the archive's size so far.
  [[nodiscard]] std::int64_t Offset() const { return offset_; }
  // Whether an entry failed part way (every Add then gives Stopped).
  [[nodiscard]] bool Stopped() const { return stopped_; }

  // Coded data up to this size is kept in memory until its header is
  // written; larger data is coded twice, once to learn its size.
  static constexpr std::int64_t kBufferedCoding = std::int64_t{64} << 20;
  void SetBufferedCoding(std::int64_t bytes) { bufferedCoding_ = bytes; }

 private:
  [[nodiscard]] WriteResult Prepare(const NewEntry& entry, std::int64_t size);
  [[nodiscard]] WriteResult WriteEntry(WriteResult result, std::span<const std::uint8_t> data);
  [[nodiscard]] Status Put(std::span<const std::uint8_t> bytes);

  Sink& out_;
  std::int64_t offset_;
  HostNameRule hostAccepts_;
  ClearPolicy policy_ = ClearPolicy::WhenRatioDrops;
  bool stopped_ = false;
  std::int64_t bufferedCoding_ = kBufferedCoding;
  std::unique_ptr<Lzw13Encoder> encoder_;  // made at the first LZW13 entry
};

}  // namespace zub
