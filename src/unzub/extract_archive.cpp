#include <array>
#include <string>

#include "zub/mask.h"
#include "zub/verdict.h"
#include "zub/walk.h"
#include "unzub/extract.h"
#include "zub/entry.h"
#include "host/file_io.h"
#include "host/paths.h"
#include "unzub/failures.h"
#include "unzub/progress_bar.h"
#include "unzub/process.h"
#include "host/console.h"
#include "unzub/locations.h"
#include "host/files.h"
#include "unzub/ending_io.h"
#include "extract/extraction.h"
#include "unzub/cells.h"

namespace unzub {

namespace {

void WriteHeading() {
  host::console::WriteLine("Filename     \xB3 CRC  \xB3 Type  \xB3  %  \xB3 Date     \xB3 Progression status  ");
  std::string rule;
  for (const int width : {13, 6, 7, 5, 10}) {
    rule.append(static_cast<std::size_t>(width), unzub::kLine);
    rule += unzub::kCross;
  }
  rule.append(22, unzub::kLine);
  host::console::WriteLine(rule);
}

// Name, CRC, method (with its own separator, none for an unknown method),
// ratio and date, each followed by the separator.
void WriteRowPrefix(const zub::EntryHeader& h) {
  std::string prefix = unzub::NameCell(h.Name);
  prefix += unzub::kSeparator;
  prefix += unzub::CrcCell(h.Crc);
  prefix += unzub::kSeparator;
  prefix += unzub::MethodCell(h.Method);
  prefix += unzub::RatioText(h.OriginalSize, h.CompressedSize);
  prefix += unzub::kSeparator;
  prefix += unzub::DateText(h.DateTime);
  prefix += unzub::kSeparator;
  host::console::Write(prefix);
}

void EndRow(std::string_view status) {
  host::console::Write(status);
  host::console::LineEnd();
}

// The status word that ends an entry's row; the words that are new to the
// table fill the status column, over the progress bar.
std::string_view StatusWord(zub::Verdict verdict) {
  switch (verdict) {
    case zub::Verdict::Done: return kDone;
    case zub::Verdict::CrcError: return kCrcError;
    case zub::Verdict::DamagedData: return kDamagedData;
    case zub::Verdict::DataIncomplete: return kIncomplete;
    case zub::Verdict::UnknownMethod: return kUnknownMethod;
  }
  return kDamagedData;
}

// What became of one selected entry.
struct EntryOutcome {
  bool Written = false;  // an output file was written and closed
  bool Sound = true;     // nothing was wrong with the entry
};

// What every entry of one run uses.
struct Run {
  host::FileSource& Archive;
  extract::Extraction& Files;
  OverwriteState Overwrite;
  zub::Lzw13Decoder Decoder;
  unzub::ProgressBar Bar;
};

// Whether the entry's file is to be written where `target` was found at its
// name: the question where something stands there and the answer is not A
// already (N ends the row as skipped). After a question that may have taken
// long the name is looked at again, and `target` says what stands there
// then.
bool MayWrite(Run& run, const std::string& name, extract::Target& target, int column, int row) {
  const bool exists = target == extract::Target::Exists;
  const bool asks = exists && run.Overwrite.Answer != 'A';
  if (!DecideOverwrite(run.Overwrite, exists, column, row)) return false;
  if (asks && run.Files.LookAt(name) == extract::Target::IsArchive) target = extract::Target::IsArchive;
  return true;
}

// Writes one selected entry, its row prefix already on the screen.
EntryOutcome ExtractEntry(Run& run, const zub::Archive& walk, const zub::EntryHeader& header) {
  const int column = host::console::WhereX();
  const int row = host::console::WhereY();

  // The archive being read is never replaced, whichever of its names the
  // output path is: asking would only offer to destroy it.
  // Where nothing stands, there is nothing to ask and no archive to hit: the
  // file is created there exclusively, so that anything that appears there
  // meanwhile is found then. For an entry whose data can be written that
  // creation comes first, and the name is looked at only where it finds
  // something there; for any other the name is only looked at.
  const std::string name = HostFileName(header.Name);
  const bool known = header.Method == zub::kMethodStored || header.Method == zub::kMethodLzw13;
  extract::Target target = known ? run.Files.LookAtToCreate(name) : run.Files.LookAt(name);
  if (target == extract::Target::IsArchive) {
    EndRow(known ? kIsArchive : kUnknownMethod);
    return {false, false};
  }
  // The overwrite decision comes first for every entry, as the keys of a
  // pipe answer the questions in order.
  const bool exists = target == extract::Target::Exists;
  if (!MayWrite(run, name, target, column, row)) return {false, true};
  // Only the two known methods have data that can be written. For any other
  // nothing is created or truncated, whatever the answer.
  if (!known) {
    EndRow(kUnknownMethod);
    return {false, false};
  }
  if (target == extract::Target::IsArchive) {
    EndRow(kIsArchive);
    return {false, false};
  }

  host::files::File output;
  extract::Created created = run.Files.Create(name, exists, output);
  if (created.Exists) {
    // Something came to the name after the look: as if the look had seen it.
    target = extract::Target::Exists;
    if (!MayWrite(run, name, target, column, row)) return {false, true};
    if (target == extract::Target::IsArchive) {
      EndRow(kIsArchive);
      return {false, false};
    }
    created = run.Files.Create(name, true, output);
  }
  if (!created.Failure.Ok()) unzub::RunError(created.Failure.Number, unzub::kAtCreate);
  // A failed read or write ends the program where the decode or copy made
  // the call. Stored entries keep the faithful rule: no CRC-16 is checked.
  const zub::EntryResult result = extract::Extraction::Write(output, run.Archive, walk.DataOffset(), header,
                                                                run.Decoder, run.Bar, zub::StoredCheck::Faithful);
  unzub::EndOnFailure(result.Failure);
  // Every byte the file gets is written: a signal or the break key that
  // comes from here on is acted on once the file is finished and its row
  // shows its status.
  const host::console::SignalHold hold;
  // The file is complete, a damaged entry's as far as its data went: it gets
  // its time and attributes and is put at its name before its row says so.
  // A host that will not put it there leaves what stood at the name; that is
  // this row's failure, and the entries after it are extracted.
  const int refused = FinishFile(run.Files, output, header);
  if (refused != 0) {
    EndRow(RenameRefusedWord(refused));
    return {false, false};
  }
  EndRow(StatusWord(result.Judged));
  return {true, result.Judged == zub::Verdict::Done};
}

}  // namespace

std::string RenameRefusedWord(int failure) {
  const std::array<char, 4> digits = {static_cast<char>('0' + failure / 100 % 10),
                                      static_cast<char>('0' + failure / 10 % 10), static_cast<char>('0' + failure % 10),
                                      '\0'};
  return "rename refused (" + std::string(digits.data()) + ")";
}

std::string PassedOverLine(std::int64_t count) {
  return unzub::NumberText(count, 0) + " File(s) passed over: their names cannot be written.";
}

bool ExtractArchive(std::string_view archive, std::string_view mask, std::string_view destination) {
  WriteHeading();
  if (mask.empty()) mask = "*.*";
  extract::Extraction outputs(extract::Rule::Faithful);
  outputs.Adopt(CheckDestination(destination));
  host::files::CatchEndingSignals();
  host::files::ReadTimeZoneOnce();

  // Wide enough for every entry an archive can hold: a 16-bit count would
  // wrap after 65535 files and report a wrong number.
  std::int64_t extracted = 0;
  std::int64_t passedOver = 0;
  bool sound = true;

  host::FileSource source(unzub::OpenRead(archive));
  zub::Archive walk;
  if (walk.Open(source) == zub::Archive::OpenResult::TooShort) unzub::RunError(100, unzub::kAtShortRead);
  unzub::EndOnFailure(walk.Failure);
  const zub::Mask selected = zub::Mask::Compile(mask, host::paths::CurrentDrive(), host::paths::CurrentDirectoryOf);
  outputs.KnowArchive(source.File());
  Run run{source, outputs, {}, {}, {}};
  zub::EntryHeader header;
  while (walk.ReadEntry(header)) {
    if (selected.Selects(header.Name)) {
      if (!IsValidEntryName(header.Name)) {
        // A name that could reach outside the destination, or that is no
        // file name at all, gets no row and no file; the line after the rows
        // counts it.
        ++passedOver;
      } else {
        WriteRowPrefix(header);
        const EntryOutcome outcome = ExtractEntry(run, walk, header);
        if (outcome.Written) ++extracted;
        if (!outcome.Sound) sound = false;
      }
    }
    walk.NextEntry(header);
  }
  unzub::EndOnFailure(walk.Failure);
  host::files::File archiveFile = source.File();
  unzub::Close(archiveFile);
  outputs.Close();

  // A damaged header ended the walk: the rows above cover the entries before
  // it, and this line says what is wrong and where.
  if (walk.Damaged) {
    host::console::WriteLine(walk.DamageMessage);
    sound = false;
  }
  if (passedOver > 0) {
    host::console::WriteLine(PassedOverLine(passedOver));
    sound = false;
  }
  host::console::WriteLine();
  if (extracted == 0) {
    host::console::WriteLine("No files were extracted.");
  } else {
    host::console::WriteLine(unzub::NumberText(extracted, 0) + " File(s) extracted.");
  }
  return sound;
}

}  // namespace unzub
