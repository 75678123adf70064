// Turning the command line's field-edit tokens and pending records into
// plan edits against the imported disc.
#include <algorithm>
#include <map>
#include <set>

#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/extract/track_selection.hpp"
#include "orvisk/weblink_input.hpp"
#include "orvisk_cli/edit.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/text/language.hpp"

namespace orvisk_cli {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
namespace edits = sacd_core::edit::edits;
namespace describe = sacd_core::describe;
using sacd_core::read::Disc;
using sacd_core::read::DiscArea;
using sacd_core::text::CharSet;

namespace {

// Adds the prefix only when the text lacks it, so a message that already begins with "edit: " is
// not prefixed twice.
std::string with_edit(std::string text) { return text.starts_with("edit: ") ? text : "edit: " + text; }
Refusal refuse2(std::string text) { return Refusal{{with_edit(std::move(text))}, 2}; }

// Packs a kind and up to four coordinates into five bytes; positions a kind does not use stay 0.
// After the kind byte come: 0 locale, field; 1 area, track, locale, field; 2 area, locale, field;
// 3 area, track, area locale, field; 4 area, area locale, field. key_text_for_target reads the
// same positions, so a change of layout must be made in both.
EditTarget make_target(std::uint8_t kind, std::uint8_t a, std::uint8_t b, std::uint8_t c = 0, std::uint8_t d = 0) {
  return EditTarget{{kind, a, b, c, d}};
}

}  // namespace

// ---- key origins ----

std::optional<EditTarget> target_of(const MetadataEdit& e) {
  using F = std::uint8_t;
  // A plain text edit and its phonetic counterpart share a kind, because the field number itself
  // tells them apart. The area-channel edits get kinds of their own, since their channel number
  // belongs to the area and not to the disc.
  if (auto* m = std::get_if<edits::SetMasterTextField>(&e)) return make_target(0, m->locale, F(m->field));
  if (auto* m = std::get_if<edits::SetMasterTextPhonetic>(&e)) return make_target(0, m->locale, F(m->field));
  if (auto* m = std::get_if<edits::SetTrackField>(&e)) return make_target(1, m->area, m->track, m->locale, F(m->field));
  if (auto* m = std::get_if<edits::SetTrackPhonetic>(&e))
    return make_target(1, m->area, m->track, m->locale, F(m->field));
  if (auto* m = std::get_if<edits::SetAreaTextField>(&e)) return make_target(2, m->area, m->locale, F(m->field));
  if (auto* m = std::get_if<edits::SetTrackFieldInAreaChannel>(&e))
    return make_target(3, m->area, m->track, m->area_locale, F(m->field));
  if (auto* m = std::get_if<edits::SetTrackPhoneticInAreaChannel>(&e))
    return make_target(3, m->area, m->track, m->area_locale, F(m->field));
  if (auto* m = std::get_if<edits::SetAreaTextFieldInAreaChannel>(&e))
    return make_target(4, m->area, m->area_locale, F(m->field));
  // Edits that set no text, such as a date or a genre, have no target. Callers that dereference
  // the result unchecked do so only right after pushing one of the types handled above; a new text
  // edit type needs a branch here first.
  return std::nullopt;
}

// Turns a target back into the flags a user would type. For example, bytes 3, 0, 5, 1, 2 give
// "--area-locale 1 --set-track 0 5 " followed by the name of field 2. For kinds 0 to 2 the locale
// byte is left out of the text.
std::string key_text_for_target(const EditTarget& target) {
  const auto& b = target.bytes;
  auto n = [](std::uint8_t v) { return std::to_string(v); };
  using sacd_core::area_toc::AreaTextField;
  using sacd_core::master_text::MasterField;
  using sacd_core::track_text::TrackField;
  switch (b[0]) {
    case 0: return "--set " + std::string(master_field_cli_name(static_cast<MasterField>(b[2])));
    case 1:
      return "--set-track " + n(b[1]) + " " + n(b[2]) + " " +
             std::string(track_field_cli_name(static_cast<TrackField>(b[4])));
    case 2: return "--set-area-text " + n(b[1]) + " " + std::string(area_text_field_cli_name(static_cast<AreaTextField>(b[3])));
    case 3:
      return "--area-locale " + n(b[3]) + " --set-track " + n(b[1]) + " " + n(b[2]) + " " +
             std::string(track_field_cli_name(static_cast<TrackField>(b[4])));
    // Kind 4, the area text in an area channel, is handled here together with any kind not listed
    // above.
    default:
      return "--area-locale " + n(b[2]) + " --set-area-text " + n(b[1]) + " " +
             std::string(area_text_field_cli_name(static_cast<AreaTextField>(b[3])));
  }
}

// ---- the disc's areas, tracks and channels ----

const sacd_core::area_toc::AreaToc* area_toc_of(const DiscArea& area) {
  // The first area TOC record wins. The pointer refers into the area passed in, so it is good only
  // while that area lives; nullptr means no record was found, and callers must test for it.
  for (const auto& r : area.toc_1)
    if (const auto* toc = r.get_if<sacd_core::area_toc::AreaToc>()) return toc;
  return nullptr;
}

std::vector<sacd_core::master_toc::TextChannelEntry> disc_text_channels(const Disc& disc) {
  const auto* toc = describe::find_master_toc(disc.master);
  if (!toc) return {};
  return sacd_core::master_toc::MasterToc::text_channel_list(toc->text_channels);
}

std::expected<std::uint8_t, std::string> resolve_area(const std::vector<DiscArea>& areas, std::string_view selector,
                                                      std::string_view flag) {
  const std::string sel(selector);
  // The two names are matched exactly, and the first area whose TOC has the wanted kind is taken.
  // An area without a TOC record cannot match by name, though it can still be picked by number.
  if (selector == "stereo" || selector == "mch") {
    const auto want = selector == "stereo" ? sacd_core::area_toc::AreaKind::Stereo
                                           : sacd_core::area_toc::AreaKind::Multichannel;
    // The bound of 256 keeps the index within the 8-bit result.
    for (std::size_t i = 0; i < areas.size() && i < 256; ++i)
      if (const auto* toc = area_toc_of(areas[i]); toc && toc->kind == want) return static_cast<std::uint8_t>(i);
    return std::unexpected(t_args("cli.area_no_such", {{"sel", sel}}));
  }
  // The number is parsed with the widest limit so that a well-formed but too large index gets the
  // out-of-range message, which names the total, and not the bad-selector one.
  auto n = parse_cli_number(selector, UINT64_MAX);
  if (!n) return std::unexpected(t_args("cli.area_bad_selector", {{"flag", std::string(flag)}, {"sel", sel}}));
  if (*n >= areas.size())
    return std::unexpected(t_args("cli.area_out_of_range", {{"flag", std::string(flag)},
                                                             {"n", std::to_string(*n)},
                                                             {"total", std::to_string(areas.size())}}));
  return static_cast<std::uint8_t>(*n);
}

// Finds an area's kind from the master TOC, so it works even when the area's own TOC is missing.
// Returns 0 for stereo, 1 for multichannel and 2 when it cannot tell.
std::uint8_t area_kind_of(const std::vector<sacd_core::read::Region>& head, std::size_t index) {
  const auto* toc = describe::find_master_toc(head);
  if (!toc) return 2;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> starts;
  if (toc->area_1_toc_1_start != 0) starts.push_back({toc->area_1_toc_1_start, 0});
  if (toc->area_2_toc_1_start != 0) starts.push_back({toc->area_2_toc_1_start, 1});
  // Sorting by start address makes the index count areas in disc order. With area 1 at 5000 and
  // area 2 at 600, the sorted list is (600, 1), (5000, 0), so index 0 yields kind 1. A start of 0
  // means the area is absent and is not counted.
  std::sort(starts.begin(), starts.end());
  return index < starts.size() ? starts[index].second : 2;
}

// Names the area by its kind where that is known, and by its index for kind 2.
std::string area_toc_unreadable_line(std::uint8_t kind, std::string_view flag, std::size_t index) {
  std::string area = kind == 0   ? t("reflow.area_of.stereo")
                     : kind == 1 ? t("reflow.area_of.multichannel")
                                 : t_args("cli.area_of_number", {{"n", std::to_string(index)}});
  return t_args("cli.edit_area_toc_unreadable", {{"flag", std::string(flag)}, {"area", area}});
}

std::string area_locale_missing_line(std::uint8_t kind, std::size_t index, std::uint8_t n, std::size_t count) {
  std::string area_of = kind == 0   ? t("reflow.area_of.stereo")
                        : kind == 1 ? t("reflow.area_of.multichannel")
                                    : t_args("cli.area_of_number", {{"n", std::to_string(index)}});
  if (count == 0) return t_args("cli.area_locale_none", {{"area_of", area_of}, {"n", std::to_string(n)}});
  std::string numbers;
  // A single channel needs its own branch, because the joining word below would otherwise stand
  // before the number with nothing ahead of it.
  if (count == 1) {
    numbers = "0";
  } else {
    // The last number is held back for the joining word: a count of 3 gives "0, 1", then the word,
    // then "2".
    for (std::size_t i = 0; i + 1 < count; ++i) numbers += (i ? ", " : "") + std::to_string(i);
    numbers += t("cli.list_and") + std::to_string(count - 1);
  }
  return t_args("cli.area_locale_missing", {{"count", std::to_string(count)},
                                            {"area_of", area_of},
                                            {"numbers", numbers},
                                            {"n", std::to_string(n)}});
}

std::expected<std::vector<std::uint8_t>, std::string> expand_track_sel(const Disc& disc, std::uint8_t area,
                                                                       const TrackSel& sel, std::string_view flag) {
  // The index is checked before the area is touched, so an index past the end is reported like an
  // area with no TOC.
  const auto* toc = area < disc.areas.size() ? area_toc_of(disc.areas[area]) : nullptr;
  if (!toc) return std::unexpected(area_toc_unreadable_line(area_kind_of(disc.master, area), flag, area));
  std::vector<std::uint8_t> tracks;
  if (sel.all) {
    // Results are positions counted from 1. The counter is wider than 8 bits so the loop still
    // ends at a count of 255. A track count of 0 gives an empty list, not an error.
    for (unsigned k = 1; k <= toc->track_count; ++k) tracks.push_back(static_cast<std::uint8_t>(k));
    return tracks;
  }
  // A single number goes through the same selection parser as disc_track_slot, with the area's
  // track offset, so that both read a typed track number alike.
  auto parsed = orvisk::sacd::trevane::extract::parse_track_selection(std::to_string(sel.track), toc->track_offset,
                                                                      toc->track_count);
  if (!parsed) return std::unexpected(parsed.error());
  for (auto p : *parsed) tracks.push_back(static_cast<std::uint8_t>(p));
  return tracks;
}

// Like expand_track_sel for one track, but the result counts from 0 so that it can index per-track
// vectors: position 1 becomes slot 0.
std::expected<std::size_t, std::string> disc_track_slot(const Disc& disc, std::uint8_t area, std::uint32_t track) {
  const auto* toc = area < disc.areas.size() ? area_toc_of(disc.areas[area]) : nullptr;
  if (!toc) return std::unexpected(area_toc_unreadable_line(area_kind_of(disc.master, area), "", area));
  auto parsed =
      orvisk::sacd::trevane::extract::parse_track_selection(std::to_string(track), toc->track_offset, toc->track_count);
  if (!parsed) return std::unexpected(parsed.error());
  // The selection holds one position, 1 to the track count.
  return parsed->front() - 1;
}

std::expected<sacd_core::master_toc::Genre4, std::string> build_genre4(const std::vector<std::string>& names) {
  // The count is checked before the loop, which writes one code per name into a four-entry genre.
  if (names.size() > 4) return std::unexpected(t_args("cli.genre_too_many", {{"count", std::to_string(names.size())}}));
  sacd_core::master_toc::Genre4 g;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto code = sacd_core::igl::general_genre_index(names[i]);
    if (!code) return std::unexpected(t_args("cli.genre_unknown_name", {{"name", names[i]}}));
    // The table number goes with the lookup above: the index found there is a position among the
    // general genres. Entries beyond the given names keep their default value, and an empty list
    // returns an untouched Genre4.
    g.codes[i].table = 1;
    g.codes[i].index = *code;
  }
  return g;
}

