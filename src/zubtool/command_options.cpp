// A command's arguments through getopt_long (glibc's, or mingw-w64's on
// Windows). Its state is the C library's own, set anew for each call; it
// prints nothing itself (opterr 0), so that every problem is reported in
// zubtool's one form.
#include "zubtool/command_options.h"

#include <getopt.h>

#include "zubtool/text_forms.h"

namespace zubtool {

namespace {

// getopt_long's value for the option at `index` of the grammar: past every
// byte, so that no letter is taken for it.
constexpr int kLongBase = 256;
constexpr int kHelp = 'h';

std::string Named(const OptionRule& rule) {
  if (!rule.Long.empty()) return "--" + std::string(rule.Long);
  return std::string{'-', rule.Short};
}

// The option that getopt_long's value `value` stands for, or nullptr.
const OptionRule* Found(std::span<const OptionRule> grammar, int value) {
  if (value >= kLongBase && value - kLongBase < static_cast<int>(grammar.size())) {
    return &grammar[static_cast<std::size_t>(value - kLongBase)];
  }
  for (const OptionRule& rule : grammar) {
    if (rule.Short != 0 && rule.Short == value) return &rule;
  }
  return nullptr;
}

// The word the option was given as, up to a "=" (the value is no part of
// the option's name).
std::string WordOf(const std::vector<char*>& argv, int index) {
  if (index <= 0 || index >= static_cast<int>(argv.size()) || argv[static_cast<std::size_t>(index)] == nullptr) {
    return "?";
  }
  std::string word(argv[static_cast<std::size_t>(index)]);
  if (const std::size_t equals = word.find('='); word.starts_with("--") && equals != std::string::npos) {
    word.resize(equals);
  }
  return word;
}

}  // namespace

bool CommandOptions::Has(std::string_view flag) const {
  for (const std::string& f : Flags) {
    if (f == flag) return true;
  }
  return false;
}

const std::string* CommandOptions::Value(std::string_view option) const {
  const std::string* found = nullptr;
  for (const auto& [name, value] : Values) {
    if (name == option) found = &value;
  }
  return found;
}

std::string ReadOptions(const std::vector<std::string>& args, std::span<const OptionRule> grammar,
                        CommandOptions& parsed) {
  if (!args.empty()) parsed.Command = args[0];
  // A copy of the words, for getopt_long's char* array.
  std::vector<std::string> words(args);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // "-" first: each operand is handed back in its place (value 1), so that
  // options are read anywhere before "--" whatever POSIXLY_CORRECT says;
  // then ":": a missing value is told apart from an unknown option.
  std::string letters = "-:h";
  // The long names as C strings, kept while getopt_long reads them.
  std::vector<std::string> names;
  names.reserve(grammar.size());
  std::vector<option> longs;
  for (std::size_t i = 0; i < grammar.size(); ++i) {
    const OptionRule& rule = grammar[i];
    if (rule.Short != 0) {
      letters += rule.Short;
      if (rule.Valued) letters += ':';
    }
    if (!rule.Long.empty()) {
      names.emplace_back(rule.Long);
      longs.push_back(option{names.back().c_str(), rule.Valued ? required_argument : no_argument, nullptr,
                             kLongBase + static_cast<int>(i)});
    }
  }
  longs.push_back(option{"help", no_argument, nullptr, kHelp});
  longs.push_back(option{nullptr, 0, nullptr, 0});

  // 0: start afresh, as for a new argv (glibc and mingw-w64 alike).
  optind = 0;
  opterr = 0;
  for (;;) {
    const int got = getopt_long(argc, argv.data(), letters.c_str(), longs.data(), nullptr);
    if (got == -1) break;
    if (got == 1) {
      parsed.Operands.emplace_back(optarg);
      continue;
    }
    if (got == kHelp) {
      parsed.Help = true;
      return {};
    }
    if (got == ':') {
      // mingw-w64's getopt_long says ':' also for a value given to an
      // option that takes none; glibc's says '?' for that (below).
      const OptionRule* rule = Found(grammar, optopt);
      if (rule == nullptr) return WordOf(argv, optind - 1) + " needs a value";
      return Named(*rule) + (rule->Valued ? " needs a value" : " takes no value");
    }
    if (got == '?') {
      // A long option given a value it does not take, or a word that is no
      // option of this command (or a prefix of more than one).
      if (const OptionRule* rule = Found(grammar, optopt); rule != nullptr && optopt >= kLongBase) {
        return Named(*rule) + " takes no value";
      }
      if (optopt != 0) return "unknown option " + PlainText(std::string{'-', static_cast<char>(optopt)});
      return "unknown option " + PlainText(WordOf(argv, optind - 1));
    }
    const OptionRule* rule = Found(grammar, got);
    if (rule == nullptr) return "unknown option";
    if (rule->Valued) {
      parsed.Values.emplace_back(Named(*rule), optarg != nullptr ? optarg : "");
    } else {
      parsed.Flags.push_back(Named(*rule));
    }
  }
  // What follows "--".
  for (int i = optind; i < argc; ++i) parsed.Operands.emplace_back(argv[static_cast<std::size_t>(i)]);
  return {};
}

}  // namespace zubtool
