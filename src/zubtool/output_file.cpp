// The one file a command writes, put at its name only when complete.
#include "zubtool/output_file.h"

#include <string_view>

#include "host/paths.h"
#include "host/streams.h"
#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

// The directory part of a path ("" for the current directory) and its last
// component. "/" is a separator on every host; the host's own is the one
// DirectoryPrefix appends.
void SplitPath(std::string_view path, std::string& directory, std::string& name) {
  // Of the string DirectoryPrefix gives for "a", only the last character is used: the host's own
  // separator.
  const char separator = host::paths::DirectoryPrefix("a").back();
  const std::size_t cut = path.find_last_of(std::string{'/', separator});
  if (cut == std::string_view::npos) {
    directory.clear();
    name = std::string(path);
    return;
  }
  // The separator stays with the directory, so "/x" splits into "/" and "x", not into an empty
  // folder that would mean the current one. "a/" leaves an empty name, which Open refuses.
  directory = std::string(path.substr(0, cut + 1));
  name = std::string(path.substr(cut + 1));
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

// Returns an empty string on success, else the text of the problem. open_ is set only once the
// output exists, so after a failed Open both Finish and Abandon do nothing; that is why each
// failure past TryOpenDirectory closes directory_ here.
std::string OutputFile::Open(const std::string& path) {
  path_ = path;
  if (path == "-") {
    if (host::streams::StandardOutputIsTerminal()) return "standard output is a terminal: redirect it";
    file_ = host::streams::StandardOutput();
    standardOutput_ = true;
    open_ = true;
    return {};
  }
  std::string folder;
  std::string name;
  SplitPath(path, folder, name);
  if (name.empty() || name == "." || name == "..") return PlainText(path) + " names a directory, not a file";
  if (!host::files::TryOpenDirectory(folder, directory_)) {
    return "the folder of " + PlainText(path) + " cannot be entered";
  }
  host::files::OutputRequest request;
  request.How = host::files::Placing::Replace;
  request.By = host::files::CurrentCreator();
  request.Seen = host::files::LookAt(directory_, name);
  request.KeepsDirectory = true;
  if (request.Seen.Kind == host::files::PathKind::Directory) {
    host::files::CloseDirectory(directory_);
    return PlainText(path) + " is a directory";
  }
  const host::files::OutputResult made = host::files::TryCreateOutput(directory_, name, request, file_);
  if (!made.Failure.Ok()) {
    host::files::CloseDirectory(directory_);
    return PlainText(path) + " cannot be made: failure " + std::to_string(made.Failure.Number);
  }
  open_ = true;
  return {};
}

int OutputFile::Write(std::span<const std::uint8_t> bytes) {
  // Blocks of at most 1 GiB, which every host's count takes.
  constexpr std::size_t kMost = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t part = bytes.size() < kMost ? bytes.size() : kMost;
    if (const int failure = host::files::TryWriteBlock(file_, bytes.data(), static_cast<std::int32_t>(part));
        failure != 0) {
      return failure;
    }
    bytes = bytes.subspan(part);
  }
  return 0;
}

std::string OutputFile::Finish() {
  if (!open_) return {};
  // Cleared before placing, whatever the result: a later Abandon, the destructor's included, then
  // leaves the file and the closed directory alone.
  open_ = false;
  if (standardOutput_) return {};
  const host::files::OutputResult placed = host::files::TryPlaceOutput(file_);
  host::files::CloseDirectory(directory_);
  if (!placed.Failure.Ok()) {
    return PlainText(path_) + " cannot be written: failure " + std::to_string(placed.Failure.Number);
  }
  return {};
}

void OutputFile::Abandon() {
  if (!open_) return;
  open_ = false;
  // Standard output has no directory to close and no name to give up; what was written to it stays
  // written.
  if (standardOutput_) return;
  host::files::AbandonOutput(file_);
  host::files::CloseDirectory(directory_);
}

// Gives the first input that is the same file as the output, or an empty string. Marks are
// compared, not the spelling of the paths. An output or input that yields no mark counts as no
// match.
std::string SameFileAsInput(const std::string& output, const std::vector<std::string>& inputs) {
  if (output == "-") return {};
  host::files::FileMark target;
  if (!host::files::MarkOfPath(output, target)) return {};
  for (const std::string& input : inputs) {
    host::files::FileMark mark;
    if (host::files::MarkOfPath(input, mark) && mark.SameFile(target)) return input;
  }
  return {};
}

}  // namespace zubtool
