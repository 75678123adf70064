// The disc description as the laid-out, human-readable report.
#include <fmt/format.h>

#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/describe_render.hpp"
#include "orvisk/sacd/trevane/field_version.hpp"
#include "sacd_core/match/area_match.hpp"
#include "sacd_core/text/terminal_safe.hpp"
#include "sacd_core/text/text.hpp"

namespace orvisk::sacd::trevane::describe_render {
namespace {

namespace d = sacd_core::describe;
using i18n::t;
using i18n::t_args;

// Serves only as the figure after the slash and in the notes. Nothing is cut to it, so a count of
// 12 is shown as 12/10.
constexpr std::uint64_t kItemCap = 10;

// Report labels of the sixteen Master Text fields, in field order.
constexpr std::array<const char*, 16> kMasterTextLabels = {
    "report.mt.album_title",       "report.mt.album_artist",       "report.mt.album_publisher",
    "report.mt.album_copyright",   "report.mt.album_title_ph",     "report.mt.album_artist_ph",
    "report.mt.album_publisher_ph", "report.mt.album_copyright_ph", "report.mt.disc_title",
    "report.mt.disc_artist",       "report.mt.disc_publisher",     "report.mt.disc_copyright",
    "report.mt.disc_title_ph",     "report.mt.disc_artist_ph",     "report.mt.disc_publisher_ph",
    "report.mt.disc_copyright_ph"};

// Report labels of the sixteen track text fields, in field order.
constexpr std::array<const char*, 16> kTrackTextLabels = {
    "report.tt.title",       "report.tt.performer",    "report.tt.songwriter",    "report.tt.composer",
    "report.tt.arranger",    "report.tt.message",      "report.tt.extra",         "report.tt.copyright",
    "report.tt.title_ph",    "report.tt.performer_ph", "report.tt.songwriter_ph", "report.tt.composer_ph",
    "report.tt.arranger_ph", "report.tt.message_ph",   "report.tt.extra_ph",      "report.tt.copyright_ph"};

std::string dec(std::uint64_t n) { return fmt::format("{}", n); }

// The separator goes before each part except the first, so one part comes back unchanged and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Treats a text that is present but empty like a missing one, so both lead to the same row without
// a value.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

// LabelValue takes the value before the label, while callers here pass the label first. Keeping
// the swap in one place spares them from minding the member order.
LabelValue label_value(std::size_t indent, std::string label, std::optional<std::string> value) {
  return LabelValue{indent, std::move(value), std::move(label)};
}

// One text field over several text channels.
void text_field(std::vector<Row>& rows, std::size_t indent, const std::string& label,
                const std::vector<std::string>& labels, const std::vector<std::string>& values) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Labels and values run in parallel, one per locale. Taking the shorter length keeps the loop in
  // bounds if the two ever differ; the surplus is ignored.
  const std::size_t n = std::min(labels.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!values[i].empty()) pairs.emplace_back(labels[i], values[i]);
  }
  if (pairs.empty()) {
    // With no text in any locale the label still gets a row, so the reader sees that the field
    // exists and is not filled in.
    rows.push_back(label_value(indent, label, std::nullopt));
  } else if (labels.size() == 1) {
    // The test above looks at the number of locales, not of filled texts. With two locales and
    // only one filled, the list form below is used, so the reader can still tell which language
    // the text belongs to.
    rows.push_back(label_value(indent, label, pairs.front().second));
  } else {
    rows.push_back(LabelOnly{indent, label});
    for (auto& [locale_label, value] : pairs) rows.push_back(LocaleValue{indent + 2, locale_label, value});
  }
}

void push_language_list(std::vector<Row>& rows, const std::vector<d::DescLocale>& locales) {
  if (locales.empty()) {
    // An area or disc without locales still shows the label, with no value.
    rows.push_back(label_value(2, t("report.languages"), std::nullopt));
    return;
  }
  // Numbered as the edit command's --locale, --area-locale, --remove-locale
  // and --set-locale take them: the number seen here is the one to type.
  for (std::size_t i = 0; i < locales.size(); ++i) {
    std::string entry = fmt::format("{}: {}, {}", i, locales[i].language, charset_display(locales[i].char_set));
    // Only the first entry carries the label; the others are continuation rows beneath it.
    if (i == 0) {
      rows.push_back(label_value(2, t("report.languages"), std::move(entry)));
    } else {
      rows.push_back(Continuation{std::move(entry)});
    }
  }
}

