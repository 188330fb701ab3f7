/*
 * Answers lookups, listings, reads and extended attributes over a tree of nodes that is filled in
 * on demand. Each query takes the lock, then has Resolve follow the path, listing folders and
 * walking archives as it passes through them, down to a node or an entry with its archive's node.
 * Entry data is read through SourceOf, which keeps a short list of archive files open, and through
 * the decoder and cache shared in reading_. Open has to succeed before the first query, since
 * Resolve starts from root_.
 */
#include "zubmount/mount_tree.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "extract/archive_folder.h"
#include "zub/crc16.h"
#include "zub/dos_time.h"
#include "zub/entry_header.h"
#include "zub/recognize.h"
#include "zub/record_text.h"
#include "zub/verdict.h"

namespace zubmount {

namespace {

constexpr std::size_t kOpenArchives = 16;
constexpr std::string_view kStatus = "user.zub.status";
constexpr std::string_view kCrc = "user.zub.crc";
constexpr std::string_view kMethod = "user.zub.method";
constexpr std::string_view kDamagedHeaders = "user.zub.damaged_headers";

// An entry's time: its packed date and time as local time, as an extracted
// file gets it; `fallback` (the archive's own time) for one that names no
// real moment.
std::int64_t EntrySeconds(std::uint32_t packed, std::int64_t fallback) {
  std::int64_t seconds = 0;
  return host::files::LocalSeconds(packed, seconds) ? seconds : fallback;
}

// Gives 0 when the file cannot be looked at, so a missing time never makes a listing fail.
std::int64_t SecondsOf(const std::string& path) {
  host::files::FileMark mark;
  return host::files::MarkOfPath(path, mark) ? mark.Seconds : 0;
}

// Whether the file at `path` is an archive, a damaged one included.
bool IsArchive(const std::string& path) {
  host::files::File file;
  if (!host::files::TryOpenRead(path, file)) return false;
  bool archive = false;
  if (host::files::IsRegularFile(file)) {
    host::FileSource source(file);
    const zub::RecognitionResult r = zub::Recognize(source);
    // A file that fails to read counts as no archive and is left out of the listing.
    archive = r.Failure.Ok() && r.Verdict != zub::Recognition::NotArchive;
  }
  static_cast<void>(host::files::TryClose(file));
  return archive;
}

}  // namespace

// One folder as shown, a real directory or an archive. What decides which fields count: Children
// and ByName for a directory, View for an archive. Each node has its own allocation, so the
// pointers kept in ByName and open_ stay valid while Children grows.
struct MountTree::Node {
  enum class Kind { Folder, Archive };
  Kind What = Kind::Folder;
  std::string RealPath;
  std::int64_t Seconds = 0;
  bool Looked = false;  // a folder listed, an archive walked
  // A folder's children in the order listed, and by name.
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> Children;
  // The transparent std::less<> lets Resolve search by string_view without building a string.
  std::map<std::string, Node*, std::less<>> ByName;
  ArchiveView View;
};

MountTree::MountTree(const MountOptions& options) : options_(options), reading_(options.CacheBytes) {
  reading_.CheckpointEvery = options.CheckpointEvery;
  reading_.Recover = options.Recover;
}

MountTree::~MountTree() {
  for (OpenArchive& a : open_) static_cast<void>(host::files::TryClose(a.File));
}

bool MountTree::Open(const std::string& root, std::string& problem) {
  std::error_code ec;
  // status follows links, so the root itself may be a link, unlike anything ListFolder takes below
  // it.
  const auto status = std::filesystem::status(root, ec);
  auto node = std::make_unique<Node>();
  node->RealPath = root;
  node->Seconds = SecondsOf(root);
  if (!ec && std::filesystem::is_directory(status)) {
    node->What = Node::Kind::Folder;
  } else if (!ec && std::filesystem::is_regular_file(status)) {
    // The archive named is taken as one whatever its first header looks
    // like (its walk shows what it holds); only one that cannot be read, or
    // is too short to hold a header, is refused.
    if (std::filesystem::file_size(root, ec) < static_cast<std::uintmax_t>(zub::kHeaderSize) || ec) {
      // On an error file_size returns the largest uintmax_t, which passes the size test; the check
      // of ec after it catches that case.
      problem = ec ? ec.message() : "not a ZUB archive (shorter than one header)";
      return false;
    }
    node->What = Node::Kind::Archive;
  } else {
    problem = ec ? ec.message() : "neither an archive nor a folder";
    return false;
  }
  root_ = std::move(node);
  return true;
}

// Lists the directory once and keeps the result, so files added later are not shown. Children are
// added only after the last step that can fail: a failed listing leaves the node empty and the
// next call tries again.
int MountTree::ListFolder(Node& node) {
  if (node.Looked) return 0;
  std::error_code ec;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  for (std::filesystem::directory_iterator it(node.RealPath, ec), end; !ec && it != end; it.increment(ec)) {
    // Links are not followed: nothing shown lies outside the collection.
    const std::filesystem::file_status s = it->symlink_status(ec);
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (std::filesystem::is_directory(s)) folders.push_back(name);
    if (std::filesystem::is_regular_file(s)) files.push_back(name);
  }
  if (ec) return -EIO;
  // The directory gives its names in no set order; sorting makes the numbering of equal names
  // below repeatable.
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  // Adds a child under a name that no sibling has. Folders are added first and so keep their real
  // names: beside a folder GAMES, two archives that would both be shown as GAMES become GAMES;2
  // and GAMES;3.
  const auto add = [&](std::string shown, Node::Kind kind, const std::string& name) {
    if (node.ByName.count(shown) != 0) {
      // NAME;2, NAME;3, ...: the first number no other shown name has.
      const std::string base = std::move(shown);
      for (int number = 2;; ++number) {
        shown = base;
        shown.push_back(';');
        shown.append(std::to_string(number));
        if (node.ByName.count(shown) == 0) break;
      }
    }
    auto child = std::make_unique<Node>();
    child->What = kind;
    child->RealPath = node.RealPath + "/" + name;
    child->Seconds = SecondsOf(child->RealPath);
    // ByName is filled first, because the next line moves both the name and the child away.
    node.ByName[shown] = child.get();
    node.Children.emplace_back(std::move(shown), std::move(child));
  };
  for (const std::string& name : folders) add(name, Node::Kind::Folder, name);
  for (const std::string& name : files) {
    if (!IsArchive(node.RealPath + "/" + name)) continue;
    // The folder zubtool extract --into-folders makes for it, its last part.
    std::string folder = extract::ArchiveFolder(name);
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos) folder = folder.substr(slash + 1);
    add(folder, Node::Kind::Archive, name);
  }
  node.Looked = true;
  return 0;
}

