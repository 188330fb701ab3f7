// zubtool test: decodes every entry without writing it anywhere, and says
// for each one what an extraction would say.
#include <string>

#include "zub/entry.h"
#include "zub/io.h"
#include "zubtool/zubtool.h"

namespace zubtool {

namespace {

ExitStatus TestOne(const std::string& path, zub::Lzw13Decoder& decoder, TestOptions options) {
  ZubFile file;
  zub::Archive& walk = file.Walk;
  const OpenResult opened = OpenZub(path, file);
  if (opened == OpenResult::CannotOpen) {
    Message(About(path) + "cannot be opened (missing, unreadable or no file)");
    return ExitStatus::Unreadable;
  }
  std::int64_t entries = 0;
  std::int64_t unsound = 0;
  try {
    if (opened == OpenResult::TooShort) {
      walk.Damaged = true;
      walk.DamageReason = "fewer than 3 bytes, no archive.";
    } else {
      zub::EntryHeader header;
      while (walk.ReadEntry(header)) {
        // Decoded or copied into nothing, and judged.
        zub::DiscardSink discard;
        zub::NoProgress quiet;
        const zub::EntryResult result =
            zub::DecodeEntry(file.Source, walk.DataOffset(), header, discard, decoder, quiet, zub::StoredCheck::Crc);
        ThrowOnFailure(result.Failure);
        const zub::Verdict verdict = result.Judged;
        ++entries;
        if (verdict != zub::Verdict::Done) ++unsound;
        if (verdict != zub::Verdict::Done || !options.Quiet) {
          Out(PlainText(path) + '\t' + std::to_string(walk.Offset) + '\t' + NameUtf8(header.Name) + '\t' +
              std::string(zub::VerdictWord(verdict)) + '\n');
        }
        walk.NextEntry(header);
      }
      ThrowOnFailure(walk.Failure);
    }
  } catch (const HostFailure& failure) {
    CloseZub(file);
    Message(About(path) + "cannot be read: failure " + std::to_string(failure.Number) + " at offset " +
            std::to_string(walk.Offset));
    return ExitStatus::Unreadable;
  }
  CloseZub(file);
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
  zub::Lzw13Decoder decoder;
  ExitStatus status = ExitStatus::Sound;
  for (const std::string& path : archives) status = Worse(status, TestOne(path, decoder, options));
  FlushOut();
  return status;
}

}  // namespace zubtool
