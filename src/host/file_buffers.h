// The part of the file layer that every host shares: the read buffers, the
// gathered writes and the block operations of files.h built on them. A host
// supplies the few primitives below; everything else here is the same on
// every host. Internal to the platform layer.
#pragma once

#include <cstdint>

#include "host/files.h"

namespace host::files::buffers {

// ---- what each host supplies ----------------------------------------------

// One read of up to `count` bytes (repeated only when interrupted): the count
// that arrived in `arrived`, 0 at the end of the file. Returns the failure,
// Ok() when there is none.
[[nodiscard]] host::Failure HostRead(File file, std::uint8_t* buffer, std::int32_t count, std::int32_t& arrived);
// Writes all `count` bytes. Returns 0, or the failure number when the host
// refuses them or stores fewer (101). Safe to call from a signal handler.
[[nodiscard]] int HostWrite(File file, const std::uint8_t* bytes, std::int32_t count);
// Positions the file, also past its end. Returns the failure, Ok() when
// there is none.
[[nodiscard]] host::Failure HostSeek(File file, std::int64_t position);
// Closes the handle. A created output whose bytes are `complete` is then
// put at its name as its request said (host::files::TryCreateOutput); one that is
// not complete, or whose close fails, is given up as on the way out of the
// program (host::files::AbandonOutput). The result is that of the placing, or the
// failure of the close. The handle is given up either way.
[[nodiscard]] OutputResult HostClose(File file, bool complete);

// ---- what the shared part offers the hosts --------------------------------

// Notes the system's error of a failed read, write or seek, for
// LastBlockFailure in this thread.
void NoteSystemError(int systemError);

// Gives a just opened regular file, standing at position 0, a read buffer
// when one is free. Any buffer still noted for the same handle value belongs
// to a file closed elsewhere and is freed.
void AttachReadBuffer(File& file);
// Gives a just created file a write buffer when one is free.
void AttachWriteBuffer(File& file);
// Hands what the write buffer of `file` holds to the host. Returns 0 or the
// failure number, also that of an earlier write of the file's that failed
// (the file is then not complete); the bytes are given up either way.
[[nodiscard]] int DrainWrites(File file);
// Writes out every write buffer, ignoring failures, and frees it: the way out
// of the program. Safe to call more than once, and from a signal handler.
void DrainAllForExit();
// Forgets every buffer noted for this handle value, without writing.
void ReleaseBuffers(std::intptr_t handle);

}  // namespace host::files::buffers
