#include <array>
#include <string>

#include "archive/mask.h"
#include "archive/verdict.h"
#include "archive/walk.h"
#include "extract/extract.h"
#include "lzw13/decoder.h"
#include "platform/console.h"
#include "platform/files.h"
#include "report/cells.h"

namespace extract {

namespace {

constexpr std::uint8_t kMethodStored = 0;
constexpr std::uint8_t kMethodLzw13 = 1;
constexpr std::uint8_t kMaxCodeWidth = 13;

void WriteHeading() {
  console::WriteLine("Filename     \xB3 CRC  \xB3 Type  \xB3  %  \xB3 Date     \xB3 Progression status  ");
  std::string rule;
  for (const int width : {13, 6, 7, 5, 10}) {
    rule.append(static_cast<std::size_t>(width), report::kLine);
    rule += report::kCross;
  }
  rule.append(22, report::kLine);
  console::WriteLine(rule);
}

// Name, CRC, method (with its own separator, none for an unknown method),
// ratio and date, each followed by the separator.
void WriteRowPrefix(const archive::EntryHeader& h) {
  std::string prefix = report::NameCell(h.Name);
  prefix += report::kSeparator;
  prefix += report::CrcCell(h.Crc);
  prefix += report::kSeparator;
  prefix += report::MethodCell(h.Method);
  prefix += report::RatioText(h.OriginalSize, h.CompressedSize);
  prefix += report::kSeparator;
  prefix += report::DateText(h.DateTime);
  prefix += report::kSeparator;
  console::Write(prefix);
}

void EndRow(std::string_view status) {
  console::Write(status);
  console::LineEnd();
}

// The status word that ends an entry's row; the words that are new to the
// table fill the status column, over the progress bar.
std::string_view StatusWord(archive::Verdict verdict) {
  switch (verdict) {
    case archive::Verdict::Done: return kDone;
    case archive::Verdict::CrcError: return kCrcError;
    case archive::Verdict::DamagedData: return kDamagedData;
    case archive::Verdict::DataIncomplete: return kIncomplete;
    case archive::Verdict::UnknownMethod: return kUnknownMethod;
  }
  return kDamagedData;
}

// What became of one selected entry.
struct EntryOutcome {
  bool Written = false;  // an output file was written and closed
  bool Sound = true;     // nothing was wrong with the entry
};

// Writes one selected entry, its row prefix already on the screen.
EntryOutcome ExtractEntry(const archive::ArchiveWalk& walk, const archive::EntryHeader& header,
                          files::Directory destination, OverwriteState& overwrite) {
  const int column = console::WhereX();
  const int row = console::WhereY();

  // Only the two known methods have data that can be written. For any other
  // the question whether to replace a file makes no sense: nothing is asked,
  // created or truncated.
  if (header.Method != kMethodStored && header.Method != kMethodLzw13) {
    EndRow(kUnknownMethod);
    return {false, false};
  }

  // The archive being read is never replaced, whichever of its names the
  // output path is: asking would only offer to destroy it.
  const std::string name = HostFileName(header.Name);
  if (files::IsSameFile(walk.File, destination, name)) {
    EndRow(kIsArchive);
    return {false, false};
  }
  const bool exists = files::KindAt(destination, name) != files::PathKind::Nothing;
  if (!DecideOverwrite(overwrite, exists, column, row)) return {false, true};
  // The answer may have taken long: look again right before the file is made.
  if (files::IsSameFile(walk.File, destination, name)) {
    EndRow(kIsArchive);
    return {false, false};
  }

  files::File output = files::CreateOutputFile(destination, name);
  const std::int32_t dataOffset = archive::DataOffset(walk);
  archive::Verdict verdict = archive::Verdict::Done;
  if (header.Method == kMethodLzw13) {
    lzw13::DecodeResult result;
    lzw13::DecodeLzw13(walk.File, output, dataOffset, kMaxCodeWidth, result, header.OriginalSize,
                       header.Key);
    verdict = archive::CodedVerdict(header, result.Damaged, result.Count, result.Crc);
  } else {
    const CopyResult copy = StoredCopy(walk.File, output, dataOffset, header.OriginalSize);
    verdict = archive::StoredVerdict(header, copy.Complete);
  }
  // Every byte the file gets is written: a signal or the break key that
  // comes from here on is acted on once the file is finished and its row
  // shows its status.
  const console::SignalHold hold;
  // The file is complete, a damaged entry's as far as its data went: it gets
  // its time and attributes and is put at its name before its row says so.
  // A host that will not put it there leaves what stood at the name; that is
  // this row's failure, and the entries after it are extracted.
  const int refused = FinishFile(output, header);
  if (refused != 0) {
    EndRow(RenameRefusedWord(refused));
    return {false, false};
  }
  EndRow(StatusWord(verdict));
  return {true, verdict == archive::Verdict::Done};
}

}  // namespace

std::string RenameRefusedWord(int failure) {
  const std::array<char, 4> digits = {static_cast<char>('0' + failure / 100 % 10),
                                      static_cast<char>('0' + failure / 10 % 10), static_cast<char>('0' + failure % 10),
                                      '\0'};
  return "rename refused (" + std::string(digits.data()) + ")";
}

std::string PassedOverLine(std::int64_t count) {
  return report::NumberText(count, 0) + " File(s) passed over: their names cannot be written.";
}

bool ExtractArchive(std::string_view archive, std::string_view mask, std::string_view destination) {
  WriteHeading();
  if (mask.empty()) mask = "*.*";
  files::Directory target = CheckDestination(destination);

  // Wide enough for every entry an archive can hold: a 16-bit count would
  // wrap after 65535 files and report a wrong number.
  std::int64_t extracted = 0;
  std::int64_t passedOver = 0;
  bool sound = true;
  OverwriteState overwrite;

  archive::ArchiveWalk walk;
  archive::OpenArchive(walk, archive);
  archive::EntryHeader header;
  while (archive::ReadEntry(walk, header)) {
    if (archive::MatchMask(header.Name, mask)) {
      if (!IsValidEntryName(header.Name)) {
        // A name that could reach outside the destination, or that is no
        // file name at all, gets no row and no file; the line after the rows
        // counts it.
        ++passedOver;
      } else {
        WriteRowPrefix(header);
        const EntryOutcome outcome = ExtractEntry(walk, header, target, overwrite);
        if (outcome.Written) ++extracted;
        if (!outcome.Sound) sound = false;
      }
    }
    archive::NextEntry(walk, header);
  }
  archive::CloseArchive(walk);
  files::CloseDirectory(target);

  // A damaged header ended the walk: the rows above cover the entries before
  // it, and this line says what is wrong and where.
  if (walk.Damaged) {
    console::WriteLine(walk.DamageMessage);
    sound = false;
  }
  if (passedOver > 0) {
    console::WriteLine(PassedOverLine(passedOver));
    sound = false;
  }
  console::WriteLine();
  if (extracted == 0) {
    console::WriteLine("No files were extracted.");
  } else {
    console::WriteLine(report::NumberText(extracted, 0) + " File(s) extracted.");
  }
  return sound;
}

}  // namespace extract
