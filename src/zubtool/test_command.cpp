// zubtool test: decodes every entry without writing it anywhere, and says
// for each one what an extraction would say.
#include <string>

#include "archive/verdict.h"
#include "extract/extract.h"
#include "lzw13/decoder.h"
#include "platform/streams.h"
#include "zubtool/zubtool.h"

namespace zubtool {

namespace {

constexpr std::uint8_t kMaxCodeWidth = 13;

// Decodes or copies the current entry into `discard` and judges it.
archive::Verdict TestEntry(const archive::ArchiveWalk& walk, const archive::EntryHeader& header,
                           files::File discard) {
  const std::int32_t dataOffset = archive::DataOffset(walk);
  if (header.Method == archive::kMethodLzw13) {
    lzw13::DecodeResult result;
    lzw13::DecodeLzw13(walk.File, discard, dataOffset, kMaxCodeWidth, result, header.OriginalSize, header.Key);
    return archive::CodedVerdict(header, result.Damaged, result.Count, result.Crc);
  }
  if (header.Method == archive::kMethodStored) {
    const extract::CopyResult copy = extract::StoredCopy(walk.File, discard, dataOffset, header.OriginalSize);
    return archive::StoredVerdict(header, copy.Complete);
  }
  return archive::Verdict::UnknownMethod;
}

ExitStatus TestOne(const std::string& path, files::File discard, TestOptions options) {
  archive::ArchiveWalk walk;
  int failure = 0;
  const OpenResult opened = OpenZub(path, walk, failure);
  if (Unopened(opened)) {
    ReportUnopened(path, opened, failure);
    return ExitStatus::Unreadable;
  }
  std::int64_t entries = 0;
  std::int64_t unsound = 0;
  try {
    if (opened == OpenResult::TooShort) {
      walk.Damaged = true;
      walk.DamageReason = "fewer than 3 bytes, no archive.";
    } else {
      archive::EntryHeader header;
      while (archive::ReadEntry(walk, header)) {
        const archive::Verdict verdict = TestEntry(walk, header, discard);
        ++entries;
        if (verdict != archive::Verdict::Done) ++unsound;
        if (verdict != archive::Verdict::Done || !options.Quiet) {
          Out(PlainText(path) + '\t' + std::to_string(walk.Offset) + '\t' + NameUtf8(header.Name) + '\t' +
              std::string(archive::VerdictWord(verdict)) + '\n');
        }
        archive::NextEntry(walk, header);
      }
    }
  } catch (const HostFailure& failure) {
    CloseZub(walk);
    Message(About(path) + "cannot be read: failure " + std::to_string(failure.Number) + " at offset " +
            std::to_string(walk.Offset));
    return ExitStatus::Unreadable;
  }
  CloseZub(walk);
  if (walk.Damaged) {
    Out(PlainText(path) + '\t' + std::to_string(walk.Offset) + "\t-\tdamaged header: " + walk.DamageReason + '\n');
  }
  const bool sound = unsound == 0 && !walk.Damaged;
  if (!options.Quiet) {
    Out(PlainText(path) + "\t-\t" + std::to_string(entries) + (entries == 1 ? " entry, " : " entries, ") +
        std::to_string(unsound) +
        " not sound" + (walk.Damaged ? ", damaged header" : "") + '\t' + (sound ? "sound" : "damaged") + '\n');
  }
  return sound ? ExitStatus::Sound : ExitStatus::Damaged;
}

}  // namespace

ExitStatus TestArchives(const std::vector<std::string>& archives, TestOptions options) {
  files::File discard;
  if (!streams::OpenDiscard(discard)) {
    Message("no null device to decode into");
    return ExitStatus::Unreadable;
  }
  ExitStatus status = ExitStatus::Sound;
  for (const std::string& path : archives) status = Worse(status, TestOne(path, discard, options));
  static_cast<void>(files::TryClose(discard));
  FlushOut();
  return status;
}

}  // namespace zubtool
