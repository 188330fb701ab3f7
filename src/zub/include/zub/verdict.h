// The verdict on one entry's data once it has been decoded or copied: the
// status word that ends its row in the extraction table, and the word a
// test of the archive reports for it. One rule for both, so that a test
// finds exactly the damage an extraction finds.
#pragma once

#include <cstdint>
#include <string_view>

#include "zub/entry_header.h"

namespace zub {

inline constexpr std::uint8_t kMethodStored = 0;
inline constexpr std::uint8_t kMethodLzw13 = 1;

enum class Verdict {
  Done,            // the data is the entry's file, as far as it can be told
  CrcError,        // the bytes decoded (or, checked, copied) have another CRC-16
  DamagedData,     // the stream broke a rule, or the sizes disagree
  DataIncomplete,  // the archive ends inside a stored entry's data
  UnknownMethod,   // a method byte other than 0 and 1: no data to judge
};

// The verdict on an LZW13 entry from what its decode gave: whether the
// stream was damaged, the number of bytes and their CRC-16.
[[nodiscard]] Verdict CodedVerdict(const EntryHeader& header, bool damaged, std::int32_t count,
                                   std::uint16_t crc);

// The verdict on a stored entry from its copy: whether all OriginalSize
// bytes were there.
[[nodiscard]] Verdict StoredVerdict(const EntryHeader& header, bool complete);

// The same with the CRC-16 of the copied bytes checked against the header's:
// a complete copy of agreeing sizes whose CRC-16 differs is CrcError.
[[nodiscard]] Verdict CheckedStoredVerdict(const EntryHeader& header, bool complete, std::uint16_t crc);

// The status word, bare: "done", "CRC error", "damaged data",
// "data incomplete", "unknown method".
[[nodiscard]] std::string_view VerdictWord(Verdict verdict);

}  // namespace zub
