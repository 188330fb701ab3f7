// The command line: which command, its options and its archives.
#include "zubtool/run.h"

#include <array>
#include <optional>
#include <span>
#include <string>

#include "host/files.h"
#include "host/digest.h"
#include "host/signals.h"
#include "host/streams.h"
#include "zubtool/cat_command.h"
#include "zubtool/command_options.h"
#include "zubtool/convert_command.h"
#include "zubtool/convert_to_zub.h"
#include "zubtool/create_command.h"
#include "zubtool/extract_command.h"
#include "zubtool/hash_sink.h"
#include "zubtool/help_texts.h"
#include "zubtool/identify_command.h"
#include "zubtool/list_command.h"
#include "zubtool/output.h"
#include "zubtool/repair_command.h"
#include "zubtool/test_command.h"
#include "zubtool/text_forms.h"

#ifndef ZUBTOOL_VERSION
// Used when the build passes no version. This and the build date must be string literals, since
// the --version text joins them to its other pieces by literal concatenation; a bare number would
// not compile there.
#define ZUBTOOL_VERSION "0"
#endif
#ifndef ZUBTOOL_BUILD_DATE
// __DATE__ is the day this file was compiled, so unless the build defines the date itself, the
// --version text changes with the day of compiling.
#define ZUBTOOL_BUILD_DATE __DATE__
#endif