// Returns the node's open file, opening it if needed, or nullptr when it does not open. The
// pointer belongs to open_ and holds only until a later call closes that file to make room, so ask
// again for each operation.
zub::Source* MountTree::SourceOf(Node& node) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->Of == &node) {
      open_.splice(open_.begin(), open_, it);
      return open_.front().Source.get();
    }
  }
  OpenArchive a;
  a.Of = &node;
  if (!host::files::TryOpenRead(node.RealPath, a.File)) return nullptr;
  a.Source = std::make_unique<host::FileSource>(a.File);
  // Room is made only after the new file has opened, so a failed open costs no other archive its
  // place. For a moment 17 files can be open.
  if (open_.size() >= kOpenArchives) {
    static_cast<void>(host::files::TryClose(open_.back().File));
    open_.pop_back();
  }
  open_.push_front(std::move(a));
  return open_.front().Source.get();
}

int MountTree::WalkArchive(Node& node) {
  if (node.Looked) return 0;
  zub::Source* source = SourceOf(node);
  if (source == nullptr) return -EIO;
  // The walk fills a local view, so a failure leaves the node as it was, to be walked again by the
  // next call.
  ArchiveView view;
  if (!view.Walk(*source, options_.Scan, nextId_)) return -EIO;
  // Moves past this archive's entries, as the shared cache tells blocks apart by entry id: from 1,
  // an archive of 40 entries leaves 41 for the next one walked.
  nextId_ += view.Entries().size();
  node.View = std::move(view);
  node.Looked = true;
  return 0;
}

// Empty parts are skipped, so "" and "/" both name the root and a trailing slash changes nothing.
// The last folder or archive reached is not itself listed or walked; a caller that needs its
// contents does that. `found` is set only on success.
int MountTree::Resolve(std::string_view path, Found& found) {
  Node* at = root_.get();
  EntryData* entry = nullptr;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    // An entry can only be the last part; any further name below it fails here.
    if (entry != nullptr) return -ENOTDIR;
    if (at->What == Node::Kind::Folder) {
      if (const int r = ListFolder(*at); r != 0) return r;
      const auto child = at->ByName.find(part);
      if (child == at->ByName.end()) return -ENOENT;
      at = child->second;
    } else {
      if (const int r = WalkArchive(*at); r != 0) return r;
      entry = at->View.Find(part);
      if (entry == nullptr) return -ENOENT;
    }
  }
  found.Folder = at;
  found.Entry = entry;
  return 0;
}

Attributes MountTree::FolderAttributes(const Node& node) const {
  Attributes a;
  a.Directory = true;
  a.Mode = 0555;
  a.Seconds = node.Seconds;
  return a;
}

Attributes MountTree::EntryAttributes(const Node& archive, const EntryData& entry) const {
  Attributes a;
  constexpr std::uint16_t kReadOnly = 0x01;
  // A read-only entry is 0444 whatever the umask; any other is 0644 less the umask, so 077 gives
  // 0600.
  a.Mode = (entry.Header().Attributes & kReadOnly) != 0 ? 0444 : (0644 & ~options_.Umask);
  // With Recover the size can change once the entry is judged, from the header's to the decoded
  // count.
  a.Size = entry.Size(options_.Recover);
  a.Seconds = EntrySeconds(entry.Header().DateTime, archive.Seconds);
  return a;
}

