/*
 * Turns the words of the edit command into an EditRequest, or into a single EditArgError that
 * edit_arg_refusal words for the user. parse_edit_args walks the words once and hands each known
 * flag to Parser::option, which takes the flag's values by moving the shared index forward.
 * Channel flags change state that later text flags read, so the order of words matters. Some edits
 * are kept as raw tokens in their typed order, others as typed records. Parser::finish then checks
 * the rules that span several flags and picks the save mode.
 */
#include "orvisk_cli/edit_args.hpp"

#include <algorithm>
#include <array>

#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/extract/track_selection.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/text/language.hpp"

namespace orvisk_cli {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
using sacd_core::area_toc::AreaTextField;
using sacd_core::master_text::MasterField;
using sacd_core::track_text::TrackField;
using Kind = EditArgError::Kind;

namespace {

// A word listed here is never taken as the value of another flag by edit_value, so a new flag
// needs an entry here as well as a branch in Parser::option. The size must match the entries: a
// spare slot would hold an empty name, and an empty argument would then count as a flag.
constexpr std::array<std::string_view, 39> kEditFlags = {
    "--backup",          "--dry-run",           "--repair-standard",   "--repair-genres",
    "--repair-area-toc-gaps", "--repair-shared-text", "--normalize",  "--output",
    "--force",           "-f",                  "--translit",          "--replace-unsupported",
    "--title-case",      "--cover",             "--discogs-token",     "--from-discogs",
    "--from-musicbrainz", "--area",             "--disc",              "--locale",
    "--area-locale",     "--add-locale",        "--remove-locale",     "--set-locale",
    "--set",             "--set-catalog-album", "--set-catalog-disc",  "--set-date",
    "--set-album-set",   "--set-track",         "--set-area-text",     "--set-track-offset",
    "--set-weblink",     "--set-track-weblink", "--set-index",         "--set-genre-album",
    "--set-genre-disc",  "--set-genre-track",   "--set-isrc",
};

// The position of a name is the numeric value of its MasterField, used in both directions by
// parse_edit_field and master_field_cli_name. Reordering the names would write text into the wrong
// field.
constexpr std::array<std::string_view, 16> kMasterNames = {
    "album-title",          "album-artist",           "album-publisher",        "album-copyright",
    "album-title-phonetic", "album-artist-phonetic",  "album-publisher-phonetic", "album-copyright-phonetic",
    "disc-title",           "disc-artist",            "disc-publisher",         "disc-copyright",
    "disc-title-phonetic",  "disc-artist-phonetic",   "disc-publisher-phonetic", "disc-copyright-phonetic",
};

// Indexed by the numeric value of TrackField, so the order must follow that enum.
constexpr std::array<std::string_view, 16> kTrackNames = {
    "title",          "performer",          "songwriter",          "composer",
    "arranger",       "message",            "extra-message",       "copyright",
    "title-phonetic", "performer-phonetic", "songwriter-phonetic", "composer-phonetic",
    "arranger-phonetic", "message-phonetic", "extra-message-phonetic", "copyright-phonetic",
};

// Indexed by the numeric value of AreaTextField, under the same rule.
constexpr std::array<std::string_view, 4> kAreaTextNames = {"description", "copyright", "description-phonetic",
                                                            "copyright-phonetic"};

bool is_edit_flag(std::string_view a) {
  return std::find(kEditFlags.begin(), kEditFlags.end(), a) != kEditFlags.end();
}

// Builds an error from its kind; which of value and flag is filled depends on what
// edit_arg_refusal reads for that kind.
EditArgError err(Kind k, std::string value = {}, std::string flag = {}) {
  EditArgError e;
  e.kind = k;
  e.value = std::move(value);
  e.flag = std::move(flag);
  return e;
}

// Matches the exact lower-case spelling and turns the position into the enum value; "performer" at
// position 1 becomes TrackField 1.
std::optional<TrackField> parse_track_field(std::string_view name) {
  for (std::size_t i = 0; i < kTrackNames.size(); ++i)
    if (kTrackNames[i] == name) return static_cast<TrackField>(i);
  return std::nullopt;
}

std::optional<AreaTextField> parse_area_text_field(std::string_view name) {
  for (std::size_t i = 0; i < kAreaTextNames.size(); ++i)
    if (kAreaTextNames[i] == name) return static_cast<AreaTextField>(i);
  return std::nullopt;
}

// Gives one spelling per selection, so "ALL" and "all" collide in the duplicate keys. "all" and a
// single track stay different keys and may both be given.
std::string sel_key(const TrackSel& s) { return s.all ? std::string("all") : std::to_string(s.track); }

// The parser's working state.
struct Parser {
  explicit Parser(const Args& a) : args(a) {}
  // Refers to the caller's words, which must outlive the parser.
  const Args& args;
  // Index of the word in hand. The value helpers leave it on the last word they took, and the loop
  // in parse_edit_args steps past that.
  std::size_t i = 0;
  EditRequest req;
  bool have_path = false;
  std::optional<std::string> backup;
  std::optional<std::string> output;
  bool cover = false;
  bool area_given = false;
  bool disc_given = false;
  // Flags that may appear once on the whole line, recorded by once().
  std::vector<std::string> single_seen;
  // Keys of the targets already written, for flags that may repeat as long as each use hits
  // another target.
  std::vector<std::string> targets;
  // The disc text channel later text flags apply to; 0 until a --locale changes it.
  std::uint8_t disc_channel = 0;
  // Unset means no --area-locale has been given since the last --locale, which is not the same as
  // choosing channel 0.
  std::optional<std::uint8_t> area_channel;
  // The last --locale value no text flag has used yet. finish refuses the line if it is still set,
  // unless title case uses the channel.
  std::optional<std::string> pending_locale;
  // The same for --area-locale, but only track text and area text flags clear it.
  std::optional<std::string> pending_area_locale;

