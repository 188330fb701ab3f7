// The command line: which command, its options and its archives.
#include "zubtool/run.h"

#include <optional>
#include <string>

#include "host/files.h"
#include "host/digest.h"
#include "host/signals.h"
#include "host/streams.h"
#include "zubtool/cat_command.h"
#include "zubtool/extract_command.h"
#include "zubtool/hash_sink.h"
#include "zubtool/identify_command.h"
#include "zubtool/list_command.h"
#include "zubtool/output.h"
#include "zubtool/test_command.h"
#include "zubtool/text_forms.h"

#ifndef ZUBTOOL_VERSION
#define ZUBTOOL_VERSION "0"
#endif
#ifndef ZUBTOOL_BUILD_DATE
#define ZUBTOOL_BUILD_DATE __DATE__
#endif

namespace zubtool {

namespace {

constexpr std::string_view kUsage =
    "usage: zubtool list [--json] [--scan] [--hash sha256] [LIST] ARCHIVE...\n"
    "       zubtool test [--json] [--quiet] [--scan] [--hash sha256] [LIST] ARCHIVE...\n"
    "       zubtool extract [-C DIR] [--into-folders] [--overwrite never|always] [--json] [--scan]\n"
    "                       [--hash sha256] [LIST] ARCHIVE...\n"
    "       zubtool cat [--force] ARCHIVE NAME | zubtool cat [--force] --offset N ARCHIVE\n"
    "       zubtool identify [--json] [LIST] FILE...\n"
    "       zubtool --help | --version\n"
    "  LIST: --files-from FILE (- for standard input) [--null]\n";

constexpr std::string_view kHelp =
    "zubtool lists, tests, extracts and pipes out ZUB archives, for scripts.\n"
    "\n"
    "  list ARCHIVE...       one line per entry: a tab-separated table with a\n"
    "                        heading, or JSON Lines with --json\n"
    "  test ARCHIVE...       decode every entry, writing nothing; one line per\n"
    "                        entry and per archive (--quiet: only damage)\n"
    "  extract ARCHIVE...    write the entries into DIR (-C, default the current\n"
    "                        directory, made when missing), or one folder per\n"
    "                        archive with --into-folders; an existing file is\n"
    "                        kept unless --overwrite always; one line per entry\n"
    "  cat ARCHIVE NAME      the first entry that NAME selects (as a mask, as\n"
    "                        unzub selects), or the entry at --offset N, to\n"
    "                        standard output, not to a terminal unless --force\n"
    "  identify FILE...      whether each file is a ZUB archive\n"
    "\n"
    "--files-from FILE reads the archives one a line from FILE (- for standard\n"
    "input), --null NUL-separated. --json gives JSON Lines. --scan goes on after\n"
    "a damaged header at the next plausible one. --hash sha256 adds each entry's\n"
    "SHA-256 (list then decodes every entry).\n"
    "\n"
    "Exit status: 0 all sound, 1 damage found, 2 usage error, 3 an archive could\n"
    "not be opened or read (or the output not written), 4 cat found no entry,\n"
    "5 identify found a file that is no archive.\n"
    "See zubtool(1).\n";

ExitStatus UsageError(std::string_view why) {
  Message(why);
  host::streams::WriteError(kUsage);
  return ExitStatus::Usage;
}

// What one command accepts: options without a value and options with one.
struct Grammar {
  std::vector<std::string_view> Flags;
  std::vector<std::string_view> Valued;
};

struct Parsed {
  std::vector<std::string> Operands;
  std::vector<std::string> Flags;
  std::vector<std::pair<std::string, std::string>> Values;