int MountTree::GetAttr(std::string_view path, Attributes& attr) {
  std::lock_guard<std::mutex> hold(lock_);
  Found f;
  if (const int r = Resolve(path, f); r != 0) return r;
  attr = f.Entry != nullptr ? EntryAttributes(*f.Folder, *f.Entry) : FolderAttributes(*f.Folder);
  return 0;
}

// Appends to `listed` without clearing it.
int MountTree::List(std::string_view path, std::vector<Listed>& listed) {
  std::lock_guard<std::mutex> hold(lock_);
  Found f;
  if (const int r = Resolve(path, f); r != 0) return r;
  if (f.Entry != nullptr) return -ENOTDIR;
  Node& node = *f.Folder;
  if (node.What == Node::Kind::Folder) {
    if (const int r = ListFolder(node); r != 0) return r;
    for (const auto& [name, child] : node.Children) listed.push_back({name, FolderAttributes(*child)});
  } else {
    if (const int r = WalkArchive(node); r != 0) return r;
    for (const ShownEntry& e : node.View.Entries()) listed.push_back({e.Name, EntryAttributes(node, *e.Data)});
  }
  return 0;
}

int MountTree::OpenFile(std::string_view path, bool& empty) {
  std::lock_guard<std::mutex> hold(lock_);
  Found f;
  if (const int r = Resolve(path, f); r != 0) return r;
  if (f.Entry == nullptr) return -EISDIR;
  // Nothing is decoded to learn this, so for an entry not yet judged it rests on the header's
  // size.
  empty = f.Entry->Size(options_.Recover) == 0;
  return 0;
}

int MountTree::Read(std::string_view path, std::int64_t offset, std::span<std::uint8_t> out, std::int64_t& got,
                    std::string& log) {
  std::lock_guard<std::mutex> hold(lock_);
  got = 0;
  Found f;
  if (const int r = Resolve(path, f); r != 0) return r;
  if (f.Entry == nullptr) return -EISDIR;
  zub::Source* source = SourceOf(*f.Folder);
  if (source == nullptr) return -EIO;
  const std::int64_t n = f.Entry->Read(*source, reading_, offset, out);
  if (n < 0) {
    // insert reports true only the first time, so later failed reads of the entry return the error
    // without a log line.
    if (logged_.insert(f.Entry).second) {
      // With no slash in the path, rfind gives npos and npos + 1 wraps to 0, which takes the whole
      // path as the name.
      log = f.Folder->RealPath + ": " + std::string(path.substr(path.rfind('/') + 1)) + ": ";
      log += f.Entry->Judged() ? std::string(zub::VerdictWord(f.Entry->Verdict())) +
                                     "; reads fail with EIO (-o recover gives the bytes decoded)"
                               : std::string("the archive could not be read");
    }
    return static_cast<int>(n);
  }
  got = n;
  return 0;
}

int MountTree::GetXattr(std::string_view path, std::string_view name, std::string& value) {
  std::lock_guard<std::mutex> hold(lock_);
  Found f;
  if (const int r = Resolve(path, f); r != 0) return r;
  if (f.Entry == nullptr) {
    if (f.Folder->What != Node::Kind::Archive || name != kDamagedHeaders) return -ENODATA;
    // The count of damaged headers exists only after the walk, which Resolve has not made for the
    // last part of a path.
    if (const int r = WalkArchive(*f.Folder); r != 0) return r;
    value = std::to_string(f.Folder->View.DamagedHeaders());
    return 0;
  }
  const zub::EntryHeader& h = f.Entry->Header();
  if (name == kCrc) {
    value = zub::HexWord(h.Crc);
  } else if (name == kMethod) {
    value = zub::MethodName(h.Method);
  } else if (name == kStatus) {
    zub::Source* source = SourceOf(*f.Folder);
    zub::Status failure;
    // Only the status needs a decode: the first request for it decodes the whole entry with the
    // lock held, and other calls wait meanwhile. The CRC and method come from the header alone.
    if (source == nullptr || !f.Entry->Judge(*source, reading_, failure)) return -EIO;
    value = std::string(zub::VerdictWord(f.Entry->Verdict()));
  } else {
    return -ENODATA;
  }
  return 0;
}

int MountTree::ListXattr(std::string_view path, std::vector<std::string>& names) {
  std::lock_guard<std::mutex> hold(lock_);
  Found f;
  if (const int r = Resolve(path, f); r != 0) return r;
  if (f.Entry != nullptr) {
    names = {std::string(kStatus), std::string(kCrc), std::string(kMethod)};
  } else if (f.Folder->What == Node::Kind::Archive) {
    // For a plain folder `names` stays as the caller passed it.
    names = {std::string(kDamagedHeaders)};
  }
  return 0;
}

}  // namespace zubmount
