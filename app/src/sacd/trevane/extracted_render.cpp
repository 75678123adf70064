/*
 * Builds the text report for an extracted file from its tags and the facts found by checking it.
 * render_file drives the work: it turns tags into fields, lets Writer make rows of the filled
 * ones, and gathers the empty ones under fold headings. Writer also keeps the filled and total
 * counts, which go into a summary line near the top that is written last. Texts in further
 * languages are found by the channel number at the end of their tag keys and get a section for
 * each channel.
 */
#include "orvisk/sacd/trevane/extracted_render.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

#include "orvisk/i18n.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/text/unicode_space.hpp"

namespace orvisk::sacd::trevane::extracted_render {

namespace {

namespace dr = describe_render;
using i18n::t;
using i18n::t_args;

// Makes a blank text equal to an absent one, so code after this needs to test only whether a value
// is present.
std::optional<std::string> trimmed(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string s = sacd_core::detail::trim_unicode_space(*v);
  if (s.empty()) return std::nullopt;
  return s;
}

// Empty pieces are kept: "a;;b" gives three, and an empty text gives one empty piece, so the
// result is never empty. Positions therefore stay true for lists looked up by index. The pieces
// are views into s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const std::size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// Succeeds only if the whole text is a number that fits N: "12x" fails, and "256" fails for an
// 8-bit N. The plus sign is removed by hand because std::from_chars does not accept one.
template <class N>
std::optional<N> decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  N v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string time_of(std::uint64_t frames) { return dr::format_time(frames, false); }

// The same key picks the translated label and the version the field came in with, which
// push_fields uses to judge an empty field.
Field field(std::string_view key, std::optional<std::string> value) {
  Field f;
  f.label = t(key);
  f.value = trimmed(value);
  f.since = field_version::since(key);
  return f;
}

// Track 3 of 12 gives "3/12", and 3 without a total gives "3". A total without a number is not
// shown.
std::optional<std::string> pair_text(const std::optional<std::uint32_t>& n, const std::optional<std::uint32_t>& total) {
  if (!n) return std::nullopt;
  return total ? std::to_string(*n) + "/" + std::to_string(*total) : std::to_string(*n);
}

// Prefers the full date in SACD_DISC_DATE. If that is absent, malformed or not acceptable, it
// falls back to the year and day_month tags.
std::optional<std::string> date_of(const Id3Tags& tags) {
  auto written = [](unsigned y, unsigned m, unsigned d) {
    char buf[16];
    // Without month and day only the year is printed: 2003, 0, 0 gives "2003", while 2003, 5, 9
    // gives "2003-05-09".
    if (m != 0 || d != 0) {
      std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", y, m, d);
    } else {
      std::snprintf(buf, sizeof buf, "%04u", y);
    }
    return std::string(buf);
  };
  if (auto v = extra(tags, "SACD_DISC_DATE")) {
    const auto parts = split(*v, '-');
    const auto digits = [](std::string_view p, std::size_t n) {
      return p.size() == n && std::ranges::all_of(p, [](char c) { return c >= '0' && c <= '9'; });
    };
    // These tests make the dereferences below valid: four digits fit 16 bits and two digits fit 8.
    // They also shut out a plus sign, which decimal alone would accept.
    if (parts.size() == 3 && digits(parts[0], 4) && digits(parts[1], 2) && digits(parts[2], 2)) {
      const auto y = *decimal<std::uint16_t>(parts[0]);
      const auto m = *decimal<std::uint8_t>(parts[1]);
      const auto d = *decimal<std::uint8_t>(parts[2]);
      if (y != 0 && sacd_core::master_toc::disc_date_apply_acceptable(y, m, d)) return written(y, m, d);
    }
  }
  if (tags.year && *tags.year != 0) {
    unsigned m = 0, d = 0;
    if (tags.day_month) {
      // The pair holds the day first and the month second.
      d = tags.day_month->first;
      m = tags.day_month->second;
    }
    return written(*tags.year, m, d);
  }
  return std::nullopt;
}

// Begins with the number of marks, then lists their times. An empty list still gives a text, so
// the field counts as filled.
std::string marks_text(const std::vector<std::uint64_t>& marks) {
  if (marks.empty()) return t("report.marks_none");
  std::string out = std::to_string(marks.size()) + ": ";
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (i > 0) out += ", ";
    out += time_of(marks[i]);
  }
  return out;
}

// The TXXX descriptions the report places itself.
constexpr std::array<std::string_view, 38> kPlaced{
    "ARRANGER", "SACD_MESSAGE", "SACD_EXTRA_MESSAGE", "SACD_TRACK_COPYRIGHT", "SACD_TRACK_WEBLINK",
    "SACD_TITLE_PHONETIC", "SACD_PERFORMER_PHONETIC", "SACD_SONGWRITER_PHONETIC", "SACD_COMPOSER_PHONETIC",
    "SACD_ARRANGER_PHONETIC", "SACD_MESSAGE_PHONETIC", "SACD_EXTRA_MESSAGE_PHONETIC",
    "SACD_TRACK_COPYRIGHT_PHONETIC", "SACD_GENRE_TRACK", "SACD_GENRE_ALBUM", "SACD_GENRE_DISC",
    "SACD_DISC_CATALOG_NUMBER", "SACD_SPEC_VERSION", "SACD_DISC_WEBLINK", "SACD_DISC_TITLE", "SACD_DISC_ARTIST",
    "SACD_DISC_PUBLISHER", "SACD_DISC_COPYRIGHT", "SACD_ALBUM_TITLE_PHONETIC", "SACD_ALBUM_ARTIST_PHONETIC",
    "SACD_ALBUM_PUBLISHER_PHONETIC", "SACD_ALBUM_COPYRIGHT_PHONETIC", "SACD_DISC_TITLE_PHONETIC",
    "SACD_DISC_ARTIST_PHONETIC", "SACD_DISC_PUBLISHER_PHONETIC", "SACD_DISC_COPYRIGHT_PHONETIC",
    "SACD_AREA_DESCRIPTION", "SACD_AREA_COPYRIGHT", "SACD_AREA_DESCRIPTION_PHONETIC",
    "SACD_AREA_COPYRIGHT_PHONETIC", "SACD_AREA_LANGUAGES", "SACD_DISC_DATE", "SACD_LANGUAGES"};

// Album, disc and area text bases with their labels, block by block.
struct Base {
  // The tag key without its channel suffix. Lookups for further languages append "_" and the
  // channel number.
  std::string_view base;
  // The translation key of the label, which also sets the field's version in field().
  std::string_view key;
};
// The four plain texts must stay ahead of the four phonetic ones, because album_blocks takes only
// the entries from index 4 on.
constexpr std::array<Base, 8> kAlbumBases{{{"SACD_ALBUM_TITLE", "report.mt.album_title"},
                                           {"SACD_ALBUM_ARTIST", "report.mt.album_artist"},
                                           {"SACD_ALBUM_PUBLISHER", "report.mt.album_publisher"},
                                           {"SACD_ALBUM_COPYRIGHT", "report.mt.album_copyright"},
                                           {"SACD_ALBUM_TITLE_PHONETIC", "report.mt.album_title_ph"},
                                           {"SACD_ALBUM_ARTIST_PHONETIC", "report.mt.album_artist_ph"},
                                           {"SACD_ALBUM_PUBLISHER_PHONETIC", "report.mt.album_publisher_ph"},
                                           {"SACD_ALBUM_COPYRIGHT_PHONETIC", "report.mt.album_copyright_ph"}}};
// album_blocks also looks these up without a suffix, so the same table serves the main language
// and the others.
constexpr std::array<Base, 8> kDiscBases{{{"SACD_DISC_TITLE", "report.mt.disc_title"},
                                          {"SACD_DISC_ARTIST", "report.mt.disc_artist"},
                                          {"SACD_DISC_PUBLISHER", "report.mt.disc_publisher"},
                                          {"SACD_DISC_COPYRIGHT", "report.mt.disc_copyright"},
                                          {"SACD_DISC_TITLE_PHONETIC", "report.mt.disc_title_ph"},
                                          {"SACD_DISC_ARTIST_PHONETIC", "report.mt.disc_artist_ph"},
                                          {"SACD_DISC_PUBLISHER_PHONETIC", "report.mt.disc_publisher_ph"},
                                          {"SACD_DISC_COPYRIGHT_PHONETIC", "report.mt.disc_copyright_ph"}}};
constexpr std::array<Base, 4> kAreaBases{{{"SACD_AREA_DESCRIPTION", "report.at.description"},
                                          {"SACD_AREA_COPYRIGHT", "report.at.copyright"},
                                          {"SACD_AREA_DESCRIPTION_PHONETIC", "report.at.description_ph"},
                                          {"SACD_AREA_COPYRIGHT_PHONETIC", "report.at.copyright_ph"}}};
// The title must stay first: push_language removes the front field of each track in an edit master
// and uses it as the heading.
constexpr std::array<Base, 16> kTrackBases{{{"SACD_TRACK_TITLE", "report.tt.title"},
                                            {"SACD_TRACK_PERFORMER", "report.tt.performer"},
                                            {"SACD_TRACK_SONGWRITER", "report.tt.songwriter"},
                                            {"SACD_TRACK_COMPOSER", "report.tt.composer"},
                                            {"SACD_TRACK_ARRANGER", "report.tt.arranger"},
                                            {"SACD_MESSAGE", "report.tt.message"},
                                            {"SACD_EXTRA_MESSAGE", "report.tt.extra"},
                                            {"SACD_TRACK_COPYRIGHT", "report.tt.copyright"},
                                            {"SACD_TITLE_PHONETIC", "report.tt.title_ph"},
                                            {"SACD_PERFORMER_PHONETIC", "report.tt.performer_ph"},
                                            {"SACD_SONGWRITER_PHONETIC", "report.tt.songwriter_ph"},
                                            {"SACD_COMPOSER_PHONETIC", "report.tt.composer_ph"},
                                            {"SACD_ARRANGER_PHONETIC", "report.tt.arranger_ph"},
                                            {"SACD_MESSAGE_PHONETIC", "report.tt.message_ph"},
                                            {"SACD_EXTRA_MESSAGE_PHONETIC", "report.tt.extra_ph"},
                                            {"SACD_TRACK_COPYRIGHT_PHONETIC", "report.tt.copyright_ph"}}};

// Compares the whole base, so a key has to lose its channel suffix before it is tested here.
template <std::size_t N>
bool has_base(const std::array<Base, N>& bases, std::string_view base) {
  return std::ranges::any_of(bases, [&](const Base& b) { return b.base == base; });
}

// Adds a field for each base even when the tag is missing, so that push_fields can count and list
// the gaps. For channel 1, base "SACD_DISC_TITLE" is looked up as "SACD_DISC_TITLE_1".
template <std::size_t N>
void add_channel_fields(std::vector<Field>& out, const std::array<Base, N>& bases, const Id3Tags& tags,
                        std::uint64_t c) {
  for (const Base& b : bases) out.push_back(field(b.key, extra(tags, std::string(b.base) + "_" + std::to_string(c))));
}

// The running state of one report.
struct Writer {
  std::vector<dr::Row> rows;
  // filled and total grow as rows are pushed, so they are complete only when the whole report has
  // been built.
  std::uint64_t filled = 0;
  std::uint64_t total = 0;
  // The disc's version. While it is unset, no empty field is left out on account of its age.
  std::optional<field_version::Version> version;

