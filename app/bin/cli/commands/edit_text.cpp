// Text preparation (repairs, the operations a disc needs first,
// transliteration, title case, substitution) and the character sets the
// plan's texts will be written in.
#include <algorithm>
#include <map>

#include "orvisk/diag_render.hpp"
#include "orvisk/online/import_channel.hpp"
#include "orvisk/disc_map.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/translit.hpp"
#include "orvisk_cli/edit.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/layout/access_realign.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/text/charset_detect.hpp"
#include "sacd_core/text/language.hpp"
#include "sacd_core/text/text_channel_match.hpp"
#include "sacd_core/text/utf8.hpp"
#include "sacd_desktop/substitute.hpp"
#include "sacd_desktop/title_case.hpp"

namespace orvisk_cli {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
namespace edits = sacd_core::edit::edits;
using sacd_core::read::Disc;
using sacd_core::text::CharSet;
using Entry = sacd_core::master_toc::TextChannelEntry;

// ---- text values ----

std::string* text_value(MetadataEdit& e) {
  // The pointer aims into the edit itself, so callers can rewrite the text in place. It stays good
  // only while that edit stays where it is: growing the plan vector may move its edits and leave
  // the pointer dangling.
  return std::visit(
      [](auto& v) -> std::string* {
        using T = std::decay_t<decltype(v)>;
        // Transliteration, substitution and the character set checks find texts through this list.
        // An edit type with a text value that is not named here falls to the null branch and is
        // passed over by them without an error.
        if constexpr (std::is_same_v<T, edits::SetMasterTextField> || std::is_same_v<T, edits::SetMasterTextPhonetic> ||
                      std::is_same_v<T, edits::SetAreaTextField> || std::is_same_v<T, edits::SetTrackField> ||
                      std::is_same_v<T, edits::SetTrackPhonetic> ||
                      std::is_same_v<T, edits::SetTrackFieldInAreaChannel> ||
                      std::is_same_v<T, edits::SetTrackPhoneticInAreaChannel> ||
                      std::is_same_v<T, edits::SetAreaTextFieldInAreaChannel>)
          return &v.value;
        else
          return nullptr;
      },
      e);
}
// Casting const away is sound here because the other overload takes an address and writes nothing,
// and the result is const again.
const std::string* text_value(const MetadataEdit& e) { return text_value(const_cast<MetadataEdit&>(e)); }

// ---- repairs and the operations in front ----

RepairChoice scan_repairs(const std::filesystem::path& image, const Disc& disc) {
  using sacd_core::conformance::FindingCode;
  // Flags start unset and findings only switch them on, so several findings with the same code
  // have the same effect as one.
  RepairChoice c;
  bool access_finding = false;
  for (const auto& f : sacd_core::conformance::scan(disc, image)) {
    if (!f.repairable) continue;
    switch (f.code) {
      case FindingCode::NeedsTextNormalization: c.normalize = true; break;
      case FindingCode::AreaTocInnerGap: c.area_toc_gaps = true; break;
      case FindingCode::ListPointerToMissingList: c.stale_list_pointers = true; break;
      // The chained assignment also sets access_finding, which skips the count of misaligned lists
      // below: the answer is already yes.
      case FindingCode::AccessListOutOfArea: access_finding = c.realign_access_lists = true; break;
      case FindingCode::BridgeAreaTocLengthStale: c.bridge_toc_lengths = true; break;
      case FindingCode::UdfDescriptorCrcMismatch: c.udf_crcs = true; break;
      // The first empty channel found is kept and later ones are ignored, so one scan asks for at
      // most one removal. Channel numbers shift when a channel goes, so a second number taken from
      // the same scan could name the wrong one.
      case FindingCode::EmptyDeclaredTextChannel:
        if (const auto* ch = std::get_if<sacd_core::conformance::subject::TextChannel>(&f.subject);
            ch && !c.remove_channel)
          c.remove_channel = ch->channel;
        break;
      default: break;
    }
  }
  // Lists that disagree with their audio are realigned even when no list
  // reaches outside its area; a disc whose lists cannot be counted gets
  // nothing added.
  if (!access_finding) {
    // The result has two layers, and both must hold a value before the counts are read. One entry
    // with misaligned lists is enough to ask for the realignment.
    const auto counted = sacd_core::reflow::count_misaligned_access_lists(disc, [](std::uint64_t) { return true; });
    if (counted && *counted)
      c.realign_access_lists = std::ranges::any_of(**counted, [](const auto& n) { return n.misaligned > 0; });
  }
  return c;
}

// Repairs are appended behind the edits already in the plan, except the channel removal, which
// goes to the very front. A repair runs when the request asks for it, when the scan found a need,
// or on either, depending on the repair.
void add_repairs(const EditRequest& req, const RepairChoice& scan, Plan& plan) {
  // With both options the mirror copies are repaired twice: here, ahead of the genre codes, and
  // again after the other repairs. With repair_standard alone, only the later repair is added.
  if (req.repair_standard && req.repair_genres) plan.push_back(edits::RepairMirrorCopies{});
  if (req.repair_genres) plan.push_back(edits::RepairInvalidGenreCodes{});
  if (req.repair_area_toc_gaps || scan.area_toc_gaps) plan.push_back(edits::RepairAreaTocGaps{});
  if (scan.stale_list_pointers) plan.push_back(edits::RepairStaleListPointers{});
  if (scan.realign_access_lists) plan.push_back(edits::RealignAccessLists{});
  if (scan.bridge_toc_lengths) plan.push_back(edits::RepairBridgeTocLengths{});
  if (scan.udf_crcs) plan.push_back(edits::RepairUdfDescriptorCrcs{});
  if (req.repair_standard) plan.push_back(edits::RepairMirrorCopies{});
  // Being first in the plan, the removal takes effect before the edits behind it, so their channel
  // numbers are read against the shortened list.
  if (scan.remove_channel) plan.insert(plan.begin(), edits::RemoveLocale{*scan.remove_channel});
}

namespace {

// True when the plan holds an edit of one of the types T with a non-empty value. Edits that set an
// empty text do not count, so clearing a field does not by itself call for channels. The
// holds_alternative test must come first, since std::get throws on another type.
template <class... T>
bool any_nonempty(const Plan& plan) {
  return std::any_of(plan.begin(), plan.end(), [](const MetadataEdit& e) {
    return ((std::holds_alternative<T>(e) && !std::get<T>(e).value.empty()) || ...);
  });
}

// Looks at the type alone, which suits edits such as AddLocale that are tested for presence and
// not for a text.
template <class T>
bool holds_any(const Plan& plan) {
  return std::any_of(plan.begin(), plan.end(), [](const MetadataEdit& e) { return std::holds_alternative<T>(e); });
}

}  // namespace

// Puts the operations that the plan's texts depend on in front of the plan and returns notices to
// show. The refusal comes before the first insertion, so a refused plan is left as it was.
std::expected<std::vector<std::string>, Refusal> prefix_operations(const EditRequest& req, bool normalize,
                                                                   const Disc& disc, Plan& plan) {
  const bool empty_repairs = normalize && sacd_core::authoring::normalization_repairs(disc);
  const bool no_channel = sacd_core::authoring::master_text_channel_count(disc) == 0;
  // Area text on its own does not lead to an added language further down; track text or disc text
  // does. The refusal applies when the disc has no channel, or when normalization has repairs to
  // make, unless the plan also sets a non-empty disc text.
  if ((empty_repairs || no_channel) && any_nonempty<edits::SetAreaTextField>(plan) &&
      !any_nonempty<edits::SetMasterTextField, edits::SetMasterTextPhonetic>(plan))
    return std::unexpected(Refusal{{"edit: " + t("cli.edit_area_text_needs_a_language")}, 1});

  const bool track_text = any_nonempty<edits::SetTrackField, edits::SetTrackPhonetic>(plan);
  // The prefix is built from the inside out: two operations are appended, then two are put in
  // front of them. With all four present the order is NormalizeEmptyTextChannels,
  // RepairAliasedPositions, EnsureAreaTextChannels, AddLocale, and then the plan's earlier edits.
  Plan prefix;
  if (track_text || any_nonempty<edits::SetAreaTextField>(plan)) prefix.push_back(edits::EnsureAreaTextChannels{});
  // English in ISO 646 is the fallback language. It is added when the disc has no channel, the
  // plan adds none itself, and there is a non-empty track or disc text to hold.
  if (no_channel && !holds_any<edits::AddLocale>(plan) &&
      (track_text || any_nonempty<edits::SetMasterTextField, edits::SetMasterTextPhonetic>(plan)))
    prefix.push_back(edits::AddLocale{{'e', 'n'}, CharSet::Iso646});
  if (req.repair_shared_text)
    prefix.insert(prefix.begin(),
                  edits::RepairAliasedPositions{{sacd_core::edit_types::RepairScope::MasterTextAll{}}});
  // Inserted last at the front so that it runs first. It can empty the channel lists, and the
  // operations after it must work on the lists it leaves.
  if (normalize) prefix.insert(prefix.begin(), edits::NormalizeEmptyTextChannels{});
  plan.insert(plan.begin(), prefix.begin(), prefix.end());
  std::vector<std::string> notices;
  if (normalize && empty_repairs) notices.push_back(t("cli.edit_normalizing_first"));
  return notices;
}

// Separates the characters with single spaces and leaves none at either end; an empty list gives
// an empty string.
std::string chars_joined(const std::vector<char32_t>& chars) {
  std::string s;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i) s += ' ';
    sacd_core::utf8::append(s, chars[i]);
  }
  return s;
}

