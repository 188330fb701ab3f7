// Read buffers, gathered writes and the block operations over them, the same
// on every host.
#include "file_buffers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace host::files {

namespace buffers {

namespace {

// ---- read buffers -----------------------------------------------------
//
// A regular file opened for reading gets one of a few buffers. It holds the
// bytes of the file from `Start` on, `Length` of them, of which those before
// `At` have been handed out: the file's position, as its readers see it, is
// Start + At, while the host's handle itself stands at Start + Length. A read
// is served from the buffer first, and refills it with one large read; a
// read at least as large as the buffer goes straight into the caller's
// memory. Positioning inside the buffered bytes moves only `At`. Other files
// (pipes, devices, more files than buffers) are read directly, as they are.

constexpr std::int32_t kReadBufferSize = 32768;
constexpr int kReadBuffers = 4;
constexpr std::intptr_t kFree = -1;

// A buffer is claimed by setting its handle atomically, so that threads
// with files of their own never take the same buffer.
struct ReadBuffer {
  std::atomic<std::intptr_t> Handle{kFree};  // the handle it serves
  std::int64_t Start = 0;
  std::int32_t Length = 0;
  std::int32_t At = 0;
  std::uint8_t* Bytes = nullptr;  // kReadBufferSize of them
};

// The bytes apart from the rest, so that they take no room in the program
// file and no memory until they are used.
std::array<std::array<std::uint8_t, kReadBufferSize>, kReadBuffers> gReadBytes;
std::array<ReadBuffer, kReadBuffers> gReadBuffers;

ReadBuffer* BufferOf(File file) {
  if (file.Buffer < 0 || file.Buffer >= kReadBuffers) return nullptr;
  ReadBuffer& b = gReadBuffers[static_cast<std::size_t>(file.Buffer)];
  return b.Handle == file.Handle && b.Handle != kFree ? &b : nullptr;
}

host::Failure ReadBuffered(File file, ReadBuffer& b, std::uint8_t* buffer, std::int32_t count, std::int32_t& done) {
  done = 0;
  while (done < count) {
    if (b.At < b.Length) {
      const std::int32_t n = std::min(b.Length - b.At, count - done);
      std::memcpy(buffer + done, b.Bytes + b.At, static_cast<std::size_t>(n));
      b.At += n;
      done += n;
      continue;
    }
    // Everything buffered is handed out: the handle stands at the position
    // the readers see.
    const std::int64_t position = b.Start + b.Length;
    const std::int32_t wanted = count - done;
    std::int32_t n = 0;
    if (wanted >= kReadBufferSize) {
      if (const host::Failure failure = HostRead(file, buffer + done, wanted, n); !failure.Ok()) return failure;
      b.Start = position + n;
      b.Length = 0;
      b.At = 0;
      if (n == 0) break;
      done += n;
    } else {
      if (const host::Failure failure = HostRead(file, b.Bytes, kReadBufferSize, n); !failure.Ok()) return failure;
      b.Start = position;
      b.Length = n;
      b.At = 0;
      if (n == 0) break;
    }
  }
  return {};
}

// The system's error of this thread's latest failed block operation.
thread_local int gSystemError = 0;

// ---- write buffers ----------------------------------------------------
//
// A created file gets one of a few buffers, which gathers its bytes and
// hands them to the host 64 KiB at a time, at offsets that are multiples of
// 64 KiB: many small writes cost the host far more than a few large ones.
// What a buffer holds goes out when it is full, when the file is closed or
// gets its time or attributes, and on every way out of the program. Other
// files (more than buffers) are written directly.

constexpr std::int32_t kWriteBufferSize = 65536;
constexpr int kWriteBuffers = 2;

struct WriteBuffer {
  std::atomic<std::intptr_t> Handle{kFree};  // the handle it serves
  std::int32_t Length = 0;
  // The first write of the file's that failed, else 0: its bytes are lost,
  // so the file is not complete whatever is written after it.
  int Failure = 0;
  int SystemError = 0;
  std::uint8_t* Bytes = nullptr;  // kWriteBufferSize of them
};

std::array<std::array<std::uint8_t, kWriteBufferSize>, kWriteBuffers> gWriteBytes;
std::array<WriteBuffer, kWriteBuffers> gWriteBuffers;

WriteBuffer* PendingOf(File file) {
  if (file.Pending < 0 || file.Pending >= kWriteBuffers) return nullptr;
  WriteBuffer& w = gWriteBuffers[static_cast<std::size_t>(file.Pending)];
  return w.Handle == file.Handle && w.Handle != kFree ? &w : nullptr;
}

// Writes out what the buffer holds. The bytes are given up either way, so
// that the way out after a failure does not try them again.
int Drain(WriteBuffer& w) {
  const std::int32_t length = w.Length;
  w.Length = 0;
  if (length == 0) return 0;
  const int failure = HostWrite(File{w.Handle, -1, -1}, w.Bytes, length);
  if (w.Failure == 0 && failure != 0) {
    w.Failure = failure;
    w.SystemError = gSystemError;
  }
  return failure;
}

int WritePending(File file, WriteBuffer& w, const std::uint8_t* bytes, std::int32_t count) {
  while (count > 0) {
    if (w.Length == 0 && count >= kWriteBufferSize) {
      // Whole pieces go out as they are.
      const std::int32_t whole = count / kWriteBufferSize * kWriteBufferSize;
      if (const int failure = HostWrite(file, bytes, whole); failure != 0) {
        if (w.Failure == 0) {
          w.Failure = failure;
          w.SystemError = gSystemError;
        }
        return failure;
      }
      bytes += whole;
      count -= whole;
      continue;
    }
    const std::int32_t n = std::min(kWriteBufferSize - w.Length, count);
    std::memcpy(w.Bytes + w.Length, bytes, static_cast<std::size_t>(n));
    w.Length += n;
    bytes += n;
    count -= n;
    if (w.Length == kWriteBufferSize) {
      if (const int failure = Drain(w); failure != 0) return failure;
    }
  }
  return 0;
}

}  // namespace

void AttachReadBuffer(File& file) {
  file.Buffer = -1;
  for (ReadBuffer& b : gReadBuffers) {
    if (b.Handle == file.Handle) b.Handle = kFree;
  }
  for (int i = 0; i < kReadBuffers; ++i) {
    ReadBuffer& b = gReadBuffers[static_cast<std::size_t>(i)];
    std::intptr_t expected = kFree;
    if (!b.Handle.compare_exchange_strong(expected, file.Handle)) continue;
    b.Start = 0;
    b.Length = 0;
    b.At = 0;
    b.Bytes = gReadBytes[static_cast<std::size_t>(i)].data();
    file.Buffer = i;
    return;
  }
}

void AttachWriteBuffer(File& file) {
  file.Pending = -1;
  for (WriteBuffer& w : gWriteBuffers) {
    if (w.Handle == file.Handle) w.Handle = kFree;  // left behind by a file closed elsewhere
  }
  for (int i = 0; i < kWriteBuffers; ++i) {
    WriteBuffer& w = gWriteBuffers[static_cast<std::size_t>(i)];
    std::intptr_t expected = kFree;
    if (!w.Handle.compare_exchange_strong(expected, file.Handle)) continue;
    w.Length = 0;
    w.Failure = 0;
    w.Bytes = gWriteBytes[static_cast<std::size_t>(i)].data();
    file.Pending = i;
    return;
  }
}

int DrainWrites(File file) {
  WriteBuffer* w = PendingOf(file);
  if (w == nullptr) return 0;
  const int failure = Drain(*w);
  if (w->Failure != 0) gSystemError = w->SystemError;
  return w->Failure != 0 ? w->Failure : failure;
}

void NoteSystemError(int systemError) { gSystemError = systemError; }

void DrainAllForExit() {
  for (WriteBuffer& w : gWriteBuffers) {
    if (w.Handle != kFree) static_cast<void>(Drain(w));
  }
}

void ReleaseBuffers(std::intptr_t handle) {
  if (handle == kFree) return;
  for (ReadBuffer& b : gReadBuffers) {
    if (b.Handle == handle) b.Handle = kFree;
  }
  for (WriteBuffer& w : gWriteBuffers) {
    if (w.Handle == handle) w.Handle = kFree;
  }
}

}  // namespace buffers

