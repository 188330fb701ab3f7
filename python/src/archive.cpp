#include "archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zub/decoder.h"
#include "zub/entry.h"
#include "host/paths.h"
#include "zub/progress.h"
#include "zub/scan_walk.h"
#include "zub/walk.h"

namespace py = pybind11;

namespace zubpy {

namespace {

// A Sink that keeps the bytes in a string (read() hands them over as bytes).
class StringSink final : public zub::Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }

 private:
  std::string& out_;
};

// A Sink that fills a block made for the expected size and keeps what
// comes beyond it apart (only a damaged entry's data does).
class BlockSink final : public zub::Sink {
 public:
  BlockSink(char* block, std::size_t size, std::string& beyond) : block_(block), size_(size), beyond_(beyond) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    const std::size_t n = std::min(bytes.size(), size_ - filled_);
    if (n > 0) std::memcpy(block_ + filled_, bytes.data(), n);
    filled_ += n;
    if (n < bytes.size()) beyond_.append(reinterpret_cast<const char*>(bytes.data() + n), bytes.size() - n);
    return {};
  }
  [[nodiscard]] std::size_t Filled() const { return filled_; }

 private:
  char* block_;
  std::size_t size_;
  std::size_t filled_ = 0;
  std::string& beyond_;
};

// The most bytes an entry's data can come to, as far as the block for
// read() is concerned: its stated size, but no more than its stored bytes
// (stored) or its codes (at least 9 bits each) can stand for, so that a
// damaged header's size costs no memory its data could never fill.
std::size_t BlockSize(const zub::EntryHeader& header) {
  if (header.OriginalSize <= 0) return 0;
  const auto stated = static_cast<std::uint64_t>(header.OriginalSize);
  const std::uint64_t stored = static_cast<std::uint64_t>(std::max<std::int32_t>(header.CompressedSize, 0));
  constexpr std::uint64_t kLongestString = 8735;
  const std::uint64_t most = header.Method == zub::kMethodStored ? stored : (stored * 8 / 9 + 1) * kLongestString;
  return static_cast<std::size_t>(std::min(stated, most));
}

// Runs `work` without the GIL: a path source reads without it, a file
// object's source takes it back for each read.
template <typename Work>
auto WithoutGil(const ArchiveSource&, Work&& work) {
  const py::gil_scoped_release release;
  return work();
}

}  // namespace

py::object& BadZubFileType() {
  static py::object* type = new py::object();  // lives as long as the interpreter
  return *type;
}

void RaiseBadZubFile(const std::string& message) {
  PyErr_SetString(BadZubFileType().ptr(), message.c_str());
  throw py::error_already_set();
}

void RaiseOsError(int errnum, const std::string& filename) {
  const py::object error = py::module_::import("builtins").attr("OSError");
  const py::object name = filename.empty() ? py::object(py::none()) : py::object(py::bytes(filename));
  const py::object fsdecoded =
      name.is_none() ? name : py::module_::import("os").attr("fsdecode")(name);
  PyErr_SetObject(error.ptr(), py::make_tuple(errnum, std::strerror(errnum), fsdecoded).ptr());
  throw py::error_already_set();
}

void Archive::RaiseReadFailure() {
  source_->RethrowPending();
  RaiseOsError(source_->LastErrno() != 0 ? source_->LastErrno() : EIO, path_);
}

std::shared_ptr<Archive> Archive::OpenPath(const std::string& path) {
  auto archive = std::make_shared<Archive>();
  auto source = std::make_unique<PathSource>();
  bool opened = false;
  {
    const py::gil_scoped_release release;
    opened = source->Open(path);
  }
  if (!opened) RaiseOsError(source->LastErrno(), path);
  archive->path_ = path;
  archive->source_ = std::move(source);
  archive->Walk();
  if (archive->noArchive_) RaiseBadZubFile(archive->noArchiveReason_);
  return archive;
}

std::shared_ptr<Archive> Archive::OpenObject(py::object file) {
  auto archive = std::make_shared<Archive>();
  archive->source_ = std::make_unique<PyObjectSource>(std::move(file));
  archive->Walk();
  if (archive->noArchive_) RaiseBadZubFile(archive->noArchiveReason_);
  return archive;
}

zub::Recognition Archive::Identify(py::object file) {
  const py::object os = py::module_::import("os");
  std::unique_ptr<ArchiveSource> source;
  std::string path;
  py::object at = py::none();
  if (py::isinstance<py::str>(file) || py::isinstance<py::bytes>(file) || py::isinstance(file, os.attr("PathLike"))) {
    path = os.attr("fsencode")(file).cast<std::string>();
    auto opened = std::make_unique<PathSource>();
    bool ok = false;
    {
      const py::gil_scoped_release release;
      ok = opened->Open(path);
    }
    if (!ok) RaiseOsError(opened->LastErrno(), path);
    source = std::move(opened);
  } else {
    at = file.attr("tell")();
    source = std::make_unique<PyObjectSource>(file);
  }
  zub::RecognitionResult result;
  {
    const py::gil_scoped_release release;
    result = zub::Recognize(*source);
  }
  // The position of a caller's file object is left where it stood.
  if (!at.is_none()) file.attr("seek")(at);
  if (!result.Failure.Ok()) {
    source->RethrowPending();
    RaiseOsError(source->LastErrno() != 0 ? source->LastErrno() : EIO, path);
  }
  return result.Verdict;
}

