// The help texts: one for the program, one for each command. They go to
// standard output; a usage error prints one line on standard error instead
// and names the command's help.
#include "zubtool/help_texts.h"

#include <array>

namespace zubtool {

namespace {

// Keeps the help of the program and of its commands as constant text and puts a command's page
// together on request. ProgramHelp returns one finished text. CommandHelp looks up the command's
// row in kCommands and joins the row's own texts with option blocks that several commands share,
// picked by the row's flags. Usage lines and exit statuses stand both in the program's text and in
// the rows with nothing tying the two together, so a changed option or status has to be edited in
// both places.
constexpr std::string_view kProgram =
    "usage: zubtool list [--json] [--scan] [--hash DIGESTS] [LIST] ARCHIVE...\n"
    "       zubtool test [--json] [-q|--quiet] [--scan] [--hash DIGESTS] [-j N]\n"
    "                    [LIST] ARCHIVE...\n"
    "       zubtool extract [-C DIR] [--into-folders [--root DIR]]\n"
    "                       [--overwrite never|always] [--json] [--scan]\n"
    "                       [--hash DIGESTS] [-j N] [LIST] ARCHIVE...\n"
    "       zubtool cat [--force] ARCHIVE NAME | zubtool cat [--force] --offset N ARCHIVE\n"
    "       zubtool identify [--json] [LIST] FILE...\n"
    "       zubtool create [--method none|lzw13|auto] [--key N] [--force] [--json]\n"
    "                      [LIST] ARCHIVE FILE...\n"
    "       zubtool convert --to FORMAT (-o OUT | --each [-C DIR]) [--into-folders]\n"
    "                       [--include-damaged] [--raw-names] [--json] [--scan]\n"
    "                       [LIST] ARCHIVE...\n"
    "       zubtool convert --to zub -o OUT.zub [--json] [LIST] ARCHIVE...\n"
    "       zubtool repair [--recovered] [--json] ARCHIVE -o OUT\n"
    "       zubtool [CMD] -h|--help | zubtool --version\n"
    "  LIST: --files-from FILE (- for standard input) [--null]\n"
    "\n"
    "zubtool lists, tests, extracts, pipes out, creates, converts and repairs ZUB\n"
    "archives, for scripts.\n"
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
    "  create ARCHIVE FILE...\n"
    "                        a new archive of the files, each under its 8.3\n"
    "                        name (a-z upper-cased); never over an existing\n"
    "                        file unless --force\n"
    "  convert ARCHIVE...    the entries into a tar, pax, zip, 7z or cpio archive\n"
    "                        (--to), one for all (-o OUT, - for standard output)\n"
    "                        or one per archive (--each); with --to zub the files\n"
    "                        of such archives into a ZUB archive; one line per\n"
    "                        entry\n"
    "  repair ARCHIVE        a new archive OUT (-o) of the entries that decode\n"
    "                        soundly, copied as they are, also those a scan finds\n"
    "                        after a damaged header; one line per entry\n"
    "\n"
    "An option's value follows it as the next argument or after \"=\" (-CDIR,\n"
    "--overwrite=always); options may stand anywhere before \"--\", which ends\n"
    "them. `zubtool CMD --help` shows one command's options.\n"
    "\n"
    "Exit status: 0 all sound, 1 damage found, 2 usage error, 3 an archive could\n"
    "not be opened or read (or the output not written), 4 cat found no entry,\n"
    "5 identify found a file that is no archive.\n"
    "See zubtool(1).\n";

// What the commands that read many archives share.
constexpr std::string_view kListOptions =
    "  --files-from FILE     also the archives named in FILE, one a line (- for\n"
    "                        standard input)\n"
    "  --null                the list is NUL-separated\n"
    "  --json                JSON Lines instead of the tab-separated table\n";

// Added for list, test, extract and convert. The repair text describes going on after a damaged
// header as what that command does anyway, so its row leaves the flag off.
constexpr std::string_view kScanOption =
    "  --scan                go on after a damaged header at the next plausible\n"
    "                        one\n";

// Added for list, test and extract. The four words have to stay the ones DigestName returns in
// hash_sink.cpp, because DigestList::Parse takes a word only when it equals one of them: "sha-256"
// or "SHA256" would be refused.
constexpr std::string_view kHashOption =
    "  --hash DIGESTS        add each entry's digests of the bytes an extraction\n"
    "                        writes: a comma-separated list of crc32, md5,\n"
    "                        sha1, sha256 (see zubtool(1))\n";

// Added to each command's page after the blocks picked by flags, so it comes last among the
// options. Descriptions start after 24 characters, here and in the other blocks. An option too
// long for that, such as "--overwrite never|always" with its indent of two, puts its description
// on the next line at the same column.
constexpr std::string_view kHelpOption = "  -h, --help            show this help\n";

// One command's help: its usage, what it does, its own options, whether it
// takes the options of a list of archives, --scan and --hash, and its
// statuses.
struct CommandText {
  // Compared whole and by case. The first row that matches is used, so a second row of the same
  // name would never be shown.
  std::string_view Name;
  // Has to end in a newline, because CommandHelp adds only the blank line after it. A second form
  // of the command, as in cat and convert, starts after seven spaces, the width of "usage: ", so
  // that the forms line up.
  std::string_view Usage;
  // Ends in a newline too; without it, the newline CommandHelp adds would merely end the last
  // line, and the blank line before the options would be lost.
  std::string_view About;
  // Holds only what the shared blocks do not cover. It may be empty, as for list and identify,
  // whose options then begin with --files-from. When it is not empty it must end in a newline, or
  // the first option of the next block would run on in its last line.
  std::string_view Options;
  // Controls two places: the line under the usage that explains LIST, and kListOptions. That block
  // also brings --json, so a row with this flag must not describe --json again. repair and create
  // have the flag off and describe --json in their own Options; cat has no --json at all.
  bool Lists;
  bool Scans;
  // Not the same as Scans: convert takes --scan but not --hash, so one flag could not serve for
  // both.
  bool Hashes;
  // Ends in a newline, as the pointer to the manual follows straight after it. A number means the
  // same kind of outcome in each row where it appears; 4 stands only in cat's text and 5 only in
  // identify's.
  std::string_view Statuses;
};

// The array takes its length from the rows, so a new command needs no count changed, but kProgram
// must be extended by hand. Row order does not matter, since a page is found by name. The formats
// in the convert row are the words of kFormats in foreign_writer.cpp plus zub, and "not with 7z"
// matches the refusal in ForeignWriter::Open. The create row spells out --files-from and --null
// itself, because the shared block speaks of archives and here the list names the files to put in.
constexpr std::array kCommands{
    CommandText{"list", "usage: zubtool list [--json] [--scan] [--hash DIGESTS] [LIST] ARCHIVE...\n",
                "One line per entry, read from the headers: a tab-separated table under a\n"
                "heading line, or JSON Lines with --json.\n",
                "", true, true, true, "Exit status: 0 sound, 1 a problem found, 2 usage error, 3 unreadable.\n"},
    CommandText{"test",
                "usage: zubtool test [--json] [-q|--quiet] [--scan] [--hash DIGESTS] [-j N]\n"
                "                    [LIST] ARCHIVE...\n",
                "Decodes every entry, writing nothing: a heading line, one line per entry\n"
                "and one per archive, or JSON Lines with --json.\n",
                "  -q, --quiet           only the entries that are not sound and what cannot\n"
                "                        be read: no heading, no line per archive\n"
                "  -j, --jobs N          decode on N threads (default: one per processor the\n"
                "                        process may use); the output is that of -j 1\n",
                true, true, true, "Exit status: 0 sound, 1 damage found, 2 usage error, 3 unreadable.\n"},
    CommandText{"extract",
                "usage: zubtool extract [-C DIR] [--into-folders [--root DIR]]\n"
                "                       [--overwrite never|always] [--json] [--scan]\n"
                "                       [--hash DIGESTS] [-j N] [LIST] ARCHIVE...\n",
                "Writes the entries, never asking: one line per entry under a heading line,\n"
                "or JSON Lines with --json.\n",
                "  -C DIR                write into DIR (made when missing), not into the\n"
                "                        current directory\n"
                "  --into-folders        one folder for each archive, named after it, made\n"
                "                        when a file is written into it\n"
                "  --root DIR            with --into-folders (implied): the folder keeps the\n"
                "                        archive's path below DIR (DIR/d/A.ZUB into d/A);\n"
                "                        an archive not below DIR is not extracted\n"
                "  --overwrite never|always\n"
                "                        whether an existing file is replaced (default never)\n"
                "  -j, --jobs N          decode on N threads (default: one per processor the\n"
                "                        process may use, at most 16); the output and the\n"
                "                        files are those of -j 1\n",
                true, true, true,
                "Exit status: 0 sound, 1 damage found, 2 usage error, 3 unreadable or not\n"
                "written.\n"},
    CommandText{"cat",
                "usage: zubtool cat [--force] ARCHIVE NAME\n"
                "       zubtool cat [--force] --offset N ARCHIVE\n",
                "Writes the first entry that NAME selects (as a mask, as unzub selects), or\n"
                "the entry whose header is at offset N, to standard output.\n",
                "  --force               write to a terminal too\n"
                "  --offset N            the entry at this decimal offset\n",
                false, false, false,
                "Exit status: 0 sound, 1 damage found, 2 usage error, 3 unreadable, 4 no\n"
                "entry found.\n"},
    CommandText{"convert",
                "usage: zubtool convert --to FORMAT (-o OUT | --each [-C DIR]) [--into-folders]\n"
                "                       [--include-damaged] [--raw-names] [--json] [--scan]\n"
                "                       [LIST] ARCHIVE...\n"
                "       zubtool convert --to zub -o OUT.zub [--json] [LIST] ARCHIVE...\n",
                "Writes the entries that decode into an archive of another format, through\n"
                "libarchive: one line per entry under a heading line, or JSON Lines with\n"
                "--json (on standard error with -o -). With --to zub, writes the files of\n"
                "archives libarchive reads into a ZUB archive, each under an 8.3 name (see\n"
                "zubtool(1)), one line per member. The output reaches its name only whole,\n"
                "and never takes the place of an input.\n",
                "  --to FORMAT           tar (ustar), pax, zip, 7z, cpio (newc) or zub\n"
                "  -o OUT                one output for all the archives (- for standard\n"
                "                        output); with several, a folder for each\n"
                "  --each                one output for each archive, named after it\n"
                "  -C DIR                with --each: write them into DIR (made when missing)\n"
                "  --into-folders        a folder for each archive also when there is one\n"
                "  --include-damaged     entries that do not decode soundly too, with what\n"
                "                        their decode gives\n"
                "  --raw-names           names as their code page 437 bytes, not as UTF-8\n"
                "                        (not with 7z)\n",
                true, true, false,
                "Exit status: 0 every entry converted, 1 damage found or an entry left out,\n"
                "2 usage error, 3 unreadable or the output not written.\n"},
    CommandText{"repair", "usage: zubtool repair [--recovered] [--json] ARCHIVE -o OUT\n",
                "Writes a new archive OUT of every entry that decodes soundly, its header\n"
                "and data as they are, going on after a damaged header at the next\n"
                "plausible one: one line per entry under a heading line, or JSON Lines\n"
                "with --json. OUT reaches its name only whole, and never takes the place\n"
                "of the archive.\n",
                "  -o OUT                the new archive\n"
                "  --recovered           entries that do not decode soundly too, with what\n"
                "                        their decode gives, coded again, their header's\n"
                "                        sizes and CRC-16 made to match\n"
                "  --json                JSON Lines instead of the tab-separated table\n",
                false, false, false,
                "Exit status: 0 nothing needed repair, 1 an entry dropped or recovered or a\n"
                "damaged header, 2 usage error, 3 unreadable or the output not written.\n"},
    CommandText{"identify", "usage: zubtool identify [--json] [LIST] FILE...\n",
                "Says of each file whether it is a ZUB archive.\n", "", true, false, false,
                "Exit status: 0 all archives, 2 usage error, 3 unreadable, 5 a file that is\n"
                "no archive.\n"},
    CommandText{"create",
                "usage: zubtool create [--method none|lzw13|auto] [--key N] [--force] [--json]\n"
                "                      [LIST] ARCHIVE FILE...\n",
                "Writes a new archive of the files, in the order given, each under its base\n"
                "name as an 8.3 name (a-z upper-cased; any other name is refused), with its\n"
                "modification time and read-only attribute: a tab-separated line per entry,\n"
                "or JSON Lines with --json. The archive appears only whole.\n",
                "  --method none|lzw13|auto\n"
                "                        store, code, or code where that makes the entry\n"
                "                        smaller (default auto)\n"
                "  --key N               the XOR key of coded entries, 0 to 255 or 0x00 to\n"
                "                        0xFF (default 0)\n"
                "  --force               replace an existing ARCHIVE\n"
                "  --files-from FILE     also the files named in FILE, one a line (- for\n"
                "                        standard input)\n"
                "  --null                the list is NUL-separated\n"
                "  --json                JSON Lines instead of the tab-separated lines\n",
                false, false, false,
                "Exit status: 0 written, 2 usage error (also a name that is no 8.3 name, two\n"
                "files of one entry name, an existing ARCHIVE), 3 a file unreadable or too\n"
                "large, or the archive not written.\n"},
};

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole run and the
// caller has nothing to keep alive.
std::string_view ProgramHelp() { return kProgram; }

// Joins the parts in a fixed order: usage, what the command does, options, statuses and the
// manual, with a blank line between the first four. For cat, whose three flags are off, the
// options are just its own --force and --offset followed by --help. The name must match exactly,
// so "List" finds nothing.
std::string CommandHelp(std::string_view command) {
  for (const CommandText& text : kCommands) {
    if (text.Name != command) continue;
    // The parts are separate constants, so the page is built in a string that the caller then
    // owns, unlike the view from ProgramHelp.
    std::string out(text.Usage);
    // The usage line says only LIST, so its meaning goes directly below, ahead of the blank line,
    // and reads as part of the usage.
    if (text.Lists) out += "  LIST: --files-from FILE [--null]\n";
    out += '\n';
    out += text.About;
    out += '\n';
    // The command's own options lead and the shared ones follow. For test that gives --quiet and
    // --jobs, then --files-from, --null and --json, then --scan, --hash and --help.
    out += text.Options;
    if (text.Lists) out += kListOptions;
    if (text.Scans) out += kScanOption;
    if (text.Hashes) out += kHashOption;
    out += kHelpOption;
    out += '\n';
    out += text.Statuses;
    // Appended here, so the rows must not carry it; kProgram has the same line within its own
    // text.
    out += "See zubtool(1).\n";
    return out;
  }
  // An unknown command gives an empty string. No real page is empty, as each has at least the
  // --help line, so a caller can tell the two apart by testing for emptiness.
  return {};
}

}  // namespace zubtool
