#include "zub/verdict.h"

namespace zub {

Verdict CodedVerdict(const EntryHeader& header, bool damaged, std::int32_t count, std::uint16_t crc) {
  if (damaged) return Verdict::DamagedData;
  if (crc != header.Crc) return Verdict::CrcError;
  // The CRC-16 cannot tell every wrong output from the right one (zero
  // bytes in front of the data leave it as it is): a file of another length
  // than the entry's is no faithful copy either.
  if (count != header.OriginalSize) return Verdict::DamagedData;
  return Verdict::Done;
}

Verdict StoredVerdict(const EntryHeader& header, bool complete) {
  if (!complete) return Verdict::DataIncomplete;
  // A stored entry's data is its file as it is: when the two sizes disagree,
  // the copy of OriginalSize bytes took bytes that are not the entry's, or
  // left some of them out.
  if (header.CompressedSize != header.OriginalSize) return Verdict::DamagedData;
  return Verdict::Done;
}

Verdict CheckedStoredVerdict(const EntryHeader& header, bool complete, std::uint16_t crc) {
  const Verdict faithful = StoredVerdict(header, complete);
  if (faithful != Verdict::Done) return faithful;
  return crc == header.Crc ? Verdict::Done : Verdict::CrcError;
}

std::string_view VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Done: return "done";
    case Verdict::CrcError: return "CRC error";
    case Verdict::DamagedData: return "damaged data";
    case Verdict::DataIncomplete: return "data incomplete";
    case Verdict::UnknownMethod: return "unknown method";
  }
  return "unknown method";
}

}  // namespace zub
