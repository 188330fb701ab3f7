#include <string>

#include "archive/mask.h"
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

// What became of one selected entry.
struct EntryOutcome {
  bool Written = false;  // an output file was written and closed
  bool Sound = true;     // nothing was wrong with the entry
};

// Writes one selected entry, its row prefix already on the screen.
EntryOutcome ExtractEntry(const archive::ArchiveWalk& walk, const archive::EntryHeader& header,
                          const std::string& destination, OverwriteState& overwrite) {
  const int column = console::WhereX();
  const int row = console::WhereY();

  // Only the two known methods have data that can be written. For any other
  // the question whether to replace a file makes no sense: nothing is asked,
  // created or truncated.
  if (header.Method != kMethodStored && header.Method != kMethodLzw13) {
    EndRow(kUnknownMethod);
    return {false, false};
  }

  const std::string path = destination + HostFileName(header.Name);
  if (!DecideOverwrite(overwrite, files::FileExists(path), column, row)) return {false, true};

  files::File output = files::CreateOutputFile(path);
  const std::int32_t dataOffset = archive::DataOffset(walk);
  EntryOutcome outcome{true, true};
  if (header.Method == kMethodLzw13) {
    lzw13::DecodeResult result;
    lzw13::DecodeLzw13(walk.File, output, dataOffset, kMaxCodeWidth, result, header.OriginalSize,
                       header.Key);
    // The bytes are stored (or a full disk is reported) before any status
    // word can say so.
    files::FlushFile(output);
    if (result.Damaged) {
      EndRow(kDamagedData);
      outcome.Sound = false;
    } else if (result.Crc != header.Crc) {
      EndRow(kCrcError);
      outcome.Sound = false;
    } else if (result.Count != header.OriginalSize) {
      // The CRC-16 cannot tell every wrong output from the right one (zero
      // bytes in front of the data leave it as it is): a file of another
      // length than the entry's is no faithful copy either.
      EndRow(kDamagedData);
      outcome.Sound = false;
    } else {
      EndRow(kDone);
    }
  } else {
    const CopyResult copy = StoredCopy(walk.File, output, dataOffset, header.OriginalSize);
    files::FlushFile(output);
    if (!copy.Complete) {
      EndRow(kIncomplete);
      outcome.Sound = false;
    } else if (header.CompressedSize != header.OriginalSize) {
      // A stored entry's data is its file as it is: when the two sizes
      // disagree, the copy of OriginalSize bytes took bytes that are not the
      // entry's, or left some of them out.
      EndRow(kDamagedData);
      outcome.Sound = false;
    } else {
      EndRow(kDone);
    }
  }
  // A damaged entry's file is kept as far as it could be written, with its
  // time and attributes, and counted: its row says what is wrong with it.
  FinishFile(output, header);
  return outcome;
}

}  // namespace

bool ExtractArchive(std::string_view archive, std::string_view mask, std::string_view destination) {
  WriteHeading();
  if (mask.empty()) mask = "*.*";
  const std::string target = CheckDestination(destination);

  // Wide enough for every entry an archive can hold: a 16-bit count would
  // wrap after 65535 files and report a wrong number.
  std::int64_t extracted = 0;
  bool sound = true;
  OverwriteState overwrite;

  archive::ArchiveWalk walk;
  archive::OpenArchive(walk, archive);
  archive::EntryHeader header;
  while (archive::ReadEntry(walk, header)) {
    // A name that could reach outside the destination, or that is no file
    // name at all, is passed over like one the mask does not select.
    if (IsValidEntryName(header.Name) && archive::MatchMask(header.Name, mask)) {
      WriteRowPrefix(header);
      const EntryOutcome outcome = ExtractEntry(walk, header, target, overwrite);
      if (outcome.Written) ++extracted;
      if (!outcome.Sound) sound = false;
    }
    archive::NextEntry(walk, header);
  }
  archive::CloseArchive(walk);

  // A damaged header ended the walk: the rows above cover the entries before
  // it, and this line says what is wrong and where.
  if (walk.Damaged) {
    console::WriteLine(walk.DamageMessage);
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
