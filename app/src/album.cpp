/*
 * Turns what the readers and checks report about a disc image into translatable messages, and
 * gathers them with the parsed disc into one album record. Each message is built as a key with
 * named arguments and then rendered in the active language; the album keeps both forms, so its
 * texts can be rendered again without another scan. For a finding, the code supplies the middle of
 * the key, while its subject chooses the ending and the arguments. album_for_path drives the work:
 * findings first, then reader warnings, then the check catalogue, and last the fields of the
 * parsed disc.
 */
#include "orvisk/album.hpp"

#include <fmt/format.h>

#include <cctype>

#include "orvisk/audio_check.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/verify.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/image/read.hpp"

namespace orvisk::disc_map {
namespace {

namespace conf = sacd_core::conformance;
namespace subject = conf::subject;
using loc_msg::LocMsg;
using sacd_core::disc_model::ReaderIssue;
using Args = std::vector<std::pair<std::string, LocMsg>>;

LocMsg number(std::uint64_t n) { return LocMsg::raw(std::to_string(n)); }

// The area kind becomes a keyed message of its own, so it is translated along with the sentence
// that contains it.
LocMsg kind_msg(sacd_core::area_toc::AreaKind kind) {
  return LocMsg::keyed(std::string(sacd_core::disc_model::area_kind_key(kind)));
}

// "MasterTocCopyDrift" -> "master_toc_copy_drift": the word of the code's keys.
std::string key_word(conf::FindingCode code) {
  std::string out;
  for (const char c : conf::name(code)) {
    // The casts matter because isupper and tolower are undefined for negative char values. Every
    // capital after the first character starts a new word, so a run of capitals would be split
    // letter by letter: "TOCDrift" would give "t_o_c_drift".
    if (std::isupper(static_cast<unsigned char>(c)) != 0) {
      if (!out.empty()) out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

// Any alternative other than the two tested here is named as the master TOC.
LocMsg copy_item(const sacd_core::disc_model::DiscWarning& item) {
  using W = sacd_core::disc_model::DiscWarning;
  if (const auto* text = std::get_if<W::MasterTextCrossCopyMismatch>(&item.value))
    return LocMsg::keyed("conf.affected.master_text", {{"channel", number(text->channel)}});
  if (std::holds_alternative<W::ManufInfoCrossCopyMismatch>(item.value)) return LocMsg::keyed("conf.affected.manuf_info");
  return LocMsg::keyed("conf.affected.master_toc");
}

// Values 0 to 2 index the table directly and everything above is clamped to the last entry, so 7
// gives "conf.what_lies.unrecognised" and no value reads past the table.
LocMsg what_lies(std::uint8_t what) {
  static constexpr std::string_view kKeys[] = {"conf.what_lies.track_text", "conf.what_lies.another_list",
                                               "conf.what_lies.empty", "conf.what_lies.unrecognised"};
  return LocMsg::keyed(std::string(kKeys[what < 3 ? what : 3]));
}

// The ending of the detail key after "conf.<word>.detail" and its arguments.
std::pair<std::string, Args> detail_of(const conf::Finding& f) {
  using C = conf::FindingCode;
  // Null when the subject is not a plain area; with_n and the AccessListOutOfArea case both test
  // it before use.
  const auto* area = std::get_if<subject::Area>(&f.subject);
  const auto with_n = [&]() -> std::pair<std::string, Args> {
    if (area == nullptr) return {"", {}};
    return {"", {{"n", number(area->area)}}};
  };
  // The subject is a variant, so each case that needs it asks for the alternative it expects. On a
  // mismatch the ending and arguments stay empty, and the key is then plain "conf.<word>.detail".
  // An ending and its argument names must agree with the message texts, so change them together.
  switch (f.code) {
    case C::MasterTocCopyDrift:
      if (const auto* s = std::get_if<subject::MasterCopy>(&f.subject)) {
        // Only this ending names a sector, so it needs both a possible repair and a known kept
        // copy. Below, fixable without a sector gives ".fixable", a sector without a repair gives
        // ".nofix", and neither gives ".kept_fails".
        if (s->fixable && s->kept_lsn)
          return {".fixable_kept", {{"item", copy_item(s->item)}, {"sector", number(*s->kept_lsn)}}};
        return {s->fixable ? ".fixable" : s->kept_lsn ? ".nofix" : ".kept_fails", {{"item", copy_item(s->item)}}};
      }
      return {"", {}};
    case C::AreaTocCopyDrift:
      if (const auto* s = std::get_if<subject::AreaTocPair>(&f.subject))
        return {s->kept_fails ? ".kept_fails" : !s->fixable ? ".nofix" : s->toc_2_kept ? ".fixable_toc2" : ".fixable",
                {{"n", number(s->area)}, {"members", diag_render::member_names_msg(s->members)}}};
      return {"", {}};
    case C::ListPointerToMissingList:
      if (const auto* s = std::get_if<subject::ListPointer>(&f.subject)) {
        Args args{{"area_of", LocMsg::keyed(s->stereo ? "reflow.area_of.stereo" : "reflow.area_of.multichannel")},
                  {"sector", number(s->sector)},
                  {"what", what_lies(s->what)}};
        // The weblink test must come before the count, or a weblink pointer with no flagged tracks
        // would be reported as ".index_noflags".
        if (s->weblink) return {".weblink", std::move(args)};
        if (s->flagged_tracks == 0) return {".index_noflags", std::move(args)};
        args.emplace_back("tracks", diag_render::tracks_count_msg(s->flagged_tracks));
        return {".index", std::move(args)};
      }
      return {"", {}};
    case C::StaleListPointer:
    case C::ReservedPostAudioGap:
    case C::AccessListPresent:
    case C::UnreadableAreaToc:
      return with_n();
    case C::UnusualSpecVersion:
      // The minor number is padded to two digits, so major 1 and minor 2 pass "1" and "02".
      if (const auto* s = std::get_if<subject::SpecVersion>(&f.subject))
        return {"", {{"major", number(s->major)}, {"minor", LocMsg::raw(fmt::format("{:02}", s->minor))}}};
      return {"", {}};
    case C::NotSectorMultiple:
      if (const auto* s = std::get_if<subject::ExtraBytes>(&f.subject)) return {"", {{"extra", number(s->extra)}}};
      return {"", {}};
    case C::BrokenAreaTocMirror:
      if (const auto* s = std::get_if<subject::AreaMirror>(&f.subject))
        return {s->fits ? ".fits" : ".nofit", {{"n", number(s->area)}}};
      return {"", {}};
    case C::MasterTextPointerOutsideHeap:
      if (const auto* s = std::get_if<subject::MasterTextSlot>(&f.subject))
        return {"",
                {{"field", LocMsg::raw(std::string(s->field))},
                 {"locale", number(s->channel)},
                 {"pos", number(s->position)}}};
      return {"", {}};
    case C::AreaTocInnerGap:
      if (const auto* s = std::get_if<subject::AreaTocGap>(&f.subject)) {
        if (!s->fixable) return {".nofix", {{"n", number(s->area)}}};
        return {".fixable", {{"n", number(s->area)}, {"sectors", number(s->gap_sectors)}}};
      }
      return {"", {}};
    case C::AccessListOutOfArea:
      // The area subject is not asked about a repair here; the choice rests on the finding's own
      // repairable flag.
      if (area != nullptr) return {f.repairable ? ".fixable" : ".nofix", {{"n", number(area->area)}}};
      return {"", {}};
    case C::UdfDescriptorCrcMismatch:
      if (const auto* s = std::get_if<subject::Sector>(&f.subject)) return {"", {{"sector", number(s->lsn)}}};
      return {"", {}};
    case C::LayoutInconsistency:
      if (const auto* s = std::get_if<subject::Text>(&f.subject)) return {"", {{"tail", LocMsg::raw(s->text)}}};
      return {"", {}};
    // These codes have a single detail text that takes no arguments.
    default:
      return {"", {}};
  }
}

}  // namespace

LocMsg reader_issue_msg(const ReaderIssue& issue) {
  // The branch is picked at compile time by the alternative's type. An alternative not listed gets
  // no arguments but still compiles, so a new one whose text has placeholders must be added here.
  Args args = std::visit(
      [](const auto& v) -> Args {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ReaderIssue::ExtraAreaIgnored> ||
                      std::is_same_v<T, ReaderIssue::MirrorTocPointerOutOfRange>)
          return {{"kind", kind_msg(v.kind)}, {"lsn", number(v.lsn)}};
        else if constexpr (std::is_same_v<T, ReaderIssue::AreaParseError>)
          return {{"lsn", number(v.lsn)}, {"cause", diag_render::diag_msg(v.cause)}};
        else if constexpr (std::is_same_v<T, ReaderIssue::TocMirrorMismatch>)
          return {{"kind", kind_msg(v.kind)}, {"toc1", number(v.toc1)}, {"toc_mirror", number(v.toc_mirror)}};
        else
          return {};
      },
      issue.value);
  return LocMsg::keyed(std::string(issue.key()), std::move(args));
}

LocMsg finding_title_msg(const conf::Finding& f) {
  // Weblink pointers share their code with the other list pointers, so only the subject can tell
  // which title applies.
  const auto* list = std::get_if<subject::ListPointer>(&f.subject);
  if (list != nullptr && list->weblink) return LocMsg::keyed("conf.list_pointer_to_missing_list.title.weblink");
  return LocMsg::keyed("conf." + key_word(f.code) + ".title");
}

LocMsg finding_detail_msg(const conf::Finding& f) {
  auto [ending, args] = detail_of(f);
  return LocMsg::keyed("conf." + key_word(f.code) + ".detail" + ending, std::move(args));
}

model::ConformanceFinding conformance_finding(const conf::Finding& f, std::string_view lang) {
  model::ConformanceFinding out;
  out.category = f.category;
  out.code = f.code;
  out.title_spec = finding_title_msg(f);
  out.detail_spec = finding_detail_msg(f);
  out.title = loc_msg::render(out.title_spec, lang);
  out.detail = loc_msg::render(out.detail_spec, lang);
  out.repairable = f.repairable;
  // A repair locale is set only when the finding is a repairable empty text channel; otherwise the
  // field keeps its default.
  if (const auto* channel = std::get_if<subject::TextChannel>(&f.subject);
      channel != nullptr && f.code == conf::FindingCode::EmptyDeclaredTextChannel && f.repairable)
    out.repair_locale = channel->channel;
  // NonStandardTextNoAutoFix is the one code that does not count as damage even in the Broken
  // category.
  out.damage = f.category == conf::Category::Broken && f.code != conf::FindingCode::NonStandardTextNoAutoFix;
  return out;
}

model::Album album_for_path(sacd_core::disc_model::ParsedDisc summary, std::string path,
                            std::vector<ReaderIssue> warnings) {
  model::Album album;
  // Built before path is moved into the album at the end, since the scan and the import both need
  // it.
  const std::filesystem::path fs_path(path);

  // The language is read afresh before each group, briefly; the window
  // renders every group again from its messages after a switch.
  std::string lang = i18n::ACTIVE.get();
  for (const auto& f : conf::scan_path(fs_path)) album.conformance.push_back(conformance_finding(f, lang));

  lang = i18n::ACTIVE.get();
  for (const auto& w : warnings) {
    // Message and rendered text are appended together, so the same index in both lists means the
    // same warning.
    album.warning_specs.push_back(reader_issue_msg(w));
    album.warnings.push_back(loc_msg::render(album.warning_specs.back(), lang));
  }

  // If the import fails or the file is not an image, the catalogue is skipped: conformant and
  // audio_damaged keep their defaults and no failed checks are listed.
  if (auto disc = sacd_core::read::import_iso(fs_path); disc && !disc->is_not_an_image()) {
    namespace registry = conf::registry;
    const auto outcomes = registry::validate_targets(*disc, fs_path, {});
    // The verdict is given the full catalogue size next to the outcomes, and it is taken from all
    // of them, before the loop below picks out the failures.
    album.conformant = sacd::verify::structure_verdict(outcomes, registry::CATALOGUE_SIZE);
    for (const auto& [id, outcome] : outcomes) {
      if (outcome.tag != registry::CheckOutcome::Tag::Fail) continue;
      // A failed audio check only raises the flag and adds no line, so audio_damaged can be true
      // while failed_check_specs is empty.
      if (audio_check::is_audio_check(id.text())) {
        album.audio_damaged = true;
      } else {
        album.failed_check_specs.push_back(diag_render::conformance_line_msg(id.text(), outcome.text));
      }
    }
  }
  lang = i18n::ACTIVE.get();
  for (const auto& spec : album.failed_check_specs) album.failed_checks.push_back(loc_msg::render(spec, lang));

  // From here on path and the moved members of summary are spent; read them from the album
  // instead.
  album.iso_path = std::move(path);
  album.iso_size = summary.iso_size;
  album.is_mch = summary.is_mch;
  album.artist = std::move(summary.artist);
  album.album = std::move(summary.album);
  album.publisher = std::move(summary.publisher);
  album.copyright = std::move(summary.copyright);
  album.catalog = std::move(summary.catalog);
  album.has_genre = summary.has_genre;
  album.year = summary.year;
  album.disc_number = summary.disc_number;
  album.disc_total = summary.disc_total;
  album.stereo = std::move(summary.stereo);
  album.mch = std::move(summary.mch);
  album.tracks = std::move(summary.tracks);
  album.area_relationship = summary.area_relationship;
  album.disc_warnings = std::move(summary.disc_warnings);
  return album;
}

}  // namespace orvisk::disc_map