// Returns a pointer into desc.areas, so it is valid only as long as the description lives
// unchanged. It is null when the disc has no area of that kind.
const d::DescArea* first_area_of(const d::DiscDescription& desc, bool multichannel) {
  for (const auto& area : desc.areas) {
    // Both sides are booleans: with multichannel false, this accepts the first area whose kind is
    // anything but MultiChannel.
    if ((area.kind == d::AreaKind::MultiChannel) == multichannel) return &area;
  }
  return nullptr;
}

// No area gives nullopt, while an area without tracks gives an empty list, so the comparison can
// tell the two apart. An untitled track adds an empty string, which keeps each title at its
// track's position.
std::optional<std::vector<std::string>> titles_of(const d::DescArea* area) {
  if (area == nullptr) return std::nullopt;
  std::vector<std::string> titles;
  for (const auto& track : area->tracks) titles.push_back(track.title.value_or(""));
  return titles;
}

// The layout word of the first area of a kind: its sound label cut before ",".
std::string area_relationship_label(const d::DescArea* area) {
  if (area == nullptr) return "";
  std::string label = sound_label(*area);
  // "5.1, DST" becomes "5.1". If there is no comma, find returns npos and substr keeps the whole
  // label.
  return label.substr(0, label.find(','));
}

// Describes how the first stereo and the first multichannel area relate. Further areas of the same
// kind are not looked at.
std::string areas_value(const d::DiscDescription& desc) {
  const d::DescArea* stereo = first_area_of(desc, false);
  const d::DescArea* mch = first_area_of(desc, true);
  const auto relation = sacd_core::area_match::area_relationship(titles_of(stereo), titles_of(mch));
  const std::string stereo_label = area_relationship_label(stereo);
  const std::string mch_label = area_relationship_label(mch);
  const std::string pair = stereo_label + " + " + mch_label;
  using sacd_core::area_match::AreaRelationship;
  switch (relation) {
    case AreaRelationship::Identical: return t_args("describe.areas_same", {{"pair", pair}});
    case AreaRelationship::IdenticalNameless: return t_args("describe.areas_same_no_titles", {{"pair", pair}});
    case AreaRelationship::Different: return t_args("describe.areas_differ", {{"pair", pair}});
    // Leaves the switch for the checks below, which name whichever area exists, or say there is
    // none.
    case AreaRelationship::Single: break;
  }
  if (stereo != nullptr) return t_args("describe.only_area", {{"area", stereo_label}});
  if (mch != nullptr) return t_args("describe.only_area", {{"area", mch_label}});
  return t("describe.none");
}

// Offsets of 12 and 12 are shown once as "12"; offsets of 0 and 12 become "0, 12". A disc without
// areas has no value.
std::optional<std::string> track_offsets_value(const d::DiscDescription& desc) {
  if (desc.areas.empty()) return std::nullopt;
  bool same = true;
  std::vector<std::string> offsets;
  for (const auto& area : desc.areas) {
    offsets.push_back(dec(area.track_offset));
    same = same && area.track_offset == desc.areas.front().track_offset;
  }
  return same ? offsets.front() : join(offsets, ", ");
}

std::string yes_no(bool value) { return t(value ? "describe.yes" : "describe.no"); }

// The four names are fixed text; only the yes and no words are translated.
std::string flag_summary(const d::DiscDescription& desc) {
  return fmt::format("Extension={} EKB1={} EKB2={} Revocation={}", yes_no(desc.has_extension_area),
                     yes_no(desc.has_ekb1), yes_no(desc.has_ekb2), yes_no(desc.has_revocation_data));
}

// Whether the disc's version (read strictly) is at least the one that defines
// the field of `key`; a version text that does not read counts as reaching it.
bool version_reaches(const std::optional<field_version::Version>& version, std::string_view key) {
  // A key for which since() gives no version has no threshold, and so counts as reached on every
  // disc.
  const auto threshold = field_version::since(key);
  return !version || !threshold || *version >= *threshold;
}

// A set flag shows the row whatever the version. It is left out only when all four are false and
// the disc's version reads as older than the one that defines them.
bool extra_areas_row_shown(const d::DiscDescription& desc, const std::optional<field_version::Version>& version) {
  return desc.has_extension_area || desc.has_ekb1 || desc.has_ekb2 || desc.has_revocation_data ||
         version_reaches(version, "describe.extra_areas");
}