// Rewrites the texts in place. A text that still holds Cyrillic afterwards stays in the plan, and
// its warning quotes the transliterated form, not the one the user typed.
std::vector<std::string> transliterate_plan(Plan& plan) {
  std::vector<std::string> warnings;
  for (auto& e : plan) {
    std::string* v = text_value(e);
    if (!v) continue;
    *v = orvisk::translit::transliterate_cyrillic(*v);
    if (orvisk::translit::has_residual_cyrillic(*v)) warnings.push_back(t_args("cli.edit_translit_residual", {{"value", *v}}));
  }
  return warnings;
}

// ---- title case ----

namespace {

using sacd_core::master_text::MasterField;
// The order is the contract: entry k names the field whose text stands at index k of a channel's
// texts in the editable metadata. Index 4, for example, is the disc title. Reordering this list
// would copy texts into the wrong fields, and title_case_plan uses the same indices as plain
// numbers.
constexpr MasterField kDiscFields[] = {MasterField::AlbumTitle,  MasterField::AlbumArtist, MasterField::AlbumPublisher,
                                       MasterField::AlbumCopyright, MasterField::DiscTitle,  MasterField::DiscArtist,
                                       MasterField::DiscPublisher,  MasterField::DiscCopyright};

// The area and the area's own channel an edit writes text into with
// --area-locale; nothing for any other edit.
std::optional<std::pair<std::uint8_t, std::uint8_t>> area_channel_written(const MetadataEdit& e) {
  if (const auto* m = std::get_if<edits::SetTrackFieldInAreaChannel>(&e)) return {{m->area, m->area_locale}};
  if (const auto* m = std::get_if<edits::SetTrackPhoneticInAreaChannel>(&e)) return {{m->area, m->area_locale}};
  if (const auto* m = std::get_if<edits::SetAreaTextFieldInAreaChannel>(&e)) return {{m->area, m->area_locale}};
  return std::nullopt;
}

}  // namespace

// Returns nothing for a disc that cannot be described. When channel 0 has no text entry, the
// channel count is still filled in and the texts stay empty. Otherwise there are eight texts in
// the order of kDiscFields, and some of them may be empty strings.
FirstChannelTexts first_channel_disc_texts(const Disc& disc, DiscLists& lists) {
  const auto* desc = lists.described();
  if (desc == nullptr) return {};
  const auto meta = orvisk::disc_map::editable_meta(disc, *desc);
  FirstChannelTexts out;
  out.channels = meta.locales.size();
  const auto first = std::ranges::find_if(meta.master_text, [](const auto& mt) { return mt.locale == 0; });
  if (first == meta.master_text.end()) return out;
  for (std::size_t k = 0; k < std::size(kDiscFields); ++k) out.texts.push_back(first->texts[k]);
  return out;
}

