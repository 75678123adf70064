/*
 * Picks one channel from a list by how well each matched, and judges whether text or a character
 * set is Latin and which language code belongs to it.
 */
#include "orvisk/online/import_channel.hpp"

#include <algorithm>
#include <vector>

#include "sacd_core/text/utf8.hpp"

namespace orvisk::import_channel {

using sacd_core::text::CharSet;

std::optional<std::size_t> choose(std::span<const Channel> channels, bool latin_release,
                                  std::optional<std::size_t> shown) {
  // Holds the indices tied for the best score: scores of 3, 5 and 5 leave {1, 2}. Testing for
  // empty lets a channel that scored 0 in.
  std::vector<std::size_t> top;
  std::size_t best = 0;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (!channels[i].holds) continue;
    if (top.empty() || channels[i].matched > best) {
      top = {i};
      best = channels[i].matched;
    } else if (channels[i].matched == best) {
      top.push_back(i);
    }
  }
  if (top.empty()) return std::nullopt;
  // The any_of test ensures that erasing leaves at least one entry, so front() below is valid.
  if (latin_release && std::ranges::any_of(top, [&](std::size_t i) { return channels[i].latin; }))
    std::erase_if(top, [&](std::size_t i) { return !channels[i].latin; });
  // A tie goes to the channel already shown, otherwise to the lowest index.
  if (shown && std::ranges::find(top, *shown) != top.end()) return *shown;
  return top.front();
}

// Empty text counts as Latin; control characters, line breaks included, do not.
bool latin_text(std::string_view utf8) {
  const auto chars = sacd_core::utf8::decode(utf8);
  return std::ranges::all_of(chars, [](char32_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF); });
}

bool latin_set(CharSet set) { return set == CharSet::Iso646 || set == CharSet::Iso8859_1 || set == CharSet::Iso8859_1Esc; }

std::string channel_language(CharSet set, std::optional<std::string_view> written_for, bool written_for_latin) {
  if (set == CharSet::RisShiftJis) return "ja";
  if (set == CharSet::KscKorean) return "ko";
  if (set == CharSet::GbChinese || set == CharSet::Big5) return "zh";
  if (written_for_latin && written_for && written_for->size() == 2 &&
      std::ranges::all_of(*written_for, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); })) {
    std::string out(*written_for);
    // Setting this bit turns 'D' (0x44) into 'd' (0x64), which holds only because the test above
    // admitted nothing but letters.
    for (auto& c : out) c = static_cast<char>(c | 0x20);
    return out;
  }
  return "en";
}

}  // namespace orvisk::import_channel