  // Rows for `fields` at `indent`; the empty fields that count join `empties`.
  void push_fields(std::size_t indent, const std::vector<Field>& fields, std::vector<Field>& empties) {
    for (const Field& f : fields) {
      if (f.value) {
        // A filled field counts whatever its version; the version matters only for empty ones.
        ++total;
        ++filled;
        rows.push_back(dr::LabelValue{indent, f.value, f.label});
        // Extra lines belong to the same field and do not add to the counts.
        for (const auto& line : f.extra_lines) rows.push_back(dr::Continuation{line});
      } else if (f.since && version && *f.since > *version) {
        // The field came in after this disc's version, so its absence is no gap: it joins neither
        // the total nor the empties.
        continue;
      } else {
        ++total;
        empties.push_back(f);
      }
    }
  }

  // Writes labels without values and leaves the counts alone, since push_fields has already
  // counted these fields.
  void empty_rows(std::size_t indent, const std::vector<Field>& fields) {
    for (const Field& f : fields) rows.push_back(dr::LabelValue{indent, std::nullopt, f.label});
  }

  struct Group {
    // Without a title the group's labels stand directly under the fold heading, one step less
    // indented.
    std::optional<std::string> title;
    std::vector<Field> fields;
  };
  void push_fold(std::size_t indent, const std::string& heading, const std::vector<Group>& groups) {
    // Avoids a fold heading with nothing below it; an empty list of groups ends here too.
    if (std::ranges::all_of(groups, [](const Group& g) { return g.fields.empty(); })) return;
    rows.push_back(dr::FoldHeading{indent, heading});
    for (const Group& g : groups) {
      if (g.fields.empty()) continue;
      if (g.title) {
        rows.push_back(dr::Heading{indent + 2, *g.title});
        empty_rows(indent + 4, g.fields);
      } else {
        empty_rows(indent + 2, g.fields);
      }
    }
  }
};

// p is the track's place counted from 1. It is used when the tag has no number or holds 0.
std::string track_number(const TrackFacts& tr, std::size_t p) {
  if (tr.tags.track && *tr.tags.track != 0) return std::to_string(*tr.tags.track);
  return std::to_string(p);
}

// c counts the entries of SACD_LANGUAGES from 0, so channel 1 is the second entry. The result is
// empty when the list is missing or too short, and an unlisted code is returned as it stands.
std::string language_name(const Id3Tags& first, std::uint64_t c) {
  const auto langs = extra(first, "SACD_LANGUAGES");
  if (!langs) return {};
  const auto entries = split(*langs, ';');
  if (c >= entries.size()) return {};
  const auto entry = entries[static_cast<std::size_t>(c)];
  const auto slash = entry.find('/');
  // Without a slash find gives npos, and substr then takes the whole entry as the code.
  const std::string_view code = entry.substr(0, slash);
  const std::string_view set = slash == std::string_view::npos ? std::string_view{} : entry.substr(slash + 1);
  static const std::map<std::string_view, std::string_view> kNames{
      {"en", "English"}, {"de", "Deutsch"}, {"fr", "Fran\u00e7ais"}, {"es", "Espa\u00f1ol"}, {"it", "Italiano"},
      {"ja", "\u65e5\u672c\u8a9e"}, {"ko", "\ud55c\uad6d\uc5b4"}, {"ru", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"}};
  // The code "zh" alone does not tell the two scripts apart, so the character set decides. With
  // another set the plain code "zh" is returned.
  if (code == "zh" && set == "GbChinese") return "\u4e2d\u6587(\u7b80\u4f53)";
  if (code == "zh" && set == "Big5") return "\u4e2d\u6587(\u7e41\u9ad4)";
  if (auto it = kNames.find(code); it != kNames.end()) return std::string(it->second);
  return std::string(code);
}

// Writes the section for one further language: a heading, the filled fields, then a fold with the
// empty ones. tracks must not be empty, because the album, disc and area texts are read from its
// first entry.
void push_language(Writer& w, std::uint64_t c, const FileFacts& facts, std::span<const TrackFacts> tracks) {
  const Id3Tags& first = tracks.front().tags;
  const std::string name = language_name(first, c);
  std::vector<Field> album, disc, area;
  add_channel_fields(album, kAlbumBases, first, c);
  add_channel_fields(disc, kDiscBases, first, c);
  add_channel_fields(area, kAreaBases, first, c);
  struct Entry {
    std::string n;
    std::optional<std::string> title;
    std::vector<Field> fields;
  };
  std::vector<Entry> entries;
  for (std::size_t p = 0; p < tracks.size(); ++p) {
    Entry e{track_number(tracks[p], p + 1), std::nullopt, {}};
    add_channel_fields(e.fields, kTrackBases, tracks[p].tags, c);
    if (facts.edit_master) {
      // In an edit master the title becomes part of the track's heading, so it leaves the field
      // list and is not shown twice.
      e.title = e.fields.front().value;
      e.fields.erase(e.fields.begin());
    }
    entries.push_back(std::move(e));
  }
  // Counted ahead of the rows because the number stands in the section's heading, above them.
  // Titles taken out of the field lists are added separately.
  std::uint64_t with_value = 0;
  const auto count = [&](const std::vector<Field>& fs) {
    for (const Field& f : fs) with_value += f.value ? 1 : 0;
  };
  count(album);
  count(disc);
  count(area);
  for (const Entry& e : entries) {
    count(e.fields);
    with_value += e.title ? 1 : 0;
  }
  std::string_view key;
  if (facts.edit_master) {
    // Channel 1 has its own wording as the second language. The other keys take the number, and
    // each wording has a variant for an unknown language name.
    key = c == 1 ? (name.empty() ? "extracted.second_language" : "extracted.second_language_named")
                 : (name.empty() ? "extracted.nth_language" : "extracted.nth_language_named");
  } else {
    key = c == 1 ? (name.empty() ? "extracted.second_language_one" : "extracted.second_language_one_named")
                 : (name.empty() ? "extracted.nth_language_one" : "extracted.nth_language_one_named");
  }
  w.rows.push_back(dr::Blank{});
  // The channel counts from 0 with the main language, so channel 2 is shown as language 3.
  w.rows.push_back(dr::FoldHeading{
      2, t_args(key, {{"n", std::to_string(c + 1)}, {"lang", name}, {"count", std::to_string(with_value)}})});
  std::vector<Writer::Group> groups{{t("report.h.album"), {}}, {t("report.h.disc"), {}}, {t("report.h.area_text"), {}}};
  // Filled fields become rows at once, while the empty ones collect in the group for the fold
  // further down.
  w.push_fields(4, album, groups[0].fields);
  w.push_fields(4, disc, groups[1].fields);
  w.push_fields(4, area, groups[2].fields);
  for (const Entry& e : entries) {
    Writer::Group g;
    if (facts.edit_master) {
      std::string header = t_args("report.h.track", {{"n", e.n}});
      // The title does not pass through push_fields here, so its place in the counts is kept by
      // hand.
      ++w.total;
      if (e.title) {
        ++w.filled;
        header += " - " + *e.title;
      } else {
        // A missing title is listed first among the track's empty fields.
        g.fields.push_back(field("report.tt.title", std::nullopt));
      }
      w.rows.push_back(dr::Heading{4, header});
      w.push_fields(6, e.fields, g.fields);
      g.title = t_args("report.h.track", {{"n", e.n}});
    } else {
      w.push_fields(4, e.fields, g.fields);
      g.title = t("extracted.h_track_one");
    }
    groups.push_back(std::move(g));
  }
  std::size_t empty = 0;
  for (const auto& g : groups) empty += g.fields.size();
  // No fold is written for a language with no gaps; the section heading and rows above stay.
  if (empty == 0) return;
  w.rows.push_back(dr::FoldHeading{4, c == 1 ? t_args("extracted.fold_second_language", {{"count", std::to_string(empty)}})
                                             : t_args("extracted.fold_nth_language",
                                                      {{"n", std::to_string(c + 1)}, {"count", std::to_string(empty)}})});
  // Each group made in this function has a title, so *g.title is valid. The group headings stand
  // at the same indent as the fold heading, unlike those of push_fold, which go two deeper.
  for (const auto& g : groups) {
    if (g.fields.empty()) continue;
    w.rows.push_back(dr::Heading{4, *g.title});
    w.empty_rows(6, g.fields);
  }
}

}  // namespace

// The first entry with this key decides. If it is blank the result is empty, even if a later entry
// repeats the key with a text.
std::optional<std::string> extra(const Id3Tags& tags, std::string_view key) {
  for (const auto& [desc, value] : tags.extra_txxx)
    if (desc == key) return trimmed(value);
  return std::nullopt;
}

// Six channels with DST give "5.1, DST". Channel counts without a usual name are shown as a
// number.
std::string sound_of(std::uint8_t channels, bool dst) {
  std::string out;
  switch (channels) {
    case 2: out = t("report.sound_stereo"); break;
    case 4: out = t("report.sound_quad"); break;
    case 5: out = "5.0"; break;
    case 6: out = "5.1"; break;
    default: out = t_args("extracted.sound_channels", {{"n", std::to_string(channels)}});
  }
  return out + ", " + (dst ? "DST" : "DSD");
}

// Reads the table/index list back: "1/12; x/3;2/300" gives (1, 12) and (2, 300). An entry without
// a slash, with a bad number or with a table above 255 is dropped, and the rest is kept in order.
std::vector<std::pair<std::uint8_t, std::uint16_t>> genre_pairs(std::string_view value) {
  std::vector<std::pair<std::uint8_t, std::uint16_t>> out;
  for (auto part : split(value, ';')) {
    const std::string p = sacd_core::detail::trim_unicode_space(part);
    const auto slash = p.find('/');
    if (slash == std::string::npos) continue;
    const std::string table = sacd_core::detail::trim_unicode_space(std::string_view(p).substr(0, slash));
    const std::string index = sacd_core::detail::trim_unicode_space(std::string_view(p).substr(slash + 1));
    const auto tb = decimal<std::uint8_t>(table);
    const auto ix = decimal<std::uint16_t>(index);
    if (tb && ix) out.emplace_back(*tb, *ix);
  }
  return out;
}

std::optional<std::string> typed_genres(std::string_view value) {
  std::vector<sacd_core::describe::GenreRef> refs;
  for (const auto& [table, index] : genre_pairs(value)) refs.push_back({table, index});
  // A text with no readable pair counts as no genre, so the field joins the empty ones.
  if (refs.empty()) return std::nullopt;
  return dr::genre_list(refs);
}

// Puts the first language in the field's value and the rest in extra lines, so the whole list
// counts as one field. Lines are numbered from 1.
Field languages_field(std::optional<std::string> value) {
  Field f = field("report.languages", std::nullopt);
  if (!value) return f;
  const auto entries = split(*value, ';');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto slash = entries[i].find('/');
    const std::string_view code = entries[i].substr(0, slash);
    const std::string_view set = slash == std::string_view::npos ? std::string_view{} : entries[i].substr(slash + 1);
    std::string line = std::to_string(i + 1) + ": " + std::string(code) + ", " + dr::charset_display(set);
    if (i == 0) {
      f.value = std::move(line);
    } else {
      f.extra_lines.push_back(std::move(line));
    }
  }
  return f;
}

// Splits at the last underscore: "SACD_DISC_TITLE_2" gives "SACD_DISC_TITLE" and 2.
// "SACD_DISC_TITLE" itself gives nothing, as "TITLE" is not a number. The returned base is a view
// into description.
std::optional<std::pair<std::string_view, std::uint64_t>> channel_suffix(std::string_view description) {
  const auto at = description.rfind('_');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = description.substr(at + 1);
  // all_of is true for an empty text, so a key ending in an underscore needs its own test. The
  // digit test also keeps out a plus sign, which decimal would take.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const auto n = decimal<std::uint64_t>(digits);
  if (!n) return std::nullopt;
  return std::pair{description.substr(0, at), *n};
}

// Gives the channel only for album, disc and area keys. Keys of track texts are left to
// track_text_channel, since render_file looks for them in other places.
std::optional<std::uint64_t> language_channel(std::string_view description) {
  const auto s = channel_suffix(description);
  if (!s) return std::nullopt;
  if (has_base(kAlbumBases, s->first) || has_base(kDiscBases, s->first) || has_base(kAreaBases, s->first))
    return s->second;
  return std::nullopt;
}

// Keys such as "SACD_MESSAGE_1" match here, while the plain "SACD_MESSAGE" has no number and
// belongs to the main language.
std::optional<std::uint64_t> track_text_channel(std::string_view description) {
  const auto s = channel_suffix(description);
  if (s && has_base(kTrackBases, s->first)) return s->second;
  return std::nullopt;
}

// The order of the calls is the order of the rows. Fields are added with or without a value,
// except for the times and those that depend on the kind of file.
std::vector<Field> track_fields(const TrackFacts& track, const FileFacts& facts) {
  const Id3Tags& g = track.tags;
  std::vector<Field> out;
  out.push_back(field("extracted.number", pair_text(g.track, g.track_total)));
  // In an edit master render_file puts the title in the track's heading, and the sound is part of
  // the summary line, so neither is repeated here.
  if (!facts.edit_master) out.push_back(field("report.tt.title", g.title));
  if (track.length) out.push_back(field("report.tr.length", time_of(*track.length)));
  if (track.pause) out.push_back(field("report.tr.pause", time_of(*track.pause)));
  if (track.start) out.push_back(field("extracted.start_in_file", time_of(*track.start)));
  // For a single track the marks appear only when its pause is known; an edit master always shows
  // them, even as none.
  if (track.pause || facts.edit_master) out.push_back(field("report.tr.marks", marks_text(track.index_marks)));
  if (!facts.edit_master) out.push_back(field("report.sound", sound_of(facts.channels, facts.dst)));
  out.push_back(field("report.tr.isrc", g.isrc));
  // The genre tag wins if it is not blank. Otherwise the code in SACD_GENRE_TRACK is turned into a
  // name.
  out.push_back(field("report.tr.genre", trimmed(g.genre) ? g.genre : [&]() -> std::optional<std::string> {
    const auto v = extra(g, "SACD_GENRE_TRACK");
    return v ? typed_genres(*v) : std::nullopt;
  }()));
  // The artist tag comes first, and the performer tag fills in when it is blank.
  out.push_back(field("report.tt.performer", trimmed(g.artist) ? g.artist : g.performer));
  out.push_back(field("report.tt.songwriter", g.songwriter));
  out.push_back(field("report.tt.composer", g.composer));
  const std::pair<std::string_view, std::string_view> kExtras[] = {
      {"report.tt.arranger", "ARRANGER"},
      {"report.tt.message", "SACD_MESSAGE"},
      {"report.tt.extra", "SACD_EXTRA_MESSAGE"},
      {"report.tt.copyright", "SACD_TRACK_COPYRIGHT"},
      {"extracted.weblink", "SACD_TRACK_WEBLINK"},
      {"report.tt.title_ph", "SACD_TITLE_PHONETIC"},
      {"report.tt.performer_ph", "SACD_PERFORMER_PHONETIC"},
      {"report.tt.songwriter_ph", "SACD_SONGWRITER_PHONETIC"},
      {"report.tt.composer_ph", "SACD_COMPOSER_PHONETIC"},
      {"report.tt.arranger_ph", "SACD_ARRANGER_PHONETIC"},
      {"report.tt.message_ph", "SACD_MESSAGE_PHONETIC"},
      {"report.tt.extra_ph", "SACD_EXTRA_MESSAGE_PHONETIC"},
      {"report.tt.copyright_ph", "SACD_TRACK_COPYRIGHT_PHONETIC"},
  };
  for (const auto& [key, desc] : kExtras) out.push_back(field(key, extra(g, desc)));
  // Shows tags that have no place of their own, under their raw key. Blank ones, suffixed texts
  // that get a language section and keys listed in kPlaced are left out, so a new field placed in
  // the report also needs an entry in kPlaced.
  for (const auto& [desc, value] : g.extra_txxx) {
    const auto v = trimmed(value);
    if (!v || language_channel(desc) || track_text_channel(desc) || std::ranges::find(kPlaced, desc) != kPlaced.end())
      continue;
    out.push_back(Field{desc, {}, v, std::nullopt});
  }
  return out;
}

// Builds the album, disc and area blocks for the main language from one track's tags. Fields
// without a value are included, so that the caller can count them as gaps.
std::vector<Block> album_blocks(const Id3Tags& g) {
  const auto genres = [&](std::string_view key) -> std::optional<std::string> {
    const auto v = extra(g, key);
    return v ? typed_genres(*v) : std::nullopt;
  };
  Block album{t("report.h.album"),
              {field("report.disc_in_set", pair_text(g.disc, g.disc_total)), field("report.catalog", g.catalog_number),
               field("report.genres", genres("SACD_GENRE_ALBUM")), field("report.date", date_of(g)),
               field("report.mt.album_title", g.album), field("report.mt.album_artist", g.album_artist),
               field("report.mt.album_publisher", g.publisher), field("report.mt.album_copyright", g.copyright)}};
  // Starts at the phonetic entries, because the four plain album texts were taken from the
  // standard tags just above.
  for (std::size_t i = 4; i < kAlbumBases.size(); ++i) album.fields.push_back(field(kAlbumBases[i].key, extra(g, kAlbumBases[i].base)));
  Block disc{t("report.h.disc"),
             {languages_field(extra(g, "SACD_LANGUAGES")), field("report.catalog", extra(g, "SACD_DISC_CATALOG_NUMBER")),
              field("report.genres", genres("SACD_GENRE_DISC")), field("extracted.disc_version", extra(g, "SACD_SPEC_VERSION")),
              field("extracted.weblink", extra(g, "SACD_DISC_WEBLINK"))}};
  for (const Base& b : kDiscBases) disc.fields.push_back(field(b.key, extra(g, b.base)));
  Block area{t("report.h.area_text"), {languages_field(extra(g, "SACD_AREA_LANGUAGES"))}};
  for (const Base& b : kAreaBases) area.fields.push_back(field(b.key, extra(g, b.base)));
  return {album, disc, area};
}

// Puts the report together in reading order. tracks may be empty, which means no tags were found;
// the problems and the facts are still shown then.
dr::Report render_file(std::span<const std::string> problems, const FileFacts& facts, std::span<const TrackFacts> tracks) {
  Writer w;
  if (facts.edit_master)
    w.rows.push_back(dr::Text{"  " + t_args("extracted.master_line",
                                            {{"area", t(facts.channels == 2 ? "extracted.area_stereo" : "extracted.area_mch")},
                                             {"n", std::to_string(tracks.size())}})});
  // Keeps the row's index, not a reference, because rows reallocates as it grows. The row stays
  // blank until the counts are final.
  const std::size_t facts_row = w.rows.size();
  w.rows.push_back(dr::Text{});
  for (const auto& p : problems) w.rows.push_back(dr::Text{"  * " + p});

  if (!tracks.empty()) {
    // Must be set before the first push_fields, which uses it to leave out fields newer than the
    // disc. It is read from the first track and holds for the whole report.
    w.version = field_version::parse(extra(tracks.front().tags, "SACD_SPEC_VERSION").value_or(""));
    std::vector<Writer::Group> groups;
    if (!facts.edit_master) {
      Writer::Group own;
      // A single track's gaps go into an untitled group at the front of the file's fold, together
      // with those of the album blocks.
      w.push_fields(2, track_fields(tracks.front(), facts), own.fields);
      groups.push_back(std::move(own));
    } else {
      for (std::size_t p = 0; p < tracks.size(); ++p) {
        const std::string n = track_number(tracks[p], p + 1);
        std::string header = t_args("report.h.track", {{"n", n}});
        if (const auto title = trimmed(tracks[p].tags.title)) header += " - " + *title;
        w.rows.push_back(dr::Blank{});
        w.rows.push_back(dr::Heading{2, header});
        std::vector<Field> empties;
        w.push_fields(4, track_fields(tracks[p], facts), empties);
        // Each track of an edit master gets its own fold, so the fold for the whole file holds
        // only album, disc and area gaps.
        w.push_fold(4, t_args("extracted.fold_track", {{"n", n}, {"count", std::to_string(empties.size())}}),
                    {{std::nullopt, empties}});
      }
    }
    // Disc-wide tags are read from the first track alone; differing values in later tracks are not
    // shown here.
    for (const Block& b : album_blocks(tracks.front().tags)) {
      if (facts.edit_master) w.rows.push_back(dr::Blank{});
      w.rows.push_back(dr::Heading{2, b.title});
      Writer::Group g{b.title, {}};
      w.push_fields(4, b.fields, g.fields);
      groups.push_back(std::move(g));
    }
    std::size_t empty = 0;
    for (const auto& g : groups) empty += g.fields.size();
    w.push_fold(2, t_args("extracted.fold_file", {{"count", std::to_string(empty)}}), groups);

    // An ordered set, so a channel found in many tags gives one section, and the sections follow
    // the channel numbers.
    std::set<std::uint64_t> channels;
    for (const auto& [desc, value] : tracks.front().tags.extra_txxx)
      if (auto c = language_channel(desc)) channels.insert(*c);
    // Track texts are searched in all tracks, so a language that only one track uses still gets
    // its section.
    for (const auto& tr : tracks)
      for (const auto& [desc, value] : tr.tags.extra_txxx)
        if (auto c = track_text_channel(desc)) channels.insert(*c);
    // These sections add to the filled and total counts as well, so they must come before the
    // summary is made.
    for (std::uint64_t c : channels) push_language(w, c, facts, tracks);

    if (!facts.edit_master && !facts.has_markers) {
      w.rows.push_back(dr::Blank{});
      w.rows.push_back(dr::Text{"  " + t("extracted.note_dsf")});
    }
  } else {
    w.rows.push_back(dr::Text{"  " + t("cli.verify_extracted.no_tags")});
  }

  // Built last, when the counts in w are complete.
  std::string facts_text;
  const std::string undecided = std::to_string(facts.undecided);
  if (facts.edit_master) {
    i18n::Args args{{"duration", time_of(facts.duration)},
                    {"sound", sound_of(facts.channels, facts.dst)},
                    {"n", std::to_string(facts.passed)},
                    {"undecided", facts.undecided ? t_args("extracted.facts_undecided", {{"n", undecided}}) : ""}};
    // Without tags nothing was counted, so this wording has no place for filled and total.
    if (tracks.empty()) {
      facts_text = t_args("extracted.facts_master_no_tags", args);
    } else {
      args.push_back({"filled", std::to_string(w.filled)});
      args.push_back({"total", std::to_string(w.total)});
      facts_text = t_args("extracted.facts_master", args);
    }
  } else {
    facts_text = t_args("cli.verify_extracted.checks_passed", {{"n", std::to_string(facts.passed)}});
    if (facts.undecided) facts_text += " " + t_args("cli.verify_extracted.undecided", {{"n", undecided}});
    if (!tracks.empty())
      facts_text += " " + t_args("extracted.filled", {{"filled", std::to_string(w.filled)}, {"total", std::to_string(w.total)}});
  }
  // Fills the row reserved near the top, above the problems. Nothing may be inserted ahead of it
  // in the meantime, or the index would point to another row.
  w.rows[facts_row] = dr::Text{"  " + facts_text};
  return dr::lay_out(w.rows);
}

}  // namespace orvisk::sacd::trevane::extracted_render