// Gives an added channel one disc-level text, copied from the first channel, when the plan writes
// into that channel but sets no disc text for it. Returns a notice for each text copied.
std::vector<std::string> give_added_channels_disc_text(const Disc& disc, DiscLists& lists, Plan& plan) {
  // Only where the plan adds channels and renumbers none are the new
  // channels' numbers certain.
  for (const auto& e : plan)
    if (std::holds_alternative<edits::RemoveLocale>(e) || std::holds_alternative<edits::SetLocaleHeader>(e) ||
        std::holds_alternative<edits::NormalizeEmptyTextChannels>(e))
      return {};
  const auto [texts, channels] = first_channel_disc_texts(disc, lists);
  if (texts.empty()) return {};
  std::vector<std::string> notices;
  std::size_t next = channels;
  std::vector<std::pair<std::uint8_t, CharSet>> added;
  // Added channels are numbered on from the disc's own, in plan order: on a disc with two
  // channels, the first two additions become channels 2 and 3.
  for (const auto& e : plan)
    if (const auto* a = std::get_if<edits::AddLocale>(&e)) added.emplace_back(static_cast<std::uint8_t>(next++), a->char_set);
  // Each addition also adds a channel to every area, after the area's own:
  // text written there with --area-locale is the new language's too.
  const ChannelSeeds seeds = plan_charset_seeds(disc);
  // An area can have fewer channels than the disc, so the number is counted from the area's own
  // list. In an area with one channel the first addition (k = 0) is area channel 1, even where the
  // disc numbers it 2.
  const auto in_added_area_channel = [&](const MetadataEdit& e, std::size_t k) {
    const auto ac = area_channel_written(e);
    return ac && ac->first < seeds.areas.size() && ac->second == seeds.areas[ac->first].size() + k;
  };
  // The plan grows inside this loop, but only after the scan over it has ended, and the added
  // channels were copied out beforehand, so no live iterator is invalidated.
  for (std::size_t k = 0; k < added.size(); ++k) {
    const auto [n, set] = added[k];
    bool written = false;
    bool has_disc_text = false;
    for (const auto& e : plan) {
      if (sacd_core::edit::disc_text_channel(e) != n && !in_added_area_channel(e, k)) continue;
      written = true;
      if (const auto* m = std::get_if<edits::SetMasterTextField>(&e); m && !m->value.empty()) has_disc_text = true;
    }
    // A channel that nothing writes to is left without a text. A phonetic text counts as writing
    // to the channel but not as its disc text, so such a channel still takes one over.
    if (!written || has_disc_text) continue;
    // Fields are tried in the order of kDiscFields, and the first non-empty text that the new set
    // can encode is taken, then the search stops. A Cyrillic album title does not fit an ISO 646
    // channel, so the album artist is tried next. If none fits, the channel gets nothing.
    for (std::size_t k = 0; k < texts.size(); ++k) {
      const std::string& text = texts[k];
      if (text.empty() || !set.encode(text, "")) continue;
      plan.push_back(edits::SetMasterTextField{n, kDiscFields[k], text});
      // Languages are numbered from 1 here, as describe lists them.
      notices.push_back(t_args("cli.edit_added_channel_takes_text", {{"n", std::to_string(n + 1)}, {"value", text}}));
      break;
    }
  }
  return notices;
}

