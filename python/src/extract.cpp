#include "extract.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "extract/extraction.h"
#include "extract/work_lanes.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/processors.h"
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

namespace {

// One entry written by the extraction's rules: its row, or what stopped the
// extraction there. With `shared` other threads write other names of the
// same extraction at once (the look is kept here).
std::optional<Stop> ExtractOne(extract::Extraction& outputs, zub::Source& source, const Entry& entry,
                               const std::string& prefix, bool overwrite, bool shared, zub::Lzw13Decoder& decoder,
                               Extracted& row) {
  const zub::EntryHeader& header = entry.Header;
  const std::string name = zub::NameToUtf8(header.Name);
  row.What = Outcome::Written;
  row.Judged = zub::Verdict::Done;
  row.Path = prefix + name;
  if (!zub::IsExtractableName(header.Name, host::paths::HostAcceptsName)) {
    row.What = Outcome::BadName;
    row.Path.clear();
    return {};
  }
  if (header.Method != zub::kMethodStored && header.Method != zub::kMethodLzw13) {
    row.What = Outcome::UnknownMethod;
    row.Judged = zub::Verdict::UnknownMethod;
    return {};
  }
  host::files::Look look;
  const extract::Target target = shared ? outputs.LookAt(name, look) : outputs.LookAt(name);
  if (target == extract::Target::IsArchive) {
    row.What = Outcome::IsArchive;
    return {};
  }
  if (target == extract::Target::Exists && !overwrite) {
    row.What = Outcome::Exists;
    return {};
  }
  host::files::File output;
  const extract::Created created =
      shared ? outputs.Create(name, overwrite, output, look) : outputs.Create(name, overwrite, output);
  if (created.Exists) {
    // Something came to the name after the look: as if it had been seen.
    row.What = Outcome::Exists;
    return {};
  }
  if (!created.Failure.Ok()) return Stop{false, ErrnoOf(created.Failure), row.Path};
  zub::NoProgress quiet;
  // A stored entry's CRC-16 is checked as an LZW13 entry's is.
  const zub::EntryResult result =
      extract::Extraction::Write(output, source, entry.DataOffset, header, decoder, quiet, zub::StoredCheck::Crc);
  if (!result.Failure.Ok()) {
    // Not complete: what stood at the name stays, a new file leaves
    // nothing.
    const host::Failure why = host::files::LastBlockFailure(result.Failure.Failure);
    outputs.Abandon(output);
    return result.Failure.Failed == zub::Operation::Write ? Stop{false, ErrnoOf(why), row.Path}
                                                          : Stop{true, 0, row.Path};
  }
  const extract::Finished finished = outputs.Finish(output, header);
  if (finished.Exists) {
    row.What = Outcome::Exists;
    return {};
  }
  if (!finished.Ok()) return Stop{false, ErrnoOf(finished.Failure), row.Path};
  row.Judged = result.Judged;
  return {};
}

// How long the caller's thread waits for a job at a time.
constexpr std::chrono::milliseconds kPatience{50};

}  // namespace

unsigned Workers(std::optional<unsigned> asked) {
  if (!asked) return host::processors::Usable();
  if (*asked == 0) throw py::value_error("workers must be at least 1");
  return *asked;
}