// ---- index marks ----

namespace {

// Formats a position at 75 frames a second, 4500 a minute. 13575 gives "3:01" and 13580 gives
// "3:01:5": the seconds are padded to two digits, while the frames are not padded and are left out
// when zero.
std::string frames_text(std::uint32_t f) {
  std::string s = std::to_string(f / 4500) + ":";
  const std::uint32_t sec = (f / 75) % 60;
  if (sec < 10) s += "0";
  s += std::to_string(sec);
  if (f % 75 != 0) s += ":" + std::to_string(f % 75);
  return s;
}

}  // namespace

std::string mark_list_refusal(const MarkRefusal& r) {
  switch (r.kind) {
    case MarkRefusal::Kind::BadTime: return t_args("cli.edit_marks_bad_time", {{"s", r.piece}});
    case MarkRefusal::Kind::AtStart: return t("cli.edit_marks_at_start");
    case MarkRefusal::Kind::OutOfOrder: return t("cli.edit_marks_out_of_order");
    // The only kind that uses the mark and length members; parse_mark_times fills them in for this
    // refusal alone.
    case MarkRefusal::Kind::PastEnd:
      return t_args("cli.edit_marks_past_end", {{"s", frames_text(r.mark)}, {"len", frames_text(r.length)}});
  }
  // Reached only if the kind holds a value outside the enumerators.
  return {};
}