// Title-cases the plan's own texts for the channel first, then adds edits for the disc's existing
// texts that the plan does not set. The order matters: what the plan already sets must be known
// before disc texts are added, or an old text would replace a new one.
void title_case_plan(const Disc& disc, DiscLists& lists, std::uint8_t channel, Plan& plan,
                     std::vector<KeyOrigin>& origins) {
  using sacd_core::master_text::MasterField;
  using sacd_core::track_text::TrackField;
  using sacd_desktop::title_case::title_case;
  namespace tcm = sacd_core::text_channel_match;
  // Without a description of the disc, the plan's edits addressed by disc channel are still cased.
  // Edits addressed by an area's own channel are skipped, because no match can be worked out for
  // them.
  std::optional<orvisk::disc_map::EditableMeta> meta;
  if (const auto* desc = lists.described()) meta = orvisk::disc_map::editable_meta(disc, *desc);

  // 1. Each area's channel for the title-case channel.
  std::vector<std::optional<std::size_t>> area_channel;
  if (meta) {
    std::vector<tcm::NamedChannelEntry> named_disc;
    for (const auto& l : meta->locales) named_disc.push_back({l.language, l.char_set});
    for (const auto& a : meta->areas) {
      std::vector<tcm::NamedChannelEntry> named_area;
      for (const auto& l : a.locales) named_area.push_back({l.language, l.char_set});
      // One entry is stored per area, matched or not, so that the index stays the area number. A
      // channel number beyond the disc's list matches nothing.
      area_channel.push_back(channel < named_disc.size()
                                 ? tcm::area_channel_by_order_named(named_disc, named_area, channel)
                                 : std::nullopt);
    }
  }
  auto cased_master = [](MasterField f) {
    return f == MasterField::AlbumTitle || f == MasterField::AlbumArtist || f == MasterField::DiscTitle ||
           f == MasterField::DiscArtist;
  };
  // Depends on the order of the TrackField values: those up to and including Arranger are cased,
  // and step 4 counts through the same range. A value added before Arranger would be cased in both
  // places.
  auto cased_track = [](TrackField f) { return static_cast<unsigned>(f) <= static_cast<unsigned>(TrackField::Arranger); };

  // 2. The plan's own edits.
  std::vector<EditTarget> covered;
  for (auto& e : plan) {
    if (auto* m = std::get_if<edits::SetMasterTextField>(&e); m && m->locale == channel && cased_master(m->field)) {
      m->value = title_case(m->value);
      // The target is recorded even when casing changed nothing, because the plan's value must
      // still win over the disc's old text in the later steps.
      covered.push_back(*target_of(e));
    } else if (auto* tr = std::get_if<edits::SetTrackField>(&e); tr && tr->locale == channel && cased_track(tr->field)) {
      tr->value = title_case(tr->value);
      // An edit aimed at an area's own channel is cased only if that channel is the one matched to
      // the title-case channel for its area.
      covered.push_back(*target_of(e));
    } else if (auto* ta = std::get_if<edits::SetTrackFieldInAreaChannel>(&e);
               ta && cased_track(ta->field) && ta->area < area_channel.size() && area_channel[ta->area] &&
               *area_channel[ta->area] == ta->area_locale) {
      ta->value = title_case(ta->value);
      covered.push_back(*target_of(e));
    }
  }
  if (!meta) return;
  auto is_covered = [&](const MetadataEdit& e) {
    return std::find(covered.begin(), covered.end(), *target_of(e)) != covered.end();
  };

  // 3. The disc's own texts of the channel.
  KeyOrigin origin{"--title-case", {}};
  for (const auto& mt : meta->master_text) {
    if (mt.locale != channel) continue;
    const std::pair<MasterField, std::size_t> fields[] = {{MasterField::AlbumTitle, 0},
                                                          {MasterField::AlbumArtist, 1},
                                                          {MasterField::DiscTitle, 4},
                                                          {MasterField::DiscArtist, 5}};
    for (const auto& [f, k] : fields) {
      MetadataEdit e = edits::SetMasterTextField{channel, f, title_case(mt.texts[k])};
      // A text that is already in title case adds no edit, so a disc that needs no change leaves
      // the plan as it was.
      if (is_covered(e) || *text_value(e) == mt.texts[k]) continue;
      origin.targets.push_back(*target_of(e));
      plan.push_back(std::move(e));
    }
  }
  // 4. Each area's track texts in the channel found.
  for (std::size_t a = 0; a < meta->tracks.size() && a < area_channel.size(); ++a) {
    if (!area_channel[a]) continue;
    // The text is read from the area's matched channel, but the edit names the disc channel.
    // Tracks are numbered from 1 in edits, so index 0 becomes track 1.
    for (std::size_t k = 0; k < meta->tracks[a].size(); ++k) {
      for (const auto& tl : meta->tracks[a][k].text_by_locale) {
        if (tl.locale != *area_channel[a]) continue;
        for (unsigned f = 0; f <= static_cast<unsigned>(TrackField::Arranger); ++f) {
          MetadataEdit e = edits::SetTrackField{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(k + 1), channel,
                                                static_cast<TrackField>(f), title_case(tl.texts[f])};
          if (is_covered(e) || *text_value(e) == tl.texts[f]) continue;
          origin.targets.push_back(*target_of(e));
          plan.push_back(std::move(e));
        }
      }
    }
  }
  // The added edits share one origin, so a later warning about them can name --title-case. Edits
  // that were merely cased in place keep the origin they had.
  if (!origin.targets.empty()) origins.push_back(std::move(origin));
}

// ---- character sets ----

ChannelSeeds plan_charset_seeds(const Disc& disc) {
  ChannelSeeds s;
  // Only a Master TOC that begins exactly at sector 510 counts.
  std::uint64_t at = 0;
  for (const auto& r : disc.master) {
    // Offsets are summed from the record lengths until they equal 510 × 2048 = 1,044,480 bytes.
    // The walk ends at that offset whatever record is found there. If a record runs across it, the
    // offsets never match; in both cases without a table of contents there, the disc list stays
    // empty.
    if (at == 510ULL * 2048) {
      if (const auto* toc = r.get_if<sacd_core::master_toc::MasterToc>())
        s.disc = sacd_core::master_toc::MasterToc::text_channel_list(toc->text_channels);
      break;
    }
    at += r.byte_len();
  }
  for (const auto& area : disc.areas) {
    // An area without a table of contents still gets an empty list. Skipping it would shift the
    // later areas, whose index here is their area number.
    const auto* toc = area_toc_of(area);
    s.areas.push_back(toc ? sacd_core::master_toc::MasterToc::text_channel_list(toc->text_channels)
                          : std::vector<Entry>{});
  }
  // Set when the areas need normalization and the disc's texts are also all empty. The plan walk
  // and the channel check both use this to decide whether normalization empties the channel lists.
  s.empty_declaration =
      sacd_core::authoring::needs_text_normalization(disc.areas).has_value() && sacd_core::authoring::all_text_empty(disc);
  return s;
}

