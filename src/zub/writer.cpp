/*
 * Appends entries to a sink front to back, each as a header followed by its data. The header
 * carries the CRC and the compressed size, and nothing written is ever revisited, so both must be
 * known before the first byte goes out: data in memory is coded up front, while a Source is read
 * once to measure it and, unless its coded form was small enough to keep, read again to write it.
 * Refusals made before the header leave the archive as it was and the writer usable. A failure
 * from the header on sets stopped_, and later entries are refused.
 */
#include "zub/writer.h"

#include <algorithm>
#include <vector>

#include "zub/crc16.h"
#include "zub/entry.h"
#include "zub/verdict.h"

namespace zub {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;


// Keeps the bytes it is given while they stay within a limit; past it, it
// only counts them.
class BoundedSink final : public Sink {
 public:
  explicit BoundedSink(std::int64_t limit) : limit_(limit) {}
  [[nodiscard]] Status Write(std::span<const std::uint8_t> bytes) override {
    count_ += static_cast<std::int64_t>(bytes.size());
    // The limit itself still fits; only a byte more overflows. The count never shrinks, so an
    // overflow is final, and Write goes on reporting success so that the encoder can run to its
    // end and its full size be learned.
    if (count_ > limit_) {
      kept_.clear();
      kept_.shrink_to_fit();
      overflowed_ = true;
    }
    if (!overflowed_) kept_.insert(kept_.end(), bytes.begin(), bytes.end());
    return {};
  }
  [[nodiscard]] bool Overflowed() const { return overflowed_; }
  // Holds the whole stream only while Overflowed() is false; afterwards it is empty.
  [[nodiscard]] const std::vector<std::uint8_t>& Kept() const { return kept_; }

 private:
  std::int64_t limit_;
  std::int64_t count_ = 0;
  bool overflowed_ = false;
  std::vector<std::uint8_t> kept_;
};

// Reads `size` bytes of `source` from `offset` on, a block at a time, and
// hands each block to `take` (a callable returning a Status). A source that
// ends sooner gives SourceShort.
template <typename Take>
WriteError ReadBlocks(Source& source, std::int64_t offset, std::int64_t size, Status& failure, Take&& take) {
  // `size` must not be negative, which Prepare and AddRaw rule out beforehand. For 0 the loop
  // never runs: nothing is read and the result is None.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(size, kReadBlock)));
  std::int64_t done = 0;
  while (done < size) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kReadBlock));
    std::size_t got = 0;
    failure = source.ReadAt(offset + done, {block.data(), want}, got);
    if (!failure.Ok()) return WriteError::Failed;
    // A short read is fine, as the next one starts where it ended; only a successful read of no
    // bytes means the end, and without this test the loop would never finish.
    if (got == 0) return WriteError::SourceShort;
    failure = take(std::span<const std::uint8_t>(block.data(), got));
    if (!failure.Ok()) return WriteError::Failed;
    done += static_cast<std::int64_t>(got);
  }
  return WriteError::None;
}

// Passes every byte on to a sink and counts them.
class CountingSink final : public Sink {
 public:
  explicit CountingSink(Sink& next) : next_(next) {}
  [[nodiscard]] Status Write(std::span<const std::uint8_t> bytes) override {
    // Counted before the write, so a block that fails is included; the writer stops after such a
    // failure.
    count_ += static_cast<std::int64_t>(bytes.size());
    return next_.Write(bytes);
  }
  [[nodiscard]] std::int64_t Count() const { return count_; }

 private:
  Sink& next_;
  std::int64_t count_ = 0;
};

}  // namespace

std::string_view WriteErrorText(WriteError error) {
  switch (error) {
    case WriteError::None: return "";
    case WriteError::BadName: return "the name is not an 8.3 entry name";
    case WriteError::TooLarge: return "the data is larger than 2147483647 bytes";
    case WriteError::ArchiveFull: return "the archive would grow past 2147483647 bytes";
    case WriteError::SourceShort: return "the data ended before its size";
    case WriteError::SourceChanged: return "the data changed while it was read";
    case WriteError::BadHeader: return "the header's compressed size is negative";
    case WriteError::Failed: return "a read or write failed";
    case WriteError::Stopped: return "an earlier entry was left unfinished";
  }
  return "";
}

Writer::Writer(Sink& out, std::int64_t startOffset, HostNameRule hostAccepts)
    : out_(out), offset_(startOffset), hostAccepts_(hostAccepts) {}

