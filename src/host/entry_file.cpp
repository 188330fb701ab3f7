#include "host/entry_file.h"

#include "host/paths.h"
#include "zub/names.h"

namespace entryfile {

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

bool IsValidName(std::string_view name) { return zub::IsExtractableName(name, paths::HostAcceptsName); }

std::string HostName(std::string_view name) { return zub::NameToUtf8(name); }

Target LookAt(files::File archive, files::Directory destination, std::string_view hostName) {
  // Where nothing stands there is no archive to hit: one look for a new file.
  if (files::KindAt(destination, hostName) == files::PathKind::Nothing) return Target::Free;
  return files::IsSameFile(archive, destination, hostName) ? Target::IsArchive : Target::Exists;
}

int Create(files::File& output, files::Directory destination, std::string_view hostName) {
  return files::TryCreateOutputFile(destination, hostName, output);
}

zub::EntryResult Write(files::File output, host::FileSource& archive, std::int64_t dataOffset,
                       const zub::EntryHeader& header, zub::Lzw13Decoder& decoder, zub::Progress& progress,
                       zub::StoredCheck stored, zub::Sink* observer) {
  host::FileSink sink(output);
  if (observer == nullptr) return zub::DecodeEntry(archive, dataOffset, header, sink, decoder, progress, stored);
  ForkSink both(sink, *observer);
  return zub::DecodeEntry(archive, dataOffset, header, both, decoder, progress, stored);
}

files::Placing Finish(files::File& output, const zub::EntryHeader& header) {
  // Time and permissions go to the file just written, through its open
  // descriptor, never through its path, which may by then name another file.
  // A stored time that is no real one, or a file system that refuses, is
  // passed over silently.
  static_cast<void>(files::SetFileTime(output, header.DateTime));
  static_cast<void>(files::SetFileAttributeBits(output, header.Attributes));
  return files::TryClosePlaced(output);
}

}  // namespace entryfile