void Archive::Walk() {
  struct Outcome {
    zub::Archive::OpenResult Opened;
    zub::Archive Walk;
  };
  Outcome outcome = WithoutGil(*source_, [this] {
    Outcome o{zub::Archive::OpenResult::Failed, {}};
    o.Opened = o.Walk.Open(*source_);
    if (o.Opened != zub::Archive::OpenResult::Opened) return o;
    zub::EntryHeader header;
    while (o.Walk.Next(header)) entries_.push_back({header, o.Walk.Offset, o.Walk.DataOffset()});
    return o;
  });
  if (outcome.Opened == zub::Archive::OpenResult::TooShort) {
    noArchive_ = true;
    noArchiveReason_ = "fewer than 3 bytes, no archive";
    return;
  }
  if (outcome.Opened == zub::Archive::OpenResult::Failed || !outcome.Walk.Failure.Ok()) RaiseReadFailure();
  if (outcome.Walk.Damaged) {
    damage_ = Damage{outcome.Walk.Offset, outcome.Walk.DamageReason};
    // A first header that cannot be right: nothing of the file is an archive.
    if (entries_.empty() && outcome.Walk.Offset == 0) {
      noArchive_ = true;
      noArchiveReason_ = "no archive: damaged header at offset 0: " + outcome.Walk.DamageReason;
    }
  }
}

std::vector<std::vector<std::string>> Archive::Problems() {
  std::vector<std::vector<std::string>> problems;
  problems.reserve(entries_.size());
  const zub::Status failure = WithoutGil(*source_, [&] {
    // A walk over the same source that stands at each entry in turn: the
    // rule looks at the header and at the source's bytes where its data ends.
    // (Open reads the first bytes; an archive cut shorter since its walk has
    // its entries' data past the end all the same.)
    zub::Archive at;
    if (at.Open(*source_) == zub::Archive::OpenResult::Failed) return at.Failure;
    zub::Status status;
    for (const Entry& entry : entries_) {
      at.Offset = entry.HeaderOffset;
      problems.push_back(zub::EntryProblems(at, entry.Header, host::paths::HostAcceptsName, status));
      if (!status.Ok()) return status;
    }
    return zub::Status{};
  });
  if (!failure.Ok()) RaiseReadFailure();
  return problems;
}

Decoded Archive::Decode(std::size_t index, bool keepBytes) {
  const Entry& entry = entries_.at(index);
  Decoded decoded;
  const zub::EntryResult result = WithoutGil(*source_, [&] {
    zub::Lzw13Decoder decoder;
    zub::NoProgress quiet;
    zub::DiscardSink discard;
    StringSink keep(decoded.Bytes);
    zub::Sink& sink = keepBytes ? static_cast<zub::Sink&>(keep) : static_cast<zub::Sink&>(discard);
    // A stored entry's CRC-16 is checked, as zubtool test checks it: a
    // reader is told of damage that an extraction's faithful rule passes.
    return zub::DecodeEntry(*source_, entry.DataOffset, entry.Header, sink, decoder, quiet, zub::StoredCheck::Crc);
  });
  if (!result.Failure.Ok()) RaiseReadFailure();
  decoded.Judged = result.Judged;
  return decoded;
}

std::pair<py::bytes, zub::Verdict> Archive::Read(std::size_t index) {
  const Entry& entry = entries_.at(index);
  const std::size_t size = BlockSize(entry.Header);
  PyObject* block = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (block == nullptr) throw py::error_already_set();
  auto bytes = py::reinterpret_steal<py::bytes>(block);
  std::string beyond;
  std::size_t filled = 0;
  const zub::EntryResult result = WithoutGil(*source_, [&] {
    zub::Lzw13Decoder decoder;
    zub::NoProgress quiet;
    BlockSink sink(PyBytes_AS_STRING(block), size, beyond);
    // A stored entry's CRC-16 is checked, as in Decode.
    const zub::EntryResult r =
        zub::DecodeEntry(*source_, entry.DataOffset, entry.Header, sink, decoder, quiet, zub::StoredCheck::Crc);
    filled = sink.Filled();
    return r;
  });
  if (!result.Failure.Ok()) RaiseReadFailure();
  if (filled + beyond.size() != size) {
    // Another size than the block's: shrunk in place, or grown and the rest
    // put behind what it holds.
    PyObject* resized = bytes.release().ptr();
    if (_PyBytes_Resize(&resized, static_cast<Py_ssize_t>(filled + beyond.size())) != 0) {
      throw py::error_already_set();
    }
    if (!beyond.empty()) std::memcpy(PyBytes_AS_STRING(resized) + filled, beyond.data(), beyond.size());
    bytes = py::reinterpret_steal<py::bytes>(resized);
  }
  return {std::move(bytes), result.Judged};
}

}  // namespace zubpy
