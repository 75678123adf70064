#pragma once
// Reads an ID3v2.3 or v2.4 tag back into its fields: the fixed set of frames
// the system writes, in all four ID3 text encodings. Frames it does not
// handle (and handled frames whose flags say the body is compressed,
// encrypted, grouped or otherwise transformed) are skipped unread, so a
// foreign tag with pictures or comments still reads.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::container::id3v2_read {

// What a tag holds, plus the (day, month) of a TDAT frame.
struct Id3Tags : TagFields {
  std::optional<std::pair<std::uint8_t, std::uint8_t>> day_month;
  bool operator==(const Id3Tags&) const = default;
};

// The reader's error; it has only the structural text form.
class Id3Error {
 public:
  template <class Self>
  struct Plain {
    void fields(debug_text::Fields&) const {}
    bool operator==(const Plain&) const = default;
  };
  struct NotId3 : Plain<NotId3> {
    static constexpr std::string_view kName = "NotId3";
  };
  struct UnsupportedVersion {
    static constexpr std::string_view kName = "UnsupportedVersion";
    std::uint8_t major{};
    std::uint8_t minor{};
    void fields(debug_text::Fields& f) const { f.num("major", major).num("minor", minor); }
    bool operator==(const UnsupportedVersion&) const = default;
  };
  struct BadTagSize : Plain<BadTagSize> {
    static constexpr std::string_view kName = "BadTagSize";
  };
  struct FrameOverrun : Plain<FrameOverrun> {
    static constexpr std::string_view kName = "FrameOverrun";
  };
  struct BadFrameSize : Plain<BadFrameSize> {
    static constexpr std::string_view kName = "BadFrameSize";
  };
  struct UnsupportedHeaderFlags {
    static constexpr std::string_view kName = "UnsupportedHeaderFlags";
    std::uint8_t flags{};
    void fields(debug_text::Fields& f) const { f.num("flags", flags); }
    bool operator==(const UnsupportedHeaderFlags&) const = default;
  };
  struct UnsupportedEncoding {
    static constexpr std::string_view kName = "UnsupportedEncoding";
    std::uint8_t got{};
    void fields(debug_text::Fields& f) const { f.num("got", got); }
    bool operator==(const UnsupportedEncoding&) const = default;
  };
  struct BadUtf16 : Plain<BadUtf16> {
    static constexpr std::string_view kName = "BadUtf16";
  };
  struct BadUtf8 : Plain<BadUtf8> {
    static constexpr std::string_view kName = "BadUtf8";
  };

  using Value = std::variant<NotId3, UnsupportedVersion, BadTagSize, FrameOverrun, BadFrameSize,
                             UnsupportedHeaderFlags, UnsupportedEncoding, BadUtf16, BadUtf8>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  Id3Error(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  Id3Error(const Id3Error&);
  Id3Error(Id3Error&&) noexcept;
  Id3Error& operator=(const Id3Error&);
  Id3Error& operator=(Id3Error&&) noexcept;
  ~Id3Error();

  const Value& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  // `UnsupportedVersion { major: 2, minor: 0 }`, or the bare name.
  std::string debug() const;
  bool operator==(const Id3Error&) const;

 private:
  Value value_;
};

// Reads the tag that starts at the first byte; bytes after it are ignored.
std::expected<Id3Tags, Id3Error> parse_id3v2(std::span<const std::uint8_t> bytes);

}  // namespace sacd_core::audio::container::id3v2_read