std::expected<std::vector<std::uint32_t>, MarkRefusal> parse_mark_times(std::string_view times,
                                                                        std::optional<std::uint32_t> length) {
  // Holds the accepted positions in frames, strictly ascending. Empty input gives an empty list,
  // and without a length the check against the track's end is skipped.
  std::vector<std::uint32_t> marks;
  std::string piece;
  // Converts the collected piece and appends it to the marks. An empty result means success; a
  // refusal ends the whole parse, and no partial list is returned.
  auto take = [&]() -> std::optional<MarkRefusal> {
    // Separators in a row, such as a comma and a space, leave an empty piece between them, which
    // is not an error.
    if (piece.empty()) return std::nullopt;
    std::vector<std::string> parts(1);
    for (char c : piece) {
      if (c == ':')
        parts.emplace_back();
      else
        parts.back() += c;
    }
    MarkRefusal bad{MarkRefusal::Kind::BadTime, piece};
    // A time is minutes and seconds, with frames optional, so "3" alone is refused.
    if (parts.size() < 2 || parts.size() > 3) return bad;
    std::array<std::uint64_t, 3> v{0, 0, 0};
    // Limits for minutes, seconds and frames in turn. The largest time, 255:59:74, is 1151999
    // frames, so the sum below fits in 32 bits.
    const std::uint64_t limits[3] = {255, 59, 74};
    for (std::size_t k = 0; k < parts.size(); ++k) {
      auto n = parse_cli_number(parts[k], UINT64_MAX);
      if (!n || *n > limits[k]) return bad;
      v[k] = *n;
    }
    // For example, 3:01:05 becomes 3 * 4500 + 1 * 75 + 5 = 13580.
    const auto pos = static_cast<std::uint32_t>(v[0] * 4500 + v[1] * 75 + v[2]);
    if (pos == 0) return MarkRefusal{MarkRefusal::Kind::AtStart, piece};
    // A repeated mark is refused as well as an earlier one: after 1:00, the piece 1:00:00 is again
    // 4500 and fails.
    if (!marks.empty() && pos <= marks.back()) return MarkRefusal{MarkRefusal::Kind::OutOfOrder, piece};
    // A mark exactly at the track's length is already past the end, since the last frame is length
    // - 1.
    if (length && pos >= *length) return MarkRefusal{MarkRefusal::Kind::PastEnd, piece, pos, *length};
    marks.push_back(pos);
    piece.clear();
    return std::nullopt;
  };
  for (char c : times) {
    if (c == '\t' || c == ' ' || c == ',' || c == ';') {
      if (auto r = take()) return std::unexpected(*r);
      piece.clear();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it, so it must be taken here.
  if (auto r = take()) return std::unexpected(*r);
  return marks;
}

// ---- the full description ----

void DiscLists::read() {
  // The work is done at most once for each object. The flag is set before the attempt, so a
  // failure is remembered too and is not tried again on the next call.
  if (read_) return;
  read_ = true;
  desc_ = describe::DiscDescription::from_disc(disc_);
  if (!desc_) return;
  // Without the source image the basic description stays usable, but lists_read_ remains false.
  // That is how full() and described() come to give different answers.
  if (auto source = sacd_core::fs::source::ByteSource::open(disc_.source_iso)) {
    describe::complete_area_lists(*desc_, disc_, *source);
    lists_read_ = true;
  }
}

// Gives nothing unless the description was built and the source could be opened. The pointer
// refers to a member, so it must not outlive this object.
const describe::DiscDescription* DiscLists::full() {
  read();
  return lists_read_ ? &*desc_ : nullptr;
}

// Needs only the basic description, so it can succeed where full() returns nullptr; the lists may
// then be incomplete.
const describe::DiscDescription* DiscLists::described() {
  read();
  return desc_ ? &*desc_ : nullptr;
}

namespace {

// The described area for area index `a` of the disc (the description lists
// only the areas it could describe).
const describe::DescArea* described_area(const describe::DiscDescription& desc, const Disc& disc, std::size_t a) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    // Areas without a TOC are passed over without advancing k, which keeps k in step with the
    // description. With areas 0, 1 and 2 where 1 has no TOC, area 2 is described area 1. Asking
    // for area 1 itself falls through to nullptr.
    if (!area_toc_of(disc.areas[i])) continue;
    if (i == a) return k < desc.areas.size() ? &desc.areas[k] : nullptr;
    ++k;
  }
  return nullptr;
}

bool version_130_or_later(const Disc& disc) {
  const auto* toc = describe::find_master_toc(disc.master);
  if (!toc) return false;
  // The minor number counts only when the major is 1, so 1.30 and 2.0 pass and 1.20 does not.
  return toc->version[0] > 1 || (toc->version[0] == 1 && toc->version[1] >= 30);
}

}  // namespace

