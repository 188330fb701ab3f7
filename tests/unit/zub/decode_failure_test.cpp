// A read or write that fails ends the decode where it happened: the status
// comes back, nothing more is written or read, and the progress hook hears
// nothing after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/lzw_encoder.h"
#include "support/sample_data.h"
#include "support/zub_writer.h"
#include "zub/zub.h"

namespace lzw13test {
namespace {

using zubtest::Bytes;

// Notes every event of a decode in order: "R" a read, "W" a write, "P" a
// progress report that needed a call, "F" the failure.
struct Events {
  std::string Log;
};

class LoggingSource final : public zub::Source {
 public:
  LoggingSource(const Bytes& bytes, Events& events, int failAtRead)
      : memory_(bytes), events_(events), failAt_(failAtRead) {}
  [[nodiscard]] zub::Status ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) override {
    got = 0;
    if (reads_++ == failAt_) {
      events_.Log += 'F';
      return zub::Status::Fail(zub::Operation::Read, 162);
    }
    events_.Log += 'R';
    return memory_.ReadAt(offset, bytes, got);
  }

 private:
  zub::MemorySource memory_;
  Events& events_;
  int failAt_;
  int reads_ = 0;
};

class LoggingSink final : public zub::Sink {
 public:
  LoggingSink(Events& events, int failAtWrite) : events_(events), failAt_(failAtWrite) {}
  [[nodiscard]] zub::Status Write(std::span<const std::uint8_t> bytes) override {
    if (writes_++ == failAt_) {
      events_.Log += 'F';
      return zub::Status::Fail(zub::Operation::Write, 101);
    }
    events_.Log += 'W';
    Written += bytes.size();
    return {};
  }
  std::size_t Written = 0;

 private:
  Events& events_;
  int failAt_;
  int writes_ = 0;
};

// A hook that wants a call for every report.
class LoggingProgress final : public zub::Progress {
 public:
  explicit LoggingProgress(Events& events) : events_(events) { SetWindow(0, 0); }
  void Start(std::int32_t) override {}
  void Update(std::int32_t) override { events_.Log += 'P'; }

 private:
  Events& events_;
};

TEST(DecodeFailure, EndsTheDecodeWhereItHappens) {
  const Bytes data = zubtest::SampleText(200000);
  const Bytes stream = zubtest::EncodeLzw13(data, 0x33);
  struct Case {
    std::string Name;
    int FailAtRead;   // -1: none
    int FailAtWrite;  // -1: none
    zub::Operation Failed;
    int Failure;
  };
  const Case cases[] = {
      {"the first read", 0, -1, zub::Operation::Read, 162},
      {"a refill", 3, -1, zub::Operation::Read, 162},
      {"the first write", -1, 0, zub::Operation::Write, 101},
      {"a later write", -1, 5, zub::Operation::Write, 101},
      {"the last write", -1, static_cast<int>((data.size() - 1) / 8192), zub::Operation::Write, 101},
  };
  for (const Case& c : cases) {
    for (const bool quick : {true, false}) {
      SCOPED_TRACE(c.Name + (quick ? ", no progress calls" : ", a progress call per code"));
      Events events;
      LoggingSource source(stream, events, c.FailAtRead);
      LoggingSink sink(events, c.FailAtWrite);
      LoggingProgress logging(events);
      zub::NoProgress quiet;
      zub::Lzw13Decoder decoder;
      const zub::DecodeResult r =
          decoder.Decode(source, 0, sink, static_cast<std::int32_t>(data.size()), 0x33,
                         quick ? static_cast<zub::Progress&>(quiet) : static_cast<zub::Progress&>(logging));
      EXPECT_EQ(r.Failure.Failed, c.Failed);
      EXPECT_EQ(r.Failure.Failure, c.Failure);
      // The failure is the last thing that happened.
      ASSERT_FALSE(events.Log.empty());
      EXPECT_EQ(events.Log.back(), 'F') << events.Log.substr(events.Log.size() > 40 ? events.Log.size() - 40 : 0);
      EXPECT_EQ(std::count(events.Log.begin(), events.Log.end(), 'F'), 1);
      EXPECT_LT(sink.Written, data.size());

      // The decoder serves the next decode as if nothing had happened.
      Events again;
      LoggingSource sound(stream, again, -1);
      zub::MemorySink out;
      const zub::DecodeResult next = decoder.Decode(sound, 0, out, static_cast<std::int32_t>(data.size()), 0x33, quiet);
      EXPECT_TRUE(next.Failure.Ok());
      EXPECT_FALSE(next.Damaged);
      EXPECT_TRUE(out.Bytes() == data);
    }
  }
}

// DecodeEntry hands the status on, for a stored entry's copy as well.
TEST(DecodeFailure, DecodeEntryReturnsIt) {
  const Bytes data = zubtest::SampleText(100000);
  const Bytes archive = zubtest::BuildArchive({zubtest::StoredEntry("S.TXT", data)});
  zub::MemorySource memory(archive);
  zub::Archive walk;
  ASSERT_EQ(walk.Open(memory), zub::Archive::OpenResult::Opened);
  zub::EntryHeader header;
  ASSERT_TRUE(walk.Next(header));
  Events events;
  LoggingSink sink(events, 1);
  const zub::EntryResult r = zub::DecodeEntry(memory, walk.DataOffset(), header, sink);
  EXPECT_EQ(r.Failure.Failed, zub::Operation::Write);
  EXPECT_EQ(r.Failure.Failure, 101);
  EXPECT_EQ(events.Log, "WF");
}

}  // namespace
}  // namespace lzw13test
