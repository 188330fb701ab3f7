// One entry's data, pulled: the caller asks for up to N bytes at a time and
// gets them decoded (LZW13) or copied (stored), then the verdict once the
// data has ended. The same bytes, count, CRC-16 and verdict as DecodeEntry
// gives for the same entry, at about its speed (the decoder's own loop runs
// in steps that end once the buffer is full, its blocks written straight
// into it), with no Sink, no thread and no allocation while reading: the
// reader's decoder is made once, when it is constructed.
//
//   zub::EntryReader reader(source, archive.DataOffset(), header);
//   std::array<std::uint8_t, 4096> block;
//   std::size_t got = 0;
//   while (true) {
//     const zub::Status s = reader.Read(block, got);
//     if (!s.Ok()) ...;              // the archive could not be read
//     if (got == 0) break;           // the entry's data has ended
//     ... use block[0..got) ...
//   }
//   const zub::EntryResult r = reader.Result();  // r.Judged, r.Count, r.Crc
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "zub/entry.h"
#include "zub/entry_header.h"
#include "zub/io.h"

namespace zub {

class EntryReader {
 public:
  // A reader with its tables made and no entry started (Read gives nothing).
  EntryReader();
  // The same, started on the entry whose header is `header` and whose data
  // starts at `dataOffset` of `archive` (which must outlive the reading).
  EntryReader(Source& archive, std::int64_t dataOffset, const EntryHeader& header,
              StoredCheck stored = StoredCheck::Crc);
  ~EntryReader();
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;

  // Starts on an entry afresh, as the constructor above does, reusing the
  // tables. Nothing is read until the first Read.
  void Start(Source& archive, std::int64_t dataOffset, const EntryHeader& header,
             StoredCheck stored = StoredCheck::Crc);

  // Puts up to `out.size()` of the entry's next bytes into `out`; `got` is
  // how many. For a non-empty `out`, got is 0 only once the data has ended
  // (Finished). A read of the archive that fails is returned, and every
  // later Read returns it again: the entry then has no verdict.
  [[nodiscard]] Status Read(std::span<std::uint8_t> out, std::size_t& got);

  // Whether the entry's data has ended (or a read failed).
  [[nodiscard]] bool Finished() const;

  // What DecodeEntry returns for the entry: the verdict (meaningful once
  // Finished, without a Failure), the bytes given so far and their CRC-16
  // (LZW13 entries; stored ones under StoredCheck::Crc).
  [[nodiscard]] EntryResult Result() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zub