namespace zubtool {

namespace {

// A usage error: one line, and where the help is.
ExitStatus UsageError(std::string_view command, std::string_view why) {
  // An empty command means that none was recognised, so the hint names the general help. With
  // "cat" and "needs an archive and a name" the text becomes: cat: needs an archive and a name
  // (see 'zubtool cat --help').
  if (command.empty()) {
    Message(std::string(why) + " (see 'zubtool --help')");
  } else {
    Message(std::string(command) + ": " + std::string(why) + " (see 'zubtool " + std::string(command) + " --help')");
  }
  return ExitStatus::Usage;
}

using Parsed = CommandOptions;

ExitStatus UsageError(const Parsed& parsed, std::string_view why) { return UsageError(parsed.Command, why); }

// The archives: the operands, then those that --files-from names.
bool Archives(const Parsed& parsed, std::vector<std::string>& archives, ExitStatus& status) {
  // Assigned, not appended: what the caller's vector held is gone, and parsed keeps its operands.
  // Duplicates stay: operands a b with a list of b c give a, b, b, c.
  archives = parsed.Operands;
  const std::string* from = parsed.Value("--files-from");
  if (from == nullptr) {
    if (parsed.Has("--null")) {
      status = UsageError(parsed, "--null goes with --files-from");
      return false;
    }
    return true;
  }
  std::vector<std::string> listed;
  // ReadPathList prints its own message before it returns false, so only the status is set here.
  if (!ReadPathList(*from, parsed.Has("--null") ? '\0' : '\n', listed)) {
    status = ExitStatus::Unreadable;
    return false;
  }
  archives.insert(archives.end(), listed.begin(), listed.end());
  return true;
}

// Each command's options. --hash's value is the command's to judge.
constexpr OptionRule kJson{"json"};
// The rules name options without dashes, while lookups spell them out, as in Has("--null"); an
// option with a letter and no long name is looked up as "-C". The third field is true for the
// options whose value is read with Value, and the rest are tested with Has.
constexpr OptionRule kNull{"null"};
constexpr OptionRule kScan{"scan"};
constexpr OptionRule kFilesFrom{"files-from", 0, true};
constexpr OptionRule kHash{"hash", 0, true};
constexpr OptionRule kJobs{"jobs", 'j', true};
constexpr std::array kList{kJson, kNull, kScan, kFilesFrom, kHash};
constexpr std::array kTest{kJson, OptionRule{"quiet", 'q'}, kNull, kScan, kFilesFrom, kHash, kJobs};
constexpr std::array kExtract{kJson,      kNull, OptionRule{"into-folders"}, OptionRule{"root", 0, true},
                              kScan,      kFilesFrom, OptionRule{"", 'C', true}, OptionRule{"overwrite", 0, true},
                              kHash,      kJobs};
constexpr std::array kCat{OptionRule{"force"}, OptionRule{"offset", 0, true}};
constexpr std::array kIdentify{kJson, kNull, kFilesFrom};
constexpr std::array kConvert{kJson,
                              kNull,
                              kScan,
                              kFilesFrom,
                              OptionRule{"to", 0, true},
                              OptionRule{"output", 'o', true},
                              OptionRule{"each"},
                              OptionRule{"", 'C', true},
                              OptionRule{"into-folders"},
                              OptionRule{"include-damaged"},
                              OptionRule{"raw-names"}};
// There is no --files-from or --null here because Dispatch accepts exactly one operand for repair.
constexpr std::array kRepair{kJson, OptionRule{"output", 'o', true}, OptionRule{"recovered"}};
// Here --files-from lists files to put into the archive, not archives to read.
constexpr std::array kCreate{kJson, kNull, kFilesFrom, OptionRule{"method", 0, true}, OptionRule{"key", 0, true},
                             OptionRule{"force"}};

// -j N: the threads of a test or an extraction, 1 to 1024; without it, 0
// (one per processor the process may use).
bool JobsOption(const Parsed& parsed, unsigned& workers, ExitStatus& status) {
  // Set before the lookup, so a run without -j hands 0 on; TestArchives then asks
  // host::processors::Usable() for the number.
  workers = 0;
  const std::string* text = parsed.Value("--jobs");
  if (text == nullptr) return true;
  unsigned value = 0;
  // Four characters keep the value at 9999 or less, so it cannot overflow before the range check.
  // Leading zeros count: "0016" is 16, "00016" is refused. After a bad character the loop runs on
  // but adds nothing more.
  bool ok = !text->empty() && text->size() <= 4;
  for (const char c : *text) {
    if (c < '0' || c > '9') ok = false;
    if (ok) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (!ok || value < 1 || value > 1024) {
    status = UsageError(parsed, "-j takes a number of threads from 1 to 1024, not " + PlainText(*text));
    return false;
  }
  workers = value;
  return true;
}

// --hash: a comma-separated list of digests; one that needs the host's
// digest library where there is none says so. Returns false after a usage
// message.
bool HashOption(const Parsed& parsed, DigestList& hash, ExitStatus& status) {
  const std::string* names = parsed.Value("--hash");
  // Without the option, hash stays as the caller constructed it; it is written only at the end,
  // once both checks have passed.
  if (names == nullptr) return true;
  std::string bad;
  const std::optional<DigestList> list = DigestList::Parse(*names, bad);
  if (!list) {
    status = UsageError(parsed, "--hash takes a list of crc32, md5, sha1, sha256, each once, not " + PlainText(bad));
    return false;
  }
  // The host is asked only when the list needs its library, so other lists pass on every host. The
  // text is the reason, and an empty one means there is nothing to report.
  if (const std::string missing = list->NeedsLibrary() ? host::digest::Unavailable() : std::string();
      !missing.empty()) {
    Message("--hash " + PlainText(*names) + ": " + missing);
    status = ExitStatus::Usage;
    return false;
  }
  hash = *list;
  return true;
}

// A decimal offset from 0 to 2147483647.
bool ParseOffset(std::string_view text, std::int32_t& offset) {
  // Ten digits are at most 9999999999, which the 64-bit value holds, so the comparison with
  // INT32_MAX below is exact: 2147483647 passes and 2147483648 is refused. A sign is no digit, so
  // "-1" fails too.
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

// A key: decimal 0 to 255, or hexadecimal with 0x.
bool ParseKey(std::string_view text, std::uint8_t& key) {
  int base = 10;
  // The size test leaves a bare "0x" in base 10, where the x is refused as a digit. "0xFF" is cut
  // to "FF" and gives 15 * 16 + 15 = 255.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Counted after the prefix is gone. Three digits reach at most 999 or 4095, so the int cannot
  // overflow; "0x0FF" is taken as 255, while "0x100" gets as far as the range check and fails
  // there as 256.
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (const char c : text) {
    // Stays -1 for a character that is no digit in this base. Letters count only in base 16, so
    // "1F" without its prefix is refused.
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * base + digit;
  }
  if (value > 255) return false;
  key = static_cast<std::uint8_t>(value);
  return true;
}

ExitStatus Create(const Parsed& parsed) {
  CreateOptions options;
  options.Json = parsed.Has("--json");
  options.Force = parsed.Has("--force");
  // "auto" passes all three tests without touching How, so it means the same as leaving --method
  // out.
  if (const std::string* method = parsed.Value("--method")) {
    if (*method == "none") {
      options.How = zub::Method::Stored;
    } else if (*method == "lzw13") {
      options.How = zub::Method::Lzw13;
    } else if (*method != "auto") {
      return UsageError(parsed, "--method takes none, lzw13 or auto, not " + PlainText(*method));
    }
  }
  if (const std::string* key = parsed.Value("--key"); key != nullptr && !ParseKey(*key, options.Key)) {
    return UsageError(parsed, "--key takes a number from 0 to 255 (or 0x00 to 0xFF), not " + PlainText(*key));
  }
  if (parsed.Operands.empty()) return UsageError(parsed, "needs the archive to create and the files to put in it");
  const std::string archive = parsed.Operands[0];
  // Archives treats every operand as an input, so it gets a copy without the first one; otherwise
  // the archive would be listed among its own files. For operands out a b, the archive is out and
  // the files are a and b.
  Parsed rest = parsed;
  rest.Operands.erase(rest.Operands.begin());
  std::vector<std::string> files;
  ExitStatus status = ExitStatus::Sound;
  if (!Archives(rest, files, status)) return status;
  // Only a command line with neither operands nor --files-from is refused: a list that turns out
  // empty still reaches CreateArchive, with no files.
  if (files.empty() && parsed.Value("--files-from") == nullptr) {
    return UsageError(parsed, "needs at least one file to put in the archive");
  }
  return CreateArchive(archive, files, options);
}

// Reads a command's options; false after a usage message. --help has the
// command's help printed and status 0.
bool ReadCommand(const std::vector<std::string>& args, std::span<const OptionRule> grammar, Parsed& parsed,
                 ExitStatus& status) {
  // A problem is looked at before Help, so when ReadOptions reports one, the help is not printed.
  // The message takes the command's name from parsed, even after a failed parse.
  if (const std::string problem = ReadOptions(args, grammar, parsed); !problem.empty()) {
    status = UsageError(parsed, problem);
    return false;
  }
  if (parsed.Help) {
    // Returning false with status Sound lets the callers treat help like an error: they return the
    // status at once, before operands are checked or lists read.
    Out(CommandHelp(parsed.Command));
    status = ExitStatus::Sound;
    return false;
  }
  return true;
}

// zubtool convert: its options checked against each other.
ExitStatus Convert(const Parsed& parsed, const std::vector<std::string>& archives) {
  const std::string* to = parsed.Value("--to");
  if (to == nullptr) return UsageError(parsed, "needs --to tar, pax, zip, 7z, cpio or zub");
  if (*to == "zub") {
    // ToZubOptions is given only the output path and the JSON flag, so options it has no place for
    // are refused rather than silently dropped.
    for (const std::string_view flag : {"--each", "--into-folders", "--include-damaged", "--raw-names", "--scan"}) {
      if (parsed.Has(flag)) return UsageError(parsed, std::string(flag) + " does not go with --to zub");
    }
    if (parsed.Value("-C") != nullptr) return UsageError(parsed, "-C does not go with --to zub");
    const std::string* output = parsed.Value("--output");
    if (output == nullptr) return UsageError(parsed, "needs -o OUT");
    if (output->empty()) return UsageError(parsed, "-o needs a path that is not empty");
    if (*output == "-") return UsageError(parsed, "--to zub writes a file: -o - is not taken");
    return ConvertToZub(archives, ToZubOptions{*output, parsed.Has("--json")});
  }
  ConvertOptions options;
  if (const std::optional<ForeignFormat> format = ForeignFormatNamed(*to)) {
    options.To = *format;
  } else {
    return UsageError(parsed, "--to takes tar, pax, zip, 7z, cpio or zub, not " + PlainText(*to));
  }
  options.Each = parsed.Has("--each");
  const std::string* output = parsed.Value("--output");
  const std::string* folder = parsed.Value("-C");
  // Exactly one way of naming outputs gets through. With --each, -o is refused and a missing -C
  // leaves Folder at its default; without it, -o is required, -C is refused, and "-" is passed on
  // as the output.
  if (options.Each) {
    if (output != nullptr) return UsageError(parsed, "--each names its outputs: -C DIR, not -o");
    if (folder != nullptr) options.Folder = *folder;
  } else {
    if (output == nullptr) return UsageError(parsed, "needs -o OUT (- for standard output), or --each");
    if (folder != nullptr) return UsageError(parsed, "-C goes with --each");
    if (output->empty()) return UsageError(parsed, "-o needs a path that is not empty");
    options.Output = *output;
  }
  options.IntoFolders = parsed.Has("--into-folders");
  options.IncludeDamaged = parsed.Has("--include-damaged");
  options.RawNames = parsed.Has("--raw-names");
  options.Json = parsed.Has("--json");
  options.Scan = parsed.Has("--scan");
  // Checked last because it needs both the format chosen from --to and the flag.
  if (options.RawNames && options.To == ForeignFormat::SevenZip) {
    return UsageError(parsed, "--raw-names does not go with --to 7z, which holds Unicode names only");
  }
  return ConvertArchives(archives, options);
}

ExitStatus Dispatch(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("", "no command given");
  const std::string& command = args[0];
  if (command == "-h" || command == "--help") {
    Out(ProgramHelp());
    return ExitStatus::Sound;
  }
  if (command == "--version") {
    Out("zubtool " ZUBTOOL_VERSION " (built " ZUBTOOL_BUILD_DATE ")\n");
    return ExitStatus::Sound;
  }
  // Comes after the help and version tests, which also start with a dash. What is left is an
  // option placed before the command.
  if (command.starts_with('-')) return UsageError("", "unknown option " + PlainText(command) + " before the command");
  Parsed parsed;
  ExitStatus status = ExitStatus::Sound;
  std::vector<std::string> archives;
  // The common start of the commands that take a list of inputs. It fills parsed, archives and
  // status by reference; when it returns false, status is final and the caller just returns it.
  // ReadCommand has to come first, because Archives reads the parsed result.
  const auto archivesFor = [&](std::span<const OptionRule> grammar, std::string_view what) {
    if (!ReadCommand(args, grammar, parsed, status) || !Archives(parsed, archives, status)) return false;
    // An empty list from --files-from is no usage error: the command then runs with no archives.
    if (archives.empty() && parsed.Value("--files-from") == nullptr) {
      status = UsageError(parsed, "needs at least one " + std::string(what));
      return false;
    }
    return true;
  };
  if (command == "list") {
    DigestList hash;
    // The order of the || matters: HashOption looks in parsed, which archivesFor fills. The first
    // step that fails has set status.
    if (!archivesFor(kList, "archive") || !HashOption(parsed, hash, status)) return status;
    return ListArchives(archives, ListOptions{parsed.Has("--json"), parsed.Has("--scan"), hash});
  }
  if (command == "test") {
    DigestList hash;
    unsigned workers = 0;
    if (!archivesFor(kTest, "archive") || !HashOption(parsed, hash, status) ||
        !JobsOption(parsed, workers, status)) {
      return status;
    }
    return TestArchives(archives, TestOptions{parsed.Has("--quiet"), parsed.Has("--json"), parsed.Has("--scan"),
                                              hash, workers});
  }
  if (command == "extract") {
    ExtractOptions options;
    if (!archivesFor(kExtract, "archive") || !HashOption(parsed, options.Hash, status) ||
        !JobsOption(parsed, options.Workers, status)) {
      return status;
    }
    options.Json = parsed.Has("--json");
    // --root names the root of a collection whose folders --into-folders
    // keeps: it asks for them.
    if (const std::string* root = parsed.Value("--root")) options.Root = *root;
    // has_value() asks whether --root was given, not what it holds, so even an empty value turns
    // the folders on.
    options.IntoFolders = parsed.Has("--into-folders") || options.Root.has_value();
    options.Scan = parsed.Has("--scan");
    if (const std::string* dir = parsed.Value("-C")) options.Destination = *dir;
    // "never" and a missing option both leave Overwrite at its default; only "always" sets it.
    if (const std::string* overwrite = parsed.Value("--overwrite")) {
      if (*overwrite == "always") {
        options.Overwrite = true;
      } else if (*overwrite != "never") {
        return UsageError(parsed, "--overwrite takes never or always, not " + PlainText(*overwrite));
      }
    }
    return ExtractArchives(archives, options);
  }
  if (command == "convert") {
    // The lists are read before Convert looks at --to, so an unreadable list is reported ahead of
    // a missing format.
    if (!archivesFor(kConvert, "archive")) return status;
    return Convert(parsed, archives);
  }
  if (command == "repair") {
    if (!ReadCommand(args, kRepair, parsed, status)) return status;
    if (parsed.Operands.size() != 1) return UsageError(parsed, "needs one archive");
    const std::string* output = parsed.Value("--output");
    if (output == nullptr) return UsageError(parsed, "needs -o OUT");
    if (output->empty()) return UsageError(parsed, "-o needs a path that is not empty");
    if (*output == "-") return UsageError(parsed, "writes a file: -o - is not taken");
    return RepairArchive(parsed.Operands[0], RepairOptions{*output, parsed.Has("--recovered"), parsed.Has("--json")});
  }
  if (command == "identify") {
    if (!archivesFor(kIdentify, "file")) return status;
    return IdentifyFiles(archives, parsed.Has("--json"));
  }
  if (command == "create") {
    // Not archivesFor: the first operand is the archive to write, and Create has to take it off
    // before the rest are gathered as inputs.
    if (!ReadCommand(args, kCreate, parsed, status)) return status;
    return Create(parsed);
  }
  if (command == "cat") {
    if (!ReadCommand(args, kCat, parsed, status)) return status;
    const std::string* offsetText = parsed.Value("--offset");
    // A placeholder that never reaches CatEntryAt: that call is made only with --offset given, and
    // by then ParseOffset has written a value of 0 or more.
    std::int32_t offset = -1;
    if (offsetText != nullptr) {
      if (!ParseOffset(*offsetText, offset)) {
        return UsageError(parsed, "--offset takes a decimal offset, not " + PlainText(*offsetText));
      }
      if (parsed.Operands.size() != 1) return UsageError(parsed, "--offset needs an archive and no name");
    } else {
      if (parsed.Operands.size() != 2) return UsageError(parsed, "needs an archive and a name");
      if (parsed.Operands[1].empty()) return UsageError(parsed, "needs a name that is not empty");
    }
    // Asked after the usage checks and before either cat function is called, so a refusal leaves
    // the archive unread. A terminal is accepted only with --force.
    if (!parsed.Has("--force") && host::streams::StandardOutputIsTerminal()) {
      Message("standard output is a terminal: redirect it, or give --force to write the entry there");
      return ExitStatus::Usage;
    }
    if (offsetText != nullptr) return CatEntryAt(parsed.Operands[0], offset);
    return CatEntry(parsed.Operands[0], parsed.Operands[1]);
  }
  return UsageError("", "unknown command " + PlainText(command));
}

}  // namespace

bool ReadPathList(std::string_view from, char separator, std::vector<std::string>& paths) {
  // Starts as standard input and is replaced when a path is opened. "-" always means standard
  // input, so a file of that name needs another spelling, such as ./-.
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
    // A block may arrive partly filled, so only the bytes that arrived are appended. Zero bytes
    // without a failure is the end of the input.
    failure = host::files::TryReadBlock(file, block.data(), static_cast<std::int32_t>(block.size()), arrived).Number;
    if (failure != 0 || arrived == 0) break;
    all.append(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(arrived));
  }
  // Closed before the failure is looked at, so both outcomes close it. Standard input was not
  // opened here and is left open.
  if (!standardInput) static_cast<void>(host::files::TryClose(file));
  // On a failure the text read so far is dropped and paths is left untouched, so no command runs
  // on half a list.
  if (failure != 0) {
    Message("the list " + PlainText(from) + " cannot be read: failure " + std::to_string(failure));
    return false;
  }
  // One path per line (or between NULs); an empty one names nothing and is
  // passed over, so a list that ends with its separator, or has blank
  // lines, gives no empty path.
  std::size_t start = 0;
  // With a newline as separator, "a\n\nb" gives "a" from 0 to 1, nothing at 2, where start equals
  // end, and "b" from 3 to the end of the text. There start becomes size + 1, which ends the loop.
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
    // Flushed inside the try, so a write that fails only now reaches the same handlers as one that
    // fails during the command.
    FlushOut();
  } catch (const OutputClosed&) {
    // The reader has what it wanted (`zubtool list ... | head`): the run
    // stops and ends quietly, as by SIGPIPE.
    host::signals::EndForReaderGone();
  } catch (const OutputFailed&) {
    Message("standard output cannot be written");
    // Replaces whatever the command had returned: its result does not count if its output could
    // not be written.
    status = ExitStatus::Unreadable;
  }
  return status;
}

}  // namespace zubtool
