#include "extract/extraction.h"

#include "host/file_io.h"

namespace extract {

namespace {

// Every byte to the file, then to the observer.
class ForkSink final : public zub::Sink {
 public:
  ForkSink(zub::Sink& first, zub::Sink& second) : first_(first), second_(second) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    const zub::Status status = first_.Write(bytes);
    if (!status.Ok()) return status;
    return second_.Write(bytes);
  }

 private:
  zub::Sink& first_;
  zub::Sink& second_;
};

}  // namespace

Extraction::Extraction(Rule rule) : rule_(rule), creator_(host::files::CurrentCreator()) {}

Extraction::~Extraction() { Close(); }

bool Extraction::Open(std::string_view folder) {
  Close();
  host::files::Directory directory;
  if (!host::files::TryOpenDirectory(folder, directory)) return false;
  destination_ = directory;
  return true;
}

void Extraction::Adopt(host::files::Directory directory) {
  Close();
  destination_ = directory;
}

void Extraction::KnowArchive(host::files::File archive) {
  host::files::FileMark mark;
  archive_ = host::files::MarkOf(archive, mark) ? mark : host::files::FileMark{};
}

Target Extraction::LookAt(std::string_view name) {
  DropClaim();
  const Target target = LookAt(name, look_);
  lookName_.assign(name);
  lookKept_ = true;
  return target;
}

Target Extraction::LookAt(std::string_view name, host::files::Look& look) const {
  look = host::files::LookAt(destination_, name);
  if (look.Kind == host::files::PathKind::Nothing) return Target::Free;
  // An open file's device and number never change: the archive is the file
  // at the name whatever its size or time.
  if (look.Mark.SameFile(archive_)) return Target::IsArchive;
  return Target::Exists;
}

Target Extraction::LookAtToCreate(std::string_view name) {
  if (rule_ != Rule::Faithful || IsOwnOutputName(name)) return LookAt(name);
  DropClaim();
  lookKept_ = false;
  host::files::OutputRequest request;
  request.By = creator_;
  request.KeepsDirectory = true;
  request.How = host::files::Placing::AtName;
  // A name's first file: no mark, so one call less per file.
  request.WantsMark = false;
  host::files::File made;
  const host::files::OutputResult result = host::files::TryCreateOutput(destination_, name, request, made);
  // Something stands there, or the name takes no file: the look tells
  // what, as it would have before any creation.
  if (!result.Failure.Ok() || result.Exists) return LookAt(name);
  claimed_ = true;
  claimName_.assign(name);
  claim_ = made;
  return Target::Free;
}

void Extraction::DropClaim() {
  if (!claimed_) return;
  claimed_ = false;
  host::files::AbandonOutput(claim_);
  claim_ = {};
}

Created Extraction::Create(std::string_view name, bool replace, host::files::File& output) {
  // The output's name, which Finish notes with the run's own outputs for
  // LookAtToCreate: only the faithful rule looks names up so, and an
  // extraction under it serves one thread.
  if (rule_ == Rule::Faithful) outputName_.assign(name);
  if (claimed_ && claimName_ == name) {
    // Made by LookAtToCreate, exclusively at the name.
    claimed_ = false;
    output = claim_;
    claim_ = {};
    return {};
  }
  DropClaim();
  const bool kept = lookKept_ && lookName_ == name;
  lookKept_ = false;
  return Create(name, replace, output, kept ? look_ : host::files::LookAt(destination_, name));
}