// Refuses a new link value that is neither empty, nor a web address, nor a link the disc already
// carries. Values already on the disc are let through so they can be written back unchanged.
std::optional<Refusal> check_weblink_values(const EditRequest& req, const Disc& disc, DiscLists& lists) {
  std::vector<std::pair<std::string, std::string>> candidates;
  if (req.disc_weblink) candidates.push_back({"--set-weblink", *req.disc_weblink});
  for (const auto& w : req.track_weblinks) candidates.push_back({"--set-track-weblink", w.address});
  // Older discs are not checked. A disc with no master TOC also leaves here, which is why the
  // pointer fetched below is used without a test.
  if (!version_130_or_later(disc)) return std::nullopt;
  bool suspicious = false;
  // A first pass over the values alone, so that the disc's lists are read only when some value
  // would otherwise be refused.
  for (const auto& [flag, v] : candidates) suspicious = suspicious || (!v.empty() && !orvisk::weblink_input::is_web_address(v));
  if (!suspicious) return std::nullopt;
  std::set<std::string> on_disc;
  const auto* toc = describe::find_master_toc(disc.master);
  if (auto link = sacd_core::text::decode_weblink_string(toc->disc_weblink_info, 0)) on_disc.insert(*link);
  // If the lists cannot be read, only the disc's own link counts as already present.
  if (const auto* desc = lists.full())
    for (const auto& area : desc->areas)
      for (const auto& l : area.track_weblinks)
        if (l) on_disc.insert(*l);
  // The disc link comes first and then the track links in request order, so the first failing one
  // is reported.
  for (const auto& [flag, v] : candidates) {
    if (v.empty() || on_disc.contains(v) || orvisk::weblink_input::is_web_address(v)) continue;
    return refuse2(t_args("cli.edit_weblink_not_web", {{"flag", flag}, {"value", v}}));
  }
  return std::nullopt;
}

