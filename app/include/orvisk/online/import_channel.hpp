#pragma once
// Which text channel a looked-up release (or other Latin text) fills, and
// under which language a channel made for text is declared: one rule for
// the command line and the window. The page keeps the same rule in
// frontend/lookup/lookup-logic.js and frontend/editor/plan-channel-logic.js;
// tests/data/rules/import_channel.json holds cases both sides must answer
// alike.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sacd_core/text/text.hpp"

namespace orvisk::import_channel {

// One text channel of the disc as the rule sees it.
struct Channel {
  // Its sets (its disc set and its set in every area filled) hold every
  // text of the release.
  bool holds = false;
  // Every one of those sets is a one-byte Latin set (ISO 646, ISO 8859-1).
  bool latin = false;
  // How many of the disc's tracks match the release by their titles in
  // this channel.
  std::size_t matched = 0;
};

// The channel a release fills. Among the channels that hold it, those
// whose titles match it best; of them, for a release written in Latin
// letters, the Latin channels (a double-byte channel stores Latin letters
// full width, over the text of its own script); of those the channel shown
// (the window's tab on screen), else the first. None when no channel
// holds the release.
std::optional<std::size_t> choose(std::span<const Channel> channels, bool latin_release,
                                  std::optional<std::size_t> shown);

// Whether a text is written in Latin letters: every character is one of
// ISO 8859-1's printable ones.
bool latin_text(std::string_view utf8);

// Whether a set is one of the one-byte Latin sets.
bool latin_set(sacd_core::text::CharSet set);

// The language a channel made for text in `set` is declared under. A Latin
// set says nothing of the language: the language of the channel the text
// was written for stands (`written_for`, a two-letter code) when that
// channel is itself in a Latin set (`written_for_latin`), else "en". A set
// of one script names its language (RIS 506 "ja", KSC 5601 "ko", GB 2312
// and Big5 "zh").
std::string channel_language(sacd_core::text::CharSet set, std::optional<std::string_view> written_for,
                             bool written_for_latin);

}  // namespace orvisk::import_channel