host::Failure TryReadBlock(File file, std::uint8_t* buffer, std::int32_t count, std::int32_t& arrived) {
  arrived = 0;
  if (count <= 0) return {};
  if (buffers::ReadBuffer* b = buffers::BufferOf(file)) return buffers::ReadBuffered(file, *b, buffer, count, arrived);
  while (arrived < count) {
    std::int32_t n = 0;
    if (const host::Failure failure = buffers::HostRead(file, buffer + arrived, count - arrived, n); !failure.Ok()) {
      return failure;
    }
    if (n == 0) break;
    arrived += n;
  }
  return {};
}

int TryWriteBlock(File file, const std::uint8_t* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  if (buffers::WriteBuffer* w = buffers::PendingOf(file)) return buffers::WritePending(file, *w, buffer, count);
  return buffers::HostWrite(file, buffer, count);
}

int TryFlushFile(File file) {
  // An earlier write that failed is reported again: those bytes are not
  // stored.
  return buffers::DrainWrites(file);
}

host::Failure TrySeek(File file, std::int64_t position) {
  buffers::ReadBuffer* b = buffers::BufferOf(file);
  if (b != nullptr && position >= b->Start && position <= b->Start + b->Length) {
    b->At = static_cast<std::int32_t>(position - b->Start);
    return {};
  }
  if (const host::Failure failure = buffers::HostSeek(file, position); !failure.Ok()) return failure;
  if (b != nullptr) {
    b->Start = position;
    b->Length = 0;
    b->At = 0;
  }
  return {};
}