namespace {

// Codes outside 1 to 7 give no set. That leaves the set of a text unknown, and the substitution
// and warning passes then skip the text.
std::optional<CharSet> set_of_code(std::uint8_t code) {
  if (code >= 1 && code <= 7) return CharSet::from_disc_code(code);
  return std::nullopt;
}

// Finds the area's channel that belongs to disc channel b. Any outcome other than a found match is
// reported as no channel.
std::optional<std::uint8_t> area_match(const std::vector<Entry>& area, const std::vector<Entry>& disc,
                                       std::size_t b) {
  namespace tcm = sacd_core::text_channel_match;
  std::vector<tcm::ChannelEntry> a(area.begin(), area.end()), d(disc.begin(), disc.end());
  auto m = tcm::area_channel_for_disc_tab(a, d, b);
  if (m.kind != tcm::AreaChannelMatch::Kind::Found) return std::nullopt;
  return m.index;
}

// Walks the plan, updating the working lists, and hands each edit its
// planned set.
template <class Fn>
void walk_plan_sets(ChannelSeeds w, const Plan& plan, Fn&& each) {
  // The lists are a private copy, so the caller's seeds do not change. A text gets the set its
  // channel has at that point in the plan: on a disc with one channel, a text for channel 1 has no
  // known set before an AddLocale and has the added set after it.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& e = plan[i];
    std::optional<CharSet> set;
    auto disc_set = [&](std::uint8_t locale) -> std::optional<CharSet> {
      return locale < w.disc.size() ? set_of_code(w.disc[locale].second) : std::nullopt;
    };
    // Area and track texts take the set of the matching area channel, which can differ from the
    // set of the disc channel the edit names.
    auto area_disc_set = [&](std::uint8_t area, std::uint8_t locale) -> std::optional<CharSet> {
      if (area >= w.areas.size()) return std::nullopt;
      auto c = area_match(w.areas[area], w.disc, locale);
      if (!c || *c >= w.areas[area].size()) return std::nullopt;
      return set_of_code(w.areas[area][*c].second);
    };
    // Here the number is already an index into the area's own list, so no matching takes place.
    auto area_own_set = [&](std::uint8_t area, std::uint8_t ch) -> std::optional<CharSet> {
      if (area >= w.areas.size() || ch >= w.areas[area].size()) return std::nullopt;
      return set_of_code(w.areas[area][ch].second);
    };
    if (auto* m = std::get_if<edits::SetMasterTextField>(&e)) set = disc_set(m->locale);
    else if (auto* m = std::get_if<edits::SetMasterTextPhonetic>(&e)) set = disc_set(m->locale);
    else if (auto* m = std::get_if<edits::SetAreaTextField>(&e)) set = area_disc_set(m->area, m->locale);
    else if (auto* m = std::get_if<edits::SetTrackField>(&e)) set = area_disc_set(m->area, m->locale);
    else if (auto* m = std::get_if<edits::SetTrackPhonetic>(&e)) set = area_disc_set(m->area, m->locale);
    else if (auto* m = std::get_if<edits::SetTrackFieldInAreaChannel>(&e)) set = area_own_set(m->area, m->area_locale);
    else if (auto* m = std::get_if<edits::SetTrackPhoneticInAreaChannel>(&e)) set = area_own_set(m->area, m->area_locale);
    else if (auto* m = std::get_if<edits::SetAreaTextFieldInAreaChannel>(&e)) set = area_own_set(m->area, m->area_locale);
    else if (auto* m = std::get_if<edits::AddLocale>(&e)) {
      // An added language goes to the end of the disc list and of each area list, so earlier
      // channel numbers keep their meaning.
      Entry entry{m->language, m->char_set.disc_code()};
      w.disc.push_back(entry);
      for (auto& a : w.areas) a.push_back(entry);
    } else if (auto* m = std::get_if<edits::RemoveLocale>(&e)) {
      // The matches must be found before anything is erased. Once channel 0 of two is gone from
      // the disc list, number 0 names the former channel 1, and the wrong area channel would be
      // removed.
      std::vector<std::optional<std::uint8_t>> found;
      for (const auto& a : w.areas) found.push_back(area_match(a, w.disc, m->locale));
      if (m->locale < w.disc.size()) w.disc.erase(w.disc.begin() + m->locale);
      for (std::size_t k = 0; k < w.areas.size(); ++k)
        if (found[k] && *found[k] < w.areas[k].size()) w.areas[k].erase(w.areas[k].begin() + *found[k]);
    } else if (auto* m = std::get_if<edits::SetLocaleHeader>(&e)) {
      // Matched against the old header for the same reason: after the change, the disc entry may
      // no longer correspond to the area's entry that has to change with it.
      std::vector<std::optional<std::uint8_t>> found;
      for (const auto& a : w.areas) found.push_back(area_match(a, w.disc, m->locale));
      // Without a given set the code becomes 0, so the set counts as unknown for later texts in
      // this channel.
      const Entry entry{m->language, m->char_set ? m->char_set->disc_code() : std::uint8_t{0}};
      if (m->locale < w.disc.size()) w.disc[m->locale] = entry;
      for (std::size_t k = 0; k < w.areas.size(); ++k)
        if (found[k] && *found[k] < w.areas[k].size()) w.areas[k][*found[k]] = entry;
    } else if (std::holds_alternative<edits::EnsureAreaTextChannels>(e)) {
      // Fills short lists from the disc list by position and leaves existing entries alone. An
      // area with one channel on a disc with three receives disc entries 1 and 2.
      for (auto& a : w.areas)
        for (std::size_t k = a.size(); k < w.disc.size(); ++k) a.push_back(w.disc[k]);
    } else if (std::holds_alternative<edits::NormalizeEmptyTextChannels>(e)) {
      // The lists are emptied at most once. With the flag then cleared, a second normalization
      // later in the plan keeps the languages added in between.
      if (w.empty_declaration) {
        w.disc.clear();
        for (auto& a : w.areas) a.clear();
      }
      w.empty_declaration = false;
    }
    // Runs for edits without text too, with an empty set. That gives callers one result per edit.
    each(i, set);
  }
}

}  // namespace

std::vector<std::optional<CharSet>> resolve_plan_charsets(ChannelSeeds seeds, const Plan& plan) {
  // The result has the same length and order as the plan, so callers may use sets[i] for plan[i].
  // Changing a text keeps this valid; adding, removing or reordering edits does not.
  std::vector<std::optional<CharSet>> out;
  walk_plan_sets(std::move(seeds), plan, [&](std::size_t, std::optional<CharSet> s) { out.push_back(s); });
  return out;
}

void replace_unsupported_in_plan(const Disc& disc, Plan& plan) {
  const auto sets = resolve_plan_charsets(plan_charset_seeds(disc), plan);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    std::string* v = text_value(plan[i]);
    if (!v || !sets[i]) continue;
    // Only the characters the set lacks are handed over for substitution, and a text that fits its
    // set is left untouched.
    const auto blocked = sets[i]->unencodable_chars(*v);
    if (!blocked.empty()) *v = sacd_desktop::substitute::substitute_blocked(*v, blocked).text;
  }
}

