// Opening an archive without ending the program, and what its headers say.
#include <array>

#include "extract/extract.h"
#include "platform/cmdline.h"
#include "platform/streams.h"
#include "zubtool/zubtool.h"

namespace zubtool {

namespace {

[[noreturn]] void ThrowHostFailure(int status) { throw HostFailure{status}; }

constexpr int kLeadBytes = 3;

}  // namespace

void CatchHostFailures() {
  streams::SetFailureReportShown(false);
  cmdline::SetExitHook(ThrowHostFailure);
}

void CloseZub(archive::ArchiveWalk& walk) {
  if (walk.File.Handle >= 0) static_cast<void>(files::TryClose(walk.File));
}

OpenResult OpenZub(std::string_view path, archive::ArchiveWalk& walk, int& failure) {
  walk = archive::ArchiveWalk{};
  failure = 0;
  // The open does not wait for a FIFO's writer; what was opened is then
  // looked at through its handle, never by its path again.
  if (!files::TryOpenRead(path, walk.File)) return OpenResult::CannotOpen;
  if (!files::IsRegularFile(walk.File)) {
    CloseZub(walk);
    return OpenResult::NotRegular;
  }
  // The first 3 bytes belong to the first header and are read again by the
  // walk, which starts at offset 0.
  std::array<std::uint8_t, kLeadBytes> lead{};
  try {
    if (files::ReadBlock(walk.File, lead.data(), kLeadBytes) < kLeadBytes) return OpenResult::TooShort;
  } catch (const HostFailure& read) {
    CloseZub(walk);
    failure = read.Number;
    return OpenResult::ReadFailed;
  }
  walk.Offset = 0;
  return OpenResult::Opened;
}

bool Unopened(OpenResult result) {
  return result == OpenResult::CannotOpen || result == OpenResult::NotRegular || result == OpenResult::ReadFailed;
}

void ReportUnopened(std::string_view path, OpenResult result, int failure) {
  if (result == OpenResult::NotRegular) {
    Message(About(path) + "cannot be read: not a regular file, so it cannot be positioned");
  } else if (result == OpenResult::ReadFailed) {
    Message(About(path) + "cannot be read: failure " + std::to_string(failure) + " at offset 0");
  } else {
    Message(About(path) + "cannot be opened (missing, unreadable or no file)");
  }
}

std::vector<std::string> EntryProblems(const archive::ArchiveWalk& walk, const archive::EntryHeader& header) {
  std::vector<std::string> problems;
  if (!extract::IsValidEntryName(header.Name)) problems.emplace_back("name not valid for extraction");
  if (header.Method != 0 && header.Method != 1) {
    problems.push_back("unknown method " + std::to_string(header.Method));
  }
  if (header.Method == 0 && header.CompressedSize != header.OriginalSize) {
    problems.emplace_back("stored sizes disagree");
  }
  if (header.OriginalSize < 0) problems.emplace_back("negative original size");
  if (header.CompressedSize > 0) {
    // The last data byte must be there (its position may lie past the
    // largest offset: the walk then ends after this entry).
    const std::int64_t last = std::int64_t{archive::DataOffset(walk)} + header.CompressedSize - 1;
    std::uint8_t byte = 0;
    files::Seek(walk.File, last);
    if (files::ReadBlock(walk.File, &byte, 1) < 1) problems.emplace_back("data past the end of the archive");
  }
  return problems;
}

std::string About(std::string_view path) { return PlainText(path) + ": "; }

}  // namespace zubtool
