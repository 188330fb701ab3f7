// zubtool extract --into-folders over a collection: the archive's path
// below the root that --root names, the folder of one archive made only
// when its first file is written (and removed again when nothing stayed in
// it), and what the run wrote where, to tell a collision of two archives of
// the run from a file that stood there before it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extraction.h"
#include "host/failure.h"
#include "host/files.h"

namespace zubtool {

// The path of the archive at `path` below `root`, as both are written
// (parts divided by '/' or the host's separator, empty and "." parts left
// out, no ".." resolved: both relative to the current directory or both
// from the top, the same way): true with `relative` the parts after the
// root's, false when `path` does not begin with the root's parts, has
// nothing after them, or has a ".." after them.
[[nodiscard]] bool PathBelowRoot(std::string_view path, std::string_view root, std::string& relative);

// The folder one archive's files go into, below the destination: made, a
// part at a time, when the first file is to be written into it, so that a
// file that is no archive, or an archive none of whose entries is written,
// gets none.
class OutputFolder {
 public:
  // `destination`: the destination as the prefix of the paths shown
  // (host::paths::DirectoryPrefix); `folder`: the parts below it, '/'
  // between them (extract::ArchiveFolder).
  OutputFolder(std::string destination, std::string_view folder);
  // The prefix of the output paths shown: the destination and the folder,
  // with the host's separator after each part.
  [[nodiscard]] const std::string& Prefix() const { return prefix_; }
  // Makes what is missing of the folder, opens it and hands it to
  // `outputs`, the first time; the failure, the first time and every time
  // after, when it could not be made or entered.
  [[nodiscard]] host::Failure Ready(extract::Extraction& outputs);
  // Notes that the caller made and opened it, and handed it to the
  // extraction, itself (the destination of a run without folders).
  void Adopted() { state_ = State::Opened; }
  // Whether Ready has made and opened it.
  [[nodiscard]] bool Opened() const { return state_ == State::Opened; }
  // After the extraction is closed: removes the folders Ready made that
  // hold nothing, the deepest first.
  void RemoveEmptyMade();

 private:
  enum class State { Waiting, Opened, Failed };
  std::string destination_;
  std::vector<std::string> parts_;
  std::string prefix_;
  State state_ = State::Waiting;
  host::Failure failure_;
  std::vector<std::string> made_;  // as made, the shallowest first
};

// What the archives of one run took: each folder, and each output written,
// with the archive (its path and its place in the run) that took it first.
class RunOutputs {
 public:
  struct Taker {
    std::string Archive;
    std::size_t Ordinal = 0;
  };
  // Notes that archive number `ordinal` at `archive` uses `folder`; the
  // earlier archive of the run that used it already, or nullptr.
  [[nodiscard]] const Taker* TakeFolder(const std::string& folder, const std::string& archive, std::size_t ordinal);
  // The archive of the run that wrote the output at `path` last, or nullptr.
  [[nodiscard]] const Taker* WriterOf(const std::string& path) const;
  // Notes that archive number `ordinal` at `archive` wrote the output at
  // `path`.
  void Wrote(const std::string& path, const std::string& archive, std::size_t ordinal);

 private:
  std::map<std::string, Taker> folders_;
  std::map<std::string, Taker> written_;
};

}  // namespace zubtool