std::vector<std::string> unencodable_warning_lines(const ChannelSeeds& seeds, const Plan& plan,
                                                   const std::vector<KeyOrigin>& origins) {
  const auto sets = resolve_plan_charsets(seeds, plan);
  // Pair the edits of each target with the keys that name it, from the end.
  std::vector<std::optional<std::size_t>> key_of(plan.size());
  std::vector<EditTarget> seen;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    auto tg = target_of(plan[i]);
    // Edits without a target are passed over, and a target that several edits share is paired
    // once, at its first appearance.
    if (!tg || std::find(seen.begin(), seen.end(), *tg) != seen.end()) continue;
    seen.push_back(*tg);
    std::vector<std::size_t> edits_of, keys_of;
    for (std::size_t j = 0; j < plan.size(); ++j)
      if (target_of(plan[j]) == tg) edits_of.push_back(j);
    for (std::size_t k = 0; k < origins.size(); ++k)
      if (std::find(origins[k].targets.begin(), origins[k].targets.end(), *tg) != origins[k].targets.end())
        keys_of.push_back(k);
    // With edits 2, 5 and 9 and keys 0 and 1 for one target, edit 9 gets key 1 and edit 5 gets key
    // 0. Edit 2 is left without a key and is later named by its target.
    for (std::size_t n = 0; n < edits_of.size() && n < keys_of.size(); ++n)
      key_of[edits_of[edits_of.size() - 1 - n]] = keys_of[keys_of.size() - 1 - n];
  }
  struct Line {
    std::string key;
    CharSet set;
    std::vector<char32_t> chars;
  };
  std::vector<Line> lines;
  // Collects the failing edits of one key into one line, so a key that sets many texts warns once.
  // An edit without a key gets a line of its own.
  std::map<std::size_t, std::size_t> line_of_key;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const std::string* v = text_value(plan[i]);
    if (!v || !sets[i]) continue;
    const auto bad = sets[i]->unencodable_chars(*v);
    if (bad.empty()) continue;
    std::size_t li;
    if (key_of[i] && line_of_key.contains(*key_of[i])) {
      li = line_of_key[*key_of[i]];
    } else {
      li = lines.size();
      // The line keeps the set of the first failing edit under its key. Reading the target is
      // sound because only text edits have a set here.
      lines.push_back({key_of[i] ? origins[*key_of[i]].key : key_text_for_target(*target_of(plan[i])), *sets[i], {}});
      if (key_of[i]) line_of_key[*key_of[i]] = li;
    }
    // Repeated characters are listed once, in order of first appearance, so the character shown in
    // the warning is the first one that failed.
    for (char32_t c : bad)
      if (std::find(lines[li].chars.begin(), lines[li].chars.end(), c) == lines[li].chars.end())
        lines[li].chars.push_back(c);
  }
  // At most 20 warnings are printed. With 23 lines, 20 are shown and one more says that 3 were
  // suppressed.
  constexpr std::size_t kMax = 20;
  std::vector<std::string> out;
  for (std::size_t k = 0; k < lines.size() && k < kMax; ++k) {
    const auto& l = lines[k];
    const std::string cs = orvisk::diag_render::charset_code_name_in(l.set.disc_code(), "charsetShort");
    // A line is created only for a non-empty list of characters, so front() is valid. The message
    // shows the first and counts the others: four characters give n = 3.
    const std::string ch = sacd_core::utf8::encode(l.chars.front());
    if (l.chars.size() == 1)
      out.push_back(t_args("cli.warn_char_not_in_charset", {{"ch", ch}, {"cs", cs}, {"key", l.key}}));
    else
      out.push_back(t_args("cli.warn_chars_not_in_charset",
                           {{"ch", ch}, {"n", std::to_string(l.chars.size() - 1)}, {"cs", cs}, {"key", l.key}}));
  }
  if (lines.size() > kMax)
    out.push_back(t_args("cli.warn_more_suppressed",
                         {{"suppressed", std::to_string(lines.size() - kMax)}, {"max", std::to_string(kMax)}}));
  return out;
}

std::optional<Refusal> check_plan_channels(const ChannelSeeds& seeds, const Disc& disc, const Plan& plan) {
  // No language 0 once normalisation has emptied the lists.
  std::size_t count = seeds.disc.size();
  bool cleared = false, flag = seeds.empty_declaration;
  // Follows the channel count through the plan. Normalization followed by a text for channel 0 is
  // refused, while normalization, an AddLocale and then the same text passes, because the count is
  // 1 again.
  for (const auto& e : plan) {
    if (std::holds_alternative<edits::AddLocale>(e)) ++count;
    else if (auto* r = std::get_if<edits::RemoveLocale>(&e)) {
      // Removing a number beyond the list does not lower the count.
      if (r->locale < count) --count;
    } else if (std::holds_alternative<edits::NormalizeEmptyTextChannels>(e)) {
      if (flag) cleared = true, count = 0;
      flag = false;
    } else if (cleared && count == 0) {
      auto ch = sacd_core::edit::disc_text_channel(e);
      if (ch && *ch == 0) return Refusal{{"edit: " + t("cli.normalize_leaves_no_locale")}, 2};
    }
  }
  // Area channel numbers, when the plan changes no channel table.
  const bool tables_change = std::any_of(plan.begin(), plan.end(), [](const MetadataEdit& e) {
    return std::holds_alternative<edits::AddLocale>(e) || std::holds_alternative<edits::RemoveLocale>(e) ||
           std::holds_alternative<edits::SetLocaleHeader>(e) ||
           std::holds_alternative<edits::EnsureAreaTextChannels>(e) ||
           std::holds_alternative<edits::NormalizeEmptyTextChannels>(e);
  });
  // The area lists in the seeds describe the disc before the plan runs. Once the plan changes a
  // channel table those sizes no longer hold, so area channel numbers are not judged here.
  if (tables_change) return std::nullopt;
  for (const auto& e : plan) {
    const auto ac = area_channel_written(e);
    // An area number the disc does not have is passed over by this check, which is about channels
    // only.
    if (!ac || ac->first >= seeds.areas.size()) continue;
    const std::size_t n = seeds.areas[ac->first].size();
    if (ac->second >= n)
      return Refusal{{"edit: " + area_locale_missing_line(area_kind_of(disc.master, ac->first), ac->first, ac->second, n)},
                     2};
  }
  return std::nullopt;
}

