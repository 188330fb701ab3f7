// One archive as the Python module sees it: its source, the entries the walk
// found (walked once, when it is opened) and what ended the walk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sources.h"
#include "zub/entry_header.h"
#include "zub/recognize.h"
#include "zub/verdict.h"

namespace zubpy {

struct Entry {
  zub::EntryHeader Header;
  std::int32_t HeaderOffset = 0;
  std::int32_t DataOffset = 0;
};

// The header that ended the walk.
struct Damage {
  std::int32_t Offset = 0;
  std::string Reason;
};

// What an entry's data gave: the verdict and, for read(), the bytes.
struct Decoded {
  zub::Verdict Judged = zub::Verdict::Done;
  std::string Bytes;
};

class Archive {
 public:
  // Opens by path (host bytes) or over a Python file object, and walks the
  // archive. Raises BadZubFile for a file that is no archive at all (fewer
  // than 3 bytes, or a first header that cannot be right), OSError for a
  // failed open or read.
  static std::shared_ptr<Archive> OpenPath(const std::string& path);
  static std::shared_ptr<Archive> OpenObject(pybind11::object file);

  // What `file` (a path as host bytes, or a file object, whose position is
  // left where it stood) is by its headers alone, the library's recognizer
  // that zubtool identify uses. Raises OSError (or the file object's own
  // exception) when it cannot be opened or read.
  static zub::Recognition Identify(pybind11::object file);

  [[nodiscard]] const std::vector<Entry>& Entries() const { return entries_; }
  [[nodiscard]] const std::optional<Damage>& EndedBy() const { return damage_; }
  [[nodiscard]] ArchiveSource& Source() { return *source_; }
  // The path it was opened by (empty: a file object).
  [[nodiscard]] const std::string& Path() const { return path_; }

  // Decodes entry `index` into memory (keep the bytes: read) or into nothing
  // (test). The GIL is released meanwhile. Raises OSError or the file
  // object's own exception when reading fails.
  [[nodiscard]] Decoded Decode(std::size_t index, bool keepBytes);
  // The same with the bytes kept (read): decoded straight into a bytes
  // object of the entry's size, made before the decode, with no copy after
  // it (a damaged entry whose data comes out at another size has its
  // object resized). The GIL is released while decoding.
  [[nodiscard]] std::pair<pybind11::bytes, zub::Verdict> Read(std::size_t index);

  // What each entry's header shows to be wrong, in zubtool's words (the
  // library's EntryProblems with the host's rule for names), the archive's
  // length taken as it is now. The GIL is released meanwhile. Raises OSError
  // or the file object's own exception when reading fails.
  [[nodiscard]] std::vector<std::vector<std::string>> Problems();

  // Raises the exception a failed read of the source stands for (GIL held).
  [[noreturn]] void RaiseReadFailure();

 private:
  void Walk();

  std::unique_ptr<ArchiveSource> source_;
  std::string path_;
  std::vector<Entry> entries_;
  std::optional<Damage> damage_;
  bool noArchive_ = false;
  std::string noArchiveReason_;
};

// Raises OSError(errnum, strerror, filename).
[[noreturn]] void RaiseOsError(int errnum, const std::string& filename);

// The module's BadZubFile exception type (set once at import).
pybind11::object& BadZubFileType();
[[noreturn]] void RaiseBadZubFile(const std::string& message);

}  // namespace zubpy
