#include "zub/entry.h"

namespace zub {

EntryResult DecodeEntry(Source& archive, std::int64_t dataOffset, const EntryHeader& header, Sink& output,
                        Lzw13Decoder& decoder, Progress& progress) {
  EntryResult result;
  if (header.Method == kMethodLzw13) {
    const DecodeResult decoded =
        decoder.Decode(archive, dataOffset, output, header.OriginalSize, header.Key, progress);
    result.Failure = decoded.Failure;
    result.Count = decoded.Count;
    result.Crc = decoded.Crc;
    result.Judged = CodedVerdict(header, decoded.Damaged, decoded.Count, decoded.Crc);
  } else if (header.Method == kMethodStored) {
    const CopyResult copy = CopyStored(archive, dataOffset, header.OriginalSize, output, decoder.CopyBuffer(), progress);
    result.Failure = copy.Failure;
    result.Count = copy.Copied;
    result.Judged = StoredVerdict(header, copy.Complete);
  } else {
    result.Judged = Verdict::UnknownMethod;
  }
  return result;
}

}  // namespace zub
