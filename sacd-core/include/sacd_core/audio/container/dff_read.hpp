#pragma once
// Reading DSDIFF files back, with two temperaments. `DffFile::open` is a
// tolerant scanner: it never refuses a file for its content, walks every
// chunk it can reach and records what it found, with two verdicts
// (walk_complete, layout_exact) and a pad flag per chunk. `dff_probe` is a
// strict sequential reader that stops at the first structural problem with a
// DffError naming what was being read. Both read through reader.hpp.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/audio/container/reader.hpp"
#include "sacd_core/audio/dst/error.hpp"
#include "sacd_core/base/error.hpp"

namespace sacd_core::audio::container::dff_read {

using reader::IoKind;
using Id = std::array<std::uint8_t, 4>;

// One CHNL channel id.
class ChannelId {
 public:
  enum class Kind : std::uint8_t { Slft, Srgt, C, Lfe, Ls, Rs, Mlft, Mrgt, Other };
  static ChannelId from_bytes(const Id& id);
  Kind kind() const { return kind_; }
  // The 4 bytes as stored.
  const Id& bytes() const { return bytes_; }
  bool operator==(const ChannelId&) const = default;

 private:
  Kind kind_ = Kind::Other;
  Id bytes_{};
};

// The strict readers' error. Only the structural text form.
class DffError {
 public:
  struct NotDsdiff {
    static constexpr std::string_view kName = "NotDsdiff";
    bool operator==(const NotDsdiff&) const = default;
  };
  struct Truncated {
    static constexpr std::string_view kName = "Truncated";
    std::string reading;
    bool operator==(const Truncated&) const = default;
  };
  struct MissingChunk {
    static constexpr std::string_view kName = "MissingChunk";
    std::string id;
    bool operator==(const MissingChunk&) const = default;
  };
  struct UnsupportedDffVersion {
    static constexpr std::string_view kName = "UnsupportedDffVersion";
    std::uint32_t got{};
    bool operator==(const UnsupportedDffVersion&) const = default;
  };
  struct UnsupportedSampleRate {
    static constexpr std::string_view kName = "UnsupportedSampleRate";
    std::uint32_t got{};
    bool operator==(const UnsupportedSampleRate&) const = default;
  };
  struct DstCompressedNotSupported {
    static constexpr std::string_view kName = "DstCompressedNotSupported";
    bool operator==(const DstCompressedNotSupported&) const = default;
  };
  struct UnsupportedCompression {
    static constexpr std::string_view kName = "UnsupportedCompression";
    Id got{};
    bool operator==(const UnsupportedCompression&) const = default;
  };
  struct TruncatedAudio {
    static constexpr std::string_view kName = "TruncatedAudio";
    std::uint64_t len{};
    std::uint16_t channels{};
    bool operator==(const TruncatedAudio&) const = default;
  };
  struct DstFrameTooLong {
    static constexpr std::string_view kName = "DstFrameTooLong";
    std::uint64_t len{};
    std::uint64_t ceiling{};
    bool operator==(const DstFrameTooLong&) const = default;
  };
  struct DstFramesShort {
    static constexpr std::string_view kName = "DstFramesShort";
    std::uint32_t declared{};
    std::uint32_t got{};
    bool operator==(const DstFramesShort&) const = default;
  };
  struct DstDecode {
    static constexpr std::string_view kName = "DstDecode";
    dst::error::DstError error;
    bool operator==(const DstDecode&) const = default;
  };
  struct DstInterleave {
    static constexpr std::string_view kName = "DstInterleave";
    bool operator==(const DstInterleave&) const = default;
  };
  struct Io {
    static constexpr std::string_view kName = "Io";
    IoKind kind = IoKind::Other;
    bool operator==(const Io&) const = default;
  };

  using Value = std::variant<NotDsdiff, Truncated, MissingChunk, UnsupportedDffVersion, UnsupportedSampleRate,
                             DstCompressedNotSupported, UnsupportedCompression, TruncatedAudio, DstFrameTooLong,
                             DstFramesShort, DstDecode, DstInterleave, Io>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  DffError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  DffError(const DffError&);
  DffError(DffError&&) noexcept;
  DffError& operator=(const DffError&);
  DffError& operator=(DffError&&) noexcept;
  ~DffError();

  // A failed strict read: Truncated with its step, or Io with its kind.
  static DffError from(const reader::ReadFail& f);

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  // `Truncated { reading: "MARK text" }`, `MissingChunk("DSD ")`, `Io(NotFound)`.
  std::string debug() const;
  bool operator==(const DffError&) const;