void push_master_text(std::vector<Row>& rows, const d::DiscDescription& desc) {
  rows.push_back(Blank{});
  rows.push_back(Heading{0, t("report.h.master_text")});
  push_language_list(rows, desc.locales);
  const std::vector<std::string> labels = locale_labels(desc.locales);
  // One pass per field: gather its text from each locale, then let text_field choose between an
  // empty row, a single value and a list by language.
  for (std::size_t k = 0; k < kMasterTextLabels.size(); ++k) {
    std::vector<std::string> values;
    for (const auto& locale : desc.locales) {
      std::string value;
      // Master Text is matched by the locale's index, not by position in the vector. The first
      // match wins, and a locale with no entry keeps the empty string.
      for (const auto& mt : desc.master_text) {
        if (mt.locale == locale.index) {
          value = mt.field(k).value_or("");
          break;
        }
      }
      // Pushed even when empty, because values must stay in step with labels; leaving one out
      // would put later texts under the wrong language.
      values.push_back(std::move(value));
    }
    text_field(rows, 2, t(kMasterTextLabels[k]), labels, values);
  }
  // Damage notes come after all the fields. They are taken straight from the Master Text entries,
  // so one is shown even if its locale is not in desc.locales.
  for (const auto& mt : desc.master_text) {
    for (const auto& damaged : mt.damaged) {
      rows.push_back(Text{fmt::format("  {}: {}", sacd_core::master_text::name(damaged.field),
                                      t_args("describe.field_position_damaged", {{"pos", dec(damaged.position)}}))});
    }
  }
}

// Returns the first entry for the locale as a pointer into the track, or null when the track has
// no text for it.
const d::DescTrackText* text_for_locale(const d::DescTrack& track, std::uint8_t locale) {
  for (const auto& tt : track.text_by_locale) {
    if (tt.locale == locale) return &tt;
  }
  return nullptr;
}

// Gives one value per area locale, in the order of area.locales, with an empty string where the
// track has no text. The labels from locale_labels follow the same order, so text_field can pair
// them.
std::vector<std::string> track_values(const d::DescArea& area, const d::DescTrack& track, std::size_t k) {
  std::vector<std::string> values;
  for (const auto& locale : area.locales) {
    const d::DescTrackText* tt = text_for_locale(track, locale.index);
    values.push_back(tt != nullptr ? tt->field(k) : std::string());
  }
  return values;
}

std::string index_marks_value(const d::DescArea& area, const d::DescTrack& track, bool ms) {
  // Has to come before the empty check: otherwise a list that could not be read might be reported
  // as a track without marks.
  if (area.index_marks_unread) return t("report.marks_unread");
  if (track.index_marks.empty()) return t("report.marks_none");
  std::vector<std::string> marks;
  for (const std::uint32_t mark : track.index_marks) marks.push_back(format_time(mark, ms));
  // The number of marks comes first, then their times. Marks at frames 750 and 4500 give "2:
  // 00:10:00, 01:00:00".
  return fmt::format("{}: {}", track.index_marks.size(), join(marks, ", "));
}

// Shows how many text items the track uses in each locale, in the shortest form that loses
// nothing: no value, a single count, one count for all locales, or a list.
std::optional<std::string> items_value(const d::DescArea& area, const d::DescTrack& track,
                                       const std::vector<std::string>& labels) {
  std::vector<std::pair<std::string, std::uint64_t>> pairs;
  for (std::size_t i = 0; i < area.locales.size(); ++i) {
    const d::DescTrackText* tt = text_for_locale(track, area.locales[i].index);
    // Locales without an entry for this track are skipped, so the forms below count only locales
    // that have one. The label is looked up by i, the position in area.locales, not by the
    // position in pairs.
    if (tt != nullptr) pairs.emplace_back(i < labels.size() ? labels[i] : std::string(), tt->n_items);
  }
  if (pairs.empty()) return std::nullopt;
  if (pairs.size() == 1) return fmt::format("{}/{}", pairs.front().second, kItemCap);
  const bool all_equal = std::all_of(pairs.begin(), pairs.end(),
                                     [&](const auto& p) { return p.second == pairs.front().second; });
  if (all_equal) {
    const std::size_t count = pairs.size();
    // Sizes 0 and 1 have already returned, so count is at least 2. Two to eight use a translated
    // number word, report.n2 to report.n8; from nine on the digits are shown.
    const std::string word = count >= 2 && count <= 8 ? t(fmt::format("report.n{}", count)) : dec(count);
    return t_args("report.items_all",
                  {{"word", word}, {"used", dec(pairs.front().second)}, {"cap", dec(kItemCap)}});
  }
  std::vector<std::string> parts;
  // Differing counts are listed by language: labels "en" and "ja" with 3 and 5 items give "en
  // 3/10, ja 5/10".
  for (const auto& [label, n] : pairs) parts.push_back(fmt::format("{} {}/{}", label, n, kItemCap));
  return join(parts, ", ");
}

