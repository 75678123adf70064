#pragma once
// Choosing the character set for new text: from the scripts the text holds,
// the sets that can store all of it, and up to two region hints (the disc's
// dominant ISRC country and a release's country).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd_core/text/text.hpp"

namespace sacd_core::charset_detect {

// A two-letter region code, upper-case ASCII, compared exactly.
using RegionCode = std::array<std::uint8_t, 2>;

enum class Confidence : std::uint8_t { High, Ambiguous };

struct DetectReason {
  // In this order; the value is the reason's number 0 to 9.
  enum class Kind : std::uint8_t {
    JapaneseKana,
    KoreanHangul,
    TraditionalExclusive,
    IsrcRegion,                     // carries the region
    ReleaseRegion,                  // carries the region
    LatinOnly,
    AsciiOnly,
    OnlySingleEncodable,
    AmbiguousHan,
    AmbiguousHanRegionUnencodable,  // carries the region
  };
  Kind kind;
  std::optional<RegionCode> region;  // present for the three region reasons
  bool operator==(const DetectReason&) const = default;
};

struct Chosen {
  text::CharSet charset;
  Confidence confidence;
  DetectReason reason;
  std::vector<text::CharSet> alternatives;  // the other fitting sets, in candidate order
  bool operator==(const Chosen&) const = default;
};

struct Refused {
  enum class Kind : std::uint8_t { ScriptTableLacks, BadChars, MixedScripts };
  Kind kind;
  std::optional<text::CharSet> script_set;  // ScriptTableLacks: the set the text's script calls for
  std::vector<char32_t> chars;              // empty for MixedScripts
  bool operator==(const Refused&) const = default;
};

// Cyrillic text: the distinct characters above U+00FF, in order of first appearance.
struct UnsupportedScript {
  std::vector<char32_t> chars;
  bool operator==(const UnsupportedScript&) const = default;
};

using CharsetDetection = std::variant<Chosen, Refused, UnsupportedScript>;

// The candidate sets in order of preference: Iso646, Iso8859_1, GbChinese,
// Big5, RisShiftJis, KscKorean.
std::span<const text::CharSet> candidates();

// The set a region hint points at (CN, HK, MO, TW, JP, KR), if any.
std::optional<text::CharSet> region_set(RegionCode region);

CharsetDetection detect_text_charset(std::string_view text, std::optional<RegionCode> isrc_region,
                                     std::optional<RegionCode> release_region);

// The answer when a feature of the text names `set`: Chosen with High when the
// set is among `fits`, else ScriptTableLacks listing what the set cannot store;
// no_single_refusal when nothing fits.
CharsetDetection decisive_or_refuse(std::string_view text, text::CharSet set, DetectReason reason,
                                    std::span<const text::CharSet> fits);

// The refusal when no candidate holds the whole text: BadChars with the
// characters no candidate holds, or MixedScripts when each character fits some set.
CharsetDetection no_single_refusal(std::string_view text);

}  // namespace sacd_core::charset_detect
