#pragma once
// Which character set new text should be written in: the detector fed with
// the disc's ISRC region and a release's country. The command line's
// check-text and the window's detect_charset both come here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sacd_core/text/charset_detect.hpp"

namespace orvisk::detect_charset {

// The texts of one channel joined by single spaces, in order: the detector
// judges them together, as they will be stored together.
std::string one_channel_text(std::span<const std::string> texts);

// A country as the command line accepts it: two Latin letters, upper-cased;
// nothing for anything else.
std::optional<std::string> release_country_code(std::string_view text);

// Two ASCII bytes as a region code, unchanged (an ISRC's country).
std::optional<sacd_core::charset_detect::RegionCode> release_region(std::string_view text);

// The region a release's country names, as the online services give it: two
// Latin letters in any case, or the English name of a country or territory
// with a double-byte set of its own ("Japan", "Korea, Republic of", "Hong
// Kong"...), white space around either ignored. Nothing for anything else.
// Both programs read a release's country through this one rule.
std::optional<sacd_core::charset_detect::RegionCode> release_country_region(std::string_view country);

// When the Chinese variant `set` holds is not the one `region` normally
// writes: Traditional (Big5) for mainland China or Singapore, Simplified
// (GB 2312) for Hong Kong, Macao or Taiwan. Each program words the note in a
// sentence of its own; which regions read which variant is decided here only.
enum class VariantNote { None, TraditionalInSimplified, SimplifiedInTraditional };
VariantNote chinese_variant_note(sacd_core::text::CharSet set, sacd_core::charset_detect::RegionCode region);

// A region code as the notes name it: its two letters upper-cased.
std::string region_letters(sacd_core::charset_detect::RegionCode region);

// The disc's most frequent ISRC country; nothing when the image cannot be
// read or holds no valid ISRC, since the hint is only a hint.
std::optional<sacd_core::charset_detect::RegionCode> disc_region(const std::filesystem::path& iso_path);

// The two region hints of a detection.
struct Hints {
  std::optional<sacd_core::charset_detect::RegionCode> disc;
  std::optional<sacd_core::charset_detect::RegionCode> release;
};

// The disc's region when an image is named, the release's when its country
// names one (`release_country_region`).
Hints hints(const std::optional<std::filesystem::path>& iso_path, std::optional<std::string_view> release_country);

// The set for the texts of one channel, judged together.
sacd_core::charset_detect::CharsetDetection detect(std::span<const std::string> texts, const Hints& hints);

// The window's answer. Sentences are in the active language.
struct DetectResult {
  bool no_single_charset = false;
  bool mixed_scripts = false;
  bool script_table_lacks = false;
  bool unsupported_script = false;
  std::vector<std::string> bad_chars;      // one character a string, in order of first appearance
  std::string charset;                     // wire name; "" without a proposal
  std::string confidence;                  // "High" / "Ambiguous" / ""
  std::string language;                    // ISO 639-1 code for a new channel; ""
  std::string reason;
  std::vector<std::string> alternatives;  // wire names, candidate order, without the proposal
  std::string advisory;
  bool operator==(const DetectResult&) const = default;
};

// The detector's outcome worded for the window.
DetectResult describe(const sacd_core::charset_detect::CharsetDetection& detection, const Hints& hints);

// Reads the disc's region from `iso_path` (a path that is no image only loses
// that hint), takes the region `release_country` names, and
// detects the set for the joined texts. Never fails.
DetectResult detect_charset(std::span<const std::string> texts, const std::filesystem::path& iso_path,
                            std::optional<std::string_view> release_country);

// The eleven keys in their fixed order.
nlohmann::ordered_json to_json(const DetectResult& result);

}  // namespace orvisk::detect_charset