// Carries what stays the same for the whole report down to areas and tracks. The two references
// point at render's arguments, so a Context must not outlive that call.
struct Context {
  const d::DiscDescription& desc;
  const ReportSections& sections;
  bool ms;
  bool later;  // the disc's version is 1.30 or later (track copyright rows)
};

// A track text row; the copyright rows of a disc before 1.30 are left out when
// empty and marked as not defined when they carry text.
void track_text_row(std::vector<Row>& rows, const Context& ctx, const d::DescArea& area, const d::DescTrack& track,
                    const std::vector<std::string>& labels, std::size_t k) {
  const std::vector<std::string> values = track_values(area, track, k);
  std::string label = t(kTrackTextLabels[k]);
  // Applies only to fields that have a defining version. Other fields get a row on any disc, even
  // when they are empty.
  if (field_version::since(kTrackTextLabels[k]) && !ctx.later) {
    const bool all_empty = std::all_of(values.begin(), values.end(), [](const std::string& v) { return v.empty(); });
    if (all_empty) return;
    label = t_args("report.field_not_in_version", {{"field", label}});
  }
  text_field(rows, 4, label, labels, values);
}

// Rows for one track. The title comes first, then timing, then flags, and the other texts last,
// each part depending on its own section switch.
void push_track(std::vector<Row>& rows, const Context& ctx, const d::DescArea& area, const d::DescTrack& track,
                const std::vector<std::string>& labels) {
  const ReportSections& s = ctx.sections;
  rows.push_back(Blank{});
  rows.push_back(Heading{2, t_args("report.h.track", {{"n", dec(track.index + area.track_offset)}})});
  // Field 0 is printed ahead of the timing rows, which is why the loop at the end of this function
  // starts at 1.
  if (s.text) track_text_row(rows, ctx, area, track, labels, 0);
  if (s.tracks) {
    // A pause of zero gets no row, unlike start and length, which are shown even at zero.
    if (track.pause_frames != 0) rows.push_back(label_value(4, t("report.tr.pause"), format_time(track.pause_frames, ctx.ms)));
    rows.push_back(label_value(4, t("report.tr.start"), format_time(track.start_frames, ctx.ms)));
    rows.push_back(label_value(4, t("report.tr.length"), format_time(track.duration_frames, ctx.ms)));
    rows.push_back(label_value(4, t("report.tr.isrc"), non_empty(track.isrc)));
    std::optional<std::string> genre;
    // Wrapped in a one-element list so that genre_list's rule holds here too: a 0/0 genre leaves
    // the row without a value.
    if (track.genre) genre = genre_list({*track.genre});
    rows.push_back(label_value(4, t("report.tr.genre"), genre));
    rows.push_back(label_value(4, t("report.tr.marks"), index_marks_value(area, track, ctx.ms)));
    rows.push_back(label_value(4, t("report.tr.items_used"), items_value(area, track, labels)));
  }
  // push_area calls this function only when text or tracks are wanted, so flags alone does not
  // bring up these rows.
  if (s.flags) {
    rows.push_back(label_value(4, "Track_Mute [TMF1..4]", fmt_flags(track.track_mute_flags)));
    rows.push_back(label_value(4, "Extra_Use", dec(track.extra_use)));
    rows.push_back(label_value(4, "ILP", yes_no(track.index_list_present)));
    rows.push_back(label_value(
        4, t("report.tr.on_disc"),
        t_args("report.tr.sector_span", {{"lsn", dec(track.lsn_start)}, {"sectors", dec(track.lsn_length)}})));
  }
  if (s.text) {
    for (std::size_t k = 1; k < kTrackTextLabels.size(); ++k) track_text_row(rows, ctx, area, track, labels, k);
  }
}

