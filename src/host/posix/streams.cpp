// Standard streams on a POSIX host.
#include "host/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix/host.h"

namespace host::streams {

host::files::File StandardOutput() { return host::files::File{STDOUT_FILENO, -1, -1}; }

host::files::File StandardInput() { return host::files::File{STDIN_FILENO, -1, -1}; }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// On failure `file` keeps what it held; it is assigned only once the open has succeeded.
bool OpenDiscard(host::files::File& file) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  file = host::files::File{fd, -1, -1};
  return true;
}

bool WriteOutput(std::string_view text) { return host::WriteAll(STDOUT_FILENO, text.data(), text.size()); }

// Returns 0 once all bytes are written, else a nonzero-path failure number taken from the errno
// that WriteAll leaves, so no other call may come between the two.
int TryWriteOutput(std::string_view text) {
  if (host::WriteAll(STDOUT_FILENO, text.data(), text.size())) return 0;
  // EPIPE gets here only because PrepareProcess ignores SIGPIPE; with the default action the
  // signal would end the process during the write.
  return errno == EPIPE ? host::kBrokenPipe : host::FailureFromErrno(errno);
}

void WriteError(std::string_view text) {
  // WriteAll is [[nodiscard]], so its result needs a name even though a failure is dropped here.
  [[maybe_unused]] const bool ignored = host::WriteAll(STDERR_FILENO, text.data(), text.size());
}



}  // namespace host::streams