// ---- the remedy ----

// The command that adds a channel in `set` for texts written for channel
// `written_for`: Latin text keeps that channel's language, as the window's
// does; a set of one script names its own.
std::optional<std::string> add_channel_command(CharSet set, const std::vector<Entry>& channels,
                                               std::optional<std::uint8_t> written_for,
                                               const std::optional<std::string>& import_words, bool needs_title) {
  // A disc that already has eight channels gets no command, since there is no room to add one.
  if (channels.size() >= 8) return std::nullopt;
  std::optional<std::string> language;
  bool latin = false;
  // When the channel the texts were written for is unknown, no language is passed on and the
  // language is chosen from the set alone.
  if (written_for && *written_for < channels.size()) {
    const auto& [l, code] = channels[*written_for];
    language = std::string{static_cast<char>(l[0]), static_cast<char>(l[1])};
    latin = orvisk::import_channel::latin_set(CharSet::from_disc_code(code));
  }
  const std::string lang = orvisk::import_channel::channel_language(set, language, latin);
  // A channel with both this language and this set already exists, so adding another would bring
  // nothing new. The same language in a different set is allowed.
  for (const auto& [l, code] : channels)
    if (l[0] == static_cast<std::uint8_t>(lang[0]) && l[1] == static_cast<std::uint8_t>(lang[1]) &&
        code == set.disc_code())
      return std::nullopt;
  // The set is named only when it is not the default for the language, which keeps the command
  // short.
  const std::string operand = set == sacd_core::language::default_charset(lang) ? lang : lang + " " + std::string(set.wire_name());
  if (import_words)
    return t_args("cli.charset_remedy_import_command", {{"lang", operand}, {"import", *import_words}});
  // Channels are numbered from 0, so the present count is the number the new channel will get:
  // with two channels, n is 2.
  return t_args(needs_title ? "cli.charset_remedy_command_title" : "cli.charset_remedy_command",
                {{"lang", operand}, {"n", std::to_string(channels.size())}});
}

std::optional<std::string> widen_channel_command(CharSet set, const std::vector<Entry>& channels,
                                                 std::optional<std::uint8_t> written_for,
                                                 const std::optional<std::string>& import_words) {
  // Covers one case, ISO 646 to ISO 8859-1. The second set contains the characters of the first,
  // so texts already in the channel keep fitting when its header changes.
  if (!written_for || *written_for >= channels.size() || set != CharSet::Iso8859_1) return std::nullopt;
  const auto& [l, code] = channels[*written_for];
  if (code != CharSet::Iso646.disc_code()) return std::nullopt;
  const std::string lang{static_cast<char>(l[0]), static_cast<char>(l[1])};
  // If the wider set would call for another language, the channel is not widened, and the caller
  // tries adding a channel instead.
  if (orvisk::import_channel::channel_language(set, lang, true) != lang) return std::nullopt;
  const std::string n = std::to_string(*written_for);
  const std::string operand = n + " " + lang + " " + std::string(set.wire_name());
  if (import_words)
    return t_args("cli.charset_remedy_widen_import_command", {{"operand", operand}, {"import", *import_words}});
  return t_args("cli.charset_remedy_widen_command", {{"operand", operand}, {"n", n}});
}

std::optional<std::string> import_words(const EditRequest& req) {
  if (req.source == OnlineSource::None) return std::nullopt;
  // A value a shell would split or expand is quoted.
  const auto word = [](const std::string& v) {
    // An empty value is not plain, so it becomes a pair of quotes; left bare, it would vanish from
    // the command line.
    const bool plain = !v.empty() && std::ranges::all_of(v, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("-_./:=+%,@").find(c) != std::string_view::npos;
    });
    if (plain) return v;
    std::string q = "'";
    // A quote inside the value closes the quoted part, adds an escaped quote and opens a new part:
    // it's becomes 'it'\''s'.
    for (char c : v) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string out = req.source == OnlineSource::Discogs ? "--from-discogs " : "--from-musicbrainz ";
  out += word(req.source_id);
  // Disc 1 is the default and is left out of the command.
  if (req.release_disc != 1) out += " --disc " + std::to_string(req.release_disc);
  if (req.release_areas) out += " --area " + word(*req.release_areas);
  return out;
}

// Follows nested plan failures down to the error that caused them. The reference points into the
// argument, which must outlive it.
const sacd_core::edit_types::EditError& unwrap_plan_error(const sacd_core::edit_types::EditError& error) {
  const auto* e = &error;
  while (const auto* w = e->get_if<sacd_core::edit_types::EditError::PlanEditFailed>()) e = &*w->source;
  return *e;
}