void push_links(std::vector<Row>& rows, const d::DescArea& area) {
  // The vector may consist only of empty slots, so its size does not show whether there is a link
  // to print.
  const bool any_link = std::any_of(area.track_weblinks.begin(), area.track_weblinks.end(),
                                    [](const auto& link) { return link.has_value(); });
  // The unread flags also keep the section: an area whose links could not be read gets the heading
  // and the note rather than silence.
  if (!any_link && area.playlists.empty() && !area.track_weblinks_unread && !area.playlists_unread) return;
  rows.push_back(Blank{});
  rows.push_back(Heading{2, t("report.h.links")});
  if (area.track_weblinks_unread) rows.push_back(Text{"    " + t("describe.track_weblinks_unread")});
  if (area.playlists_unread) rows.push_back(Text{"    " + t("describe.playlists_unread")});
  for (std::size_t k = 0; k < area.track_weblinks.size(); ++k) {
    // Empty slots are skipped but k still counts them, so a sole link in the third slot is
    // numbered 3.
    if (!area.track_weblinks[k]) continue;
    rows.push_back(label_value(4, fmt::format("{} {}", t("describe.track_weblink"), k + 1), *area.track_weblinks[k]));
  }
  for (std::size_t n = 0; n < area.playlists.size(); ++n) {
    const d::Playlist& playlist = area.playlists[n];
    std::vector<std::string> entries;
    // Each entry is track and index joined by a dot: track 4, index 1 becomes "4.1".
    for (const auto& e : playlist.entries) entries.push_back(fmt::format("{}.{}", e.track, e.index));
    rows.push_back(label_value(4, fmt::format("PlayList {}", n + 1),
                               fmt::format("{} [{}]", playlist.name.value_or(""), join(entries, ", "))));
  }
}

// Sound, track count, total time, languages and over-cap notes appear for every area. The section
// switches govern the rest.
void push_area(std::vector<Row>& rows, const Context& ctx, const d::DescArea& area) {
  const ReportSections& s = ctx.sections;
  rows.push_back(Blank{});
  // The area index counts from zero and the heading from one, so index 0 is shown as area 1.
  rows.push_back(Heading{0, t_args("report.h.area", {{"n", dec(area.index + 1)}})});
  rows.push_back(label_value(2, t("report.sound"), sound_label(area)));
  rows.push_back(label_value(2, t("report.track_count"), dec(area.track_count)));
  rows.push_back(label_value(2, t("report.total_time"), format_time(area.total_area_play_time_frames, ctx.ms)));
  push_language_list(rows, area.locales);
  if (s.flags) {
    rows.push_back(label_value(2, "Loudspeaker_Config", area.loudspeaker_config));
    rows.push_back(label_value(2, "Area_Mute [AMF1..4]", fmt_flags(area.area_mute_flags)));
    rows.push_back(label_value(2, "Track_Attribute", dec(area.track_attribute)));
    rows.push_back(label_value(2, t("describe.first_bonus_track"), dec(area.first_bonus_track_number)));
  }
  // Not tied to a section switch, so these notes are shown even in a shortened report.
  for (const auto& over : area.over_cap_tracks) {
    rows.push_back(Text{"  " + t_args("describe.over_cap_note", {{"track", dec(over.track)},
                                                                  {"n_items", dec(over.n_items)},
                                                                  {"cap", dec(kItemCap)}})});
  }
  // Worked out once per area and shared by the area text and all its tracks. The order is that of
  // area.locales, which track_values and items_value rely on.
  const std::vector<std::string> labels = locale_labels(area.locales);
  if (s.text) {
    rows.push_back(Blank{});
    rows.push_back(Heading{2, t("report.h.area_text")});
    using Member = std::optional<std::string> d::DescAreaTextChannel::*;
    // Pairs each label key with a pointer to the member that holds its text, so one loop serves
    // all four fields.
    const std::array<std::pair<const char*, Member>, 4> fields = {
        std::pair{"report.at.description", &d::DescAreaTextChannel::description},
        std::pair{"report.at.copyright", &d::DescAreaTextChannel::copyright},
        std::pair{"report.at.description_ph", &d::DescAreaTextChannel::description_phonetic},
        std::pair{"report.at.copyright_ph", &d::DescAreaTextChannel::copyright_phonetic}};
    for (const auto& [key, member] : fields) {
      std::vector<std::string> values;
      for (const auto& locale : area.locales) {
        const auto& channels = area.area_text.channels;
        // The channel is picked by locale.index, not by loop position. The bounds check turns a
        // locale that has no channel into an empty text instead of a read past the end.
        values.push_back(locale.index < channels.size() ? (channels[locale.index].*member).value_or("") : "");
      }
      text_field(rows, 4, t(key), labels, values);
    }
  }
  // Either section needs the track headings, so one pass serves both and push_track decides which
  // rows to add.
  if (s.text || s.tracks) {
    for (const auto& track : area.tracks) push_track(rows, ctx, area, track, labels);
  }
  if (s.links) push_links(rows, area);
}

}  // namespace

