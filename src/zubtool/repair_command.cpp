// zubtool repair: walks a damaged archive with the scan (going on after a
// damaged header at the next plausible one) and writes a new archive of
// every entry that decodes soundly, its header and data copied byte for
// byte. With --recovered an entry that does not decode soundly is written
// too, with the bytes its decode gives: coded again by its method and key,
// its header's sizes and CRC-16 made to match, every other header byte as
// it was. Nothing is put at the output's name unless it is whole.
#include "zubtool/repair_command.h"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/files.h"
#include "zub/entry.h"
#include "zub/io.h"
#include "zub/lzw13_encoder.h"
#include "zub/verdict.h"
#include "zub/writer.h"
#include "zubtool/archive_access.h"
#include "zubtool/entry_records.h"
#include "zubtool/entry_walk.h"
#include "zubtool/output.h"
#include "zubtool/output_file.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

constexpr std::string_view kPlainHeading = "archive\toffset\tname\tstatus\trepair\tnew_offset\tnote\n";

// What became of one entry.
enum class Fate { Kept, Recovered, Dropped };

std::string_view FateWord(Fate fate) {
  switch (fate) {
    case Fate::Kept: return "kept";
    case Fate::Recovered: return "recovered";
    case Fate::Dropped: return "dropped";
  }
  return {};
}

struct Repaired {
  Fate What = Fate::Dropped;
  std::string Note;             // why it was dropped, or what changed
  std::int64_t NewOffset = -1;  // of its header in the output
};

void EntryRecord(const std::string& path, std::int32_t offset, const zub::EntryHeader& header,
                 const std::vector<std::string>& problems, zub::Verdict verdict, const Repaired& done, bool json,
                 bool scanned) {
  const std::string word(zub::VerdictWord(verdict));
  const std::string newOffset = done.NewOffset < 0 ? std::string() : std::to_string(done.NewOffset);
  if (!json) {
    Out(PlainEntryStart(path, offset, header) + '\t' + word + '\t' + std::string(FateWord(done.What)) + '\t' +
        (newOffset.empty() ? std::string("-") : newOffset) + '\t' + (done.Note.empty() ? std::string("-") : done.Note) +
        '\n');
    return;
  }
  std::string line = JsonEntryStart(path, offset, header, problems);
  line += JsonVerdict(word, verdict == zub::Verdict::Done);
  line += ",\"repair\":\"" + std::string(FateWord(done.What)) + "\"";
  line += ",\"new_offset\":" + (newOffset.empty() ? std::string("null") : newOffset);
  if (!done.Note.empty()) line += ",\"repair_note\":" + JsonString(done.Note);
  line += JsonEntryEnd(scanned, {});
  Out(line);
}

