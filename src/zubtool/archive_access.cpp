// Opening an archive without ending the program, and what its headers say.
#include <array>

#include "host/paths.h"
#include "zub/names.h"
#include "host/cmdline.h"
#include "host/streams.h"
#include "zubtool/zubtool.h"

namespace zubtool {

namespace {

[[noreturn]] void ThrowHostFailure(int status) { throw HostFailure{status}; }

bool IsValidName(std::string_view name) { return zub::IsExtractableName(name, paths::HostAcceptsName); }

}  // namespace

void CatchHostFailures() {
  streams::SetFailureReportShown(false);
  cmdline::SetExitHook(ThrowHostFailure);
}

void ThrowOnFailure(const zub::Status& status) {
  if (!status.Ok()) throw HostFailure{status.Failure};
}

namespace {

// Why the path does not open: the failure number that opening it reports,
// and whether it is a directory.
ArchiveError OpenError(std::string_view path, ZubFile& zub) {
  ArchiveError error;
  if (path.empty()) {
    error.Reason = Trouble::Missing;
    error.Failure = 2;
    return error;
  }
  // The same open once more, now reporting its failure as a HostFailure.
  // When it succeeds after all, the file changed in between: it is read as
  // usual.
  CatchHostFailures();
  try {
    zub.File = files::OpenRead(path);
    return error;
  } catch (const HostFailure& failure) {
    error.Failure = failure.Number;
  }
  files::Directory directory;
  if (files::TryOpenDirectory(path, directory)) {
    files::CloseDirectory(directory);
    error.Reason = Trouble::NotAFile;
  } else if (error.Failure == 2 || error.Failure == 3) {
    error.Reason = Trouble::Missing;
  } else if (error.Failure == 5) {
    error.Reason = Trouble::Permission;
  } else {
    error.Reason = Trouble::Unreadable;
  }
  return error;
}

}  // namespace

ArchiveError ReadError(const HostFailure& failure, const zub::Archive& walk) {
  // 156 is the seek error: a pipe or a device given as the archive.
  return {failure.Number == 156 ? Trouble::NotPositionable : Trouble::Unreadable, failure.Number, walk.Offset};
}

OpenResult OpenZub(std::string_view path, ZubFile& zub) {
  if (!files::TryOpenRead(path, zub.File)) {
    zub.Error = OpenError(path, zub);
    if (zub.Error.Failure != 0) return OpenResult::CannotOpen;
  }
  zub.Source = host::FileSource(zub.File);
  const zub::Archive::OpenResult opened = zub.Walk.Open(zub.Source);
  ThrowOnFailure(zub.Walk.Failure);
  return opened == zub::Archive::OpenResult::Opened ? OpenResult::Opened : OpenResult::TooShort;
}

void CloseZub(ZubFile& zub) {
  if (zub.File.Handle >= 0) static_cast<void>(files::TryClose(zub.File));
}

std::vector<std::string> EntryProblems(const zub::Archive& walk, const zub::EntryHeader& header) {
  std::vector<std::string> problems;
  if (!IsValidName(header.Name)) problems.emplace_back("name not valid for extraction");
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
    const std::int64_t last = std::int64_t{walk.DataOffset()} + header.CompressedSize - 1;
    std::array<std::uint8_t, 1> byte{};
    std::size_t got = 0;
    ThrowOnFailure(walk.Data().ReadAt(last, byte, got));
    if (got < 1) problems.emplace_back("data past the end of the archive");
  }
  return problems;
}

std::string About(std::string_view path) { return PlainText(path) + ": "; }

}  // namespace zubtool