// Counts 75 frames to the second and so 4500 to the minute. There is no hours part: minutes simply
// grow past 59, and two digits are a minimum width, not a limit.
std::string format_time(std::uint64_t frames, bool ms) {
  const std::uint64_t minutes = frames / 4500;
  const std::uint64_t seconds = (frames / 75) % 60;
  // The remaining frames become milliseconds, rounded down. Frame count 4600 is 1 minute, 1 second
  // and 25 frames, giving "01:01.333" here and "01:01:25" below. The largest remainder, 74, gives
  // 986, so the part never reaches 1000.
  if (ms) return fmt::format("{:02}:{:02}.{:03}", minutes, seconds, (frames % 75) * 1000 / 75);
  return fmt::format("{:02}:{:02}:{:02}", minutes, seconds, frames % 75);
}

std::string charset_display(std::string_view char_set) {
  const auto set = sacd_core::text::CharSet::from_wire_name(char_set);
  // A name that is not recognised is shown as it stands, so an unusual disc still gets a readable
  // entry.
  if (!set) return std::string(char_set);
  return t(fmt::format("charsetShort.{}", set->disc_code()));
}

// A pair without a known name falls back to its table and index numbers, so the result still
// identifies the genre.
std::string genre_name(const d::GenreRef& genre) {
  if (auto name = d::genre_ref_name(genre)) return *name;
  return t_args("report.genre_numeric", {{"table", dec(genre.table)}, {"index", dec(genre.index)}});
}

std::optional<std::string> genre_list(const std::vector<d::GenreRef>& genres) {
  std::vector<std::string> names;
  for (const auto& g : genres) {
    // A 0/0 pair is treated as no genre. A list made up only of such pairs ends as nullopt, not as
    // an empty string.
    if (g.table == 0 && g.index == 0) continue;
    names.push_back(genre_name(g));
  }
  if (names.empty()) return std::nullopt;
  return join(names, ", ");
}

// Derives the speaker layout from the channel count and the mute flags, and turns to the stored
// configuration name only when that pair is not in the tables. The coding is added at the end.
std::string sound_label(const d::DescArea& area) {
  const auto& f = area.area_mute_flags;
  // Packs the flags into one number, flag 0 as 1, flag 1 as 2, flag 2 as 4 and flag 3 as 8. With
  // flags 1 and 3 set the value is 10, which for six channels means "3.0".
  const int set = (f[0] ? 1 : 0) | (f[1] ? 2 : 0) | (f[2] ? 4 : 0) | (f[3] ? 8 : 0);
  std::optional<std::string> word;
  // The same mask means different layouts by channel count: 2 is "3.1" with six channels but "3.0"
  // with five, so the tables cannot be merged.
  if (area.channel_count == 6) {
    switch (set) {
      case 0: word = "5.1"; break;
      case 2: word = "3.1"; break;
      case 4: word = "4.1"; break;
      case 8: word = "5.0"; break;
      case 2 | 8: word = "3.0"; break;
      case 4 | 8: word = t("report.sound_quad"); break;
      default: break;
    }
  } else if (area.channel_count == 5) {
    switch (set) {
      case 0: word = "5.0"; break;
      case 2: word = "3.0"; break;
      case 4: word = t("report.sound_quad"); break;
      default: break;
    }
  } else if (area.channel_count == 2 && set == 0) {
    word = t("report.sound_stereo");
  }
  // Reached for combinations the tables do not list, such as any with flag 0 set, and for other
  // channel counts.
  if (!word) {
    const std::string& config = area.loudspeaker_config;
    if (config == "FivePointOne") {
      word = "5.1";
    } else if (config == "FiveChannel") {
      word = "5.0";
    } else if (config == "Stereo") {
      word = t("report.sound_stereo");
    } else {
      // An unknown configuration name is shown unchanged, so word holds a value by the time it is
      // dereferenced below.
      word = config;
    }
  }
  // area_relationship_label cuts at the first comma to get the layout alone, so the layout word
  // must stay in front of it.
  return *word + ", " + (area.dst_coded ? "DST" : "DSD");
}