Writer::~Writer() = default;

// offset_ moves only when the write succeeded. After a failure part of the bytes may be in the
// sink, so the end of the archive is no longer known and the writer stops.
Status Writer::Put(std::span<const std::uint8_t> bytes) {
  const Status status = out_.Write(bytes);
  if (!status.Ok()) {
    stopped_ = true;
    return status;
  }
  offset_ += static_cast<std::int64_t>(bytes.size());
  return status;
}

// Fills in the header before checking anything, so that even a refused result names its entry.
// Writes nothing itself.
WriteResult Writer::Prepare(const NewEntry& entry, std::int64_t size) {
  WriteResult result;
  result.Offset = offset_;
  EntryHeader& h = result.Header;
  // Cut to what the header can hold; CheckDosName below still judges the whole name.
  h.Name = entry.Name.substr(0, std::min<std::size_t>(entry.Name.size(), kMaxNameLength));
  h.NameLength = static_cast<std::uint8_t>(h.Name.size());
  h.Attributes = entry.Attributes;
  h.DateTime = entry.DateTime;
  // The clamp only keeps the narrowing in range; a size outside it is refused further down.
  h.OriginalSize = static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, kMaxEntrySize));
  if (stopped_) {
    result.Error = WriteError::Stopped;
    return result;
  }
  result.Name = CheckDosName(entry.Name, hostAccepts_);
  if (result.Name != NameProblem::None) {
    result.Error = WriteError::BadName;
    return result;
  }
  if (size < 0 || size > kMaxEntrySize) {
    result.Error = WriteError::TooLarge;
    return result;
  }
  // Made for the first entry that may need coding and then reused; Begin starts it afresh for each
  // stream.
  if (!encoder_ && entry.How != Method::Stored) encoder_ = std::make_unique<Lzw13Encoder>();
  return result;
}

namespace {

// Settles the method and the compressed size once the coded size is known;
// an error when the entry cannot be written.
WriteError Settle(EntryHeader& h, Method how, std::int64_t size, std::int64_t codedSize, std::uint8_t key,
                  std::int64_t offset) {
  // With Auto a tie goes to stored: 100 bytes coded to 100 are stored, coded to 99 they are coded.
  // An explicit Lzw13 stays coded even when it grows, which is why the compressed size is checked
  // again below although the original size has already passed.
  const bool coded = how == Method::Lzw13 || (how == Method::Auto && codedSize < size);
  h.Method = coded ? kMethodLzw13 : kMethodStored;
  h.Key = coded ? key : 0;
  const std::int64_t compressed = coded ? codedSize : size;
  if (compressed > kMaxEntrySize) return WriteError::TooLarge;
  // Summed in 64 bits. With the 34-byte header, an entry at offset 2147483600 may hold 13 bytes,
  // ending exactly at 2147483647; 14 are refused.
  if (offset + kHeaderSize + compressed > kMaxEntrySize) return WriteError::ArchiveFull;
  h.CompressedSize = static_cast<std::int32_t>(compressed);
  return WriteError::None;
}

}  // namespace

// The coded form is built completely in memory, so Settle can choose and refuse before anything
// reaches the archive.
WriteResult Writer::Add(const NewEntry& entry, std::span<const std::uint8_t> data) {
  WriteResult result = Prepare(entry, static_cast<std::int64_t>(data.size()));
  if (!result.Ok()) return result;
  EntryHeader& h = result.Header;
  h.Crc = UpdateCrc(0, data.data(), data.size());
  const auto size = static_cast<std::int64_t>(data.size());
  MemorySink coded;
  if (entry.How != Method::Stored) {
    encoder_->Begin(entry.Key, policy_);
    static_cast<void>(encoder_->Put(data, coded));  // memory takes every byte
    static_cast<void>(encoder_->Finish(coded));
  }
  result.Error = Settle(h, entry.How, size, static_cast<std::int64_t>(coded.Bytes().size()), entry.Key, offset_);
  if (!result.Ok()) return result;
  const auto header = PackHeader(h);
  result.Failure = Put(header);
  if (result.Failure.Ok()) result.Failure = Put(h.Method == kMethodLzw13 ? std::span(coded.Bytes()) : data);
  if (!result.Failure.Ok()) result.Error = WriteError::Failed;
  return result;
}

