// Damaged streams made from the test encoder's, with what a decode of each
// must still give: the bytes in front of the damage as they were, and from
// the first clear code after it on the original's bytes again. Shared by the
// recovery test and the differential test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/lzw_encoder.h"

namespace lzw13test {

using zubtest::Bytes;
using zubtest::WrittenCode;

struct DamagedStream {
  std::string Name;
  Bytes Stream;
  std::size_t IntactUpTo = 0;    // the output starts with these bytes of the data
  std::size_t IntactFrom = 0;    // and ends with the data from here on
  // A sound stream that must give the same bytes, where the damage lets one
  // be known.
  std::optional<Bytes> SameAs;
  // What the decode must report.
  enum class Expect {
    Damaged,         // a broken rule: the decode is marked damaged
    DamagedOrWrong,  // the damage may look like sound codes, but the bytes differ then
    ByCrc,           // a code the format gives a meaning: only the bytes can tell
  };
  Expect Expected = Expect::Damaged;
};

namespace detail {

// Index of the first clear code after code `index`; the end code's when
// there is none.
inline std::size_t ClearAfter(const std::vector<WrittenCode>& codes, std::size_t index) {
  for (std::size_t i = index + 1; i < codes.size(); ++i) {
    if (codes[i].Value == 256) return i;
  }
  return codes.size() - 1;
}

// What comes out of the data up to code `index`.
inline std::size_t DataBefore(const std::vector<WrittenCode>& codes, std::size_t index) {
  return codes[index].DataAt;
}

// A data code at or after `index` (no clear code, end code or literal after
// a clear code) whose width has room above its next table code.
inline std::size_t DataCodeFrom(const std::vector<WrittenCode>& codes, std::size_t index) {
  for (std::size_t i = index; i + 1 < codes.size(); ++i) {
    const WrittenCode& c = codes[i];
    const int mask = (1 << c.Width) - 1;
    if (c.Value != 256 && !c.AfterClear && c.NextCode < mask) return i;
  }
  return codes.size();
}

// The literal after the first clear code at or after `index`.
inline std::size_t LiteralFrom(const std::vector<WrittenCode>& codes, std::size_t index) {
  for (std::size_t i = index; i < codes.size(); ++i) {
    if (codes[i].AfterClear) return i;
  }
  return codes.size();
}

}  // namespace detail

// Streams of `data` with a clear code every `clearEvery` codes, each with one
// damage: a code above the next table code, a clear code, end code or table
// code where a literal belongs after a clear code, a damaged leading clear
// code, and single flipped bits, at several places.
inline std::vector<DamagedStream> MakeDamagedStreams(const Bytes& data, std::uint8_t key, int clearEvery) {
  using detail::ClearAfter;
  zubtest::EncodeStats stats;
  (void)zubtest::EncodeLzw13(data, key, {clearEvery, true}, &stats);
  const std::vector<WrittenCode>& codes = stats.Written;
  const std::string series = "clear every " + std::to_string(clearEvery) + ": ";
  std::vector<DamagedStream> out;

  using Expect = DamagedStream::Expect;
  auto add = [&](const std::string& name, std::vector<WrittenCode> changed, std::size_t damagedAt, Expect expected) {
    DamagedStream s;
    s.Name = series + name;
    s.Stream = zubtest::PackWritten(changed, key);
    s.IntactUpTo = detail::DataBefore(codes, damagedAt);
    s.IntactFrom = codes[ClearAfter(codes, damagedAt)].DataAt;
    s.Expected = expected;
    out.push_back(std::move(s));
    return &out.back();
  };

  const std::size_t n = codes.size();
  for (const std::size_t place : {n / 50, n / 5, n / 2, n * 9 / 10}) {
    const std::string at = " near code " + std::to_string(place);
    // A code above the next table code, by a little and by much: it stands
    // for the previous string and its first byte, as the next code would,
    // which may even be the string the coder meant.
    if (const std::size_t i = detail::DataCodeFrom(codes, place); i < n) {
      const int mask = (1 << codes[i].Width) - 1;
      for (const int value : {codes[i].NextCode + 1, mask}) {
        std::vector<WrittenCode> changed = codes;
        changed[i].Value = static_cast<std::uint16_t>(value);
        add("code " + std::to_string(value) + " above " + std::to_string(codes[i].NextCode) + at, changed, i,
            Expect::ByCrc);
      }
    }
    // A code above 255 where a clear code's literal belongs: the stream
    // decodes as the sound one with its low 8 bits as that literal.
    if (const std::size_t i = detail::LiteralFrom(codes, place); i < n) {
      for (const int value : {256, 257, 256 + codes[i].Value, 511}) {
        std::vector<WrittenCode> changed = codes;
        changed[i].Value = static_cast<std::uint16_t>(value);
        DamagedStream* s =
            add("code " + std::to_string(value) + " after a clear code" + at, changed, i, Expect::Damaged);
        changed[i].Value = static_cast<std::uint16_t>(value & 0xFF);
        s->SameAs = zubtest::PackWritten(changed, key);
      }
    }
    // Single flipped bits in data codes, as long as they make no clear or
    // end code (those change what the stream's layout is).
    for (const int bit : {0, 4, 8}) {
      auto flipped = [&](std::size_t i) { return codes[i].Value ^ (1 << bit); };
      std::size_t i = place;
      while (i + 1 < n && (codes[i].Value == 256 || flipped(i) == 256 || flipped(i) == 257)) ++i;
      if (i + 1 >= n) continue;
      std::vector<WrittenCode> changed = codes;
      changed[i].Value = static_cast<std::uint16_t>(flipped(i));
      add("bit " + std::to_string(bit) + " flipped in code " + std::to_string(i), changed, i, Expect::DamagedOrWrong);
    }
  }
  // The leading clear code damaged into a literal or a table code: it is
  // taken as the clear code it must be, and nothing is lost.
  for (const int value : {0, int{'X'}, 300, 511}) {
    std::vector<WrittenCode> changed = codes;
    changed[0].Value = static_cast<std::uint16_t>(value);
    add("first code " + std::to_string(value), changed, 0, Expect::Damaged)->SameAs = zubtest::PackWritten(codes, key);
  }
  return out;
}

}  // namespace lzw13test
