#pragma once
// A refused save as the window receives it: the library's kind of the
// refusal and its values, so that the page picks its words and its cards
// from the kind and never reads a sentence.
//
//   {"kind": "CharacterNotInCharset", "args": {"field": ..., "character": ..., ...}}
//
// The kind is the edit error's own name, the innermost one (a plan's wrapper
// is looked through); a refusal that is no edit error (the write gate, a
// layout check, reading the image) is "Other" with no values. Values keep
// their meaning and take camelCase names: areas, tracks and channels as
// 0-based indices, character-set codes as numbers, a language as its two
// letters (or its two byte values when they are not printable), a character
// as its UTF-8 text.
#include <string_view>

#include <nlohmann/json.hpp>

#include "sacd_core/records/edit_types.hpp"

namespace orvisk::refusal {

// What a missing region means for the person: "brokenMirror" (a TOC-2 copy
// the save must write into), "noTrackTextBlock" (the area has no title
// table) or "other".
std::string_view missing_region(std::string_view what);

// Whether a character refusal is about a catalogue number (ASCII in every
// language) by the field it names.
bool catalog_number_field(std::string_view field);

// The edit error as the window's refusal record.
nlohmann::ordered_json of_edit_error(const sacd_core::edit_types::EditError& error);

// The record of a refusal that is no edit error.
nlohmann::ordered_json other();

}  // namespace orvisk::refusal
