#include "extract.h"

#include <cerrno>
#include <mutex>
#include <optional>

#include "host/file_io.h"
#include "host/files.h"
#include "host/paths.h"
#include "zub/decoder.h"
#include "zub/entry.h"
#include "zub/names.h"
#include "zub/progress.h"

namespace py = pybind11;

namespace zubpy {

namespace {

// The host layer's file table and write buffers belong to the process: one
// extraction at a time uses them.
std::mutex gExtracting;

// The errno that stands for one of the host layer's failure numbers.
int ErrnoOf(int failure) {
  switch (failure) {
    case 2: return ENOENT;
    case 3: return ENOENT;
    case 4: return EMFILE;
    case 5: return EACCES;
    case 6: return EBADF;
    case 101: return ENOSPC;
    case 150: return EROFS;
    case 152: return ENXIO;
    case 156: return ESPIPE;
    default: return EIO;
  }
}

// What ended an extraction early, raised once the GIL is back.
struct Stop {
  bool ReadFailed = false;  // reading the archive failed
  int Errno = 0;            // creating or writing an output failed
  std::string Path;
};

}  // namespace

std::vector<Extracted> ExtractEntries(Archive& archive, const std::vector<std::size_t>& indices,
                                      const std::string& folder, bool overwrite) {
  for (const std::size_t i : indices) static_cast<void>(archive.Entries().at(i));
  std::vector<Extracted> done;
  std::optional<Stop> stop;
  {
    const py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(gExtracting);
    const std::string prefix = paths::DirectoryPrefix(folder);
    files::Directory destination;
    errno = 0;
    if (!files::TryOpenDirectory(prefix, destination)) {
      // The host's own reason where it left one (no such folder, not a
      // folder, no permission).
      stop = Stop{false, errno != 0 ? errno : ENOTDIR, folder};
    } else {
      // The archive opened a second time, only to know it by identity.
      files::File self;
      const bool haveSelf = !archive.Path().empty() && files::TryOpenRead(archive.Path(), self);
      zub::Lzw13Decoder decoder;
      zub::NoProgress quiet;
      for (const std::size_t index : indices) {
        const Entry& entry = archive.Entries()[index];
        const zub::EntryHeader& header = entry.Header;
        const std::string name = zub::NameToUtf8(header.Name);
        Extracted row{index, Outcome::Written, zub::Verdict::Done, prefix + name};
        if (!zub::IsExtractableName(header.Name, paths::HostAcceptsName)) {
          row.What = Outcome::BadName;
          row.Path.clear();
        } else if (header.Method != zub::kMethodStored && header.Method != zub::kMethodLzw13) {
          row.What = Outcome::UnknownMethod;
          row.Judged = zub::Verdict::UnknownMethod;
        } else if (haveSelf && files::IsSameFile(self, destination, name)) {
          row.What = Outcome::IsArchive;
        } else if (!overwrite && files::KindAt(destination, name) != files::PathKind::Nothing) {
          row.What = Outcome::Exists;
        } else {
          files::File output;
          if (const int failure = files::TryCreateOutputFile(destination, name, output); failure != 0) {
            stop = Stop{false, ErrnoOf(failure), row.Path};
            break;
          }
          host::FileSink sink(output);
          const zub::EntryResult result =
              zub::DecodeEntry(archive.Source(), entry.DataOffset, header, sink, decoder, quiet,
                               zub::StoredCheck::Faithful);
          int failure = result.Failure.Failed == zub::Operation::Write ? result.Failure.Failure : 0;
          if (failure == 0 && result.Failure.Ok()) failure = files::TryFlushFile(output);
          if (failure == 0 && result.Failure.Ok()) {
            // Time and attributes through the open file, as unzub sets them.
            static_cast<void>(files::SetFileTime(output, header.DateTime));
            static_cast<void>(files::SetFileAttributeBits(output, header.Attributes));
          }
          // What was written stands at the name, also after a failure.
          const bool closed = files::TryClose(output);
          if (!result.Failure.Ok() && result.Failure.Failed != zub::Operation::Write) {
            stop = Stop{true, 0, row.Path};
            break;
          }
          if (failure == 0 && !closed) failure = 101;
          if (failure != 0) {
            stop = Stop{false, ErrnoOf(failure), row.Path};
            break;
          }
          row.Judged = result.Judged;
        }
        done.push_back(std::move(row));
      }
      if (haveSelf) static_cast<void>(files::TryClose(self));
      files::CloseDirectory(destination);
    }
  }
  if (stop) {
    if (stop->ReadFailed) archive.RaiseReadFailure();
    RaiseOsError(stop->Errno, stop->Path);
  }
  return done;
}

}  // namespace zubpy
