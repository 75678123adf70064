/*
 * Finds which text channel in one list corresponds to a channel in another, where a channel is a
 * pair of language and character set. Languages compare without regard to ASCII case, sets
 * exactly. Repeated pairs are told apart by order, the second copy in one list matching the second
 * in the other. Where the pair itself is missing, some functions settle for a channel of the same
 * language, but only if the choice is unique. Each list is first cut to its leading eight entries.
 */
#include "sacd_core/text/text_channel_match.hpp"

#include <algorithm>

namespace sacd_core::text_channel_match {
namespace {

// Entries from the ninth on are ignored, which also keeps every index within the uint8_t results.
constexpr std::size_t kMaxChannels = 8;

template <class T>
std::span<const T> counted(std::span<const T> list) {
  return list.first(std::min(list.size(), kMaxChannels));
}

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool same_language(std::array<std::uint8_t, 2> a, std::array<std::uint8_t, 2> b) {
  return fold(a[0]) == fold(b[0]) && fold(a[1]) == fold(b[1]);
}

bool same_language(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold(static_cast<unsigned char>(x)) == fold(static_cast<unsigned char>(y));
         });
}

template <class Entry>
bool same_pair(const Entry& a, const Entry& b) {
  return a.second == b.second && same_language(a.first, b.first);
}

// Indices of the entries of `list` equal to `pair`, ascending.
template <class Entry>
std::vector<std::size_t> copies(std::span<const Entry> list, const Entry& pair) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (same_pair(list[i], pair)) out.push_back(i);
  }
  return out;
}

// How many copies of list[i]'s pair stand before i.
template <class Entry>
std::size_t copy_number(std::span<const Entry> list, std::size_t i) {
  std::size_t k = 0;
  // In the list ja/3, en/1, ja/3, the entry at index 2 has copy number 1.
  for (std::size_t j = 0; j < i; ++j) k += same_pair(list[j], list[i]) ? 1 : 0;
  return k;
}

template <class Entry>
bool listed(std::span<const Entry> list, const Entry& pair) {
  return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return same_pair(e, pair); });
}

template <class Entry, class Language, class Set>
ChannelLookup lookup(std::span<const Entry> entries, const Language& language, const Set& set) {
  entries = counted(entries);
  std::vector<std::uint8_t> with_language;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!same_language(entries[i].first, language)) continue;
    // An exact pair wins at once, even if entries with only the language were collected before it.
    if (entries[i].second == set) return {ChannelLookup::Kind::Exact, static_cast<std::uint8_t>(i)};
    with_language.push_back(static_cast<std::uint8_t>(i));
  }
  if (with_language.empty()) return {ChannelLookup::Kind::NoLanguage, 0};
  if (with_language.size() == 1) return {ChannelLookup::Kind::LanguageOnly, with_language.front()};
  // The index 0 here and for NoLanguage is a filler; read it only for Exact and LanguageOnly.
  return {ChannelLookup::Kind::LanguageAmbiguous, 0};
}

}  // namespace

