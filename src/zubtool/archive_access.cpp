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

OpenResult OpenZub(std::string_view path, archive::ArchiveWalk& walk) {
  walk = archive::ArchiveWalk{};
  if (!files::TryOpenRead(path, walk.File)) return OpenResult::CannotOpen;
  // The first 3 bytes belong to the first header and are read again by the
  // walk, which starts at offset 0.
  std::array<std::uint8_t, kLeadBytes> lead{};
  if (files::ReadBlock(walk.File, lead.data(), kLeadBytes) < kLeadBytes) return OpenResult::TooShort;
  walk.Offset = 0;
  return OpenResult::Opened;
}

void CloseZub(archive::ArchiveWalk& walk) {
  if (walk.File.Handle >= 0) static_cast<void>(files::TryClose(walk.File));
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
