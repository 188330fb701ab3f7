// What the fuzz bodies share: the exit hook, descriptor bookkeeping, a
// sandbox folder per input, and independent models of the archive walk and
// the LZW13 stream that the bodies check the program against.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzharness {

using Bytes = std::vector<std::uint8_t>;

// Runs `body` with unzub's test-only exit hook set (unzub/process.h):
// returns the status passed to unzub::Halt or unzub::RunError when one of
// them was called, nothing when `body` returned.
std::optional<int> RunGuarded(const std::function<void()>& body);

// The descriptors open in this process.
[[nodiscard]] std::set<int> OpenDescriptors();
// Closes every descriptor that is open now and was not in `before` (files
// left open by an input that ended through the exit hook); returns how many.
int CloseNewDescriptors(const std::set<int>& before);

// A fresh folder under the process's own scratch folder, removed (with
// everything in it) when the object goes.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The kind of what is at `path` (a symbolic link itself, not what it names),
// by the host's own call: a 32-bit C++ library's std::filesystem, built with
// 32-bit times, cannot tell the kind of a file dated after 2038.
[[nodiscard]] std::filesystem::file_type KindOf(const std::filesystem::path& path);

void WriteBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);
[[nodiscard]] Bytes ReadBytes(const std::filesystem::path& path);

// Every path below `root`, with its kind, size and (for files) contents hash,
// one line each: two snapshots are equal exactly when nothing changed.
[[nodiscard]] std::vector<std::string> TreeSnapshot(const std::filesystem::path& root);

// CRC-16/UMTS (polynomial 0x8005, MSB first, initial 0), bit by bit.
[[nodiscard]] std::uint16_t Crc16(const std::uint8_t* data, std::size_t size);

// First byte below 0x20 other than "\n" in the console output, as a fault
// text; empty when there is none.
[[nodiscard]] std::string ControlByteFault(std::string_view output);

// ---- independent model of the archive walk ------------------------------
struct ModelEntry {
  std::int64_t Offset = 0;  // of its header
  std::uint8_t Method = 0;
  std::int32_t OriginalSize = 0;
  std::int32_t CompressedSize = 0;
  std::uint8_t Key = 0;
  std::uint16_t Crc = 0;
  std::uint32_t DateTime = 0;
  std::string Name;
};
struct ModelWalk {
  std::vector<ModelEntry> Entries;  // every complete, sound header (the last one's data may end past 2^31 - 1)
  bool Damaged = false;             // ended at a header that cannot be right
};
[[nodiscard]] ModelWalk WalkModel(const std::uint8_t* data, std::size_t size);


}  // namespace fuzzharness
