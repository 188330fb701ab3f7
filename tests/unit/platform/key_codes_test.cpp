// Escape sequences of special keys to PC scan codes.
#include <gtest/gtest.h>

#include <string>

#include "platform/key_codes.h"

namespace {

using keys::EscapeState;

TEST(KeyCodes, KnownSequences) {
  struct Case {
    const char* AfterEsc;
    int Scan;
  };
  const Case cases[] = {
      {"[A", 0x48},    {"[B", 0x50},    {"[D", 0x4B},    {"[C", 0x4D},    {"OA", 0x48},   {"OD", 0x4B},
      {"[H", 0x47},    {"[F", 0x4F},    {"OH", 0x47},    {"OF", 0x4F},    {"[1~", 0x47},  {"[7~", 0x47},
      {"[4~", 0x4F},   {"[8~", 0x4F},   {"[5~", 0x49},   {"[6~", 0x51},   {"[2~", 0x52},  {"[3~", 0x53},
      {"OP", 0x3B},    {"OQ", 0x3C},    {"OR", 0x3D},    {"OS", 0x3E},    {"[11~", 0x3B}, {"[15~", 0x3F},
      {"[17~", 0x40},  {"[18~", 0x41},  {"[19~", 0x42},  {"[20~", 0x43},  {"[21~", 0x44}, {"[23~", 0x85},
      {"[24~", 0x86},  {"[[A", 0x3B},   {"[[E", 0x3F},   {"[1;5A", 0x48}, {"[3;2~", 0x53}, {"[1;2P", 0x3B},
      {"[Z", 0x0F},
  };
  for (const Case& c : cases) {
    const keys::EscapeResult r = keys::ParseEscape(c.AfterEsc);
    EXPECT_EQ(r.State, EscapeState::Key) << c.AfterEsc;
    EXPECT_EQ(r.Scan, c.Scan) << c.AfterEsc;
  }
}

TEST(KeyCodes, EveryPrefixOfAKnownSequenceNeedsMore) {
  for (const std::string seq : {"[24~", "[1;5A", "[[B", "OP", "[3~"}) {
    for (std::size_t n = 0; n < seq.size(); ++n) {
      EXPECT_EQ(keys::ParseEscape(seq.substr(0, n)).State, EscapeState::NeedMore) << seq.substr(0, n);
    }
  }
}

TEST(KeyCodes, UnknownSequencesAreDropped) {
  for (const char* seq : {"[99~", "[200~", "[<0;10;5M", "[?1c", "[5A", "Ox", "[[Z", "[ q", "[\x01"}) {
    EXPECT_EQ(keys::ParseEscape(seq).State, EscapeState::Unknown) << seq;
  }
  EXPECT_EQ(keys::ParseEscape("[" + std::string(40, '1')).State, EscapeState::Unknown);
}

TEST(KeyCodes, EscFollowedByOrdinaryByteIsNoSequence) {
  for (const char* seq : {"y", "\x1b", "a", " "}) {
    EXPECT_EQ(keys::ParseEscape(seq).State, EscapeState::NotSequence) << seq;
  }
}

}  // namespace
