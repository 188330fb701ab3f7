// Escape sequences of special keys to PC scan codes.
#include <gtest/gtest.h>

#include <string>

#include "term/key_codes.h"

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
  for (const char* seq : {"[99~", "[<0;10;5M", "[<0;10;5m", "[?1c", "[5A", "Ox", "[[Z", "[ q", "[\x01", "[I",
                          "[O", "O5x", "[>0;276;0c", "[12;40R"}) {
    EXPECT_EQ(keys::ParseEscape(seq).State, EscapeState::Unknown) << seq;
  }
  EXPECT_EQ(keys::ParseEscape("[" + std::string(keys::kMaxEscapeLength - 1, '1')).State, EscapeState::NeedMore);
  EXPECT_EQ(keys::ParseEscape("[" + std::string(keys::kMaxEscapeLength, '1')).State, EscapeState::Unknown);
}

// Sequences that carry bytes of any value, which must not be read as keys:
// the X10 mouse report's three bytes, and pasted text up to its end marker.
TEST(KeyCodes, MouseReportsAndPastesAreTakenWhole) {
  struct Case {
    std::string AfterEsc;
    std::size_t CompleteAt;  // bytes up to and including the last one of the sequence
  };
  const Case cases[] = {
      {"[M !!", 5},
      {"[M\x1b[A", 5},      // raw bytes that look like a key's sequence
      {"[Myna", 5},
      {"[<0;10;5M", 9},
      {"[<64;200;50m", 12},
      {"[200~yes\x1b[201~", 14},
      {"[200~\x1b\x1b[20\x1b[201~", 16},  // broken markers inside the paste
      {"[200~A\x1b[201~", 12},
      {"[200~\x1b[201~", 11},
  };
  for (const Case& c : cases) {
    keys::EscapeParser p;
    keys::EscapeStart(p);
    for (std::size_t i = 0; i < c.AfterEsc.size(); ++i) {
      const keys::EscapeResult r = keys::EscapeFeed(p, static_cast<std::uint8_t>(c.AfterEsc[i]));
      const EscapeState want = i + 1 == c.CompleteAt ? EscapeState::Unknown : EscapeState::NeedMore;
      ASSERT_EQ(r.State, want) << "byte " << i << " of " << c.AfterEsc;
      if (i + 1 == c.CompleteAt) break;
    }
  }
  keys::EscapeParser p;
  keys::EscapeStart(p);
  for (const char c : std::string("[200~"))
    static_cast<void>(keys::EscapeFeed(p, static_cast<std::uint8_t>(c)));
  EXPECT_TRUE(keys::EscapeInPaste(p));
}

// An ESC inside a sequence breaks it off and begins the next one.
TEST(KeyCodes, EscInsideASequenceBeginsTheNext) {
  for (const char* seq : {"[1\x1b", "[\x1b", "O\x1b", "[1;\x1b"}) {
    EXPECT_EQ(keys::ParseEscape(seq).State, EscapeState::Restart) << seq;
  }
}

TEST(KeyCodes, EscFollowedByOrdinaryByteIsNoSequence) {
  for (const char* seq : {"y", "\x1b", "a", " "}) {
    EXPECT_EQ(keys::ParseEscape(seq).State, EscapeState::NotSequence) << seq;
  }
}

// Any bytes at all: outside pasted text a sequence ends within the longest
// length, and a key found is one of the scan codes the table knows.
TEST(KeyCodes, RandomBytesAlwaysEndASequenceInTime) {
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state >> 16);
  };
  const std::string known = "\x3B\x3C\x3D\x3E\x3F\x40\x41\x42\x43\x44\x85\x86\x47\x48\x49\x4B\x4D\x4F\x50\x51\x52\x53\x0F";
  for (int run = 0; run < 2000; ++run) {
    keys::EscapeParser p;
    keys::EscapeStart(p);
    std::size_t taken = 0;
    for (;;) {
      // Mostly sequence-like bytes, so that long sequences happen.
      const std::uint8_t b = (next() & 3) == 0 ? next() : static_cast<std::uint8_t>("[O;0123456789<~M\x1b"[next() % 17]);
      const keys::EscapeResult r = keys::EscapeFeed(p, b);
      ++taken;
      if (r.State == EscapeState::Key) {
        EXPECT_NE(known.find(static_cast<char>(r.Scan)), std::string::npos) << int{r.Scan};
      }
      if (r.State != EscapeState::NeedMore) break;
      if (!keys::EscapeInPaste(p)) {
        ASSERT_LE(p.Length, keys::kMaxEscapeLength) << "run " << run;
      } else if (taken > 100000) {
        break;  // a paste whose end marker these bytes never form
      }
    }
  }
}

}  // namespace
