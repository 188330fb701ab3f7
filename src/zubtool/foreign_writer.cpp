// Archives of other formats written through libarchive's writer.
#include "zubtool/foreign_writer.h"

#include <array>
#include <clocale>
#include <span>

#ifdef UNZUB_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

namespace zubtool {

namespace {

// Writes a tar, pax, zip, 7z or cpio archive through libarchive into an OutputFile. The order is
// Open, then for each member Begin followed by its bytes through the sink from Data, then Close,
// which writes the archive's end. MemberSink passes the bytes to libarchive, which calls WriteOut
// with what is ready for the output; a failed output write travels back the same way as
// libarchive's error text. Open changes the character type of the whole process, and it stays
// changed until Close or the destructor.
struct FormatWord {
  std::string_view Word;
  ForeignFormat Format;
  std::string_view Extension;
};

constexpr std::array kFormats{
    FormatWord{"tar", ForeignFormat::Tar, ".tar"},    FormatWord{"pax", ForeignFormat::Pax, ".tar"},
    FormatWord{"zip", ForeignFormat::Zip, ".zip"},    FormatWord{"7z", ForeignFormat::SevenZip, ".7z"},
    FormatWord{"cpio", ForeignFormat::Cpio, ".cpio"},
};

}  // namespace

// The match is exact and by case: "zip" is found, "ZIP" gives nullopt.
std::optional<ForeignFormat> ForeignFormatNamed(std::string_view word) {
  for (const FormatWord& f : kFormats) {
    if (f.Word == word) return f.Format;
  }
  return std::nullopt;
}

// tar and pax both give ".tar", so the extension does not tell which of the two was written.
std::string_view ForeignExtension(ForeignFormat format) {
  for (const FormatWord& f : kFormats) {
    if (f.Format == format) return f.Extension;
  }
  return {};
}

std::string_view WithoutLibarchive() {
  return "this zubtool was built without libarchive: convert to and from other formats is not available";
}

#ifdef UNZUB_HAVE_LIBARCHIVE

bool HaveLibarchive() { return true; }

namespace {

// The member's bytes into libarchive, which writes them out through the
// output.
class MemberSink final : public zub::Sink {
 public:
  struct archive* Archive = nullptr;
  std::string Problem;
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    // libarchive may take less than it is offered: if it takes 60 of 100 bytes, the next round
    // offers the last 40. A result of 0 counts as a failure, because the loop would otherwise
    // never end.
    while (!bytes.empty()) {
      const la_ssize_t wrote = archive_write_data(Archive, bytes.data(), bytes.size());
      if (wrote <= 0) {
        const char* why = archive_error_string(Archive);
        Problem = why != nullptr ? why : "the member's data cannot be written";
        const int number = archive_errno(Archive);
        // archive_errno can be 0 or negative (ARCHIVE_ERRNO_MISC is -1); 101 then takes its place,
        // so the number is positive in each case.
        return zub::Status::Fail(zub::Operation::Write, number > 0 ? number : 101);
      }
      bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return {};
  }
};

// client is the OutputFile whose address Open handed to libarchive. Returning the full length
// reports the block as taken; -1 makes the libarchive call in progress fail with the text set
// here.
la_ssize_t WriteOut(struct archive* archive, void* client, const void* buffer, std::size_t length) {
  auto* out = static_cast<OutputFile*>(client);
  const int failure = out->Write(std::span(static_cast<const std::uint8_t*>(buffer), length));
  if (failure != 0) {
    archive_set_error(archive, failure, "%s cannot be written: failure %d", out->Path().c_str(), failure);
    return -1;
  }
  return static_cast<la_ssize_t>(length);
}

std::string Problem(struct archive* archive, std::string_view what) {
  const char* why = archive_error_string(archive);
  return std::string(what) + (why != nullptr ? std::string(": ") + why : std::string());
}

}  // namespace

struct ForeignWriter::State {
  // Owned here, while Sink holds the same pointer without owning it. Close sets this one to null
  // after freeing, so the destructor does not free it again.
  struct archive* Archive = nullptr;
  MemberSink Sink;
  std::string Locale;  // the C library's character type before Open, given back at the end
  bool LocaleSet = false;