// The source has to give the same bytes from offset 0 twice, unless the coded stream fits within
// bufferedCoding_.
WriteResult Writer::Add(const NewEntry& entry, Source& source, std::int64_t size) {
  WriteResult result = Prepare(entry, size);
  if (!result.Ok()) return result;
  EntryHeader& h = result.Header;

  // The first read: the CRC-16 and, unless stored, the coding.
  const bool coding = entry.How != Method::Stored;
  BoundedSink coded(bufferedCoding_);
  std::uint16_t crc = 0;
  if (coding) encoder_->Begin(entry.Key, policy_);
  result.Error = ReadBlocks(source, 0, size, result.Failure, [&](std::span<const std::uint8_t> block) {
    crc = UpdateCrc(crc, block.data(), block.size());
    return coding ? encoder_->Put(block, coded) : Status{};
  });
  // A failure up to here has written nothing, so stopped_ stays as it is and the next entry can
  // still be added.
  if (!result.Ok()) return result;
  if (coding) static_cast<void>(encoder_->Finish(coded));
  h.Crc = crc;
  // The encoder's own size is used, not that of the kept bytes, which are gone after an overflow.
  result.Error = Settle(h, entry.How, size, coding ? encoder_->StreamSize() : size, entry.Key, offset_);
  if (!result.Ok()) return result;

  const auto header = PackHeader(h);
  result.Failure = Put(header);
  if (!result.Failure.Ok()) {
    result.Error = WriteError::Failed;
    return result;
  }
  // The kept stream matches the header by construction, so the source need not be read again.
  // Stored data is not kept and always takes the second read.
  if (h.Method == kMethodLzw13 && !coded.Overflowed()) {
    result.Failure = Put(coded.Kept());
    if (!result.Failure.Ok()) result.Error = WriteError::Failed;
    return result;
  }

  // The second read: the data itself, or coded again; it must be what the
  // header says.
  std::uint16_t again = 0;
  // These writes go around Put, so offset_ and stopped_ have to be brought up to date by hand
  // below.
  CountingSink counted(out_);
  // The same key and policy as in the first read, so that unchanged data codes to the same stream.
  if (h.Method == kMethodLzw13) encoder_->Begin(entry.Key, policy_);
  result.Error = ReadBlocks(source, 0, size, result.Failure, [&](std::span<const std::uint8_t> block) {
    again = UpdateCrc(again, block.data(), block.size());
    return h.Method == kMethodLzw13 ? encoder_->Put(block, counted) : counted.Write(block);
  });
  if (result.Ok() && h.Method == kMethodLzw13) {
    result.Failure = encoder_->Finish(counted);
    if (!result.Failure.Ok()) result.Error = WriteError::Failed;
  }
  offset_ += counted.Count();
  // The header is already out with the first read's figures. The CRC catches altered data of the
  // same length, the count a stream that came out longer or shorter.
  if (result.Ok() && (again != crc || counted.Count() != h.CompressedSize)) result.Error = WriteError::SourceChanged;
  // The header cannot be taken back, and another entry behind a broken one would not stand where a
  // walk looks for it.
  if (!result.Ok()) stopped_ = true;
  return result;
}

// Copies an existing entry without recoding it. The header goes out byte for byte as given, not
// packed anew from the parsed fields; its name, method and CRC are not checked, only that the
// compressed size is not negative and fits the archive.
WriteResult Writer::AddRaw(const std::array<std::uint8_t, kHeaderSize>& header, Source& source,
                           std::int64_t dataOffset) {
  WriteResult result;
  result.Offset = offset_;
  result.Header = ParseHeader(header);
  if (stopped_) {
    result.Error = WriteError::Stopped;
    return result;
  }
  const std::int64_t size = result.Header.CompressedSize;
  if (size < 0) {
    result.Error = WriteError::BadHeader;
    return result;
  }
  if (offset_ + kHeaderSize + size > kMaxEntrySize) {
    result.Error = WriteError::ArchiveFull;
    return result;
  }
  result.Failure = Put(header);
  if (!result.Failure.Ok()) {
    result.Error = WriteError::Failed;
    return result;
  }
  CountingSink counted(out_);
  result.Error = ReadBlocks(source, dataOffset, size, result.Failure,
                            [&](std::span<const std::uint8_t> block) { return counted.Write(block); });
  offset_ += counted.Count();
  // A source that ends early leaves a header claiming more data than follows it, so no further
  // entry may be added.
  if (!result.Ok()) stopped_ = true;
  return result;
}

}  // namespace zub