std::vector<Extracted> ExtractEntries(Archive& archive, const std::vector<std::size_t>& indices,
                                      const std::string& folder, bool overwrite, unsigned workers) {
  for (const std::size_t i : indices) static_cast<void>(archive.Entries().at(i));
  std::vector<Extracted> done;
  std::optional<Stop> stop;
  host::files::FileMark self;
  const bool haveSelf = ArchiveMark(archive, self);
  // The host keeps so many outputs under way at once.
  workers = std::min<unsigned>(workers, 16);
  {
    const py::gil_scoped_release release;
    const std::string prefix = host::paths::DirectoryPrefix(folder);
    extract::Extraction outputs(extract::Rule::Whole);
    errno = 0;
    if (!outputs.Open(prefix)) {
      // The host's own reason where it left one (no such folder, not a
      // folder, no permission).
      stop = Stop{false, errno != 0 ? errno : ENOTDIR, folder};
    } else if (haveSelf) {
      outputs.KnowArchive(self);
    }
    if (!stop && (workers <= 1 || indices.size() <= 1)) {
      zub::Lzw13Decoder decoder;
      for (const std::size_t index : indices) {
        Extracted row{index, Outcome::Written, zub::Verdict::Done, {}};
        stop = ExtractOne(outputs, archive.Source(), archive.Entries()[index], prefix, overwrite, false, decoder, row);
        if (stop) break;
        done.push_back(std::move(row));
      }
    } else if (!stop) {
      // Entries that may write one file run one after the other, in the
      // order asked; rows are taken in that order, and the first failure
      // ends them there as it would one at a time (jobs not started by then
      // are dropped; entries after it that had been written stay).
      std::vector<Extracted> rows(indices.size());
      std::vector<std::optional<Stop>> stops(indices.size());
      std::vector<std::unique_ptr<zub::Lzw13Decoder>> decoders;
      for (unsigned i = 0; i < workers; ++i) decoders.push_back(std::make_unique<zub::Lzw13Decoder>());
      extract::WorkLanes lanes(workers);
      for (std::size_t k = 0; k < indices.size(); ++k) {
        const Entry& entry = archive.Entries()[indices[k]];
        rows[k].Index = indices[k];
        std::string key;
        const bool writes = zub::IsExtractableName(entry.Header.Name, host::paths::HostAcceptsName) &&
                            (entry.Header.Method == zub::kMethodStored || entry.Header.Method == zub::kMethodLzw13);
        if (writes) key = extract::NameKey(zub::NameToUtf8(entry.Header.Name));
        lanes.Add(key, [&, k](unsigned worker) {
          stops[k] = ExtractOne(outputs, archive.Source(), archive.Entries()[indices[k]], prefix, overwrite, true,
                                *decoders[worker], rows[k]);
        });
      }
      for (std::size_t k = 0; k < indices.size(); ++k) {
        while (!lanes.WaitFor(k, kPatience)) {
        }
        if (stops[k]) {
          stop = stops[k];
          break;
        }
        done.push_back(std::move(rows[k]));
      }
    }
    outputs.Close();
  }
  if (stop) {
    if (stop->ReadFailed) archive.RaiseReadFailure();
    RaiseOsError(stop->Errno, stop->Path);
  }
  return done;
}

std::vector<zub::Verdict> TestEntries(Archive& archive, const std::vector<std::size_t>& indices, unsigned workers) {
  for (const std::size_t i : indices) static_cast<void>(archive.Entries().at(i));
  std::vector<zub::Verdict> verdicts(indices.size(), zub::Verdict::Done);
  std::vector<char> failed(indices.size(), 0);
  bool readFailed = false;
  {
    const py::gil_scoped_release release;
    std::vector<std::unique_ptr<zub::Lzw13Decoder>> decoders;
    workers = std::max<unsigned>(1, std::min<unsigned>(workers, static_cast<unsigned>(std::max<std::size_t>(1, indices.size()))));
    for (unsigned i = 0; i < workers; ++i) decoders.push_back(std::make_unique<zub::Lzw13Decoder>());
    const auto test = [&](std::size_t k, unsigned worker) {
      const Entry& entry = archive.Entries()[indices[k]];
      zub::NoProgress quiet;
      zub::DiscardSink discard;
      // A stored entry's CRC-16 is checked as zubtool test checks it.
      const zub::EntryResult result = zub::DecodeEntry(archive.Source(), entry.DataOffset, entry.Header, discard,
                                                       *decoders[worker], quiet, zub::StoredCheck::Crc);
      if (!result.Failure.Ok()) failed[k] = 1;
      verdicts[k] = result.Judged;
    };
    if (workers <= 1) {
      for (std::size_t k = 0; k < indices.size() && !readFailed; ++k) {
        test(k, 0);
        readFailed = failed[k] != 0;
      }
    } else {
      extract::WorkLanes lanes(workers);
      for (std::size_t k = 0; k < indices.size(); ++k) lanes.Add({}, [&, k](unsigned worker) { test(k, worker); });
      for (std::size_t k = 0; k < indices.size() && !readFailed; ++k) {
        while (!lanes.WaitFor(k, kPatience)) {
        }
        readFailed = failed[k] != 0;
      }
    }
  }
  if (readFailed) archive.RaiseReadFailure();
  return verdicts;
}

}  // namespace zubpy
