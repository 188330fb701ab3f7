// A command's options as getopt_long reads them: every spelling of an
// option, operands in their order, "--", and each kind of usage error in
// one line; a second reading starts afresh.
#include "zubtool/command_options.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using zubtool::CommandOptions;
using zubtool::OptionRule;

// A rule gives the long name, the short letter and whether a value follows. The rows rely on its
// gaps and overlaps: -C has no long name, and overwrite and offset both begin with "o".
constexpr std::array kGrammar{OptionRule{"json"}, OptionRule{"quiet", 'q'}, OptionRule{"", 'C', true},
                              OptionRule{"overwrite", 0, true}, OptionRule{"offset", 0, true}};

// Args starts with the command word, and the tests print Args[1] on failure, so a row needs at
// least two. Flags and Values hold an option's full name, whichever spelling was given.
struct Case {
  std::vector<std::string> Args;
  std::vector<std::string> Operands;
  std::vector<std::string> Flags;
  std::vector<std::pair<std::string, std::string>> Values;
  bool Help = false;
};

TEST(CommandOptions, EverySpellingReadsTheSame) {
  // In "-qC dir" the q takes nothing and C takes the next argument. After -C even "-q" is a value,
  // so no quiet flag is set. An empty value, as in "--overwrite=", is still a value. Help ends the
  // reading, so the "--nonsense" after -h is not reported.
  const std::vector<Case> cases{
      {{"x", "a", "--json", "b"}, {"a", "b"}, {"--json"}, {}},
      {{"x", "-q", "a"}, {"a"}, {"--quiet"}, {}},
      {{"x", "--quiet", "a"}, {"a"}, {"--quiet"}, {}},
      {{"x", "--qu", "a"}, {"a"}, {"--quiet"}, {}},
      {{"x", "-qC", "dir", "a"}, {"a"}, {"--quiet"}, {{"-C", "dir"}}},
      {{"x", "-Cdir", "a"}, {"a"}, {}, {{"-C", "dir"}}},
      {{"x", "-C", "dir", "a"}, {"a"}, {}, {{"-C", "dir"}}},
      {{"x", "-C", "-q", "a"}, {"a"}, {}, {{"-C", "-q"}}},
      {{"x", "--overwrite=always", "a"}, {"a"}, {}, {{"--overwrite", "always"}}},
      {{"x", "--overwrite", "always", "a"}, {"a"}, {}, {{"--overwrite", "always"}}},
      {{"x", "--overwrite=", "a"}, {"a"}, {}, {{"--overwrite", ""}}},
      {{"x", "--", "-q", "--json"}, {"-q", "--json"}, {}, {}},
      {{"x", "b", "-", "a"}, {"b", "-", "a"}, {}, {}},
      {{"x", "a", "-h", "--nonsense"}, {"a"}, {}, {}, true},
      {{"x", "--help"}, {}, {}, {}, true},
      {{"x", "--he"}, {}, {}, {}, true},
  };
  for (const Case& c : cases) {
    CommandOptions parsed;
    EXPECT_EQ(zubtool::ReadOptions(c.Args, kGrammar, parsed), "") << c.Args[1];
    EXPECT_EQ(parsed.Command, "x");
    EXPECT_EQ(parsed.Operands, c.Operands) << c.Args[1];
    EXPECT_EQ(parsed.Flags, c.Flags) << c.Args[1];
    EXPECT_EQ(parsed.Values, c.Values) << c.Args[1];
    EXPECT_EQ(parsed.Help, c.Help) << c.Args[1];
  }
}

TEST(CommandOptions, EachProblemInOneLine) {
  // The message names the option without its "=1", and for a cluster such as -qx just the letter
  // at fault. A prefix that fits two options is reported like an unknown one.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"x", "--jsn", "a"}, "unknown option --jsn"},
      {{"x", "--jsn=1", "a"}, "unknown option --jsn"},
      {{"x", "-x", "a"}, "unknown option -x"},
      {{"x", "-qx", "a"}, "unknown option -x"},
      {{"x", "--o", "a"}, "unknown option --o"},  // --overwrite or --offset
      {{"x", "--json=1", "a"}, "--json takes no value"},
      {{"x", "a", "-C"}, "-C needs a value"},
      {{"x", "a", "--overwrite"}, "--overwrite needs a value"},
  };
  for (const auto& [args, want] : cases) {
    CommandOptions parsed;
    EXPECT_EQ(zubtool::ReadOptions(args, kGrammar, parsed), want) << args[1];
  }
}

TEST(CommandOptions, AReadingAfterAProblemStartsAfresh) {
  CommandOptions first;
  // The reading breaks off inside the cluster -qx. getopt_long keeps its place in static state
  // between calls, so without a reset the next reading could resume from there.
  EXPECT_NE(zubtool::ReadOptions({"x", "-qx", "a"}, kGrammar, first), "");
  CommandOptions second;
  EXPECT_EQ(zubtool::ReadOptions({"x", "-q", "b"}, kGrammar, second), "");
  EXPECT_EQ(second.Operands, std::vector<std::string>{"b"});
  EXPECT_EQ(second.Flags, std::vector<std::string>{"--quiet"});
}

}  // namespace
