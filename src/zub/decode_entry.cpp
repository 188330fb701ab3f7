/*
 * Decodes one archive entry into a sink and judges the outcome. The header's method picks the
 * path: LZW13 data runs through the decoder, stored data through CopyStored, with a CrcSink
 * between copy and output when the CRC is to be checked. The paths fill the same EntryResult. The
 * shorter overloads supply a silent progress or a decoder and end in the full one.
 */
#include "zub/entry.h"

#include "zub/crc16.h"

namespace zub {

Status CrcSink::Write(std::span<const std::uint8_t> bytes) {
  // The CRC moves on before the bytes are passed along, so it covers a block even if the next sink
  // reports a failure.
  crc_ = UpdateCrc(crc_, bytes.data(), bytes.size());
  return next_.Write(bytes);
}

EntryResult DecodeEntry(Source& archive, std::int64_t dataOffset, const EntryHeader& header, Sink& output,
                        Lzw13Decoder& decoder, Progress& progress, StoredCheck stored) {
  EntryResult result;
  if (header.Method == kMethodLzw13) {
    const DecodeResult decoded =
        decoder.Decode(archive, dataOffset, output, header.OriginalSize, header.Key, progress);
    result.Failure = decoded.Failure;
    result.Count = decoded.Count;
    result.Crc = decoded.Crc;
    result.Judged = CodedVerdict(header, decoded.Damaged, decoded.Count, decoded.Crc);
  } else if (header.Method == kMethodStored && stored == StoredCheck::Crc) {
    CrcSink checked(output);
    // The copy borrows the decoder's buffer, which is why a stored entry needs a decoder too.
    const CopyResult copy = CopyStored(archive, dataOffset, header.OriginalSize, checked, decoder.CopyBuffer(), progress);
    result.Failure = copy.Failure;
    result.Count = copy.Copied;
    result.Crc = checked.Crc();
    result.Judged = CheckedStoredVerdict(header, copy.Complete, checked.Crc());
  } else if (header.Method == kMethodStored) {
    const CopyResult copy = CopyStored(archive, dataOffset, header.OriginalSize, output, decoder.CopyBuffer(), progress);
    result.Failure = copy.Failure;
    result.Count = copy.Copied;
    // No CRC was taken on this path: result.Crc stays as constructed, and the verdict gets only
    // the header and whether the copy was complete.
    result.Judged = StoredVerdict(header, copy.Complete);
  } else {
    result.Judged = Verdict::UnknownMethod;
  }
  return result;
}

EntryResult DecodeEntry(Source& archive, std::int64_t dataOffset, const EntryHeader& header, Sink& output,
                        Lzw13Decoder& decoder, StoredCheck stored) {
  NoProgress quiet;
  return DecodeEntry(archive, dataOffset, header, output, decoder, quiet, stored);
}

EntryResult DecodeEntry(Source& archive, std::int64_t dataOffset, const EntryHeader& header, Sink& output,
                        StoredCheck stored) {
  Lzw13Decoder decoder;
  return DecodeEntry(archive, dataOffset, header, output, decoder, stored);
}

}  // namespace zub
