// The writer and its LZW13 encoder on arbitrary bytes: the archive it
// writes walks cleanly, and its entry gives the same bytes and CRC-16 back
// through the library's decoder and through the reference decoder; the
// encoder given the bytes in two pieces writes the same stream.
#include <algorithm>

#include "common.h"
#include "harness.h"
#include "support/reference_lzw13.h"
#include "zub/entry.h"
#include "zub/io.h"
#include "zub/lzw13_encoder.h"
#include "zub/verdict.h"
#include "zub/walk.h"
#include "zub/writer.h"

namespace fuzzharness {

namespace {

// One encoder and one decoder for every input of the run: what an earlier
// input left in their tables must never show through.
zub::Lzw13Encoder& SharedEncoder() {
  static zub::Lzw13Encoder encoder;
  return encoder;
}

zub::Lzw13Decoder& SharedDecoder() {
  static zub::Lzw13Decoder decoder;
  return decoder;
}

}  // namespace

std::string RunRoundtrip(Input input) {
  if (input.size() < 2) return "";
  const std::uint8_t key = input[0];
  const std::uint8_t how = input[1];
  const Input data = input.subspan(2);
  const auto method = static_cast<zub::Method>(std::min<int>((how >> 1) & 3, 2));
  const auto policy = (how & 1) != 0 ? zub::ClearPolicy::AtOnce : zub::ClearPolicy::WhenRatioDrops;

  zub::MemorySink sink;
  zub::Writer writer(sink);
  writer.SetClearPolicy(policy);
  zub::NewEntry entry;
  entry.Name = "FUZZ.BIN";
  entry.Key = key;
  entry.How = method;
  const zub::WriteResult w = writer.Add(entry, data);
  if (!w.Ok()) return "the writer failed: " + std::string(zub::WriteErrorText(w.Error));
  const std::uint16_t crc = Crc16(data.data(), data.size());
  if (w.Header.Crc != crc) return "the header's CRC-16 is not the data's";
  const bool coded = w.Header.Method == zub::kMethodLzw13;
  if (method == zub::Method::Stored && coded) return "a stored entry was coded";
  if (method == zub::Method::Lzw13 && !coded) return "an LZW13 entry was stored";
  if (method == zub::Method::Auto && coded && w.Header.CompressedSize >= static_cast<std::int32_t>(data.size())) {
    return "auto coded an entry that coding does not make smaller";
  }

  // The archive walks as one sound entry and decodes to the same bytes.
  const Bytes& archive = sink.Bytes();
  zub::MemorySource source(archive);
  zub::Archive walk;
  if (walk.Open(source) != zub::Archive::OpenResult::Opened) return "the archive does not open";
  zub::EntryHeader header;
  if (!walk.Next(header)) return "the archive has no entry";
  zub::MemorySink out;
  const zub::EntryResult r = zub::DecodeEntry(source, walk.DataOffset(), header, out, SharedDecoder());
  if (r.Judged != zub::Verdict::Done) return "the entry is judged " + std::string(zub::VerdictWord(r.Judged));
  if (!std::equal(out.Bytes().begin(), out.Bytes().end(), data.begin(), data.end())) {
    return "the decoded bytes differ";
  }
  if (walk.Next(header) || walk.Damaged) return "the archive holds more than its entry";

  if (coded) {
    const zubtest::ReferenceDecode ref = zubtest::ReferenceDecodeLzw13(
        archive, zub::kHeaderSize, 13, static_cast<std::int32_t>(data.size()), key);
    if (ref.Damaged) return "the reference decoder finds the stream damaged";
    if (ref.Crc != crc || !std::equal(ref.Output.begin(), ref.Output.end(), data.begin(), data.end())) {
      return "the reference decoder gives other bytes";
    }
    // In two pieces, split where the data says: the same stream.
    const std::size_t cut = data.empty() ? 0 : (static_cast<std::size_t>(key) * 131 + how) % (data.size() + 1);
    zub::Lzw13Encoder& encoder = SharedEncoder();
    zub::MemorySink pieces;
    encoder.Begin(key, policy);
    static_cast<void>(encoder.Put(data.first(cut), pieces));
    static_cast<void>(encoder.Put(data.subspan(cut), pieces));
    static_cast<void>(encoder.Finish(pieces));
    if (!std::equal(pieces.Bytes().begin(), pieces.Bytes().end(), archive.begin() + zub::kHeaderSize, archive.end())) {
      return "the encoder given two pieces writes another stream";
    }
  }
  return "";
}

}  // namespace fuzzharness
