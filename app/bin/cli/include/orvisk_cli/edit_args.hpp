#pragma once
// The edit command's command line: one image path and 39 options, read into
// an `EditRequest` without looking at the disc. Whatever needs the disc (which
// area "stereo" names, whether track 7 exists) stays as text in pending
// records, resolved after the import.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvisk_cli/cli.hpp"
#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/records/master_field.hpp"
#include "sacd_core/records/track_field.hpp"

namespace orvisk_cli {

// Why the command line was refused; `value` is the text the kind names (the
// argument as typed, or the localized operand description of a missing
// value), `flag` the option name where the kind names one, `track` the
// track as typed for a track field given twice.
struct EditArgError {
  enum class Kind {
    MissingValue,
    MissingPathValue,
    TokenNeeded,
    TwoSources,
    BadDiscNumber,
    BadChannelIndex,
    ChannelOutOfRange,
    BadAreaChannelNumber,
    AreaChannelOutOfRange,
    BadTrackNumber,
    UnknownTrackField,
    AllForTitle,
    UnknownAreaTextField,
    BadWebLinkTrack,
    BadTrackOffset,
    BadIndexTrack,
    UnknownGenre,
    AllIsrcCode,
    UnknownFlag,
    ExtraArgument,
    NoImagePath,
    CoverWithoutSource,
    BadReleaseArea,
    ReleaseAreaWithoutSource,
    BackupAndOutput,
    ForceWithoutOutput,
    ReleaseDiscWithoutSource,
    TokenWithoutDiscogs,
    GivenTwice,
    ChannelChoosesNothing,
    EmptyValue,
    FieldGivenTwice,
  };
  Kind kind{};
  std::string value;
  std::string flag;
  std::optional<std::string> track;
  bool operator==(const EditArgError&) const = default;
};

// All tracks of an area, or one track 1..255.
struct TrackSel {
  bool all = false;
  std::uint8_t track = 0;
  bool operator==(const TrackSel&) const = default;
};

struct PendingTrackText {
  std::string area;
  std::string value;
  TrackSel selection;
  bool area_channel_chosen = false;
  std::uint8_t area_channel = 0;
  sacd_core::track_text::TrackField field{};
  std::uint8_t disc_channel = 0;
  std::string selection_typed;  // "all" or the number as typed, for the key text
  std::string field_typed;
};
struct PendingAreaText {
  std::string area;
  std::string value;
  bool area_channel_chosen = false;
  std::uint8_t area_channel = 0;
  sacd_core::area_toc::AreaTextField field{};
  std::uint8_t disc_channel = 0;
  std::string field_typed;
};
struct PendingTrackOffset {
  std::string area;
  std::uint8_t offset = 0;
};
struct PendingGenreTrack {
  std::string area;
  TrackSel selection;
  std::uint16_t genre = 0;
};
struct PendingIsrc {
  std::string area;
  std::optional<std::string> code;  // absent clears
  TrackSel selection;
};
struct PendingTrackWebLink {
  std::string area;
  std::string address;
  std::uint32_t track = 0;
};
struct PendingTrackMarks {
  std::string area;
  std::string times;
  std::uint32_t track = 0;
};

// How the image is protected: a backup in the image's own folder, a backup in
// a named folder, or a new image written elsewhere.
struct EditSafety {
  struct BesideImage {};
  struct BackupInto {
    std::string folder;
  };
  struct OutputTo {
    std::string file;
  };
  std::variant<BesideImage, BackupInto, OutputTo> mode;
};

enum class OnlineSource { None, Discogs, MusicBrainz };

struct EditRequest {
  EditSafety safety;
  OnlineSource source = OnlineSource::None;
  std::string source_id;
  std::vector<std::string> field_edit_tokens;
  std::vector<PendingTrackText> track_texts;
  std::vector<PendingAreaText> area_texts;
  std::vector<PendingTrackOffset> track_offsets;
  std::vector<std::string> album_genres;
  std::vector<std::string> disc_genres;
  std::vector<PendingGenreTrack> track_genres;
  std::vector<PendingIsrc> isrcs;
  std::vector<PendingTrackWebLink> track_weblinks;
  std::vector<PendingTrackMarks> index_marks;
  std::optional<std::string> disc_weblink;
  std::optional<std::string> release_areas;
  std::optional<std::string> discogs_token;
  std::string image_path;
  std::uint32_t release_disc = 1;
  bool repair_standard = false;
  bool dry_run = false;
  bool repair_genres = false;
  bool repair_area_toc_gaps = false;
  bool repair_shared_text = false;
  bool normalize = false;
  bool force = false;
  bool translit = false;
  bool replace_unsupported = false;
  bool title_case = false;
  bool cover = false;
  std::uint8_t title_case_channel = 0;
};

std::expected<EditRequest, EditArgError> parse_edit_args(const Args& args);

// Rule V: advances `i` and returns the argument there, unless there is none
// or it is exactly one of the edit flag names.
std::expected<std::string, EditArgError> edit_value(const Args& args, std::size_t count, std::size_t& i,
                                                    std::string_view description);

std::expected<TrackSel, EditArgError> parse_track_token(std::string_view token, std::string_view flag);

std::optional<sacd_core::master_text::MasterField> parse_edit_field(std::string_view name);

// The two lower-case letters of a known ISO 639-1 code, or the refusal text
// (without "edit: ") naming `key`.
std::expected<std::string, std::string> parse_language_code(std::string_view code, std::string_view key);

// True (and `key` remembered) the first time `key` is seen.
bool written_first_time(std::vector<std::string>& seen, const std::string& key);

// The refusal as one line in the active language.
std::string edit_arg_refusal(const EditArgError& error);

// An unsigned decimal number of the command line: an optional "+", then
// digits only, fitting in `max`.
std::optional<std::uint64_t> parse_cli_number(std::string_view text, std::uint64_t max);

// The edit's field names, for messages and key texts.
std::string_view master_field_cli_name(sacd_core::master_text::MasterField field);
std::string_view track_field_cli_name(sacd_core::track_text::TrackField field);
std::string_view area_text_field_cli_name(sacd_core::area_toc::AreaTextField field);

}  // namespace orvisk_cli