  // Takes a catalogue key and translates it for the missing-value message, whereas fixed_value
  // takes the wording itself.
  std::expected<std::string, EditArgError> value(std::string_view description_key) {
    return edit_value(args, args.size(), i, t(description_key));
  }
  std::expected<std::string, EditArgError> fixed_value(std::string_view description) {
    return edit_value(args, args.size(), i, description);
  }
  // Rule P: the folder of --backup and the file of --output.
  std::expected<std::string, EditArgError> path_value(std::string_view flag) {
    ++i;
    if (i >= args.size()) return std::unexpected(err(Kind::MissingPathValue, {}, std::string(flag)));
    if (args[i].empty()) return std::unexpected(err(Kind::EmptyValue, {}, std::string(flag)));
    // Stricter than edit_value: any leading dash counts as a missing path, so a file called "-x"
    // has to be given as "./-x".
    if (args[i][0] == '-') return std::unexpected(err(Kind::MissingPathValue, {}, std::string(flag)));
    return args[i];
  }
  // Rule C: the optional character set after a language.
  std::optional<std::string> charset_value() {
    // Looks ahead without moving on, so a following flag stays for the main loop. Any other word
    // is taken as the character set, including an image path placed directly after the language.
    if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      ++i;
      return args[i];
    }
    return std::nullopt;
  }
  // Records the flag before its value is read, and returns an error on the second use even if both
  // values are equal.
  std::optional<EditArgError> once(std::string_view flag) {
    std::string f(flag);
    if (std::find(single_seen.begin(), single_seen.end(), f) != single_seen.end())
      return err(Kind::GivenTwice, {}, f);
    single_seen.push_back(f);
    return std::nullopt;
  }