  [[nodiscard]] bool Has(std::string_view flag) const {
    for (const std::string& f : Flags) {
      if (f == flag) return true;
    }
    return false;
  }
  // The last value given to the option, or nullptr.
  [[nodiscard]] const std::string* Value(std::string_view option) const {
    const std::string* found = nullptr;
    for (const auto& [name, value] : Values) {
      if (name == option) found = &value;
    }
    return found;
  }
};

bool Contains(const std::vector<std::string_view>& list, std::string_view item) {
  for (const std::string_view x : list) {
    if (x == item) return true;
  }
  return false;
}

// The arguments after the command: options anywhere before "--" (a value
// as the next argument or after "="), the rest operands. Returns false
// after a usage message.
bool Parse(const std::vector<std::string>& args, const Grammar& grammar, Parsed& parsed, ExitStatus& status) {
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
      continue;
    }
    if (!options || a.size() < 2 || a[0] != '-') {
      parsed.Operands.push_back(a);
      continue;
    }
    const std::size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    if (equals == std::string::npos && Contains(grammar.Flags, name)) {
      parsed.Flags.push_back(name);
    } else if (Contains(grammar.Valued, name)) {
      if (equals != std::string::npos) {
        parsed.Values.emplace_back(name, a.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        parsed.Values.emplace_back(name, args[++i]);
      } else {
        status = UsageError(PlainText(name) + " needs a value");
        return false;
      }
    } else {
      status = UsageError("unknown option " + PlainText(a) + " for " + args[0]);
      return false;
    }
  }
  return true;
}

// The archives: the operands, then those that --files-from names.
bool Archives(const Parsed& parsed, std::vector<std::string>& archives, ExitStatus& status) {
  archives = parsed.Operands;
  const std::string* from = parsed.Value("--files-from");
  if (from == nullptr) {
    if (parsed.Has("--null")) {
      status = UsageError("--null goes with --files-from");
      return false;
    }
    return true;
  }
  std::vector<std::string> listed;
  if (!ReadPathList(*from, parsed.Has("--null") ? '\0' : '\n', listed)) {
    status = ExitStatus::Unreadable;
    return false;
  }
  archives.insert(archives.end(), listed.begin(), listed.end());
  return true;
}

const Grammar kList{{"--json", "--null", "--scan"}, {"--files-from", "--hash"}};
const Grammar kTest{{"--json", "--quiet", "--null", "--scan"}, {"--files-from", "--hash"}};
const Grammar kExtract{{"--json", "--null", "--into-folders", "--scan"}, {"--files-from", "-C", "--overwrite", "--hash"}};

// --hash: a comma-separated list of digests; one that needs the host's
// digest library where there is none says so. Returns false after a usage
// message.
bool HashOption(const Parsed& parsed, DigestList& hash, ExitStatus& status) {
  const std::string* names = parsed.Value("--hash");
  if (names == nullptr) return true;
  std::string bad;
  const std::optional<DigestList> list = DigestList::Parse(*names, bad);
  if (!list) {
    status = UsageError("--hash takes a list of crc32, md5, sha1, sha256, each once, not " + PlainText(bad));
    return false;
  }
  if (const std::string missing = list->NeedsLibrary() ? host::digest::Unavailable() : std::string();
      !missing.empty()) {
    Message("--hash " + PlainText(*names) + ": " + missing);
    status = ExitStatus::Usage;
    return false;
  }
  hash = *list;
  return true;
}
const Grammar kCat{{"--force"}, {"--offset"}};
const Grammar kIdentify{{"--json", "--null"}, {"--files-from"}};

// A decimal offset from 0 to 2147483647.
bool ParseOffset(std::string_view text, std::int32_t& offset) {
  if (text.empty() || text.size() > 10) return false;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return false;
  offset = static_cast<std::int32_t>(value);
  return true;
}

ExitStatus Dispatch(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("no command given");
  const std::string& command = args[0];
  // --help among a command's options asks for the help too.
  bool help = false;
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help") help = true;
  }
  if (help || command == "-h") {
    Out(kHelp);
    Out(kUsage);
    return ExitStatus::Sound;
  }
  if (command == "--version") {
    Out("zubtool " ZUBTOOL_VERSION " (built " ZUBTOOL_BUILD_DATE ")\n");
    return ExitStatus::Sound;
  }
  Parsed parsed;
  ExitStatus status = ExitStatus::Sound;
  std::vector<std::string> archives;
  const auto archivesFor = [&](const Grammar& grammar, std::string_view what) {
    if (!Parse(args, grammar, parsed, status) || !Archives(parsed, archives, status)) return false;
    if (archives.empty() && parsed.Value("--files-from") == nullptr) {
      status = UsageError(command + " needs at least one " + std::string(what));
      return false;
    }
    return true;
  };
  if (command == "list") {
    DigestList hash;
    if (!archivesFor(kList, "archive") || !HashOption(parsed, hash, status)) return status;
    return ListArchives(archives, ListOptions{parsed.Has("--json"), parsed.Has("--scan"), hash});
  }
  if (command == "test") {
    DigestList hash;
    if (!archivesFor(kTest, "archive") || !HashOption(parsed, hash, status)) return status;
    return TestArchives(archives,
                        TestOptions{parsed.Has("--quiet"), parsed.Has("--json"), parsed.Has("--scan"), hash});
  }
  if (command == "extract") {
    ExtractOptions options;
    if (!archivesFor(kExtract, "archive") || !HashOption(parsed, options.Hash, status)) return status;
    options.Json = parsed.Has("--json");
    options.IntoFolders = parsed.Has("--into-folders");
    options.Scan = parsed.Has("--scan");
    if (const std::string* dir = parsed.Value("-C")) options.Destination = *dir;
    if (const std::string* overwrite = parsed.Value("--overwrite")) {
      if (*overwrite == "always") {
        options.Overwrite = true;
      } else if (*overwrite != "never") {
        return UsageError("--overwrite takes never or always, not " + PlainText(*overwrite));
      }
    }
    return ExtractArchives(archives, options);
  }
  if (command == "identify") {
    if (!archivesFor(kIdentify, "file")) return status;
    return IdentifyFiles(archives, parsed.Has("--json"));
  }
  if (command == "cat") {
    if (!Parse(args, kCat, parsed, status)) return status;
    const std::string* offsetText = parsed.Value("--offset");
    std::int32_t offset = -1;
    if (offsetText != nullptr) {
      if (!ParseOffset(*offsetText, offset)) return UsageError("--offset takes a decimal offset, not " + PlainText(*offsetText));
      if (parsed.Operands.size() != 1) return UsageError("cat --offset needs an archive and no name");
    } else {
      if (parsed.Operands.size() != 2) return UsageError("cat needs an archive and a name");
      if (parsed.Operands[1].empty()) return UsageError("cat needs a name that is not empty");
    }
    if (!parsed.Has("--force") && host::streams::StandardOutputIsTerminal()) {
      Message("standard output is a terminal: redirect it, or give --force to write the entry there");
      return ExitStatus::Usage;
    }
    if (offsetText != nullptr) return CatEntryAt(parsed.Operands[0], offset);
    return CatEntry(parsed.Operands[0], parsed.Operands[1]);
  }
  return UsageError("unknown command " + PlainText(command));
}

}  // namespace

