/*
 * Works out where a run over a collection puts its output, and tells the caller when two archives
 * meet in one place. PathBelowRoot gives a path's part below the root. OutputFolder creates its
 * directories at the first Ready, hands the opened one to the extraction, and can afterwards
 * remove those it made that stayed empty. RunOutputs records who first took a folder and who last
 * wrote a path.
 */
#include "zubtool/collection_folders.h"

#include <utility>

#include "host/paths.h"

namespace zubtool {

namespace {

// The host's separator is the one DirectoryPrefix appends; '/' is one on
// every host.
char HostSeparator() { return host::paths::DirectoryPrefix("a").back(); }

bool IsSeparator(char c) { return c == '/' || c == HostSeparator(); }

// The parts of `path`, empty and "." ones left out.
std::vector<std::string_view> Parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is taken too: "a//./b" gives "a" and "b".
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string_view part = path.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = i + 1;
  }
  return parts;
}

}  // namespace

// Compares whole parts as text, without touching the disk: below root "in", "in/x/A" gives "x/A",
// while "inner/A" and "in" itself give false.
bool PathBelowRoot(std::string_view path, std::string_view root, std::string& relative) {
  const bool pathFromTop = !path.empty() && IsSeparator(path.front());
  const bool rootFromTop = !root.empty() && IsSeparator(root.front());
  if (pathFromTop != rootFromTop) return false;
  const std::vector<std::string_view> pathParts = Parts(path);
  const std::vector<std::string_view> rootParts = Parts(root);
  if (pathParts.size() <= rootParts.size()) return false;
  for (std::size_t i = 0; i < rootParts.size(); ++i) {
    if (pathParts[i] != rootParts[i]) return false;
  }
  relative.clear();
  for (std::size_t i = rootParts.size(); i < pathParts.size(); ++i) {
    // A ".." could lead back out of the root. `relative` may already hold some parts here, so use
    // it only when the result is true.
    if (pathParts[i] == "..") return false;
    if (!relative.empty()) relative += '/';
    relative += pathParts[i];
  }
  return true;
}

OutputFolder::OutputFolder(std::string destination, std::string_view folder)
    : destination_(std::move(destination)), prefix_(destination_) {
  for (const std::string_view part : Parts(folder)) {
    parts_.emplace_back(part);
    prefix_ = host::paths::DirectoryPrefix(prefix_ + parts_.back());
  }
}

// The first outcome is kept: later calls return the same success or failure without trying again.
host::Failure OutputFolder::Ready(extract::Extraction& outputs) {
  if (state_ == State::Opened) return {};
  if (state_ == State::Failed) return failure_;
  std::string path = destination_;
  for (const std::string& part : parts_) {
    path += part;
    bool made = false;
    failure_ = host::files::MakeDirectory(path, made);
    if (!failure_.Ok()) {
      state_ = State::Failed;
      return failure_;
    }
    // Only directories created here are noted, parents before children, so RemoveEmptyMade can
    // work from the deepest up.
    if (made) made_.push_back(path);
    path = host::paths::DirectoryPrefix(path);
  }
  host::files::Directory directory;
  if (!host::files::TryOpenDirectory(prefix_, directory)) {
    // A directory that cannot be entered: no right to search it.
    failure_ = {5, 0};
    state_ = State::Failed;
    return failure_;
  }
  outputs.Adopt(directory);
  state_ = State::Opened;
  return {};
}

void OutputFolder::RemoveEmptyMade() {
  // A folder that holds something keeps it, and its parents with it.
  while (!made_.empty() && host::files::TryRemoveEmptyDirectory(made_.back())) made_.pop_back();
  made_.clear();
}

const RunOutputs::Taker* RunOutputs::TakeFolder(const std::string& folder, const std::string& archive,
                                                std::size_t ordinal) {
  const auto [at, added] = folders_.try_emplace(folder, Taker{archive, ordinal});
  // The first taker keeps the folder; the same ordinal asking again is no clash.
  if (added || at->second.Ordinal == ordinal) return nullptr;
  return &at->second;
}

const RunOutputs::Taker* RunOutputs::WriterOf(const std::string& path) const {
  const auto at = written_.find(path);
  return at == written_.end() ? nullptr : &at->second;
}

void RunOutputs::Wrote(const std::string& path, const std::string& archive, std::size_t ordinal) {
  // Unlike TakeFolder, the latest writer replaces the earlier one.
  written_.insert_or_assign(path, Taker{archive, ordinal});
}

}  // namespace zubtool