// Flag 0 is the leftmost digit: true, false, false, true gives "1001".
std::string fmt_flags(const std::array<bool, 4>& flags) {
  std::string out;
  for (const bool f : flags) out.push_back(f ? '1' : '0');
  return out;
}

std::vector<std::string> locale_labels(const std::vector<d::DescLocale>& locales) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < locales.size(); ++i) {
    bool shared = false;
    for (std::size_t j = 0; j < locales.size(); ++j) {
      // Leaves out the locale itself; otherwise each would count as sharing its own language.
      shared = shared || (j != i && locales[j].language == locales[i].language);
    }
    // The character set is added only where the language alone is ambiguous. With locales en, en
    // and ja, both en labels get it and ja stays bare.
    labels.push_back(shared ? fmt::format("{} ({})", locales[i].language, charset_display(locales[i].char_set))
                            : locales[i].language);
  }
  return labels;
}

// Collects all rows in reading order, album, disc, optional Master Text, then areas, and hands
// them to lay_out in one go. The helpers only append, so the order of the calls here is the order
// of the report.
Report render(const d::DiscDescription& desc, std::string_view title, const ReportSections& sections, bool ms) {
  const std::optional<field_version::Version> version = field_version::parse(desc.spec_version);
  const Context ctx{desc, sections, ms, field_version::at_least_1_30_lenient(desc.spec_version)};
  std::vector<Row> rows;
  rows.push_back(Text{sacd_core::text::one_line(title)});
  rows.push_back(Text{t("report.version") + " " + desc.spec_version});
  rows.push_back(Blank{});
  rows.push_back(Heading{0, t("report.h.album")});
  rows.push_back(label_value(2, t("report.disc_in_set"), fmt::format("{}/{}", desc.set_sequence, desc.set_size)));
  rows.push_back(label_value(2, t("report.catalog"), non_empty(desc.album_catalog)));
  rows.push_back(label_value(2, t("report.genres"), genre_list(desc.album_genre)));
  rows.push_back(label_value(2, t("describe.areas"), areas_value(desc)));
  // For the first disc of a set the offset row is left out, even if an offset is stored.
  if (desc.set_sequence >= 2) rows.push_back(label_value(2, t("report.track_offset"), track_offsets_value(desc)));
  if (sections.flags && extra_areas_row_shown(desc, version)) {
    rows.push_back(label_value(2, t("describe.extra_areas"), flag_summary(desc)));
  }
  if (sections.links) {
    // A link that is present is shown whatever the version. Without one, the empty row appears
    // only if the disc's version reaches the field, so older discs are not shown lacking something
    // they could not have.
    if (auto link = non_empty(desc.weblink)) {
      rows.push_back(label_value(2, t("describe.web_link"), std::move(link)));
    } else if (version_reaches(version, "describe.web_link")) {
      rows.push_back(label_value(2, t("describe.web_link"), std::nullopt));
    }
  }
  rows.push_back(Blank{});
  rows.push_back(Heading{0, t("report.h.disc")});
  rows.push_back(label_value(2, t("report.catalog"), non_empty(desc.disc_catalog)));
  rows.push_back(label_value(2, t("report.genres"), genre_list(desc.disc_genre)));
  rows.push_back(label_value(2, t("report.date"), non_empty(desc.date)));
  // The disc's language list is part of this block, so it disappears together with the texts when
  // that section is off.
  if (sections.text) push_master_text(rows, desc);
  for (const auto& area : desc.areas) push_area(rows, ctx, area);
  return lay_out(rows);
}

}  // namespace orvisk::sacd::trevane::describe_render