  std::optional<EditArgError> option(const std::string& a);
  std::expected<EditRequest, EditArgError> finish();
};

// Declares a string holding the next value, or returns the error from the enclosing function. It
// expands to several statements, so it can't be the unbraced body of an if.
#define TRY_VALUE(var, expr)                                \
  auto var##_r = (expr);                                    \
  if (!var##_r) return std::move(var##_r.error());          \
  std::string var = std::move(*var##_r)

// Handles one flag and its values, and returns an error or nothing. Values are read strictly from
// left to right, so when several are bad the leftmost failing check is the one reported.
std::optional<EditArgError> Parser::option(const std::string& a) {
  auto& r = req;
  if (a == "--backup" || a == "--output") {
    if (auto e = once(a)) return e;
    auto v = path_value(a);
    if (!v) return v.error();
    (a == "--backup" ? backup : output) = *v;
    return std::nullopt;
  }
  // The comma operator sets the switch and returns "no error" in one statement. These switches may
  // be repeated without effect.
  if (a == "--force" || a == "-f") return r.force = true, std::nullopt;
  if (a == "--dry-run") return r.dry_run = true, std::nullopt;
  if (a == "--normalize") return r.normalize = true, std::nullopt;
  if (a == "--repair-standard") return r.repair_standard = true, std::nullopt;
  if (a == "--repair-genres") return r.repair_genres = true, std::nullopt;
  if (a == "--repair-area-toc-gaps") return r.repair_area_toc_gaps = true, std::nullopt;
  if (a == "--repair-shared-text") return r.repair_shared_text = true, std::nullopt;
  if (a == "--translit") return r.translit = true, std::nullopt;
  if (a == "--title-case") return r.title_case = true, std::nullopt;
  if (a == "--replace-unsupported") return r.replace_unsupported = true, std::nullopt;
  // Set twice on purpose: the request carries it to the command, and the parser's own copy is
  // checked in finish.
  if (a == "--cover") return r.cover = cover = true, std::nullopt;
  if (a == "--from-discogs" || a == "--from-musicbrainz") {
    // One source is allowed in all, so giving the same source flag twice is refused here too.
    if (r.source != OnlineSource::None) return err(Kind::TwoSources);
    TRY_VALUE(v, value(a == "--from-discogs" ? "cli.edit_arg_from_discogs" : "cli.edit_arg_from_musicbrainz"));
    r.source = a == "--from-discogs" ? OnlineSource::Discogs : OnlineSource::MusicBrainz;
    r.source_id = v;
    return std::nullopt;
  }
  if (a == "--discogs-token") {
    if (auto e = once(a)) return e;
    TRY_VALUE(v, fixed_value("--discogs-token <t>"));
    // A token of nothing but white space is refused; any other is stored exactly as typed, without
    // trimming.
    auto first = v.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return err(Kind::TokenNeeded);
    r.discogs_token = v;
    return std::nullopt;
  }
  if (a == "--area") {
    if (auto e = once(a)) return e;
    TRY_VALUE(v, fixed_value("--area <stereo|mch|all>"));
    if (v != "stereo" && v != "mch" && v != "all") return err(Kind::BadReleaseArea, v);
    r.release_areas = v;
    area_given = true;
    return std::nullopt;
  }
  if (a == "--disc") {
    if (auto e = once(a)) return e;
    TRY_VALUE(v, fixed_value("--disc <N>"));
    // Accepts 1 up to the largest 32-bit value, which makes the cast below lossless.
    auto n = parse_cli_number(v, 0xFFFFFFFFULL);
    if (!n || *n == 0) return err(Kind::BadDiscNumber, v);
    r.release_disc = static_cast<std::uint32_t>(*n);
    disc_given = true;
    return std::nullopt;
  }
  if (a == "--locale" || a == "--area-locale") {
    const bool disc = a == "--locale";
    TRY_VALUE(v, value(disc ? "cli.edit_arg_locale" : "cli.edit_arg_area_locale"));
    // Two limits give two messages: 300 does not fit a byte and is reported as a bad number, while
    // 8 parses and is reported as out of range. Channels 0 to 7 pass.
    auto n = parse_cli_number(v, 0xFF);
    if (!n) return err(disc ? Kind::BadChannelIndex : Kind::BadAreaChannelNumber, v);
    if (*n > 7) return err(disc ? Kind::ChannelOutOfRange : Kind::AreaChannelOutOfRange, v);
    const auto ch = static_cast<std::uint8_t>(*n);
    if (disc) {
      disc_channel = ch;
      // A new disc channel forgets the area channel, so --area-locale has to come after the
      // --locale it belongs with.
      area_channel.reset();
      pending_locale = v;
      pending_area_locale.reset();
      r.title_case_channel = ch;
      // The switch is also kept among the tokens, so that the later pass over them sees which
      // --set edits follow which channel.
      r.field_edit_tokens.insert(r.field_edit_tokens.end(), {"--locale", v});
    } else {
      area_channel = ch;
      pending_area_locale = v;
    }
    return std::nullopt;
  }
  if (a == "--add-locale") {
    TRY_VALUE(lang, value("cli.edit_arg_add_locale"));
    // Kept as typed; the language is not checked here.
    r.field_edit_tokens.insert(r.field_edit_tokens.end(), {"--add-locale", lang});
    if (auto cs = charset_value()) r.field_edit_tokens.push_back(*cs);
    return std::nullopt;
  }
  if (a == "--remove-locale") {
    TRY_VALUE(n, value("cli.edit_arg_remove_locale"));
    r.field_edit_tokens.insert(r.field_edit_tokens.end(), {"--remove-locale", n});
    return std::nullopt;
  }
  if (a == "--set-locale") {
    TRY_VALUE(n, value("cli.edit_arg_set_locale"));
    TRY_VALUE(lang, value("cli.edit_arg_set_locale"));
    auto num = parse_cli_number(n, 0xFFFFFFFFULL);
    // The key uses the parsed number, so two spellings of one number collide. Text that is no
    // number serves as its own key and is passed on in the tokens.
    std::string channel = num ? std::to_string(*num) : n;
    if (!written_first_time(targets, "set-locale|" + channel))
      return err(Kind::GivenTwice, {}, "--set-locale " + channel);
    r.field_edit_tokens.insert(r.field_edit_tokens.end(), {"--set-locale", n, lang});
    if (auto cs = charset_value()) r.field_edit_tokens.push_back(*cs);
    return std::nullopt;
  }
  if (a == "--set") {
    TRY_VALUE(field, value("cli.edit_arg_set_field"));
    TRY_VALUE(v, value("cli.edit_arg_set_value"));
    // An unknown field name is not refused at this point: it skips the duplicate check and goes on
    // with the tokens. The key includes the channel, so the same field may be set once per
    // channel.
    if (auto f = parse_edit_field(field)) {
      if (!written_first_time(targets, "set|" + std::to_string(disc_channel) + "|" +
                                           std::to_string(static_cast<int>(*f))))
        return err(Kind::FieldGivenTwice, field);
    }
    // Only the disc channel counts as used. A waiting --area-locale stays pending, because --set
    // writes no area text.
    pending_locale.reset();
    r.field_edit_tokens.insert(r.field_edit_tokens.end(), {"--set", field, v});
    return std::nullopt;
  }
  if (a == "--set-catalog-album" || a == "--set-catalog-disc" || a == "--set-date") {
    if (auto e = once(a)) return e;
    // The flag's own name serves as the description in the missing-value message.
    TRY_VALUE(v, fixed_value(a));
    r.field_edit_tokens.insert(r.field_edit_tokens.end(), {a, v});
    return std::nullopt;
  }
  if (a == "--set-album-set") {
    if (auto e = once(a)) return e;
    TRY_VALUE(seq, value("cli.edit_arg_album_set_sequence"));
    TRY_VALUE(size, value("cli.edit_arg_album_set_size"));
    r.field_edit_tokens.insert(r.field_edit_tokens.end(), {a, seq, size});
    return std::nullopt;
  }
  if (a == "--set-weblink") {
    if (auto e = once(a)) return e;
    TRY_VALUE(v, value("cli.edit_arg_weblink"));
    r.disc_weblink = v;
    return std::nullopt;
  }
  if (a == "--set-genre-album" || a == "--set-genre-disc") {
    const bool album = a == "--set-genre-album";
    TRY_VALUE(v, value(album ? "cli.edit_arg_genre_album" : "cli.edit_arg_genre_disc"));
    (album ? r.album_genres : r.disc_genres).push_back(v);
    return std::nullopt;
  }
  if (a == "--set-track") {
    TRY_VALUE(area, value("cli.edit_arg_track_area"));
    TRY_VALUE(sel_s, value("cli.edit_arg_track_sel"));
    auto sel = parse_track_token(sel_s, a);
    if (!sel) return sel.error();
    TRY_VALUE(field_s, value("cli.edit_arg_track_field"));
    auto field = parse_track_field(field_s);
    if (!field) return err(Kind::UnknownTrackField, field_s);
    // One title for every track is refused, phonetic titles included; the other fields may be set
    // for all tracks at once.
    if (sel->all && (*field == TrackField::Title || *field == TrackField::TitlePhonetic))
      return err(Kind::AllForTitle);
    TRY_VALUE(v, value("cli.edit_arg_track_value"));
    // Joins everything that tells two targets apart. After --locale 1, "--set-track stereo 3 title
    // X" gives "track|stereo|3|1|-|0", where the dash means no area channel was chosen; adding
    // --area-locale 0 makes it a different key.
    std::string key = "track|" + area + "|" + sel_key(*sel) + "|" + std::to_string(disc_channel) + "|" +
                      (area_channel ? std::to_string(*area_channel) : std::string("-")) + "|" +
                      std::to_string(static_cast<int>(*field));
    if (!written_first_time(targets, key)) {
      auto e = err(Kind::FieldGivenTwice, field_s);
      if (!sel->all) e.track = sel_s;
      return e;
    }
    PendingTrackText p;
    p.area = area;
    p.value = v;
    p.selection = *sel;
    // The flag keeps "no channel chosen" apart from channel 0, since the number alone is 0 in both
    // cases.
    p.area_channel_chosen = area_channel.has_value();
    p.area_channel = area_channel.value_or(0);
    p.field = *field;
    // The channel is copied into the record now, because a later --locale changes the parser's
    // state.
    p.disc_channel = disc_channel;
    p.selection_typed = sel->all ? std::string("all") : std::to_string(sel->track);
    p.field_typed = field_s;
    r.track_texts.push_back(std::move(p));
    pending_locale.reset();
    pending_area_locale.reset();
    return std::nullopt;
  }
  if (a == "--set-area-text") {
    TRY_VALUE(area, value("cli.edit_arg_area_text_area"));
    TRY_VALUE(field_s, value("cli.edit_arg_area_text_field"));
    auto field = parse_area_text_field(field_s);
    if (!field) return err(Kind::UnknownAreaTextField, field_s);
    TRY_VALUE(v, value("cli.edit_arg_area_text_value"));
    // Built like the track key but without a track; the leading word keeps the two kinds from
    // colliding in the shared list.
    std::string key = "area-text|" + area + "|" + std::to_string(disc_channel) + "|" +
                      (area_channel ? std::to_string(*area_channel) : std::string("-")) + "|" +
                      std::to_string(static_cast<int>(*field));
    if (!written_first_time(targets, key)) return err(Kind::FieldGivenTwice, field_s);
    PendingAreaText p;
    p.area = area;
    p.value = v;
    p.area_channel_chosen = area_channel.has_value();
    p.area_channel = area_channel.value_or(0);
    p.field = *field;
    p.disc_channel = disc_channel;
    p.field_typed = field_s;
    r.area_texts.push_back(std::move(p));
    pending_locale.reset();
    pending_area_locale.reset();
    return std::nullopt;
  }
  if (a == "--set-track-offset") {
    TRY_VALUE(area, value("cli.edit_arg_track_offset_area"));
    TRY_VALUE(off_s, value("cli.edit_arg_track_offset_value"));
    // 0 is a valid offset here, and 255 is the highest.
    auto off = parse_cli_number(off_s, 0xFF);
    if (!off) return err(Kind::BadTrackOffset, off_s);
    if (!written_first_time(targets, "offset|" + area)) return err(Kind::FieldGivenTwice, "track-offset");
    r.track_offsets.push_back({area, static_cast<std::uint8_t>(*off)});
    return std::nullopt;
  }
  if (a == "--set-track-weblink" || a == "--set-index") {
    const bool link = a == "--set-track-weblink";
    TRY_VALUE(area, value(link ? "cli.edit_arg_track_weblink_area" : "cli.edit_arg_marks_area"));
    TRY_VALUE(track_s, value(link ? "cli.edit_arg_track_weblink_track" : "cli.edit_arg_marks_track"));
    auto n = parse_cli_number(track_s, 0xFFFFFFFFULL);
    // Tracks count from 1, so 0 is refused along with anything that is no number.
    if (!n || *n == 0) return err(link ? Kind::BadWebLinkTrack : Kind::BadIndexTrack, track_s);
    TRY_VALUE(v, value(link ? "cli.edit_arg_track_weblink_url" : "cli.edit_arg_marks_times"));
    // The value is read before the duplicate check, so a repeated flag without a value is reported
    // as missing its value. The prefix lets one track have both a link and index marks.
    if (!written_first_time(targets, std::string(link ? "link|" : "index|") + area + "|" + std::to_string(*n))) {
      auto e = err(Kind::FieldGivenTwice, link ? "track-weblink" : "index");
      e.track = track_s;
      return e;
    }
    if (link)
      r.track_weblinks.push_back({area, v, static_cast<std::uint32_t>(*n)});
    else
      r.index_marks.push_back({area, v, static_cast<std::uint32_t>(*n)});
    return std::nullopt;
  }
  if (a == "--set-genre-track") {
    TRY_VALUE(area, value("cli.edit_arg_genre_track_area"));
    TRY_VALUE(sel_s, value("cli.edit_arg_genre_track_sel"));
    auto sel = parse_track_token(sel_s, a);
    if (!sel) return sel.error();
    TRY_VALUE(genre, value("cli.edit_arg_genre_track_genre"));
    // The genre is resolved to its code at once, so an unknown name is refused while the command
    // line is read.
    auto code = sacd_core::igl::general_genre_index(genre);
    if (!code) return err(Kind::UnknownGenre, genre);
    r.track_genres.push_back({area, *sel, *code});
    return std::nullopt;
  }
  if (a == "--set-isrc") {
    TRY_VALUE(area, value("cli.edit_arg_isrc_area"));
    TRY_VALUE(sel_s, value("cli.edit_arg_isrc_sel"));
    auto sel = parse_track_token(sel_s, a);
    if (!sel) return sel.error();
    TRY_VALUE(code, value("cli.edit_arg_isrc_code"));
    // A code may go to one track only; "-", which clears, may go to all. The lone dash arrives as
    // a value because edit_value refuses only known flags.
    if (code != "-" && sel->all) return err(Kind::AllIsrcCode);
    if (!written_first_time(targets, "isrc|" + area + "|" + sel_key(*sel))) {
      auto e = err(Kind::FieldGivenTwice, "isrc");
      if (!sel->all) e.track = sel_s;
      return e;
    }
    PendingIsrc p;
    p.area = area;
    // For "-" the code stays unset, which is how the record says to clear.
    if (code != "-") p.code = code;
    p.selection = *sel;
    r.isrcs.push_back(std::move(p));
    return std::nullopt;
  }
  // Reached by a flag that is in kEditFlags but has no branch above.
  return err(Kind::UnknownFlag, a);
}

#undef TRY_VALUE

// Checks what can't be judged word by word, because a flag may come before the one it depends on.
// The order of the checks decides which message appears when several rules are broken.
std::expected<EditRequest, EditArgError> Parser::finish() {
  auto& r = req;
  const bool has_source = r.source != OnlineSource::None;
  if (!have_path) return std::unexpected(err(Kind::NoImagePath));
  if (cover && !has_source) return std::unexpected(err(Kind::CoverWithoutSource));
  if (area_given && !has_source) return std::unexpected(err(Kind::ReleaseAreaWithoutSource));
  if (disc_given && !has_source) return std::unexpected(err(Kind::ReleaseDiscWithoutSource));
  // A token needs Discogs itself as the source; MusicBrainz does not satisfy the rule.
  if (r.discogs_token && r.source != OnlineSource::Discogs) return std::unexpected(err(Kind::TokenWithoutDiscogs));
  if (pending_area_locale)
    return std::unexpected(err(Kind::ChannelChoosesNothing, *pending_area_locale, "--area-locale"));
  // With title case on, the channel has a use even if no text follows, so "--locale 1
  // --title-case" passes.
  if (pending_locale && !r.title_case)
    return std::unexpected(err(Kind::ChannelChoosesNothing, *pending_locale, "--locale"));
  if (backup && output) return std::unexpected(err(Kind::BackupAndOutput));
  if (r.force && !output) return std::unexpected(err(Kind::ForceWithoutOutput));
  // backup and output can't both be set by now, so the order of these branches doesn't matter.
  // With neither, the backup goes beside the image.
  if (output)
    r.safety.mode = EditSafety::OutputTo{*output};
  else if (backup)
    r.safety.mode = EditSafety::BackupInto{*backup};
  else
    r.safety.mode = EditSafety::BesideImage{};
  return std::move(r);
}

}  // namespace

// The accepted spelling is that of the shared track number parser; this adds only an inclusive
// upper limit. Callers that need at least 1 test for 0 themselves.
std::optional<std::uint64_t> parse_cli_number(std::string_view text, std::uint64_t max) {
  auto n = orvisk::sacd::trevane::extract::parse_track_number(text);
  if (!n || *n > max) return std::nullopt;
  return n;
}

// Moves i to the value before testing it, so on success i rests on the word returned. An empty
// word is a valid value, and so is one with a leading dash unless it is a known flag.
std::expected<std::string, EditArgError> edit_value(const Args& args, std::size_t count, std::size_t& i,
                                                    std::string_view description) {
  ++i;
  if (i >= count || i >= args.size() || is_edit_flag(args[i]))
    return std::unexpected(err(Kind::MissingValue, std::string(description)));
  return args[i];
}

std::expected<TrackSel, EditArgError> parse_track_token(std::string_view token, std::string_view flag) {
  std::string lower(token);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // Case is ignored for the word "all" only. The track stays 0 in that form, so readers must look
  // at the all mark first.
  if (lower == "all") return TrackSel{true, 0};
  // The limit of 255 matches the byte the selection stores: 256 is refused instead of wrapping to
  // 0.
  auto n = parse_cli_number(token, 0xFF);
  if (!n || *n == 0) return std::unexpected(err(Kind::BadTrackNumber, std::string(token), std::string(flag)));
  return TrackSel{false, static_cast<std::uint8_t>(*n)};
}

std::optional<MasterField> parse_edit_field(std::string_view name) {
  for (std::size_t i = 0; i < kMasterNames.size(); ++i)
    if (kMasterNames[i] == name) return static_cast<MasterField>(i);
  return std::nullopt;
}

std::string_view master_field_cli_name(MasterField field) {
  auto i = static_cast<std::size_t>(field);
  // A value beyond the table gives "?" instead of reading past its end; the two functions below do
  // the same.
  return i < kMasterNames.size() ? kMasterNames[i] : std::string_view("?");
}
std::string_view track_field_cli_name(TrackField field) {
  auto i = static_cast<std::size_t>(field);
  return i < kTrackNames.size() ? kTrackNames[i] : std::string_view("?");
}
std::string_view area_text_field_cli_name(AreaTextField field) {
  auto i = static_cast<std::size_t>(field);
  return i < kAreaTextNames.size() ? kAreaTextNames[i] : std::string_view("?");
}

// Returns the code in lower case, so "EN" gives "en", or a translated message naming the key. Both
// letters must be plain ASCII and the pair must be among the known codes.
std::expected<std::string, std::string> parse_language_code(std::string_view code, std::string_view key) {
  const std::string k(key), s(code);
  if (code.size() != 2) return std::unexpected(t_args("cli.langcode_two_letters", {{"key", k}, {"s", s}}));
  // Two zero bytes pass the length test, so they are caught here with a message of their own,
  // which leaves out the unprintable value.
  if (code[0] == '\0' && code[1] == '\0') return std::unexpected(t_args("cli.langcode_zero_forbidden", {{"key", k}}));
  std::string lower(code);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto known = sacd_core::language::known_codes();
  const bool letters = lower[0] >= 'a' && lower[0] <= 'z' && lower[1] >= 'a' && lower[1] <= 'z';
  if (!letters || std::find(known.begin(), known.end(), std::string_view(lower)) == known.end())
    return std::unexpected(t_args("cli.langcode_not_iso639", {{"key", k}, {"s", s}}));
  return lower;
}

// Tests and records in one step. A false answer leaves the list as it was; a true one means the
// key is now taken.
bool written_first_time(std::vector<std::string>& seen, const std::string& key) {
  if (std::find(seen.begin(), seen.end(), key) != seen.end()) return false;
  seen.push_back(key);
  return true;
}

std::expected<EditRequest, EditArgError> parse_edit_args(const Args& args) {
  if (args.empty()) return std::unexpected(err(Kind::NoImagePath));
  Parser p(args);
  for (p.i = 0; p.i < args.size(); ++p.i) {
    // Refers to the word in the argument list, so it stays valid while option moves p.i over the
    // values.
    const std::string& a = args[p.i];
    if (is_edit_flag(a)) {
      if (auto e = p.option(a)) return std::unexpected(std::move(*e));
      continue;
    }
    // Runs after the test for known flags, so any other word with a leading dash is an unknown
    // flag and never an image path.
    if (!a.empty() && a[0] == '-') return std::unexpected(err(Kind::UnknownFlag, a));
    if (p.have_path) return std::unexpected(err(Kind::ExtraArgument, a));
    p.req.image_path = a;
    p.have_path = true;
  }
  return p.finish();
}

std::string edit_arg_refusal(const EditArgError& e) {
  const std::string edit = "edit: ";
  // Some catalogue texts may already start with "edit: "; the prefix is added only where it is
  // absent.
  auto prefixed = [&](std::string text) { return text.starts_with(edit) ? text : edit + text; };
  switch (e.kind) {
    case Kind::MissingValue:
      // For this kind, value holds the description of the missing value, not something the user
      // typed.
      return edit + t("cli.flag_key") + " " + e.value + " " + t("cli.flag_requires_value");
    case Kind::MissingPathValue:
      return edit + t("cli.extract_key") + " " + e.flag + " " + t("cli.extract_requires_value");
    case Kind::TokenNeeded: return prefixed(t("cli.online_discogs_needs_token"));
    case Kind::TwoSources: return prefixed(t("cli.edit_sources_mutually_exclusive"));
    case Kind::BadDiscNumber: return prefixed(t_args("cli.edit_disc_bad_number", {{"s", e.value}}));
    case Kind::BadChannelIndex: return prefixed(t_args("cli.edit_locale_bad_index", {{"s", e.value}}));
    case Kind::ChannelOutOfRange: return prefixed(t("cli.edit_locale_range"));
    case Kind::BadAreaChannelNumber: return prefixed(t_args("cli.edit_area_locale_bad_index", {{"s", e.value}}));
    case Kind::AreaChannelOutOfRange: return prefixed(t("cli.edit_area_locale_range"));
    case Kind::BadTrackNumber:
      return prefixed(t_args("cli.track_token_bad", {{"flag", e.flag}, {"track_s", e.value}}));
    case Kind::UnknownTrackField: return prefixed(t_args("cli.edit_track_unknown_field", {{"kw", e.value}}));
    case Kind::AllForTitle: return prefixed(t("cli.edit_track_all_no_title"));
    case Kind::UnknownAreaTextField:
      return prefixed(t_args("cli.edit_area_text_unknown_field", {{"kw", e.value}}));
    case Kind::BadWebLinkTrack: return prefixed(t_args("cli.edit_track_weblink_bad_track", {{"n", e.value}}));
    case Kind::BadTrackOffset: return prefixed(t_args("cli.edit_track_offset_bad_value", {{"s", e.value}}));
    case Kind::BadIndexTrack: return prefixed(t_args("cli.edit_marks_bad_track", {{"n", e.value}}));
    case Kind::UnknownGenre: return prefixed(t_args("cli.edit_unknown_genre", {{"name", e.value}}));
    case Kind::AllIsrcCode: return prefixed(t("cli.edit_isrc_all_only_clear"));
    case Kind::UnknownFlag: return edit + t("cli.edit_unknown_flag") + ": " + e.value;
    case Kind::ExtraArgument: return edit + t("cli.edit_extra_argument") + ": " + e.value;
    // edit_cmd prints the usage text straight after this refusal, hence the line break at the end.
    case Kind::NoImagePath: return edit + t("cli.edit_no_path") + "\n";
    case Kind::CoverWithoutSource: return prefixed(t("cli.edit_cover_needs_source"));
    case Kind::BadReleaseArea: return prefixed(t_args("cli.edit_bad_area", {{"area", e.value}}));
    case Kind::ReleaseAreaWithoutSource: return prefixed(t("cli.edit_area_needs_source"));
    case Kind::BackupAndOutput: return prefixed(t("cli.edit_backup_output_mutually_exclusive"));
    case Kind::ForceWithoutOutput: return prefixed(t("cli.edit_force_needs_output"));
    case Kind::ReleaseDiscWithoutSource: return prefixed(t("cli.edit_disc_needs_source"));
    case Kind::TokenWithoutDiscogs: return prefixed(t("cli.edit_discogs_token_needs_discogs"));
    case Kind::GivenTwice: return prefixed(t_args("cli.flag_given_twice", {{"flag", e.flag}}));
    case Kind::ChannelChoosesNothing:
      return prefixed(t_args("cli.edit_locale_chooses_nothing", {{"flag", e.flag}, {"n", e.value}}));
    case Kind::EmptyValue: return empty_value_line("edit", e.flag);
    case Kind::FieldGivenTwice:
      // The track is set only when a single track was named, which selects the wording that
      // mentions it; "all" gets the general sentence.
      if (e.track) return prefixed(t_args("cli.edit_track_field_twice", {{"track", *e.track}, {"field", e.value}}));
      return prefixed(t_args("cli.edit_field_twice", {{"field", e.value}}));
  }
  // Reached only for a kind that has no case above, so that the function still returns a line.
  return edit + e.value;
}

}  // namespace orvisk_cli
