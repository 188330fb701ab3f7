// zubtool cat: the bytes of one entry on standard output, exactly those an
// extraction writes into its file.
#include <string>

#include "archive/mask.h"
#include "archive/verdict.h"
#include "extract/extract.h"
#include "lzw13/decoder.h"
#include "platform/streams.h"
#include "zubtool/zubtool.h"

namespace zubtool {

namespace {

constexpr std::uint8_t kMaxCodeWidth = 13;

archive::Verdict WriteEntry(const archive::ArchiveWalk& walk, const archive::EntryHeader& header) {
  const files::File out = streams::StandardOutput();
  const std::int32_t dataOffset = archive::DataOffset(walk);
  if (header.Method == archive::kMethodLzw13) {
    lzw13::DecodeResult result;
    lzw13::DecodeLzw13(walk.File, out, dataOffset, kMaxCodeWidth, result, header.OriginalSize, header.Key);
    return archive::CodedVerdict(header, result.Damaged, result.Count, result.Crc);
  }
  if (header.Method == archive::kMethodStored) {
    const extract::CopyResult copy = extract::StoredCopy(walk.File, out, dataOffset, header.OriginalSize);
    return archive::StoredVerdict(header, copy.Complete);
  }
  return archive::Verdict::UnknownMethod;
}

}  // namespace

ExitStatus CatEntry(std::string_view path, std::string_view name) {
  // Texts are at most 255 characters, as the names unzub compares.
  std::string mask = NameFromHost(name);
  if (mask.size() > 255) mask.resize(255);

  archive::ArchiveWalk walk;
  int failure = 0;
  const OpenResult opened = OpenZub(path, walk, failure);
  if (Unopened(opened)) {
    ReportUnopened(path, opened, failure);
    return ExitStatus::Unreadable;
  }
  if (opened == OpenResult::TooShort) {
    CloseZub(walk);
    Message(About(path) + "damaged header at offset 0: fewer than 3 bytes, no archive.");
    return ExitStatus::Damaged;
  }
  // The first entry whose name the mask selects. Every entry takes part:
  // nothing is written under its name, so a name that an extraction passes
  // over can do no harm here.
  archive::EntryHeader header;
  bool found = false;
  std::int32_t offset = 0;
  archive::Verdict verdict = archive::Verdict::Done;
  try {
    while (archive::ReadEntry(walk, header)) {
      if (archive::MatchMask(header.Name, mask)) {
        found = true;
        offset = walk.Offset;
        verdict = WriteEntry(walk, header);
        break;
      }
      archive::NextEntry(walk, header);
    }
  } catch (const HostFailure& failure) {
    CloseZub(walk);
    Message(About(path) + (found ? "failure " + std::to_string(failure.Number) +
                                       " while copying the entry at offset " + std::to_string(walk.Offset) +
                                       " to standard output"
                                 : "cannot be read: failure " + std::to_string(failure.Number) + " at offset " +
                                       std::to_string(walk.Offset)));
    return ExitStatus::Unreadable;
  }
  CloseZub(walk);
  if (found) {
    if (verdict == archive::Verdict::Done) return ExitStatus::Sound;
    Message(About(path) + NameUtf8(header.Name) + " at offset " + std::to_string(offset) + ": " +
            std::string(archive::VerdictWord(verdict)));
    return ExitStatus::Damaged;
  }
  if (walk.Damaged) {
    Message(About(path) + "damaged header at offset " + std::to_string(walk.Offset) + ": " + walk.DamageReason);
    Message(About(path) + "no entry before it matches " + PlainText(name));
    return ExitStatus::Damaged;
  }
  Message(About(path) + "no entry matches " + PlainText(name));
  return ExitStatus::NoMatch;
}

}  // namespace zubtool