std::optional<CharsetRemedy> charset_remedy(const sacd_core::edit_types::EditError& error, const Plan& plan,
                                            const std::vector<Entry>& channels,
                                            const std::optional<std::string>& country,
                                            const std::optional<std::string>& import_words,
                                            const std::vector<std::string>& first_channel_texts) {
  namespace cd = sacd_core::charset_detect;
  const auto& inner = unwrap_plan_error(error);
  const auto* nc = inner.get_if<sacd_core::edit_types::EditError::CharacterNotInCharset>();
  // A remedy is about one disc channel, so an error of another kind, or one that names no channel,
  // gets none.
  if (!nc || !nc->locale) return std::nullopt;
  std::string field = nc->field;
  // Lowers ASCII letters only, so the test for catalog fields does not depend on letter case or
  // the system's locale.
  for (auto& c : field)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (field.find("catalog") != std::string::npos) return std::nullopt;
  std::string joined;
  std::vector<std::string> texts;
  std::vector<std::string> disc_texts;
  bool any = false;
  for (const auto& e : plan) {
    const bool disc_text = std::holds_alternative<edits::SetMasterTextField>(e) ||
                           std::holds_alternative<edits::SetMasterTextPhonetic>(e) ||
                           std::holds_alternative<edits::SetAreaTextField>(e) ||
                           std::holds_alternative<edits::SetTrackField>(e) ||
                           std::holds_alternative<edits::SetTrackPhonetic>(e);
    // Gathers the texts the plan writes for the failing channel. They are joined because one
    // channel has one set, which must hold them together. Texts aimed at an area's own channel are
    // left out.
    if (!disc_text || sacd_core::edit::disc_text_channel(e) != nc->locale) continue;
    if (any) joined += ' ';
    joined += *text_value(e);
    texts.push_back(*text_value(e));
    if (const auto* m = std::get_if<edits::SetMasterTextField>(&e); m && !m->value.empty()) disc_texts.push_back(m->value);
    // A flag is used instead of testing joined for emptiness, because the first text may itself be
    // an empty string.
    any = true;
  }
  // A channel added for these texts needs a disc-level text of its own: one
  // of theirs, or one of the first channel's that it takes over; when
  // neither fits its set, the command asks for its album title.
  const auto needs_title = [&](CharSet set) {
    const auto fits = [&](const std::string& v) { return !v.empty() && set.unencodable_chars(v).empty(); };
    return std::ranges::none_of(disc_texts, fits) && std::ranges::none_of(first_channel_texts, fits);
  };
  if (!any) return std::nullopt;
  CharsetRemedy r;
  r.fact = t_args("cli.char_not_in_charset_fact",
                  {{"ch", sacd_core::utf8::encode(nc->character)},
                   {"cs", orvisk::diag_render::charset_code_name_in(nc->charset_code, "charsetShort")}});
  std::optional<cd::RegionCode> region;
  // A country that is not exactly two bytes long is ignored, and detection then works from the
  // text alone.
  if (country && country->size() == 2) region = cd::RegionCode{std::uint8_t((*country)[0]), std::uint8_t((*country)[1])};
  auto detection = cd::detect_text_charset(joined, region, std::nullopt);
  // Texts that no set holds together are judged each by itself: one that no
  // set holds at all is the one to name; when each fits a set of its own,
  // they belong in channels of their own.
  bool apart = false;
  if (std::holds_alternative<cd::Refused>(detection) && texts.size() > 1) {
    std::vector<cd::CharsetDetection> each;
    for (const auto& text : texts) each.push_back(cd::detect_text_charset(text, region, std::nullopt));
    const auto first = [&](auto pick) { return std::ranges::find_if(each, pick); };
    // An unsupported script is reported ahead of a refusal, and the first text of that kind is the
    // one named. Only when neither occurs are the texts told apart.
    if (auto u = first([](const auto& d) { return std::holds_alternative<cd::UnsupportedScript>(d); }); u != each.end())
      detection = *u;
    else if (auto f = first([](const auto& d) { return std::holds_alternative<cd::Refused>(d); }); f != each.end())
      detection = *f;
    else
      apart = true;
  }
  // No single set can be suggested here, so the remedy explains the need and carries no command.
  if (apart) {
    r.need = t("cli.charset_texts_apart");
    return r;
  }
  if (const auto* unsupported = std::get_if<cd::UnsupportedScript>(&detection)) {
    r.need = t_args("cli.charset_needs_translit", {{"chars", chars_joined(unsupported->chars)}});
    return r;
  }
  if (const auto* chosen = std::get_if<cd::Chosen>(&detection)) {
    // A guess below high confidence is not offered as advice, and proposing the set that has just
    // failed would not help.
    if (chosen->confidence != cd::Confidence::High || chosen->charset.disc_code() == nc->charset_code)
      return std::nullopt;
    // Widening is tried before adding because it uses no further channel, so it can still be
    // offered on a disc that already has eight.
    if (auto widen = widen_channel_command(chosen->charset, channels, nc->locale, import_words)) {
      r.need = t_args("cli.charset_remedy_need_widen",
                      {{"cs2", orvisk::diag_render::charset_code_name_in(chosen->charset.disc_code(), "charset")},
                       {"reason", orvisk::diag_render::detect_reason_localized(chosen->reason)}});
      r.command = widen;
      return r;
    }
    auto command = add_channel_command(chosen->charset, channels, nc->locale, import_words, needs_title(chosen->charset));
    // Without a command the whole remedy is dropped here. The case below for characters missing
    // from a script's table still returns its explanation without one.
    if (!command) return std::nullopt;
    r.need = t_args("cli.charset_remedy_need",
                    {{"cs2", orvisk::diag_render::charset_code_name_in(chosen->charset.disc_code(), "charset")},
                     {"reason", orvisk::diag_render::detect_reason_localized(chosen->reason)}});
    r.command = command;
    return r;
  }
  if (const auto* refused = std::get_if<cd::Refused>(&detection)) {
    switch (refused->kind) {
      case cd::Refused::Kind::BadChars:
        r.need = t_args("cli.charset_in_no_table", {{"chars", chars_joined(refused->chars)}});
        return r;
      case cd::Refused::Kind::MixedScripts: r.need = t("cli.charset_none_fits_all"); return r;
      case cd::Refused::Kind::ScriptTableLacks: {
        // When the refusal names no set for the script, ISO 8859-1 is assumed for both the
        // sentence and the command.
        const CharSet set = refused->script_set.value_or(CharSet::Iso8859_1);
        const std::string sentence = orvisk::diag_render::script_table_lacks_sentence(set, refused->chars);
        if (auto command = add_channel_command(set, channels, nc->locale, import_words, needs_title(set))) {
          r.need = t_args("cli.charset_script_table_lacks",
                          {{"sentence", sentence},
                           {"cs", orvisk::diag_render::charset_code_name_in(set.disc_code(), "charset")}});
          r.command = command;
        } else {
          r.need = t_args("cli.charset_script_table_lacks_no_channel", {{"sentence", sentence}});
        }
        return r;
      }
    }
  }
  return std::nullopt;
}

}  // namespace orvisk_cli