bool ReadPathList(std::string_view from, char separator, std::vector<std::string>& paths) {
  host::files::File file = host::streams::StandardInput();
  const bool standardInput = from == "-";
  if (!standardInput && !host::files::TryOpenRead(from, file)) {
    Message("the list " + PlainText(from) + " cannot be opened");
    return false;
  }
  std::string all;
  std::vector<std::uint8_t> block(64 * 1024);
  int failure = 0;
  for (;;) {
    std::int32_t arrived = 0;
    failure = host::files::TryReadBlock(file, block.data(), static_cast<std::int32_t>(block.size()), arrived).Number;
    if (failure != 0 || arrived == 0) break;
    all.append(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(arrived));
  }
  if (!standardInput) static_cast<void>(host::files::TryClose(file));
  if (failure != 0) {
    Message("the list " + PlainText(from) + " cannot be read: failure " + std::to_string(failure));
    return false;
  }
  // One path per line (or between NULs); an empty one names nothing and is
  // passed over, so a list that ends with its separator, or has blank
  // lines, gives no empty path.
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find(separator, start);
    if (end == std::string::npos) end = all.size();
    if (end > start) paths.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

ExitStatus Run(const std::vector<std::string>& args) {
  ExitStatus status = ExitStatus::Sound;
  try {
    status = Dispatch(args);
    FlushOut();
  } catch (const OutputClosed&) {
    // The reader has what it wanted (`zubtool list ... | head`): the run
    // stops and ends quietly, as by SIGPIPE.
    host::signals::EndForReaderGone();
  } catch (const OutputFailed&) {
    Message("standard output cannot be written");
    status = ExitStatus::Unreadable;
  }
  return status;
}

}  // namespace zubtool
