// unzub's file operations: the host's Try forms, each failure reported where
// the operation failed.
#include "unzub/ending_io.h"

#include "host/memory.h"
#include "unzub/locations.h"
#include "unzub/process.h"

namespace unzub {

// The pattern for the functions below: call the host's Try form, and hand any failure number to
// RunError with the location of the operation, so callers need no error check.
host::files::File OpenRead(std::string_view path) {
  host::files::File file;
  if (const host::Failure failure = host::files::OpenRead(path, file); !failure.Ok()) RunError(failure.Number, kAtOpen);
  return file;
}

std::int32_t ReadBlock(host::files::File file, std::uint8_t* buffer, std::int32_t count) {
  std::int32_t arrived = 0;
  if (const host::Failure failure = host::files::TryReadBlock(file, buffer, count, arrived); !failure.Ok()) {
    RunError(failure.Number, kAtRead);
  }
  // Fewer bytes than asked for is no failure here; callers that need them all use ReadExact.
  return arrived;
}

void ReadExact(host::files::File file, std::uint8_t* buffer, std::int32_t count) {
  // A failed read has already ended the run inside ReadBlock, so 100 means the data ran out: asked
  // for 16 bytes with 10 left, this reports 100.
  if (ReadBlock(file, buffer, count) < count) RunError(100, kAtShortRead);
}

void WriteBlock(host::files::File file, const std::uint8_t* buffer, std::int32_t count) {
  if (const int failure = host::files::TryWriteBlock(file, buffer, count); failure != 0) RunError(failure, kAtWrite);
}

void FlushFile(host::files::File file) {
  // Reported at the write location, because bytes gathered by earlier writes may only fail when
  // they are handed over here.
  if (const int failure = host::files::TryFlushFile(file); failure != 0) RunError(failure, kAtWrite);
}

void Seek(host::files::File file, std::int64_t position) {
  if (const host::Failure failure = host::files::TrySeek(file, position); !failure.Ok()) RunError(failure.Number, kAtSeek);
}

host::files::File CreateOutputFile(host::files::Directory directory, std::string_view name) {
  host::files::File file;
  if (const int failure = host::files::TryCreateOutputFile(directory, name, file); failure != 0) RunError(failure, kAtCreate);
  return file;
}

host::files::File CreateOutputFile(std::string_view path) {
  host::files::File file;
  if (const int failure = host::files::TryCreateOutputFile(path, file); failure != 0) RunError(failure, kAtCreate);
  return file;
}

int ClosePlaced(host::files::File& file) {
  // The file whose bytes could not be written out stays noted: the way out
  // of the report deals with it as one that was not completed.
  const host::files::CloseResult placing = host::files::TryClosePlaced(file);
  // Checked before the close failure, so when both are set the report names the write.
  if (placing.WriteFailure != 0) RunError(placing.WriteFailure, kAtWrite);
  if (placing.CloseFailure != 0) RunError(placing.CloseFailure, kAtClose);
  // A refused rename is returned rather than reported, letting the caller choose whether to go on;
  // 0 means the file is in place.
  return placing.Refused;
}

void Close(host::files::File& file) {
  // For callers with no way to go on after a refused rename: it ends the run as a close failure.
  if (const int refused = ClosePlaced(file); refused != 0) RunError(refused, kAtClose);
}

std::unique_ptr<std::uint8_t[]> GetBlock(std::size_t size) {
  std::unique_ptr<std::uint8_t[]> block = host::memory::GetBlock(size);
  // The null check happens here, so callers can use the block without testing it.
  if (!block) RunError(203, kAtHeap);
  return block;
}

}  // namespace unzub
