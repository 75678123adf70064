#pragma once
// One extracted file's report: a line of facts, the failed checks, every
// field its ID3 tags carry grouped the way the disc groups them (track,
// album, disc, area text), the empty fields folded away, and one section per
// further text channel. Built as describe_render rows and laid out by
// lay_out, in the active UI language.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvisk/sacd/trevane/describe_render.hpp"
#include "orvisk/sacd/trevane/field_version.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"

namespace orvisk::sacd::trevane::extracted_render {

using sacd_core::audio::container::id3v2_read::Id3Tags;

// What the check of the file learnt about it.
struct FileFacts {
  std::uint64_t duration = 0;  // frames of 1/75 s
  std::uint64_t passed = 0;
  std::uint64_t undecided = 0;
  std::uint8_t channels = 0;  // 0 when the file does not state a count below 256
  bool edit_master = false;
  bool dst = false;
  bool has_markers = false;  // DSDIFF track files and Edited Masters
};

// One tag set and where its track lies, all in frames.
struct TrackFacts {
  std::optional<std::uint64_t> length;
  std::optional<std::uint64_t> pause;
  std::optional<std::uint64_t> start;
  Id3Tags tags;
  std::vector<std::uint64_t> index_marks;
};

// One labelled value.
struct Field {
  std::string label;
  std::vector<std::string> extra_lines;
  std::optional<std::string> value;  // absent, or not blank
  std::optional<field_version::Version> since;
};

struct Block {
  std::string title;
  std::vector<Field> fields;
};

describe_render::Report render_file(std::span<const std::string> problems, const FileFacts& facts,
                                    std::span<const TrackFacts> tracks);

// The value of the first TXXX pair described exactly `key`, trimmed; absent
// when missing or blank.
std::optional<std::string> extra(const Id3Tags& tags, std::string_view key);
// The field list of one track.
std::vector<Field> track_fields(const TrackFacts& track, const FileFacts& facts);
// ALBUM, DISC and AREA TEXT.
std::vector<Block> album_blocks(const Id3Tags& tags);
// "BASE_12" -> ("BASE", 12): one or more ASCII digits after the last "_".
std::optional<std::pair<std::string_view, std::uint64_t>> channel_suffix(std::string_view description);
// The channel of an album, disc or area text description, or of a track text one.
std::optional<std::uint64_t> language_channel(std::string_view description);
std::optional<std::uint64_t> track_text_channel(std::string_view description);
// "stereo, DSD", "5.1, DST", "3 channels, DSD".
std::string sound_of(std::uint8_t channels, bool dst);
// "table/index" parts of a ";" list that read as numbers.
std::vector<std::pair<std::uint8_t, std::uint16_t>> genre_pairs(std::string_view value);
std::optional<std::string> typed_genres(std::string_view value);
// The Languages field of a "code/charset;..." list.
Field languages_field(std::optional<std::string> value);

}  // namespace orvisk::sacd::trevane::extracted_render
