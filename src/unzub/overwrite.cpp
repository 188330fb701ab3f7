#include "unzub/extract.h"
#include "host/console.h"

namespace unzub {

namespace {

constexpr int kEndOfInput = -1;

char UpperCase(int key) {
  if (key >= 'a' && key <= 'z') return static_cast<char>(key - 'a' + 'A');
  return static_cast<char>(key);
}

}  // namespace

char ReadAnswer(OverwriteState& state) {
  if (state.InputEnded) {
    // No key will come. The read still shows the question in a log and
    // notices the break key; whatever it gives answers nothing.
    static_cast<void>(host::console::ReadKey());
    return 'N';
  }
  // From a pipe or a file each key is one byte. An input that runs on
  // without an answer (/dev/zero, a binary file) is taken as one that has
  // ended, so that the question never waits forever.
  const bool bounded = !host::console::KeysAreTyped();
  std::size_t bytes = 0;
  auto nextKey = [&]() {
    if (bounded && bytes == kMaxKeysWithoutAnswer) return kEndOfInput;
    ++bytes;
    return host::console::ReadKey();
  };
  for (;;) {
    const int key = nextKey();
    if (key == kEndOfInput) break;
    if (key == 0) {
      // A key without a character code (an arrow, a function key): its scan
      // code follows and is no answer, even where it equals a letter's code
      // (F7's is that of "A").
      if (nextKey() == kEndOfInput) break;
      continue;
    }
    const char answer = UpperCase(key);
    if (answer == 'Y' || answer == 'N' || answer == 'A') return answer;
  }
  // No key will come, or none that answers: the file is never replaced
  // without an answer.
  state.InputEnded = true;
  return 'N';
}

bool DecideOverwrite(OverwriteState& state, bool fileExists, int column, int row) {
  if (!fileExists) {
    if (state.Answer != 'A') state.Answer = 'Y';
    return true;
  }
  if (state.Answer == 'A') return true;

  host::console::Write(kPrompt);
  state.Answer = ReadAnswer(state);
  host::console::GotoXY(column, row);
  if (state.Answer == 'N') {
    host::console::Write(kSkipped);
    host::console::LineEnd();
    return false;
  }
  host::console::Write(std::string(kStatusWidth, ' '));
  host::console::GotoXY(column, row);
  return true;
}

}  // namespace unzub
