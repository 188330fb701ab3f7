// What zubmount shows, with no FUSE in it: a folder for an archive (its
// entries as files), or for a collection (a folder of archives, recursively:
// each sub-folder as itself, each archive as a folder named as zubtool
// extract --into-folders names it, every other file left out). Folders are
// listed, and archives identified and walked, only when first looked at.
//
// Every call returns 0 or a negative failure number (-ENOENT, -EIO, ...);
// one lock makes the calls one at a time, whatever threads make them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/file_io.h"
#include "host/files.h"
#include "zubmount/archive_view.h"
#include "zubmount/entry_data.h"

namespace zubmount {

struct MountOptions {
  bool Scan = false;                                  // go on after damaged headers
  bool Recover = false;                               // a damaged entry's bytes instead of EIO
  std::size_t CacheBytes = std::size_t{128} << 20;    // decoded blocks and checkpoints
  std::int64_t CheckpointEvery = std::int64_t{4} << 20;
  std::uint32_t Umask = 022;
};

struct Attributes {
  bool Directory = false;
  std::uint32_t Mode = 0;     // permission bits
  std::int64_t Size = 0;
  std::int64_t Seconds = 0;   // modification time
};

struct Listed {
  std::string Name;
  Attributes Attr;
};

class MountTree {
 public:
  explicit MountTree(const MountOptions& options);
  ~MountTree();
  MountTree(const MountTree&) = delete;
  MountTree& operator=(const MountTree&) = delete;

  // Takes the root: an archive file or a folder. False, with `problem` set,
  // when it is neither (or cannot be read).
  [[nodiscard]] bool Open(const std::string& root, std::string& problem);

  [[nodiscard]] int GetAttr(std::string_view path, Attributes& attr);
  [[nodiscard]] int List(std::string_view path, std::vector<Listed>& listed);
  // Reads from an entry file: `got` bytes; `log`, when set, a line for the
  // mount's log (an entry refused for its damage, once per entry).
  [[nodiscard]] int Read(std::string_view path, std::int64_t offset, std::span<std::uint8_t> out, std::int64_t& got,
                         std::string& log);
  // Whether `path` names a file (an entry) that can be opened; `empty`:
  // its size is 0 as far as is known.
  [[nodiscard]] int OpenFile(std::string_view path, bool& empty);
  [[nodiscard]] int GetXattr(std::string_view path, std::string_view name, std::string& value);
  [[nodiscard]] int ListXattr(std::string_view path, std::vector<std::string>& names);

  // The root's own time, for the mount point.
  [[nodiscard]] const MountOptions& Options() const { return options_; }

 private:
  struct Node;
  struct Found {
    Node* Folder = nullptr;      // a collection's folder or an archive's
    EntryData* Entry = nullptr;  // or an entry in the archive Folder
  };
  [[nodiscard]] int Resolve(std::string_view path, Found& found);
  [[nodiscard]] int ListFolder(Node& node);
  [[nodiscard]] int WalkArchive(Node& node);
  [[nodiscard]] Attributes FolderAttributes(const Node& node) const;
  [[nodiscard]] Attributes EntryAttributes(const Node& archive, const EntryData& entry) const;
  // The open archive file of `node`, from a few kept open.
  [[nodiscard]] zub::Source* SourceOf(Node& node);

  MountOptions options_;
  std::mutex lock_;
  // Before the tree: the entries give the cache back what they counted
  // against it when they go, so it goes after them.
  Reading reading_;
  std::unique_ptr<Node> root_;
  std::uint64_t nextId_ = 1;
  struct OpenArchive {
    Node* Of = nullptr;
    host::files::File File;
    std::unique_ptr<host::FileSource> Source;
  };
  std::list<OpenArchive> open_;  // most recently used first
  std::unordered_set<const EntryData*> logged_;
};

}  // namespace zubmount