Created Extraction::Create(std::string_view name, bool replace, host::files::File& output,
                           const host::files::Look& seen) {
  host::files::OutputRequest request;
  request.By = creator_;
  request.KeepsDirectory = true;  // closed only by Close, once every output is done
  // Whole: nothing of a file not complete is left, also by a process killed
  // outright (one that installs no handler, such as the Python module's).
  request.NameLate = rule_ == Rule::Whole;
  request.Seen = seen;
  const auto aside = [this, &request] {
    request.How = host::files::Placing::Replace;
    if (request.Seen.Kind == host::files::PathKind::File && IsOwnOutput(request.Seen.Mark)) {
      request.How = host::files::Placing::SwapOwn;
      request.Own = request.Seen.Mark;
      // Swapped off its name it is removed; the number it frees is no
      // longer the run's own.
      ForgetOwnOutput(request.Seen.Mark);
    }
  };
  if (request.Seen.Kind == host::files::PathKind::Nothing) {
    if (rule_ == Rule::Faithful) {
      request.How = host::files::Placing::AtName;
    } else {
      // Whole either way; one that may replace is simply renamed over
      // whatever comes there meanwhile.
      request.How = replace ? host::files::Placing::Replace : host::files::Placing::Whole;
    }
  } else {
    if (!replace) return {{}, true};
    aside();
  }
  host::files::OutputResult made = host::files::TryCreateOutput(destination_, name, request, output);
  if (made.Exists) {
    // Something came there after the look: as if the look had seen it.
    if (!replace) return {{}, true};
    request.Seen = host::files::LookAt(destination_, name);
    aside();
    made = host::files::TryCreateOutput(destination_, name, request, output);
  }
  return {made.Failure, made.Exists};
}

zub::EntryResult Extraction::Write(host::files::File output, zub::Source& archive, std::int64_t dataOffset,
                                   const zub::EntryHeader& header, zub::Lzw13Decoder& decoder,
                                   zub::Progress& progress, zub::StoredCheck stored, zub::Sink* observer) {
  host::FileSink sink(output);
  if (observer == nullptr) return zub::DecodeEntry(archive, dataOffset, header, sink, decoder, progress, stored);
  ForkSink both(sink, *observer);
  return zub::DecodeEntry(archive, dataOffset, header, both, decoder, progress, stored);
}

Finished Extraction::Finish(host::files::File& output, const zub::EntryHeader& header) {
  // Every byte reaches the host before the time is set (a later write would
  // set it again); one that cannot leaves the file not complete.
  if (const int failure = host::files::TryFlushFile(output); failure != 0) {
    const host::Failure why = host::files::LastBlockFailure(failure);
    Abandon(output);
    return {why, false, false, true};
  }
  // Time and permissions go to the file just written, through its open
  // descriptor, never through its path, which may by then name another file.
  // A stored time that is no real one, or a file system that refuses, is
  // passed over silently.
  static_cast<void>(host::files::SetFileTime(output, header.DateTime));
  static_cast<void>(host::files::SetFileAttributeBits(output, header.Attributes));
  const host::files::OutputResult placed = host::files::TryPlaceOutput(output);
  if (placed.Exists) return {{}, false, true, false};
  if (!placed.Failure.Ok()) return {placed.Failure, placed.Refused, false, false};
  NoteOwnOutput(placed.Made, rule_ == Rule::Faithful ? outputName_ : std::string());
  return {};
}

void Extraction::Abandon(host::files::File& output) { host::files::AbandonOutput(output); }

void Extraction::Close() {
  DropClaim();
  if (destination_.Handle != host::files::Directory{}.Handle) host::files::CloseDirectory(destination_);
  destination_ = {};
  lookKept_ = false;
  const std::lock_guard<std::mutex> lock(ownLock_);
  own_ = {};
  ownNames_ = {};
  ownNext_ = 0;
}

bool Extraction::IsOwnOutput(const host::files::FileMark& mark) const {
  if (!mark.Known()) return false;
  const std::lock_guard<std::mutex> lock(ownLock_);
  for (const host::files::FileMark& m : own_) {
    if (m == mark) return true;
  }
  return false;
}

bool Extraction::IsOwnOutputName(std::string_view name) const {
  const std::lock_guard<std::mutex> lock(ownLock_);
  for (const std::string& n : ownNames_) {
    if (!n.empty() && n == name) return true;
  }
  return false;
}

void Extraction::NoteOwnOutput(const host::files::FileMark& mark, const std::string& name) {
  if (!mark.Known()) return;
  const std::lock_guard<std::mutex> lock(ownLock_);
  own_[ownNext_] = mark;
  ownNames_[ownNext_] = name;
  ownNext_ = (ownNext_ + 1) % kOwnOutputs;
}

void Extraction::ForgetOwnOutput(const host::files::FileMark& mark) {
  const std::lock_guard<std::mutex> lock(ownLock_);
  for (host::files::FileMark& m : own_) {
    if (m.SameFile(mark)) m = {};
  }
}

}  // namespace extract
