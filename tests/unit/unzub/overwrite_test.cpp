#include <gtest/gtest.h>

#include <string>

#include "unzub/extract.h"
#include "host/console.h"
#include "extract_harness.h"

namespace {

using namespace std::string_literals;

constexpr std::string_view kPrefix = "NAME.TXT \xB3 ";  // the status column starts at 12

std::string Trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

struct Case {
  const char* What;
  char Answer;        // standing answer before the entry
  bool InputEnded;    // the input ended at an earlier prompt
  bool FileExists;
  std::string Keys;   // keys pressed; "Z" marks the first key not to be read
  bool Written;       // the entry is to be written
  char AnswerAfter;
  bool EndedAfter;
  bool Prompted;
  int NextKey;        // what the next key read gives afterwards
};

const Case kCases[] = {
    // No file at the output path: never a prompt; "A" stands, else "Y".
    {"new file, Y standing", 'Y', false, false, "Z", true, 'Y', false, false, 'Z'},
    {"new file, N standing", 'N', false, false, "Z", true, 'Y', false, false, 'Z'},
    {"new file, A standing", 'A', false, false, "Z", true, 'A', false, false, 'Z'},
    {"new file after the input ended", 'N', true, false, "Z", true, 'Y', true, false, 'Z'},
    // A file there and "A" standing: written without a question.
    {"existing file, A standing", 'A', false, true, "Z", true, 'A', false, false, 'Z'},
    // A file there otherwise: the key decides, for this entry or for all.
    {"Y", 'Y', false, true, "YZ", true, 'Y', false, true, 'Z'},
    {"y", 'N', false, true, "yZ", true, 'Y', false, true, 'Z'},
    {"N", 'Y', false, true, "NZ", false, 'N', false, true, 'Z'},
    {"n", 'Y', false, true, "nZ", false, 'N', false, true, 'Z'},
    {"A", 'Y', false, true, "AZ", true, 'A', false, true, 'Z'},
    {"a", 'N', false, true, "aZ", true, 'A', false, true, 'Z'},
    {"other keys ignored", 'Y', false, true, "xq1\r\n \x1B" "b" "n" "Z", false, 'N', false, true, 'Z'},
    // A key without a character code is a zero byte and its scan code; the
    // scan code never answers, even F7's, which is the code of "A".
    {"F7 then y", 'Y', false, true, "\0A"s + "yZ", true, 'Y', false, true, 'Z'},
    {"arrow keys then n", 'Y', false, true, "\0H\0P\0K\0M"s + "nZ", false, 'N', false, true, 'Z'},
    {"scan codes of letters ignored", 'Y', false, true, "\0y\0Y\0n\0a"s + "AZ", true, 'A', false, true, 'Z'},
    // No key will come: "N", now and for every later prompt.
    {"input ends", 'Y', false, true, "", false, 'N', true, true, -1},
    {"input ends after ignored keys", 'Y', false, true, "xq", false, 'N', true, true, -1},
    {"input ends after a zero byte", 'Y', false, true, "\0"s, false, 'N', true, true, -1},
    {"input ended at an earlier prompt", 'Y', true, true, "", false, 'N', true, true, -1},
    // 64 KiB of input without an answer ends the input, as its end does:
    // the byte after them is never read.
    {"64 KiB without an answer", 'Y', false, true, std::string(unzub::kMaxKeysWithoutAnswer, 'x') + "yZ", false, 'N',
     true, true, 'y'},
    {"64 KiB of zero bytes", 'Y', false, true, std::string(unzub::kMaxKeysWithoutAnswer, '\0') + "aZ", false, 'N',
     true, true, 'a'},
    {"an answer as the last byte of 64 KiB", 'N', false, true,
     std::string(unzub::kMaxKeysWithoutAnswer - 1, 'q') + "yZ", true, 'Y', false, true, 'Z'},
};

TEST(DecideOverwrite, FollowsTheStandingAnswerAndTheKeys) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.What);
    host::console::UseMemoryScreen(80, 25, c.Keys);
    host::console::Write(kPrefix);
    const int column = host::console::WhereX();
    const int row = host::console::WhereY();
    unzub::OverwriteState state{c.Answer, c.InputEnded};

    const bool written = unzub::DecideOverwrite(state, c.FileExists, column, row);

    EXPECT_EQ(written, c.Written);
    EXPECT_EQ(state.Answer, c.AnswerAfter);
    EXPECT_EQ(state.InputEnded, c.EndedAfter);
    const std::string output = host::console::TakeOutput();
    const bool prompted = output.find(extracttest::Utf8(std::string(kPrefix) + std::string(unzub::kPrompt)) + "\n") != std::string::npos;
    EXPECT_EQ(prompted, c.Prompted) << output;
    if (!written) {
      // The row ends with the skip word over the prompt.
      EXPECT_EQ(Trimmed(host::console::ScreenRow(row)), std::string(kPrefix) + "skipped");
      EXPECT_EQ(host::console::WhereX(), 1);
      EXPECT_EQ(host::console::WhereY(), row + 1);
    } else {
      // The prompt, if any, is erased and the cursor is back at the status
      // position, where the decoder's bar or the status word goes.
      EXPECT_EQ(Trimmed(host::console::ScreenRow(row)), Trimmed(std::string(kPrefix)));
      EXPECT_EQ(host::console::WhereX(), column);
      EXPECT_EQ(host::console::WhereY(), row);
    }
    // Nothing past the answer was read.
    EXPECT_EQ(host::console::ReadKey(), c.NextKey);
  }
}

TEST(ReadAnswer, RunsOfKeys) {
  const struct {
    std::string Keys;
    char Answer;
  } cases[] = {
      {"Y", 'Y'}, {"y", 'Y'}, {"N", 'N'}, {"n", 'N'}, {"A", 'A'}, {"a", 'A'},
      {"\xFF\x80\x01" "A", 'A'},          // bytes above 127 and control bytes are no answer
      {"\0\0"s + "y", 'Y'},              // a zero byte as scan code is skipped too
      {"\0\0\0"s + "a" + "n", 'N'},      // zero, zero (scan), zero, a (scan), n
      {"", 'N'},
      {std::string(unzub::kMaxKeysWithoutAnswer - 2, 'x') + "\0Ay"s, 'N'},  // the scan code is the last byte
      {std::string(unzub::kMaxKeysWithoutAnswer - 1, 'x') + "\0Ay"s, 'N'},  // a zero byte as the last byte
      {std::string(unzub::kMaxKeysWithoutAnswer, '\xFF') + "y", 'N'},
  };
  for (const auto& c : cases) {
    host::console::UseMemoryScreen(80, 25, c.Keys);
    unzub::OverwriteState state;
    EXPECT_EQ(unzub::ReadAnswer(state), c.Answer) << testing::PrintToString(c.Keys);
  }
}

}  // namespace
