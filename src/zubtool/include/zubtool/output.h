// Standard output in pieces of whole records, messages on standard error.
#pragma once

#include <cstddef>
#include <string_view>

#include <functional>
#include <string>
#include <vector>

namespace zubtool {

// The largest write that a pipe passes on whole, never interleaved with the
// writes of other processes into the same pipe.
inline constexpr std::size_t kAtomicWrite = 4096;

// Appends one or more whole records (lines) to standard output. Standard
// output is written in pieces of whole records of at most kAtomicWrite
// bytes, each with a single write, so that runs in parallel into one pipe
// never tear each other's lines; a record longer than that goes out alone.
// A failure to write it throws OutputFailed, and OutputClosed when no one
// reads standard output anymore.
void Out(std::string_view text);
// Writes out what Out holds; throws OutputFailed or OutputClosed when that
// fails, or when an earlier write failed.
void FlushOut();
// Writes out what Out holds on the way out, from a signal handler
// (host::signals::EndOnSignals); output that waits for its reader is given up.
void WriteOutForExit();
// "zubtool: " + text + line end on standard error, after what Out holds
// (a failure to write that is kept for the next FlushOut).
void Message(std::string_view text);

// What Out and Message would write, gathered on a thread of the parallel
// work (-j) for the program's thread to write in order, as one thread
// would have written it; marks stand where the records of work done
// elsewhere go.
class Gathered {
 public:
  void Add(bool message, std::string_view text);
  void Mark(std::size_t mark);
  [[nodiscard]] bool Empty() const { return pieces_.empty(); }
  // Writes the pieces from `from` on with Out and Message; at a mark, asks
  // `atMark` (false: stop there, and Replay returns that mark's index to
  // resume from). Returns the number of pieces, or the index it stopped at.
  std::size_t Replay(std::size_t from, const std::function<bool(std::size_t mark)>& atMark) const;
  [[nodiscard]] std::size_t Size() const { return pieces_.size(); }

 private:
  enum class Kind : unsigned char { Out, Message, Mark };
  struct Piece {
    Kind What;
    std::size_t Mark = 0;
    std::string Text;
  };
  std::vector<Piece> pieces_;
};

// While one stands, Out and Message in this thread go into `into`.
class Gathering {
 public:
  explicit Gathering(Gathered& into);
  ~Gathering();
  Gathering(const Gathering&) = delete;
  Gathering& operator=(const Gathering&) = delete;

 private:
  Gathered* before_;
};

// From now on the records go to standard error, as whole records too: for a
// command whose standard output carries data (convert -o -). A failure to
// write them there is not reported.
void RecordsToStandardError();

struct OutputFailed {};
// Standard output has no reader anymore (a broken pipe): the run stops.
struct OutputClosed {};

}  // namespace zubtool