// Walks the tokens once; each branch moves i past its own operands, and the loop then steps to the
// next flag. Flags without a branch here add nothing to the plan. On a refusal, edits pushed
// earlier stay in the plan, so the caller should not use it.
std::optional<Refusal> plan_from_tokens(const std::vector<std::string>& tk, Plan& plan, std::vector<KeyOrigin>& origins) {
  std::uint8_t channel = 0;
  auto at = [&](std::size_t k) -> const std::string& {
    // A missing operand reads as an empty string. It is static because the lambda returns a
    // reference.
    static const std::string none;
    return k < tk.size() ? tk[k] : none;
  };
  auto charset_of = [&](const std::string& key, std::size_t k, std::size_t& i,
                        std::optional<CharSet>& out) -> std::optional<Refusal> {
    // The character set is optional: the next token is taken as one unless it starts with "--".
    // The index moves only when a token is consumed, and out stays empty when there is none.
    if (k < tk.size() && !tk[k].starts_with("--")) {
      ++i;
      out = CharSet::from_wire_name(tk[k]);
      if (!out) return refuse2(t_args("cli.plan_add_locale_unknown_charset", {{"key", key}, {"a", tk[k]}}));
    }
    return std::nullopt;
  };
  for (std::size_t i = 0; i < tk.size(); ++i) {
    const std::string& op = tk[i];
    if (op == "--locale") {
      // The channel stays in force for each later --set until the next --locale. A number that
      // does not parse gives channel 0.
      channel = static_cast<std::uint8_t>(parse_cli_number(at(i + 1), 7).value_or(0));
      i += 1;
    } else if (op == "--set") {
      const std::string& name = at(i + 1);
      const std::string& value = at(i + 2);
      i += 2;
      auto f = parse_edit_field(name);
      if (!f) return refuse2(t_args("cli.plan_set_unknown_field", {{"name", name}}));
      if (sacd_core::master_text::is_phonetic(*f))
        plan.push_back(edits::SetMasterTextPhonetic{channel, *f, value});
      else
        plan.push_back(edits::SetMasterTextField{channel, *f, value});
      // Keeps the name as typed beside the target it resolved to. The dereference holds because
      // both edit types pushed above have a target.
      origins.push_back({"--set " + name, {*target_of(plan.back())}});
    } else if (op == "--set-date") {
      const std::string& s = at(i + 1);
      i += 1;
      std::vector<std::string> parts(1);
      for (char c : s) {
        if (c == '-')
          parts.emplace_back();
        else
          parts.back() += c;
      }
      // Splitting on "-" must give exactly three parts; empty parts count, so a leading or doubled
      // dash changes the number.
      if (parts.size() != 3) return refuse2(t_args("cli.date_bad_format", {{"s", s}}));
      auto y = parse_cli_number(parts[0], 0xFFFF);
      if (!y) return refuse2(t_args("cli.date_bad_year", {{"s", s}}));
      auto m = parse_cli_number(parts[1], 0xFF);
      if (!m) return refuse2(t_args("cli.date_bad_month", {{"s", s}}));
      auto d = parse_cli_number(parts[2], 0xFF);
      if (!d) return refuse2(t_args("cli.date_bad_day", {{"s", s}}));
      // Only the upper limits are tested for month and day, because zero has to pass for the
      // all-zero date below.
      if (*m > 12) return refuse2(t_args("cli.date_month_range", {{"s", s}}));
      if (*d > 31) return refuse2(t_args("cli.date_day_range", {{"s", s}}));
      // Years run from 1900 to 2099; the one exception is a date whose three parts are all 0.
      if ((*y < 1900 || *y > 2099) && !(*y == 0 && *m == 0 && *d == 0))
        return refuse2(t_args("cli.date_year_range", {{"s", s}}));
      plan.push_back(edits::SetDiscDate{static_cast<std::uint16_t>(*y), static_cast<std::uint8_t>(*m),
                                        static_cast<std::uint8_t>(*d)});
    } else if (op == "--set-album-set") {
      const std::string& seq_s = at(i + 1);
      const std::string& size_s = at(i + 2);
      i += 2;
      auto seq = parse_cli_number(seq_s, 0xFFFF);
      if (!seq) return refuse2(t_args("cli.plan_album_set_bad_sequence", {{"seq_s", seq_s}}));
      auto size = parse_cli_number(size_s, 0xFFFF);
      if (!size) return refuse2(t_args("cli.plan_album_set_bad_size", {{"size_s", size_s}}));
      // The command line gives the sequence first and the size second, but the edit takes the size
      // first. Both are 16-bit numbers, so the compiler would not catch a swap.
      plan.push_back(edits::SetAlbumSet{static_cast<std::uint16_t>(*size), static_cast<std::uint16_t>(*seq)});
    } else if (op == "--set-catalog-album") {
      plan.push_back(edits::SetAlbumCatalogNumber{at(i + 1)});
      i += 1;
    } else if (op == "--set-catalog-disc") {
      plan.push_back(edits::SetDiscCatalogNumber{at(i + 1)});
      i += 1;
    } else if (op == "--add-locale") {
      const std::string& code = at(i + 1);
      i += 1;
      auto lang = parse_language_code(code, op);
      if (!lang) return refuse2(lang.error());
      // This code gets past the parser but is refused here, with a message of its own.
      if (*lang == "uk") return refuse2(t_args("cli.langcode_not_written", {{"s", code}}));
      std::optional<CharSet> cs;
      // i already stands on the language code, so i + 1 is the token that may name a character
      // set.
      if (auto r = charset_of(op, i + 1, i, cs)) return r;
      // With no character set typed, the language decides it, because AddLocale needs a definite
      // value.
      if (!cs) cs = sacd_core::language::default_charset(*lang);
      plan.push_back(edits::AddLocale{{std::uint8_t((*lang)[0]), std::uint8_t((*lang)[1])}, *cs});
    } else if (op == "--set-locale") {
      const std::string& n_s = at(i + 1);
      const std::string& code = at(i + 2);
      i += 2;
      auto n = parse_cli_number(n_s, 0xFF);
      if (!n) return refuse2(t_args("cli.plan_set_locale_bad_index", {{"s", n_s}}));
      auto lang = parse_language_code(code, op);
      if (!lang) return refuse2(lang.error());
      std::optional<CharSet> cs;
      // Unlike --add-locale, no default is filled in: an empty cs goes into the edit as it is.
      if (auto r = charset_of(op, i + 1, i, cs)) return r;
      plan.push_back(edits::SetLocaleHeader{static_cast<std::uint8_t>(*n),
                                            {std::uint8_t((*lang)[0]), std::uint8_t((*lang)[1])},
                                            cs});
    } else if (op == "--remove-locale") {
      const std::string& n_s = at(i + 1);
      i += 1;
      auto n = parse_cli_number(n_s, 0xFF);
      if (!n) return refuse2(t_args("cli.plan_remove_locale_bad_index", {{"s", n_s}}));
      plan.push_back(edits::RemoveLocale{static_cast<std::uint8_t>(*n)});
    }
  }
  return std::nullopt;
}

