#include "extract.h"

#include <cerrno>
#include <optional>

#include "extract/extraction.h"
#include "host/files.h"
#include "host/paths.h"
#include "zub/decoder.h"
#include "zub/entry.h"
#include "zub/names.h"
#include "zub/progress.h"

namespace py = pybind11;

namespace zubpy {

namespace {

// What ended an extraction early, raised once the GIL is back.
struct Stop {
  bool ReadFailed = false;  // reading the archive failed
  int Errno = 0;            // creating, writing or placing an output failed
  std::string Path;
};

// The errno of a host failure: the system's own error; EIO where the host
// had none to give.
int ErrnoOf(const host::Failure& failure) { return failure.SystemError != 0 ? failure.SystemError : EIO; }

// The archive's own file, known by its open descriptor: a path opened by the
// module, or a file object's fileno() where it has one (a file in memory is
// no file of any folder). GIL held.
bool ArchiveMark(Archive& archive, host::files::FileMark& mark) {
  int fd = -1;
  if (auto* path = dynamic_cast<PathSource*>(&archive.Source())) {
    fd = path->Descriptor();
  } else if (auto* object = dynamic_cast<PyObjectSource*>(&archive.Source())) {
    try {
      if (py::hasattr(object->Object(), "fileno")) fd = object->Object().attr("fileno")().cast<int>();
    } catch (const py::error_already_set&) {
      fd = -1;  // io.UnsupportedOperation: no descriptor behind it
    } catch (const py::cast_error&) {
      fd = -1;
    }
  }
  return fd >= 0 && host::files::MarkOf(host::files::File{fd, -1, -1}, mark);
}

}  // namespace

std::vector<Extracted> ExtractEntries(Archive& archive, const std::vector<std::size_t>& indices,
                                      const std::string& folder, bool overwrite) {
  for (const std::size_t i : indices) static_cast<void>(archive.Entries().at(i));
  std::vector<Extracted> done;
  std::optional<Stop> stop;
  host::files::FileMark self;
  const bool haveSelf = ArchiveMark(archive, self);
  {
    const py::gil_scoped_release release;
    const std::string prefix = host::paths::DirectoryPrefix(folder);
    extract::Extraction outputs(extract::Rule::Whole);
    errno = 0;
    if (!outputs.Open(prefix)) {
      // The host's own reason where it left one (no such folder, not a
      // folder, no permission).
      stop = Stop{false, errno != 0 ? errno : ENOTDIR, folder};
    } else {
      if (haveSelf) outputs.KnowArchive(self);
      zub::Lzw13Decoder decoder;
      zub::NoProgress quiet;
      for (const std::size_t index : indices) {
        const Entry& entry = archive.Entries()[index];
        const zub::EntryHeader& header = entry.Header;
        const std::string name = zub::NameToUtf8(header.Name);
        Extracted row{index, Outcome::Written, zub::Verdict::Done, prefix + name};
        if (!zub::IsExtractableName(header.Name, host::paths::HostAcceptsName)) {
          row.What = Outcome::BadName;
          row.Path.clear();
          done.push_back(std::move(row));
          continue;
        }
        if (header.Method != zub::kMethodStored && header.Method != zub::kMethodLzw13) {
          row.What = Outcome::UnknownMethod;
          row.Judged = zub::Verdict::UnknownMethod;
          done.push_back(std::move(row));
          continue;
        }
        const extract::Target target = outputs.LookAt(name);
        if (target == extract::Target::IsArchive) {
          row.What = Outcome::IsArchive;
          done.push_back(std::move(row));
          continue;
        }
        if (target == extract::Target::Exists && !overwrite) {
          row.What = Outcome::Exists;
          done.push_back(std::move(row));
          continue;
        }
        host::files::File output;
        const extract::Created created = outputs.Create(name, overwrite, output);
        if (created.Exists) {
          // Something came to the name after the look: as if it had been seen.
          row.What = Outcome::Exists;
          done.push_back(std::move(row));
          continue;
        }
        if (!created.Failure.Ok()) {
          stop = Stop{false, ErrnoOf(created.Failure), row.Path};
          break;
        }
        // A stored entry's CRC-16 is checked as an LZW13 entry's is.
        const zub::EntryResult result = extract::Extraction::Write(output, archive.Source(), entry.DataOffset,
                                                                      header, decoder, quiet, zub::StoredCheck::Crc);
        if (!result.Failure.Ok()) {
          // Not complete: what stood at the name stays, a new file leaves
          // nothing.
          const host::Failure why = host::files::LastBlockFailure(result.Failure.Failure);
          outputs.Abandon(output);
          stop = result.Failure.Failed == zub::Operation::Write ? Stop{false, ErrnoOf(why), row.Path}
                                                                : Stop{true, 0, row.Path};
          break;
        }
        const extract::Finished finished = outputs.Finish(output, header);
        if (finished.Exists) {
          row.What = Outcome::Exists;
          done.push_back(std::move(row));
          continue;
        }
        if (!finished.Ok()) {
          stop = Stop{false, ErrnoOf(finished.Failure), row.Path};
          break;
        }
        row.Judged = result.Judged;
        done.push_back(std::move(row));
      }
      outputs.Close();
    }
  }
  if (stop) {
    if (stop->ReadFailed) archive.RaiseReadFailure();
    RaiseOsError(stop->Errno, stop->Path);
  }
  return done;
}

}  // namespace zubpy
