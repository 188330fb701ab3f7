// The command line: which command, its options and its archives.
#include <string>

#include "host/streams.h"
#include "zubtool/zubtool.h"

#ifndef ZUBTOOL_VERSION
#define ZUBTOOL_VERSION "0"
#endif
#ifndef ZUBTOOL_BUILD_DATE
#define ZUBTOOL_BUILD_DATE __DATE__
#endif

namespace zubtool {

namespace {

constexpr std::string_view kUsage =
    "usage: zubtool list [--json] ARCHIVE...\n"
    "       zubtool test [--quiet] ARCHIVE...\n"
    "       zubtool cat [--force] ARCHIVE NAME\n"
    "       zubtool --help | --version\n";

constexpr std::string_view kHelp =
    "zubtool lists, tests and pipes out ZUB archives, for scripts.\n"
    "\n"
    "  list [--json] ARCHIVE...    one line per entry: a tab-separated table with a\n"
    "                              heading, or JSON Lines with --json\n"
    "  test [--quiet] ARCHIVE...   decode every entry, writing nothing; one line per\n"
    "                              entry and per archive (--quiet: only damage)\n"
    "  cat [--force] ARCHIVE NAME  the first entry that NAME selects (as a mask, as\n"
    "                              unzub selects) to standard output, not to a\n"
    "                              terminal unless --force\n"
    "\n"
    "Exit status: 0 all sound, 1 damage found, 2 usage error, 3 an archive could\n"
    "not be opened or read (or the output not written), 4 cat found no entry.\n"
    "See zubtool(1).\n";

ExitStatus UsageError(std::string_view why) {
  Message(why);
  streams::WriteError(kUsage);
  return ExitStatus::Usage;
}

// The arguments after the command: options first (or anywhere before "--"),
// then operands. Returns false after a usage message.
struct Parsed {
  std::vector<std::string> Operands;
  bool Flag = false;
};

bool Parse(const std::vector<std::string>& args, std::string_view flag, Parsed& parsed, ExitStatus& status) {
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == flag) {
      parsed.Flag = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      status = UsageError("unknown option " + PlainText(a) + " for " + args[0]);
      return false;
    } else {
      parsed.Operands.push_back(a);
    }
  }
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
  if (command == "list") {
    if (!Parse(args, "--json", parsed, status)) return status;
    if (parsed.Operands.empty()) return UsageError("list needs at least one archive");
    return ListArchives(parsed.Operands, ListOptions{parsed.Flag});
  }
  if (command == "test") {
    if (!Parse(args, "--quiet", parsed, status)) return status;
    if (parsed.Operands.empty()) return UsageError("test needs at least one archive");
    return TestArchives(parsed.Operands, TestOptions{parsed.Flag});
  }
  if (command == "cat") {
    if (!Parse(args, "--force", parsed, status)) return status;
    if (parsed.Operands.size() != 2) return UsageError("cat needs an archive and a name");
    if (parsed.Operands[1].empty()) return UsageError("cat needs a name that is not empty");
    if (!parsed.Flag && streams::StandardOutputIsTerminal()) {
      Message("standard output is a terminal: redirect it, or give --force to write the entry there");
      return ExitStatus::Usage;
    }
    return CatEntry(parsed.Operands[0], parsed.Operands[1]);
  }
  return UsageError("unknown command " + PlainText(command));
}

}  // namespace

ExitStatus Run(const std::vector<std::string>& args) {
  CatchHostFailures();
  ExitStatus status = ExitStatus::Sound;
  try {
    status = Dispatch(args);
    FlushOut();
  } catch (const OutputFailed&) {
    Message("standard output cannot be written");
    status = ExitStatus::Unreadable;
  } catch (const HostFailure& failure) {
    Message("failure " + std::to_string(failure.Number));
    status = ExitStatus::Unreadable;
  }
  return status;
}

}  // namespace zubtool