  // Clearing the flag makes a second call do nothing, so the destructor cannot undo a character
  // type set after Close.
  void GiveLocaleBack() {
    if (LocaleSet) std::setlocale(LC_CTYPE, Locale.c_str());
    LocaleSet = false;
  }
  // Freeing an archive that was not closed can still close it and call WriteOut, so the OutputFile
  // must outlive a writer dropped without Close.
  ~State() {
    if (Archive != nullptr) archive_write_free(Archive);
    GiveLocaleBack();
  }
};

ForeignWriter::ForeignWriter() : state_(std::make_unique<State>()) {}
ForeignWriter::~ForeignWriter() = default;

std::string ForeignWriter::Open(ForeignFormat format, bool rawNames, OutputFile& out) {
  // Refused before the locale is touched, so there is nothing to undo.
  if (rawNames && format == ForeignFormat::SevenZip) return "7z holds Unicode names only, not raw bytes";
  // libarchive turns a member's path from the C library's character type
  // into what the format stores: UTF-8 names need a UTF-8 character type,
  // raw names the plain C one, which converts nothing.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  state_->Locale = current != nullptr ? current : "C";
  state_->LocaleSet = true;
  if (rawNames) {
    std::setlocale(LC_CTYPE, "C");
  } else if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr && std::setlocale(LC_CTYPE, "C.utf8") == nullptr &&
             std::setlocale(LC_CTYPE, "en_US.UTF-8") == nullptr) {
    state_->GiveLocaleBack();
    return "the C library has no UTF-8 character type (locale C.UTF-8) for the names";
  }
  struct archive* a = archive_write_new();
  if (a == nullptr) return "libarchive cannot start a writer";
  state_->Archive = a;
  state_->Sink.Archive = a;
  int set = ARCHIVE_OK;
  switch (format) {
    case ForeignFormat::Tar: set = archive_write_set_format_ustar(a); break;
    case ForeignFormat::Pax: set = archive_write_set_format_pax(a); break;
    case ForeignFormat::Zip: set = archive_write_set_format_zip(a); break;
    case ForeignFormat::SevenZip: set = archive_write_set_format_7zip(a); break;
    case ForeignFormat::Cpio: set = archive_write_set_format_cpio_newc(a); break;
  }
  // From here on a failed Open leaves the handle and the changed character type to Close or the
  // destructor.
  if (set != ARCHIVE_OK) return Problem(a, "libarchive cannot write the format");
  // Pax header text counts as UTF-8 unless hdrcharset says otherwise; BINARY marks it as raw
  // bytes.
  if (rawNames && format == ForeignFormat::Pax) {
    if (archive_write_set_option(a, "pax", "hdrcharset", "BINARY") != ARCHIVE_OK) {
      return Problem(a, "libarchive cannot keep raw names");
    }
  }
  // Only the address of out is kept. The null callbacks mean that libarchive neither opens nor
  // closes the OutputFile; that stays with the caller.
  if (archive_write_open2(a, &out, nullptr, WriteOut, nullptr, nullptr) != ARCHIVE_OK) {
    return Problem(a, "the output cannot be started");
  }
  return {};
}

std::string ForeignWriter::Begin(const ForeignMember& member) {
  struct archive_entry* entry = archive_entry_new();
  if (entry == nullptr) return "libarchive cannot make an entry";
  archive_entry_copy_pathname(entry, member.Path.c_str());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, static_cast<__LA_MODE_T>(member.Mode));
  // Formats such as tar put the size in a header ahead of the data, so Size has to equal the
  // number of bytes then sent through Data.
  archive_entry_set_size(entry, member.Size);
  // A member without a time gets 0, the start of 1970.
  archive_entry_set_mtime(entry, static_cast<time_t>(member.Seconds.value_or(0)), 0);
  const int wrote = archive_write_header(state_->Archive, entry);
  // Freed before the result is checked, so both returns release it.
  archive_entry_free(entry);
  if (wrote < ARCHIVE_WARN) return Problem(state_->Archive, "the member cannot be written");
  return {};
}

zub::Sink& ForeignWriter::Data() { return state_->Sink; }

std::string ForeignWriter::DataProblem() const { return state_->Sink.Problem; }

std::string ForeignWriter::Close() {
  struct archive* a = state_->Archive;
  std::string problem;
  // Closing writes what libarchive still holds, so a full disk may show only here. The error text
  // belongs to the handle and is copied before the free below.
  if (a != nullptr && archive_write_close(a) != ARCHIVE_OK) problem = Problem(a, "the output cannot be ended");
  if (a != nullptr) archive_write_free(a);
  state_->Archive = nullptr;
  state_->GiveLocaleBack();
  return problem;
}

#else

bool HaveLibarchive() { return false; }

namespace {
class NoSink final : public zub::Sink {
 public:
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t>) override {
    return zub::Status::Fail(zub::Operation::Write, 5);
  }
};
}  // namespace

// Data has to return a reference even in this build, so a sink that refuses each write is kept
// here.
struct ForeignWriter::State {
  NoSink Sink;
};

ForeignWriter::ForeignWriter() : state_(std::make_unique<State>()) {}
ForeignWriter::~ForeignWriter() = default;
std::string ForeignWriter::Open(ForeignFormat, bool, OutputFile&) { return std::string(WithoutLibarchive()); }
std::string ForeignWriter::Begin(const ForeignMember&) { return std::string(WithoutLibarchive()); }
zub::Sink& ForeignWriter::Data() { return state_->Sink; }
std::string ForeignWriter::DataProblem() const { return std::string(WithoutLibarchive()); }
std::string ForeignWriter::Close() { return {}; }

#endif

}  // namespace zubtool