// Resolves the records that need the disc, in a fixed order of kinds, and appends to the same
// plan. The first failure returns at once and leaves earlier edits and origins in place.
std::optional<Refusal> resolve_pending(const EditRequest& req, const Disc& disc, DiscLists& lists, Plan& plan,
                                       std::vector<KeyOrigin>& origins) {
  using sacd_core::track_text::TrackField;
  // 1. Track texts.
  for (const auto& p : req.track_texts) {
    auto area = resolve_area(disc.areas, p.area, "--set-track");
    if (!area) return refuse2(area.error());
    auto tracks = expand_track_sel(disc, *area, p.selection, "--set-track");
    if (!tracks) return refuse2(tracks.error());
    // Track field numbers from 8 up are the phonetic ones, and they need the phonetic edit types.
    const bool phonetic = static_cast<unsigned>(p.field) >= 8;
    // One origin stands for one typed flag, however many tracks it expands to; each track adds a
    // target of its own.
    KeyOrigin origin{"--set-track " + p.area + " " + p.selection_typed + " " + p.field_typed, {}};
    for (auto track : *tracks) {
      if (p.area_channel_chosen) {
        if (phonetic)
          plan.push_back(edits::SetTrackPhoneticInAreaChannel{*area, track, p.area_channel, p.field, p.value});
        else
          plan.push_back(edits::SetTrackFieldInAreaChannel{*area, track, p.area_channel, p.field, p.value});
      } else if (phonetic) {
        plan.push_back(edits::SetTrackPhonetic{*area, track, p.disc_channel, p.field, p.value});
      } else {
        plan.push_back(edits::SetTrackField{*area, track, p.disc_channel, p.field, p.value});
      }
      origin.targets.push_back(*target_of(plan.back()));
    }
    origins.push_back(std::move(origin));
  }
  // 2. Track offsets.
  for (const auto& p : req.track_offsets) {
    auto area = resolve_area(disc.areas, p.area, "--set-track-offset");
    if (!area) return refuse2(area.error());
    plan.push_back(edits::SetTrackOffset{*area, p.offset});
  }
  // 3. Area texts.
  for (const auto& p : req.area_texts) {
    auto area = resolve_area(disc.areas, p.area, "--set-area-text");
    if (!area) return refuse2(area.error());
    if (p.area_channel_chosen)
      plan.push_back(edits::SetAreaTextFieldInAreaChannel{*area, p.area_channel, p.field, p.value});
    else
      plan.push_back(edits::SetAreaTextField{*area, p.disc_channel, p.field, p.value});
    origins.push_back({"--set-area-text " + p.area + " " + p.field_typed, {*target_of(plan.back())}});
  }
  // 4. The disc web link.
  if (req.disc_weblink) plan.push_back(edits::SetDiscWebLink{*req.disc_weblink});
  // 5. Track web links, per area in ascending order.
  if (!req.track_weblinks.empty()) {
    const auto* desc = lists.full();
    // Grouping by resolved index merges records that name one area in different ways, such as
    // "stereo" and "0", into a single edit. The map also gives the ascending order. The pointers
    // refer into req, which outlives them.
    std::map<std::uint8_t, std::vector<const PendingTrackWebLink*>> by_area;
    for (const auto& p : req.track_weblinks) {
      auto area = resolve_area(disc.areas, p.area, "--set-track-weblink");
      if (!area) return refuse2(area.error());
      by_area[*area].push_back(&p);
    }
    for (const auto& [a, records] : by_area) {
      const auto* toc = a < disc.areas.size() ? area_toc_of(disc.areas[a]) : nullptr;
      if (!toc) return refuse2(area_toc_unreadable_line(area_kind_of(disc.master, a), "--set-track-weblink", a));
      const auto* da = desc ? described_area(*desc, disc, a) : nullptr;
      // The edit carries the area's whole list of links, so the current ones must be known;
      // without them, links on tracks the user did not name would be lost.
      if (!da || da->track_weblinks_unread) return refuse2(t("cli.edit_track_weblink_needs_reader"));
      auto links = da->track_weblinks;
      // Gives each track a slot, so that the index from disc_track_slot is in range even if the
      // description listed fewer.
      links.resize(toc->track_count);
      for (const auto* r : records) {
        auto slot = disc_track_slot(disc, a, r->track);
        if (!slot) return refuse2(slot.error());
        // An empty address removes the link. When two records name the same track, the later one
        // wins.
        links[*slot] = r->address.empty() ? std::nullopt : std::optional<std::string>(r->address);
      }
      plan.push_back(edits::SetAreaWebLinks{a, std::move(links)});
    }
  }
  // 6. Index marks, per area in ascending order.
  if (!req.index_marks.empty()) {
    const auto* desc = lists.full();
    std::map<std::uint8_t, std::vector<const PendingTrackMarks*>> by_area;
    for (const auto& p : req.index_marks) {
      auto area = resolve_area(disc.areas, p.area, "--set-index");
      if (!area) return refuse2(area.error());
      by_area[*area].push_back(&p);
    }
    for (const auto& [a, records] : by_area) {
      const auto* toc = a < disc.areas.size() ? area_toc_of(disc.areas[a]) : nullptr;
      if (!toc) return refuse2(area_toc_unreadable_line(area_kind_of(disc.master, a), "--set-index", a));
      const auto* da = desc ? described_area(*desc, disc, a) : nullptr;
      if (!da || da->index_marks_unread) return refuse2(t("cli.edit_marks_needs_reader"));
      const auto& lp = toc->list_pointers;
      // The area must already have an index list: its pointer has to be nonzero and lie after the
      // track text pointer.
      if (lp.index_list_ptr == 0 || lp.index_list_ptr <= lp.track_text_ptr) return refuse2(t("cli.edit_marks_no_list"));
      std::vector<std::vector<std::uint32_t>> marks(toc->track_count);
      // Starts from the marks on the disc so that unnamed tracks keep theirs. Both sizes are
      // tested because the description may hold a different number of tracks than the TOC.
      for (std::size_t k = 0; k < da->tracks.size() && k < marks.size(); ++k) marks[k] = da->tracks[k].index_marks;
      for (const auto* r : records) {
        auto slot = disc_track_slot(disc, a, r->track);
        if (!slot) return refuse2(slot.error());
        std::optional<std::uint32_t> length;
        // The length is passed on only when it is known and fits in 32 bits; otherwise
        // parse_mark_times skips its end check.
        if (*slot < da->tracks.size() && da->tracks[*slot].duration_frames <= UINT32_MAX)
          length = static_cast<std::uint32_t>(da->tracks[*slot].duration_frames);
        std::string trimmed = r->times;
        // Text made up only of white space is handled too: the search gives npos, the erase
        // empties the string, and npos + 1 on the next line wraps to 0.
        trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n\f\v"));
        trimmed.erase(trimmed.find_last_not_of(" \t\r\n\f\v") + 1);
        // A lone "-" removes the track's marks. It must be caught before parsing, where it would
        // be refused as a bad time.
        if (trimmed == "-") {
          marks[*slot].clear();
          continue;
        }
        auto parsed = parse_mark_times(r->times, length);
        if (!parsed) return refuse2(mark_list_refusal(parsed.error()));
        // The given times replace the track's old marks as a whole; they are not merged with them.
        marks[*slot] = std::move(*parsed);
      }
      // Checked after all records of the area are applied, so clearing one track is fine as long
      // as another still has a mark.
      if (std::all_of(marks.begin(), marks.end(), [](const auto& m) { return m.empty(); }))
        return Refusal{{t("cli.edit_marks_remove_all")}, 2};
      plan.push_back(edits::SetAreaIndexMarks{a, std::move(marks)});
    }
  }
  // 7. Album and disc genres.
  if (!req.album_genres.empty()) {
    auto g = build_genre4(req.album_genres);
    // build_genre4 does not know which flag it serves, so the flag's name is added here.
    if (!g) return Refusal{{"edit: --set-genre-album: " + g.error()}, 2};
    plan.push_back(edits::SetAlbumGenre{*g});
  }
  if (!req.disc_genres.empty()) {
    auto g = build_genre4(req.disc_genres);
    if (!g) return Refusal{{"edit: --set-genre-disc: " + g.error()}, 2};
    plan.push_back(edits::SetDiscGenre{*g});
  }
  // 8. Track genres.
  for (const auto& p : req.track_genres) {
    auto area = resolve_area(disc.areas, p.area, "--set-genre-track");
    if (!area) return refuse2(area.error());
    auto tracks = expand_track_sel(disc, *area, p.selection, "--set-genre-track");
    if (!tracks) return refuse2(tracks.error());
    for (auto track : *tracks) {
      sacd_core::igl::GenreCode code;
      // The same table number as in build_genre4, so that p.genre is read as a general genre
      // index.
      code.table = 1;
      code.index = p.genre;
      plan.push_back(edits::SetTrackGenre{*area, track, code});
    }
  }
  // 9. ISRCs.
  for (const auto& p : req.isrcs) {
    auto area = resolve_area(disc.areas, p.area, "--set-isrc");
    if (!area) return refuse2(area.error());
    auto tracks = expand_track_sel(disc, *area, p.selection, "--set-isrc");
    if (!tracks) return refuse2(tracks.error());
    // Every selected track gets the same code, so a selection of all tracks repeats it across the
    // area.
    for (auto track : *tracks) plan.push_back(edits::SetTrackIsrc{*area, track, p.code});
  }
  return std::nullopt;
}

}  // namespace orvisk_cli