// Tries the exact pair first, by copy order if the disc repeats it, and then a substitute of the
// same language. Ambiguous comes back with the possible area channels and the number of disc tabs
// competing for them.
AreaChannelMatch area_channel_for_disc_tab(std::span<const ChannelEntry> area, std::span<const ChannelEntry> disc,
                                           std::size_t b) {
  area = counted(area);
  disc = counted(disc);
  if (b >= disc.size()) return AreaChannelMatch::not_found();
  const ChannelEntry& key = disc[b];
  const std::size_t m = copies(disc, key).size();
  const std::vector<std::size_t> matches = copies(area, key);
  if (m >= 2 && !matches.empty()) {
    const std::size_t k = copy_number(disc, b);
    // If the disc has en/1 twice and the area once, the first tab gets that channel and the second
    // gets none, so two tabs never share it.
    if (k < matches.size()) return AreaChannelMatch::found(static_cast<std::uint8_t>(matches[k]));
    return AreaChannelMatch::not_found();
  }
  // A pair that the disc lists once takes the first area copy, even if the area repeats it.
  if (!matches.empty()) return AreaChannelMatch::found(static_cast<std::uint8_t>(matches.front()));

  // No area entry has the key: an area channel of the same language whose pair
  // the disc does not list may stand for it.
  AreaChannelMatch out{AreaChannelMatch::Kind::Ambiguous, 0, {}, 0};
  for (std::size_t i = 0; i < area.size(); ++i) {
    if (same_language(area[i].first, key.first) && !listed(disc, area[i]))
      out.candidates.emplace_back(static_cast<std::uint8_t>(i), area[i].second);
  }
  for (const ChannelEntry& e : disc) {
    // The key itself is counted, so tabs is at least 1 here.
    if (same_language(e.first, key.first) && !listed(area, e)) ++out.tabs;
  }
  if (out.candidates.empty()) return AreaChannelMatch::not_found();
  // With disc ja/3 and area ja/1 the single candidate is taken. With disc en/1 and en/2 against
  // area en/7, two tabs want one channel and the result is Ambiguous.
  if (out.candidates.size() == 1 && out.tabs <= 1) return AreaChannelMatch::found(out.candidates.front().first);
  return out;
}

ChannelLookup channel_for(std::span<const ChannelEntry> entries, std::array<std::uint8_t, 2> language,
                          std::uint8_t set_code) {
  return lookup(entries, language, set_code);
}

ChannelLookup channel_for_named(std::span<const NamedChannelEntry> entries, std::string_view language,
                                std::string_view set_name) {
  return lookup(entries, language, set_name);
}

// Follows entry i into a changed list and gives nullopt when its new place is not certain, for
// example when its pair occurs twice.
std::optional<std::size_t> same_channel_after(std::span<const ChannelEntry> before, std::span<const ChannelEntry> after,
                                              std::size_t i) {
  before = counted(before);
  after = counted(after);
  if (i >= before.size()) return std::nullopt;
  const std::size_t h = copies(before, before[i]).size();
  const std::vector<std::size_t> positions = copies(after, before[i]);
  if (h == 1 && positions.size() == 1) return positions.front();
  // The pair is gone, but if the lengths agree and every other position is unchanged, entry i was
  // altered in place: from en/1, ja/3 to en/1, ja/1, index 1 stays 1.
  if (before.size() == after.size() && h == 1 && positions.empty()) {
    bool others_equal = true;
    for (std::size_t j = 0; j < before.size(); ++j) {
      if (j != i && !same_pair(before[j], after[j])) others_equal = false;
    }
    if (others_equal) return i;
  }
  return std::nullopt;
}

std::vector<std::size_t> by_order_among_copies(std::span<const NamedChannelEntry> entries,
                                               const NamedChannelEntry& pair) {
  return copies(counted(entries), pair);
}

std::optional<std::size_t> area_channel_by_order_named(std::span<const NamedChannelEntry> disc,
                                                       std::span<const NamedChannelEntry> area, std::size_t d) {
  disc = counted(disc);
  if (d >= disc.size()) return std::nullopt;
  if (copies(disc, disc[d]).size() >= 2) {
    const std::size_t k = copy_number(disc, d);
    // The area list is passed uncut because by_order_among_copies, like the lookup further down,
    // cuts it itself.
    const std::vector<std::size_t> in_area = by_order_among_copies(area, disc[d]);
    if (k < in_area.size()) return in_area[k];
    return std::nullopt;
  }
  const ChannelLookup found = channel_for_named(area, disc[d].first, disc[d].second);
  // For a pair the disc lists once, a sole area channel of the same language is accepted; several
  // without an exact match give nullopt.
  if (found.kind == ChannelLookup::Kind::Exact || found.kind == ChannelLookup::Kind::LanguageOnly) return found.index;
  return std::nullopt;
}

}  // namespace sacd_core::text_channel_match