void PutLittleEndian(std::array<std::uint8_t, zub::kHeaderSize>& bytes, std::size_t at, std::uint32_t value,
                     int count) {
  for (int i = 0; i < count; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string Hex4(std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

// One repair: the input, the writer of the output and what the entries share.
struct RepairRun {
  const RepairOptions& Options;
  ZubFile& File;
  zub::Writer& Writer;
  zub::Lzw13Decoder Decoder;
  zub::Lzw13Encoder Encoder;
  std::string WriteProblem;  // the output failed: nothing more is written
};

std::string WriteProblemText(const zub::WriteResult& result) {
  std::string text(zub::WriteErrorText(result.Error));
  if (result.Error == zub::WriteError::Failed) text += ": failure " + std::to_string(result.Failure.Failure);
  return text;
}

// Writes the entry through the writer's raw copy: its header bytes
// `header`, its data `size` bytes of `source` from `dataOffset`.
bool Copy(RepairRun& run, const std::array<std::uint8_t, zub::kHeaderSize>& header, zub::Source& source,
          std::int64_t dataOffset, Repaired& done, zub::Status& failure) {
  const zub::WriteResult wrote = run.Writer.AddRaw(header, source, dataOffset);
  if (wrote.Ok()) {
    done.NewOffset = wrote.Offset;
    return true;
  }
  // A read of the input that failed is the input's failure, reported as
  // the walk reports it; anything else is the output's.
  if (wrote.Error == zub::WriteError::Failed && wrote.Failure.Failed != zub::Operation::Write) {
    failure = wrote.Failure;
    return false;
  }
  if (wrote.Error == zub::WriteError::ArchiveFull) {
    done.Note = std::string(zub::WriteErrorText(wrote.Error));
    return false;
  }
  run.WriteProblem = WriteProblemText(wrote);
  done.Note = "the output failed";
  return false;
}

// The entry's decoded bytes coded again as its header says, into `data`;
// the header's sizes and CRC-16 set to match, and what changed in `note`.
void Recode(RepairRun& run, const zub::EntryHeader& header, const std::vector<std::uint8_t>& bytes,
            std::uint16_t crc, std::array<std::uint8_t, zub::kHeaderSize>& raw, zub::MemorySink& data,
            std::string& note) {
  if (header.Method == zub::kMethodLzw13) {
    run.Encoder.Begin(header.Key);
    // Into memory: no write fails.
    static_cast<void>(run.Encoder.Put(bytes, data));
    static_cast<void>(run.Encoder.Finish(data));
  } else {
    static_cast<void>(data.Write(bytes));
  }
  const auto original = static_cast<std::int32_t>(bytes.size());
  const auto compressed = static_cast<std::int32_t>(data.Bytes().size());
  PutLittleEndian(raw, 4, static_cast<std::uint32_t>(original), 4);
  PutLittleEndian(raw, 8, static_cast<std::uint32_t>(compressed), 4);
  PutLittleEndian(raw, 19, crc, 2);
  const auto change = [&note](std::string_view field, const std::string& from, const std::string& to) {
    if (from == to) return;
    if (!note.empty()) note += ", ";
    note += std::string(field) + ' ' + from + " to " + to;
  };
  change("original size", std::to_string(header.OriginalSize), std::to_string(original));
  change("compressed size", std::to_string(header.CompressedSize), std::to_string(compressed));
  change("CRC-16", Hex4(header.Crc), Hex4(crc));
  if (note.empty()) note = "coded again";
}

// The bytes of a source from `start` on, `size` of them and no more: an
// entry's own data, as a copy of it holds them.
class WindowSource final : public zub::Source {
 public:
  WindowSource(zub::Source& inner, std::int64_t start, std::int64_t size)
      : inner_(inner), end_(start + (size > 0 ? size : 0)) {}
  [[nodiscard]] zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override {
    got = 0;
    if (offset >= end_) return {};
    const auto most = static_cast<std::size_t>(end_ - offset);
    return inner_.ReadAt(offset, bytes.size() > most ? bytes.first(most) : bytes, got);
  }

 private:
  zub::Source& inner_;
  std::int64_t end_;
};

// Whether all of the entry's CompressedSize bytes are in the archive.
bool DataInside(zub::Source& source, std::int64_t dataOffset, const zub::EntryHeader& header, zub::Status& failure) {
  if (header.CompressedSize <= 0) return true;
  std::array<std::uint8_t, 1> byte{};
  std::size_t got = 0;
  failure = source.ReadAt(dataOffset + header.CompressedSize - 1, byte, got);
  return got == 1;
}

Repaired RepairEntry(RepairRun& run, const zub::EntryHeader& header, zub::Verdict& verdict, zub::Status& failure) {
  Repaired done;
  ZubFile& file = run.File;
  const std::int64_t dataOffset = file.Walk.DataOffset();
  std::array<std::uint8_t, zub::kHeaderSize> raw{};
  std::size_t got = 0;
  failure = file.Source.ReadAt(file.Walk.Offset, raw, got);
  if (!failure.Ok()) return done;
  // An entry is copied as it stands when its own data, and nothing after
  // it, decodes soundly: the copy then decodes the same whatever follows it
  // in the new archive. (A stream that runs on past its compressed size
  // into the bytes after it decodes differently there.)
  const bool inside = DataInside(file.Source, dataOffset, header, failure);
  if (!failure.Ok()) return done;
  WindowSource own(file.Source, dataOffset, header.CompressedSize);
  zub::DiscardSink discard;
  const zub::EntryResult alone =
      zub::DecodeEntry(own, dataOffset, header, discard, run.Decoder, zub::StoredCheck::Crc);
  if (!alone.Failure.Ok()) {
    failure = alone.Failure;
    return done;
  }
  verdict = alone.Judged;
  if (!run.WriteProblem.empty()) {
    done.Note = "the output failed";
    return done;
  }
  if (verdict == zub::Verdict::Done && inside) {
    if (Copy(run, raw, file.Source, dataOffset, done, failure)) done.What = Fate::Kept;
    return done;
  }
  if (verdict == zub::Verdict::UnknownMethod) {
    done.Note = "unknown method: no data to keep";
    return done;
  }
  // Decoded as the archive holds it, into memory.
  zub::MemorySink decoded;
  zub::CrcSink counted(decoded);
  const zub::EntryResult judged =
      zub::DecodeEntry(file.Source, dataOffset, header, counted, run.Decoder, zub::StoredCheck::Crc);
  if (!judged.Failure.Ok()) {
    failure = judged.Failure;
    return done;
  }
  verdict = judged.Judged;
  // An entry whose bytes verify but whose data is not its own alone (it
  // runs on past its compressed size, or its size runs past the end of the
  // archive) is coded again: its bytes are sound, only its header's sizes
  // are wrong.
  const bool sound = verdict == zub::Verdict::Done;
  if (!sound && !run.Options.Recovered) {
    done.Note = std::string(zub::VerdictWord(verdict)) + " (--recovered keeps what its decode gives)";
    return done;
  }
  if (decoded.Bytes().size() > static_cast<std::size_t>(zub::kMaxEntrySize)) {
    done.Note = "its decode gives more bytes than an entry holds";
    return done;
  }
  zub::MemorySink data;
  std::string note;
  Recode(run, header, decoded.Bytes(), counted.Crc(), raw, data, note);
  if (sound) note = (inside ? "its stream runs past its data; " : "its data runs past the end; ") + note;
  zub::MemorySource recoded(data.Bytes());
  if (Copy(run, raw, recoded, 0, done, failure)) {
    done.What = Fate::Recovered;
    done.Note = note;
  }
  return done;
}

}  // namespace

ExitStatus RepairArchive(const std::string& path, const RepairOptions& options) {
  if (const std::string input = SameFileAsInput(options.Output, {path}); !input.empty()) {
    Message(PlainText(options.Output) + " is the archive " + PlainText(input) + ": an input is never written over");
    return ExitStatus::Usage;
  }
  const bool json = options.Json;
  if (!json) Out(kPlainHeading);
  host::files::CatchEndingSignals();
  const RecordForm form{json, 7, 6};
  ZubFile file;
  OpenResult opened{};
  if (!OpenOrReport(path, file, form, opened)) return ExitStatus::Unreadable;
  OutputFile out;
  if (const std::string problem = out.Open(options.Output); !problem.empty()) {
    CloseZub(file);
    Message(problem);
    return ExitStatus::Unreadable;
  }
  OutputFileSink sink(out);
  zub::Writer writer(sink);
  RepairRun run{options, file, writer, {}, {}, {}};
  std::int64_t entries = 0;
  std::int64_t kept = 0;
  std::int64_t recovered = 0;
  std::int64_t dropped = 0;
  std::int64_t withProblems = 0;
  const auto repairEntry = [&](const zub::EntryHeader& header, bool scanned) -> zub::Status {
    zub::Status failure;
    const std::vector<std::string> problems = EntryProblems(file.Walk, header, failure);
    if (!failure.Ok()) return failure;
    zub::Verdict verdict = zub::Verdict::Done;
    const Repaired done = RepairEntry(run, header, verdict, failure);
    if (!failure.Ok()) return failure;
    ++entries;
    if (!problems.empty()) ++withProblems;
    switch (done.What) {
      case Fate::Kept: ++kept; break;
      case Fate::Recovered: ++recovered; break;
      case Fate::Dropped: ++dropped; break;
    }
    if (done.What != Fate::Kept) {
      Message(About(path) + NameUtf8(header.Name) + " at offset " + std::to_string(file.Walk.Offset) + ": " +
              std::string(FateWord(done.What)) + " (" + done.Note + ")");
    }
    EntryRecord(path, file.Walk.Offset, header, problems, verdict, done, json, scanned);
    return {};
  };
  const WalkEnd end = WalkEntries(path, file, opened, true, form, repairEntry);
  CloseZub(file);
  if (!end.Read) return ExitStatus::Unreadable;
  // A signal from here on waits until the output is in place.
  const host::console::SignalHold hold;
  std::string problem = run.WriteProblem;
  if (problem.empty() && kept + recovered == 0) problem = "no entry to keep";
  if (problem.empty()) problem = out.Finish();
  if (json) {
    Out(JsonRecordStart("archive", path) + ",\"entries\":" + std::to_string(entries) +
        ",\"kept\":" + std::to_string(kept) + ",\"recovered\":" + std::to_string(recovered) +
        ",\"dropped\":" + std::to_string(dropped) + ",\"entries_with_problems\":" + std::to_string(withProblems) +
        ",\"walk_clean\":" + (end.Damaged ? "false" : "true") +
        ",\"output\":" + (problem.empty() ? JsonString(options.Output) : std::string("null")) + "}\n");
  }
  if (!problem.empty()) {
    out.Abandon();
    Message(PlainText(options.Output) + ": " + problem + "; nothing was put at its name");
    FlushOut();
    return kept + recovered == 0 && run.WriteProblem.empty() ? ExitStatus::Damaged : ExitStatus::Unreadable;
  }
  FlushOut();
  return dropped == 0 && recovered == 0 && !end.Damaged ? ExitStatus::Sound : ExitStatus::Damaged;
}

}  // namespace zubtool
