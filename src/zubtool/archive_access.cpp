// Opening an archive without ending the program, and what its headers say.
#include "zubtool/archive_access.h"

#include "host/paths.h"
#include "zub/scan_walk.h"
#include "zubtool/records.h"
#include "zubtool/text_forms.h"

namespace zubtool {

void CloseZub(ZubFile& zub) {
  if (zub.File.Handle >= 0) static_cast<void>(host::files::TryClose(zub.File));
}

namespace {

// Why the path does not open: the failure number that opening it reports,
// and whether it is a directory.
ArchiveError OpenError(std::string_view path) {
  ArchiveError error;
  error.Reason = Trouble::Missing;
  error.Failure = 2;
  if (path.empty()) return error;
  // The same open once more, now for its failure.
  host::files::File file;
  if (const host::Failure failure = host::files::OpenRead(path, file); !failure.Ok()) {
    error.Failure = failure.Number;
  } else {
    // It opens after all: the file changed in between. It is not looked at
    // again, as it may not be what failed to open.
    static_cast<void>(host::files::TryClose(file));
    error.Reason = Trouble::Unreadable;
    error.Failure = 0;
    return error;
  }
  host::files::Directory directory;
  if (host::files::TryOpenDirectory(path, directory)) {
    host::files::CloseDirectory(directory);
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

// The failure number that stands for a file that cannot be positioned: the
// seek error, which the walk would meet at its first step.
constexpr int kSeekError = 156;

}  // namespace

ArchiveError ReadError(int failure, const zub::Archive& walk) {
  return {failure == kSeekError ? Trouble::NotPositionable : Trouble::Unreadable, failure, walk.Offset};
}

OpenResult OpenZub(std::string_view path, ZubFile& zub, int& failure) {
  failure = 0;
  // The open does not wait for a FIFO's writer; what was opened is then
  // looked at through its handle, never by its path again.
  if (!host::files::TryOpenRead(path, zub.File)) {
    zub.Error = OpenError(path);
    failure = zub.Error.Failure;
    return OpenResult::CannotOpen;
  }
  if (!host::files::IsRegularFile(zub.File)) {
    CloseZub(zub);
    zub.Error = {Trouble::NotPositionable, kSeekError, 0};
    return OpenResult::NotRegular;
  }
  // The first 3 bytes belong to the first header and are read again by the
  // walk, which starts at offset 0.
  zub.Source = host::FileSource(zub.File);
  const zub::Archive::OpenResult opened = zub.Walk.Open(zub.Source);
  if (opened == zub::Archive::OpenResult::Failed) {
    CloseZub(zub);
    failure = zub.Walk.Failure.Failure;
    zub.Error = {Trouble::Unreadable, failure, 0};
    return OpenResult::ReadFailed;
  }
  return opened == zub::Archive::OpenResult::Opened ? OpenResult::Opened : OpenResult::TooShort;
}

bool Unopened(OpenResult result) {
  return result == OpenResult::CannotOpen || result == OpenResult::NotRegular || result == OpenResult::ReadFailed;
}

bool OpenOrReport(const std::string& path, ZubFile& zub, RecordForm form, OpenResult& opened) {
  int failure = 0;
  opened = OpenZub(path, zub, failure);
  if (!Unopened(opened)) return true;
  ReportError(path, zub.Error, form.Json, form.Fields, form.TextField);
  return false;
}

std::vector<std::string> EntryProblems(const zub::Archive& walk, const zub::EntryHeader& header,
                                       zub::Status& failure) {
  return zub::EntryProblems(walk, header, host::paths::HostAcceptsName, failure);
}

std::string About(std::string_view path) { return PlainText(path) + ": "; }

}  // namespace zubtool
