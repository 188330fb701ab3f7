// Escape sequences of special keys to PC scan codes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "term/key_codes.h"

namespace {

using term::keys::EscapeState;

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
    const term::keys::EscapeResult r = term::keys::ParseEscape(c.AfterEsc);
    EXPECT_EQ(r.State, EscapeState::Key) << c.AfterEsc;
    EXPECT_EQ(r.Scan, c.Scan) << c.AfterEsc;
  }
}

TEST(KeyCodes, EveryPrefixOfAKnownSequenceNeedsMore) {
  for (const std::string seq : {"[24~", "[1;5A", "[[B", "OP", "[3~"}) {
    for (std::size_t n = 0; n < seq.size(); ++n) {
      EXPECT_EQ(term::keys::ParseEscape(seq.substr(0, n)).State, EscapeState::NeedMore) << seq.substr(0, n);
    }
  }
}

TEST(KeyCodes, UnknownSequencesAreDropped) {
  for (const char* seq : {"[99~", "[<0;10;5M", "[<0;10;5m", "[?1c", "[5A", "Ox", "[[Z", "[ q", "[\x01", "[I",
                          "[O", "O5x", "[>0;276;0c", "[12;40R"}) {
    EXPECT_EQ(term::keys::ParseEscape(seq).State, EscapeState::Unknown) << seq;
  }
  EXPECT_EQ(term::keys::ParseEscape("[" + std::string(term::keys::kMaxEscapeLength - 1, '1')).State, EscapeState::NeedMore);
  EXPECT_EQ(term::keys::ParseEscape("[" + std::string(term::keys::kMaxEscapeLength, '1')).State, EscapeState::Unknown);
}

// A sequence that carries bytes of any value, which must not be read as
// keys, fed byte by byte: it needs more up to its last byte, which
// completes it as no key.
struct WholeCase {
  std::string AfterEsc;
  std::size_t CompleteAt;  // bytes up to and including the last one of the sequence
};

void ExpectTakenWhole(const WholeCase& c) {
  term::keys::EscapeParser p;
  term::keys::EscapeStart(p);
  for (std::size_t i = 0; i < c.AfterEsc.size(); ++i) {
    const term::keys::EscapeResult r = term::keys::EscapeFeed(p, static_cast<std::uint8_t>(c.AfterEsc[i]));
    const EscapeState want = i + 1 == c.CompleteAt ? EscapeState::Unknown : EscapeState::NeedMore;
    ASSERT_EQ(r.State, want) << "byte " << i << " of " << testing::PrintToString(c.AfterEsc);
    if (i + 1 == c.CompleteAt) break;
  }
}

bool InTextAfter(std::string_view afterEsc) {
  term::keys::EscapeParser p;
  term::keys::EscapeStart(p);
  for (const char c : afterEsc) static_cast<void>(term::keys::EscapeFeed(p, static_cast<std::uint8_t>(c)));
  return term::keys::EscapeInText(p);
}

// The X10 mouse report's three bytes, and pasted text up to its end marker.
TEST(KeyCodes, MouseReportsAndPastesAreTakenWhole) {
  const WholeCase cases[] = {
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
  for (const WholeCase& c : cases) ExpectTakenWhole(c);
  EXPECT_TRUE(InTextAfter("[200~"));
}

// Terminals' answers to queries come as control strings: OSC up to ESC \ or
// BEL, DCS, APC, PM and SOS up to ESC \. Their text holds letters that
// would answer a question; an ESC inside that does not end the string
// keeps it going, and so does a BEL in a string other than an OSC.
TEST(KeyCodes, ControlStringsAreTakenWhole) {
  const std::string longText(10 * term::keys::kMaxEscapeLength, 'y');
  const WholeCase cases[] = {
      {"]11;rgb:1a1a/1a1a/1a1a\x1b\\", 24},  // a background colour, ended by ESC \ ...
      {"]10;rgb:ffff/ffff/ffff\x07", 23},     // ... or by BEL
      {"]52;c;eWVz\x07" "n", 11},             // a clipboard's text, and a key after it
      {"P>|tmux 3.3a\x1b\\", 14},             // tmux's name and version
      {"P1+r616e=796573\x1b\\", 17},          // a capability's value
      {"P>|yes\x07y\x1b\\", 10},              // BEL does not end a DCS
      {"_Gi=1;EINVAL:bad\x1b\\", 18},         // an APC answer
      {"^any\x1b\\", 6},                      // PM
      {"Xyes\x1b\\", 6},                      // SOS
      {"]11;a\x1by\x1b[A\x1b\x1b\\", 13},     // ESC inside the string
      {"]" + longText + "\x07", longText.size() + 2},  // a string has no length bound
  };
  for (const WholeCase& c : cases) ExpectTakenWhole(c);
  for (const char* begun : {"]", "]11;rgb", "P", "P>|tmux", "_", "^", "X", "]1\x1b"}) {
    EXPECT_TRUE(InTextAfter(begun)) << begun;
  }
  for (const char* other : {"[", "[1;5", "O", "[M"}) EXPECT_FALSE(InTextAfter(other)) << other;
}

// An ESC inside a sequence breaks it off and begins the next one.
TEST(KeyCodes, EscInsideASequenceBeginsTheNext) {
  for (const char* seq : {"[1\x1b", "[\x1b", "O\x1b", "[1;\x1b"}) {
    EXPECT_EQ(term::keys::ParseEscape(seq).State, EscapeState::Restart) << seq;
  }
}

TEST(KeyCodes, EscFollowedByOrdinaryByteIsNoSequence) {
  for (const char* seq : {"y", "\x1b", "a", " "}) {
    EXPECT_EQ(term::keys::ParseEscape(seq).State, EscapeState::NotSequence) << seq;
  }
}

// Any bytes at all: outside pasted text and strings a sequence ends within the longest
// length, and a key found is one of the scan codes the table knows.
TEST(KeyCodes, RandomBytesAlwaysEndASequenceInTime) {
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state >> 16);
  };
  const std::string known = "\x3B\x3C\x3D\x3E\x3F\x40\x41\x42\x43\x44\x85\x86\x47\x48\x49\x4B\x4D\x4F\x50\x51\x52\x53\x0F";
  for (int run = 0; run < 2000; ++run) {
    term::keys::EscapeParser p;
    term::keys::EscapeStart(p);
    std::size_t taken = 0;
    for (;;) {
      // Mostly sequence-like bytes, so that long sequences happen.
      const std::uint8_t b = (next() & 3) == 0 ? next() : static_cast<std::uint8_t>("[O;0123456789<~M\x1b"[next() % 17]);
      const term::keys::EscapeResult r = term::keys::EscapeFeed(p, b);
      ++taken;
      if (r.State == EscapeState::Key) {
        EXPECT_NE(known.find(static_cast<char>(r.Scan)), std::string::npos) << int{r.Scan};
      }
      if (r.State != EscapeState::NeedMore) break;
      if (!term::keys::EscapeInText(p)) {
        ASSERT_LE(p.Length, term::keys::kMaxEscapeLength) << "run " << run;
      } else if (taken > 100000) {
        break;  // a paste or string whose end these bytes never form
      }
    }
  }
}

}  // namespace