host::Failure LastBlockFailure(int number) { return {number, number == 0 ? 0 : buffers::gSystemError}; }

bool TryClose(File& file) {
  const bool written = buffers::DrainWrites(file) == 0;
  const File closing = file;
  buffers::ReleaseBuffers(file.Handle);
  file = File{};
  const OutputResult closed = buffers::HostClose(closing, written);
  return written && closed.Failure.Ok() && !closed.Exists;
}

OutputResult TryPlaceOutput(File& file) {
  // A write of the file's that failed, now or before, leaves it not
  // complete: it is then given up, never placed.
  const int drained = buffers::DrainWrites(file);
  const File closing = file;
  buffers::ReleaseBuffers(file.Handle);
  file = File{};
  OutputResult placed = buffers::HostClose(closing, drained == 0);
  if (drained != 0) placed = {LastBlockFailure(drained), false, false, {}};
  return placed;
}

void AbandonOutput(File& file) {
  static_cast<void>(buffers::DrainWrites(file));
  const File closing = file;
  buffers::ReleaseBuffers(file.Handle);
  file = File{};
  static_cast<void>(buffers::HostClose(closing, false));
}

CloseResult TryClosePlaced(File& file) {
  // A failure to write out the gathered bytes leaves the file open and
  // noted: whoever ends the run then deals with it as one that was not
  // completed, and whoever goes on closes it (TryClose gives it up).
  if (const int failure = buffers::DrainWrites(file); failure != 0) return {failure, 0, 0};
  const File closing = file;
  buffers::ReleaseBuffers(file.Handle);
  file = File{};
  const OutputResult placed = buffers::HostClose(closing, true);
  CloseResult result;
  if (placed.Exists) {
    // Something came to the name meanwhile: it stays, the file is gone.
    result.Refused = 5;
  } else if (!placed.Failure.Ok()) {
    (placed.Refused ? result.Refused : result.CloseFailure) = placed.Failure.Number;
  }
  return result;
}

}  // namespace host::files