 private:
  Value value_;
};

// --- the tolerant scanner -----------------------------------------------------

struct ChunkEntry {
  std::uint64_t offset = 0;  // of the 12-byte header
  std::uint64_t size = 0;    // ckDataSize as stored
  Id id{};
  bool pad_ok = true;  // even size, or a zero pad byte
  bool operator==(const ChunkEntry&) const = default;
};

struct FverInfo {
  std::uint64_t size = 0;
  Id version{};  // body bytes 0..3 as stored; zeros when shorter
};

struct ComtInfo {
  std::uint64_t size = 0;
  std::uint16_t num_comments = 0;
  std::uint16_t cmt_type = 0;  // of the first comment
  std::uint16_t cmt_ref = 0;
  std::uint32_t count = 0;
};

struct ManfInfo {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  Id man_id{};
};

struct FsInfo {
  std::uint64_t size = 0;
  std::uint32_t rate = 0;
};
struct ChnlInfo {
  std::uint64_t size = 0;
  std::uint16_t num_channels = 0;
  std::vector<Id> ids;  // those wholly inside the body, at most num_channels
};
struct CmprInfo {
  std::uint64_t size = 0;
  Id compression_type{};
  std::uint8_t name_count = 0;
};
struct AbssInfo {
  std::uint64_t size = 0;
  std::uint16_t hours = 0;
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint32_t samples = 0;
};
struct LscoInfo {
  std::uint64_t size = 0;
  std::uint16_t config = 0;
};

struct PropInfo {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  Id prop_type{};
  std::vector<ChunkEntry> subchunks;  // absolute offsets
  bool exact = false;                 // the sub-chunks tile the body
  std::optional<FsInfo> fs;
  std::optional<ChnlInfo> chnl;
  std::optional<CmprInfo> cmpr;
  std::optional<AbssInfo> abss;
  std::optional<LscoInfo> lsco;
};

struct FrteInfo {
  std::uint64_t size = 0;
  std::uint32_t num_frames = 0;
  std::uint16_t frame_rate = 0;
};

struct SoundInfo {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  Id id{};  // "DSD " or "DST "
  std::optional<FrteInfo> frte;
  std::vector<ChunkEntry> subchunks;  // of a DST chunk: FRTE, the DSTF frames...
  bool exact = false;                 // the DST sub-chunks tile the body
};

struct DffFile {
  std::optional<Id> frm8_id;
  std::optional<std::uint64_t> frm8_size;
  std::optional<Id> form_type;
  std::uint64_t file_len = 0;
  std::optional<FverInfo> fver;  // each: the last one seen
  std::optional<PropInfo> prop;
  std::optional<SoundInfo> sound;
  std::optional<ComtInfo> comt;
  std::optional<ManfInfo> manf;
  std::vector<ChunkEntry> chunks;      // directly inside FRM8, in file order
  std::vector<ChunkEntry> all_chunks;  // at any depth; a container after its sub-chunks
  bool walk_complete = false;
  bool layout_exact = false;

  // Walks the file; only failing to open it or read its length is an error.
  static std::expected<DffFile, sacd_core::error::SacdError> open(const std::filesystem::path& path);
  // The body of the first top-level "ID3 " chunk in `chunks`, when it holds
  // 1 to 8 MiB and reads whole; later "ID3 " chunks are not tried.
  static std::optional<std::vector<std::uint8_t>> read_id3(std::span<const ChunkEntry> chunks,
                                                           const std::filesystem::path& path);
};

// Bodies larger than this are skipped by the scanner, not read.
inline constexpr std::uint64_t kScanBodyLimit = 1'048'576;
// The scanner stops once all_chunks holds more entries than this.
inline constexpr std::size_t kScanEntryLimit = 1'999'999;
inline constexpr std::uint64_t kId3Limit = 8'388'608;

// --- the strict probe -----------------------------------------------------------

struct DffProbe {
  std::vector<ChannelId> channels;
  std::uint64_t sound_size = 0;
  std::uint64_t frames = 0;
  std::uint32_t sample_rate = 0;
  bool dst = false;
  bool operator==(const DffProbe&) const = default;
};

// The few facts the check of extracted files needs; chunks after the sound
// chunk are not read.
std::expected<DffProbe, DffError> dff_probe(const std::filesystem::path& path);

}  // namespace sacd_core::audio::container::dff_read
