// Archives of other formats read through libarchive's reader.
#include "zubtool/foreign_reader.h"

#include <array>
#include <clocale>

#include "zubtool/foreign_writer.h"

#ifdef UNZUB_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

namespace zubtool {

#ifdef UNZUB_HAVE_LIBARCHIVE

struct ForeignReader::State {
  struct archive* Archive = nullptr;
  std::string Problem;
  std::string Locale;
  bool LocaleSet = false;
  ~State() {
    if (Archive != nullptr) archive_read_free(Archive);
    if (LocaleSet) std::setlocale(LC_CTYPE, Locale.c_str());
  }
  void Note(std::string_view what) {
    const char* why = Archive != nullptr ? archive_error_string(Archive) : nullptr;
    Problem = std::string(what) + (why != nullptr ? std::string(": ") + why : std::string());
  }
};

ForeignReader::ForeignReader() : state_(std::make_unique<State>()) {}
ForeignReader::~ForeignReader() = default;

std::string ForeignReader::Open(const std::string& path) {
  // libarchive gives names in the C library's character type: UTF-8.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  state_->Locale = current != nullptr ? current : "C";
  state_->LocaleSet = true;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr && std::setlocale(LC_CTYPE, "C.utf8") == nullptr) {
    static_cast<void>(std::setlocale(LC_CTYPE, "en_US.UTF-8"));
  }
  struct archive* a = archive_read_new();
  if (a == nullptr) return "libarchive cannot start a reader";
  state_->Archive = a;
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  if (archive_read_open_filename(a, path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    state_->Note("cannot be read as an archive");
    return state_->Problem;
  }
  return {};
}

// The end of the archive and an unreadable header both return false; the unreadable header also
// leaves a text in Problem().
bool ForeignReader::Next(ForeignEntry& entry) {
  struct archive_entry* e = nullptr;
  const int got = archive_read_next_header(state_->Archive, &e);
  if (got == ARCHIVE_EOF) return false;
  // libarchive's codes fall with severity: ARCHIVE_WARN is -20, ARCHIVE_FAILED -25 and
  // ARCHIVE_FATAL -30. A warning therefore still yields an entry, and the two worse codes end the
  // walk.
  if (got < ARCHIVE_WARN) {
    state_->Note("cannot be read on");
    return false;
  }
  entry = {};
  const char* utf8 = archive_entry_pathname_utf8(e);
  const char* bytes = archive_entry_pathname(e);
  entry.Path = utf8 != nullptr ? utf8 : bytes != nullptr ? bytes : "";
  const mode_t type = archive_entry_filetype(e);
  entry.HardLink = archive_entry_hardlink(e) != nullptr;
  // A hard link can carry the regular-file type while its contents belong to another member, so it
  // is classed as Other.
  entry.What = type == AE_IFREG && !entry.HardLink ? ForeignEntry::Kind::File
               : type == AE_IFDIR                  ? ForeignEntry::Kind::Folder
                                                   : ForeignEntry::Kind::Other;
  if (archive_entry_size_is_set(e) != 0) entry.Size = archive_entry_size(e);
  if (archive_entry_mtime_is_set(e) != 0) entry.Seconds = static_cast<std::int64_t>(archive_entry_mtime(e));
  entry.Mode = static_cast<unsigned>(archive_entry_perm(e));
  return true;
}

bool ForeignReader::ReadAll(std::vector<std::uint8_t>& bytes, std::int64_t most, bool& tooLarge) {
  bytes.clear();
  tooLarge = false;
  std::array<std::uint8_t, 64 * 1024> block{};
  for (;;) {
    const la_ssize_t got = archive_read_data(state_->Archive, block.data(), block.size());
    if (got == 0) return true;
    if (got < 0) {
      state_->Note("a member cannot be read");
      return false;
    }
    // Checked before the insert, so bytes never grows past most. With most at 100000 and full
    // blocks, the first 65536 bytes are kept and the second block, making 131072, sets tooLarge.
    // That flag tells this false from a read failure.
    if (static_cast<std::int64_t>(bytes.size()) + got > most) {
      tooLarge = true;
      return false;
    }
    bytes.insert(bytes.end(), block.begin(), block.begin() + got);
  }
}

const std::string& ForeignReader::Problem() const { return state_->Problem; }

#else

struct ForeignReader::State {
  std::string Problem{WithoutLibarchive()};
};
ForeignReader::ForeignReader() : state_(std::make_unique<State>()) {}
ForeignReader::~ForeignReader() = default;
std::string ForeignReader::Open(const std::string&) { return state_->Problem; }
bool ForeignReader::Next(ForeignEntry&) { return false; }
bool ForeignReader::ReadAll(std::vector<std::uint8_t>&, std::int64_t, bool&) { return false; }
const std::string& ForeignReader::Problem() const { return state_->Problem; }

#endif

}  // namespace zubtool
