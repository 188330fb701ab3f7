// zubtool cat: the bytes of one entry on standard output, exactly those an
// extraction writes into its file.
#include "zubtool/cat_command.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zub/mask.h"
#include "zub/entry.h"
#include "host/file_io.h"
#include "host/paths.h"
#include "host/signals.h"
#include "host/streams.h"
#include "zubtool/archive_access.h"
#include "zubtool/output.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

// Gathers the bytes for the sink behind it and hands them on in pieces of
// kPiece, as extraction writes its files: the decoder gives 8 KiB at a
// time, and a write per 8 KiB made cat to a file a third slower than
// unzub -d. A write of whole pieces with nothing gathered goes on as it is.
// The bytes are the same, in the same order; a failure is the first write
// that failed.
class GatheredSink final : public zub::Sink {
 public:
  static constexpr std::size_t kPiece = 65536;

  explicit GatheredSink(zub::Sink& next) : next_(next) { held_.reserve(kPiece); }

  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      if (held_.empty() && bytes.size() >= kPiece) {
        const std::size_t whole = bytes.size() / kPiece * kPiece;
        if (const zub::Status status = next_.Write(bytes.first(whole)); !status.Ok()) return status;
        bytes = bytes.subspan(whole);
        continue;
      }
      const std::size_t n = std::min(kPiece - held_.size(), bytes.size());
      held_.insert(held_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      bytes = bytes.subspan(n);
      if (held_.size() == kPiece) {
        if (const zub::Status status = Flush(); !status.Ok()) return status;
      }
    }
    return {};
  }

  // Hands on what is held; the bytes are given up either way.
  [[nodiscard]] zub::Status Flush() {
    if (held_.empty()) return {};
    const zub::Status status = next_.Write(held_);
    held_.clear();
    return status;
  }

 private:
  zub::Sink& next_;
  std::vector<std::uint8_t> held_;
};

// Decodes or copies the entry to standard output and judges it.
zub::EntryResult WriteEntry(ZubFile& file, const zub::EntryHeader& header) {
  host::FileSink output(host::streams::StandardOutput());
  GatheredSink out(output);
  zub::Lzw13Decoder decoder;
  zub::NoProgress quiet;
  zub::EntryResult result =
      zub::DecodeEntry(file.Source, file.Walk.DataOffset(), header, out, decoder, quiet);
  // What decoded before a failed read goes out too, as it did piece by
  // piece; after a failed write nothing is held.
  const zub::Status flushed = out.Flush();
  if (result.Failure.Ok() && !flushed.Ok()) result.Failure = flushed;
  // The reader took what it wanted (`zubtool cat ... | head`): a quiet end.
  if (result.Failure.Failed == zub::Operation::Write && host::signals::IsReaderGone(result.Failure.Failure)) {
    throw OutputClosed{};
  }
  return result;
}

// Which entry cat writes: the first that a mask selects, or the one whose
// header is at an offset.
struct Choice {
  const zub::Mask* Selected = nullptr;  // nullptr: by offset
  std::int32_t Offset = -1;             // -1 with no mask: none at all
  std::string What;  // for the messages: "matches NAME", "starts at offset N"
};

ExitStatus CatChosen(std::string_view path, const Choice& choice) {
  ZubFile file;
  zub::Archive& walk = file.Walk;
  int failure = 0;
  const OpenResult opened = OpenZub(path, file, failure);
  if (Unopened(opened)) {
    // Standard output carries the entry's bytes: the error goes to standard
    // error alone.
    ErrorMessage(path, file.Error);
    return ExitStatus::Unreadable;
  }
  if (opened == OpenResult::TooShort) {
    CloseZub(file);
    Message(About(path) + "damaged header at offset 0: fewer than 3 bytes, no archive.");
    return ExitStatus::Damaged;
  }
  // Every entry takes part: nothing is written under its name, so a name
  // that an extraction passes over can do no harm here.
  zub::EntryHeader header;
  bool found = false;
  std::int32_t offset = 0;
  zub::Verdict verdict = zub::Verdict::Done;
  zub::Status failed;
  while (walk.ReadEntry(header)) {
    const bool chosen =
        choice.Selected != nullptr ? choice.Selected->Selects(header.Name) : walk.Offset == choice.Offset;
    if (chosen) {
      found = true;
      offset = walk.Offset;
      const zub::EntryResult result = WriteEntry(file, header);
      failed = result.Failure;
      verdict = result.Judged;
      break;
    }
    // The walk visits offsets in rising order: past the one asked for, no
    // header can start there.
    if (choice.Selected == nullptr && choice.Offset >= 0 && walk.Offset > choice.Offset) break;
    walk.NextEntry(header);
  }
  if (failed.Ok()) failed = walk.Failure;
  if (!failed.Ok()) {
    CloseZub(file);
    Message(About(path) + (found ? "failure " + std::to_string(failed.Failure) +
                                       " while copying the entry at offset " + std::to_string(walk.Offset) +
                                       " to standard output"
                                 : "cannot be read: failure " + std::to_string(failed.Failure) + " at offset " +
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
  if (walk.Damaged && (choice.Selected != nullptr || choice.Offset < 0 || walk.Offset < choice.Offset)) {
    Message(About(path) + "damaged header at offset " + std::to_string(walk.Offset) + ": " + walk.DamageReason);
    Message(About(path) + "no entry before it " + choice.What);
    return ExitStatus::Damaged;
  }
  Message(About(path) + "no entry " + choice.What);
  return ExitStatus::NoMatch;
}

}  // namespace

ExitStatus CatEntry(std::string_view path, std::string_view name) {
  // Texts are at most 255 characters, as the names unzub compares.
  std::string mask = NameFromHost(name);
  if (mask.size() > 255) mask.resize(255);
  // Entry names have no directory part: a mask with one (a drive, "\" or
  // "/") names no entry, rather than the entry its last part names.
  const bool directoryPart = mask.find_first_of("\\/:") != std::string::npos;
  const zub::Mask selected = zub::Mask::Compile(mask, host::paths::CurrentDrive(), host::paths::CurrentDirectoryOf);
  // Then the walk still goes to the end, to report a damaged header.
  return CatChosen(path, Choice{directoryPart ? nullptr : &selected, -1, "matches " + PlainText(name)});
}

ExitStatus CatEntryAt(std::string_view path, std::int32_t offset) {
  return CatChosen(path, Choice{nullptr, offset, "starts at offset " + std::to_string(offset)});
}

}  // namespace zubtool
