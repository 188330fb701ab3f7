// zubtool cat: the bytes of one entry on standard output, exactly those an
// extraction writes into its file.
#include <string>

#include "zub/mask.h"
#include "zub/entry.h"
#include "host/file_io.h"
#include "host/paths.h"
#include "host/streams.h"
#include "zubtool/zubtool.h"

namespace zubtool {

namespace {

// Decodes or copies the entry to standard output and judges it.
zub::Verdict WriteEntry(ZubFile& file, const zub::EntryHeader& header) {
  host::FileSink out(streams::StandardOutput());
  zub::Lzw13Decoder decoder;
  zub::NoProgress quiet;
  const zub::EntryResult result =
      zub::DecodeEntry(file.Source, file.Walk.DataOffset(), header, out, decoder, quiet);
  ThrowOnFailure(result.Failure);
  return result.Judged;
}

}  // namespace

ExitStatus CatEntry(std::string_view path, std::string_view name) {
  // Texts are at most 255 characters, as the names unzub compares.
  std::string mask = NameFromHost(name);
  if (mask.size() > 255) mask.resize(255);

  ZubFile file;
  zub::Archive& walk = file.Walk;
  int failure = 0;
  const OpenResult opened = OpenZub(path, file, failure);
  if (Unopened(opened)) {
    ReportUnopened(path, opened, failure);
    return ExitStatus::Unreadable;
  }
  if (opened == OpenResult::TooShort) {
    CloseZub(file);
    Message(About(path) + "damaged header at offset 0: fewer than 3 bytes, no archive.");
    return ExitStatus::Damaged;
  }
  // The first entry whose name the mask selects. Every entry takes part:
  // nothing is written under its name, so a name that an extraction passes
  // over can do no harm here.
  zub::EntryHeader header;
  bool found = false;
  std::int32_t offset = 0;
  zub::Verdict verdict = zub::Verdict::Done;
  try {
    const zub::Mask selected = zub::Mask::Compile(mask, paths::CurrentDrive(), paths::CurrentDirectoryOf);
    while (walk.ReadEntry(header)) {
      if (selected.Selects(header.Name)) {
        found = true;
        offset = walk.Offset;
        verdict = WriteEntry(file, header);
        break;
      }
      walk.NextEntry(header);
    }
    ThrowOnFailure(walk.Failure);
  } catch (const HostFailure& failure) {
    CloseZub(file);
    Message(About(path) + (found ? "failure " + std::to_string(failure.Number) +
                                       " while copying the entry at offset " + std::to_string(walk.Offset) +
                                       " to standard output"
                                 : "cannot be read: failure " + std::to_string(failure.Number) + " at offset " +
                                       std::to_string(walk.Offset)));
    return ExitStatus::Unreadable;
  }
  CloseZub(file);
  if (found) {
    if (verdict == zub::Verdict::Done) return ExitStatus::Sound;
    Message(About(path) + NameUtf8(header.Name) + " at offset " + std::to_string(offset) + ": " +
            std::string(zub::VerdictWord(verdict)));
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
