// The edit command's online import: one release fetched from MusicBrainz or
// Discogs becomes disc and track text edits in front of the user's own, in
// the text channel that suits the release's script.
#include <algorithm>
#include <filesystem>
#include <ranges>

#include "commands.hpp"
#include "orvisk/cover_file.hpp"
#include "orvisk/detect_charset.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/lookup.hpp"
#include "orvisk/online/import_channel.hpp"
#include "orvisk/settings.hpp"
#include "orvisk/translit.hpp"
#include "orvisk_cli/edit.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/match/area_match.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_desktop/substitute.hpp"
#include "sacd_desktop/title_case.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk_cli {

namespace fs = std::filesystem;
namespace cd = sacd_core::charset_detect;
namespace edits = sacd_core::edit::edits;
namespace ic = orvisk::import_channel;
using sacd_core::read::Disc;
using orvisk::i18n::t;
using orvisk::i18n::t_args;
using sacd_core::text::CharSet;
using sacd_desktop::unicode::trim_white_space;

namespace {

bool leap_year(std::uint16_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint8_t month_length(std::uint16_t year, std::uint8_t month) {
  static constexpr std::uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

std::string region_text(cd::RegionCode r) { return {static_cast<char>(r[0]), static_cast<char>(r[1])}; }

std::string language_for(CharSet set) { return ic::channel_language(set, std::nullopt, false); }

std::string script_key(CharSet set) {
  if (set == CharSet::RisShiftJis) return "cli.script.japanese";
  if (set == CharSet::KscKorean) return "cli.script.korean";
  if (set == CharSet::GbChinese || set == CharSet::Big5) return "cli.script.chinese";
  return "cli.script.non_western";
}

std::string track_list(const std::vector<std::size_t>& tracks) {
  std::string s;
  for (std::size_t i = 0; i < tracks.size(); ++i) s += (i ? ", " : "") + std::to_string(tracks[i] + 1);
  return s;
}

// Every text edit's channel, for the channel the import chose.
void move_to_channel(Plan& plan, std::uint8_t channel) {
  for (auto& e : plan) {
    if (auto* m = std::get_if<edits::SetMasterTextField>(&e)) m->locale = channel;
    if (auto* tr = std::get_if<edits::SetTrackField>(&e)) tr->locale = channel;
  }
}

// Whether every text edit of `imported`, put into disc channel `channel`
// behind `ahead`, lands in a channel whose set holds its text, with the
// sets the warnings and the engine use.
bool channel_holds(const ChannelSeeds& seeds, const Plan& ahead, const Plan& imported, std::uint8_t channel) {
  Plan trial = ahead;
  const std::size_t first = trial.size();
  trial.insert(trial.end(), imported.begin(), imported.end());
  move_to_channel(trial, channel);
  const auto sets = resolve_plan_charsets(seeds, trial);
  for (std::size_t i = first; i < trial.size(); ++i) {
    const std::string* value = text_value(trial[i]);
    if (!value) continue;
    if (!sets[i] || !sets[i]->unencodable_chars(*value).empty()) return false;
  }
  return true;
}

// How disc channel `channel` stands to a release whose every text is
// `probe` (edits of channel 0): whether its sets hold them all, and whether
// they are all Latin sets.
ic::Channel channel_view(const ChannelSeeds& seeds, const Plan& probe, std::uint8_t channel) {
  Plan trial = probe;
  move_to_channel(trial, channel);
  const auto sets = resolve_plan_charsets(seeds, trial);
  ic::Channel view{true, true, 0};
  for (std::size_t i = 0; i < trial.size(); ++i) {
    const std::string* value = text_value(trial[i]);
    if (!value) continue;
    if (!sets[i] || !sets[i]->unencodable_chars(*value).empty()) view.holds = false;
    if (!sets[i] || !ic::latin_set(*sets[i])) view.latin = false;
  }
  return view;
}

// The disc's own track titles of an area in disc channel `channel`, as the
// area stores them in the channel that carries it ("" where a track has
// none there).
std::vector<std::string> titles_in(const Disc& disc, const sacd_core::describe::DiscDescription* desc,
                                   std::uint8_t area, std::uint8_t channel) {
  std::vector<std::string> out;
  if (!desc) return out;
  const auto carried = sacd_core::authoring::area_channel_for_disc_locale(disc, area, channel);
  for (const auto& d : desc->areas) {
    if (d.index != area) continue;
    for (const auto& tr : d.tracks) {
      std::string title;
      if (carried)
        for (const auto& text : tr.text_by_locale)
          if (text.locale == *carried) title = text.title;
      out.push_back(std::move(title));
    }
  }
  return out;
}

// The channel of the disc or of the command line's own --add-locale that
// the imported text goes to: the disc channel the release fills (`filled`,
// the rule both programs share) when there is one, else an added channel
// whose sets hold every imported text. An added channel comes with the
// additions that make it, which go in front of the imported edits. Only
// plain additions are looked at: a plan that also removes or changes
// channels keeps them in their place.
struct HoldingChannel {
  std::uint8_t channel = 0;
  Plan additions;
};
std::optional<HoldingChannel> holding_channel(const Disc& disc, const Plan& plan, const Plan& imported,
                                              std::optional<std::uint8_t> filled) {
  // A disc brought to standard first loses its channels: the text keeps
  // channel 0 there.
  if (sacd_core::authoring::needs_text_normalization(disc.areas)) return std::nullopt;
  if (filled) return HoldingChannel{*filled, {}};
  const ChannelSeeds seeds = plan_charset_seeds(disc);
  const std::size_t on_disc = seeds.disc.size();
  const bool plain = std::ranges::all_of(plan, [](const MetadataEdit& e) {
    return !std::holds_alternative<edits::RemoveLocale>(e) && !std::holds_alternative<edits::SetLocaleHeader>(e) &&
           !std::holds_alternative<edits::NormalizeEmptyTextChannels>(e);
  });
  if (!plain || seeds.empty_declaration) return std::nullopt;
  Plan additions;
  for (const auto& e : plan)
    if (std::holds_alternative<edits::AddLocale>(e)) additions.push_back(e);
  for (std::size_t k = 0; k < additions.size() && on_disc + k < 8; ++k)
    if (channel_holds(seeds, additions, imported, static_cast<std::uint8_t>(on_disc + k)))
      return HoldingChannel{static_cast<std::uint8_t>(on_disc + k), additions};
  return std::nullopt;
}

orvisk::lookup::Source source_of(const EditRequest& req) {
  return req.source == OnlineSource::MusicBrainz ? orvisk::lookup::Source::MusicBrainz : orvisk::lookup::Source::Discogs;
}

std::expected<orvisk::model::ReleaseInfo, std::string> fetch(const EditRequest& req) {
  using orvisk::lookup::NoRelease;
  const auto ref = orvisk::lookup::release_ref(source_of(req), req.source_id);
  if (!ref) {
    switch (ref.error()) {
      case NoRelease::NoMbid: return std::unexpected(t("cli.online_no_mbid"));
      case NoRelease::DiscogsMasterLink: return std::unexpected(t("cli.online_discogs_master_link"));
      case NoRelease::NoDiscogsNumber: break;
    }
    return std::unexpected(t_args("cli.online_discogs_bad_id", {{"raw", req.source_id}}));
  }
  // The command line asks a token of its own for Discogs, from its option
  // or the settings file.
  std::string token;
  if (ref->source == orvisk::lookup::Source::Discogs) {
    token = discogs_token_of(req);
    if (trim_white_space(token).empty()) return std::unexpected(t("cli.online_discogs_needs_token"));
  }
  return orvisk::lookup::fetch_release(*ref, token);
}

void save_cover(const EditRequest& req, const orvisk::model::ReleaseInfo& release) {
  const std::string address(trim_white_space(release.coverUrl));
  if (address.empty()) {
    err_line(t("cli.edit_cover_none"));
    return;
  }
  if (req.dry_run) {
    out_line(t("cli.edit_cover_would_save"));
    return;
  }
  // A bare file name lies in the current folder, as its backup does.
  fs::path folder = fs::path(req.image_path).parent_path();
  if (folder.empty()) folder = ".";
  // Only a JPEG or PNG body becomes the cover, named for its type, and a
  // cover already beside the image is never replaced.
  const auto saved = orvisk::lookup::save_cover(source_of(req), address, folder, orvisk::cover_file::Existing::Refuse);
  if (saved)
    out_line(t_args("cli.edit_cover_saved", {{"path", saved->string()}}));
  else
    err_line(t_args("cli.edit_cover_failed", {{"cause", saved.error()}}));
}

// The refusal lines print as the catalog has them: they start with "edit: ".
Refusal charset_refusal(const cd::CharsetDetection& d, const std::optional<cd::RegionCode>& region) {
  if (const auto* u = std::get_if<cd::UnsupportedScript>(&d))
    return {{t_args("cli.edit_import_unsupported_script", {{"chars", chars_joined(u->chars)}})}, 2};
  if (const auto* r = std::get_if<cd::Refused>(&d)) {
    switch (r->kind) {
      case cd::Refused::Kind::BadChars:
        return {{t_args("cli.edit_import_unencodable", {{"chars", chars_joined(r->chars)}})}, 2};
      case cd::Refused::Kind::MixedScripts: return {{t("cli.edit_import_mixed_scripts")}, 2};
      case cd::Refused::Kind::ScriptTableLacks:
        return {{t_args("cli.edit_import_script_table_lacks",
                        {{"reason", orvisk::diag_render::script_table_lacks_localized(
                                        r->script_set.value_or(CharSet::Iso8859_1))},
                         {"chars", chars_joined(r->chars)}})},
                2};
    }
  }
  const auto& c = std::get<cd::Chosen>(d);
  std::string list(c.charset.wire_name());
  for (const auto& alt : c.alternatives) list += ", " + std::string(alt.wire_name());
  orvisk::i18n::Args args{{"list", list}, {"lang", language_for(c.charset)}, {"wire", std::string(c.charset.wire_name())}};
  if (region) {
    args.push_back({"region", region_text(*region)});
    return {{t_args("cli.edit_import_ambiguous_region", args)}, 2};
  }
  return {{t_args("cli.edit_import_ambiguous_no_region", args)}, 2};
}

}  // namespace

std::string discogs_token_of(const EditRequest& req) {
  return req.discogs_token ? *req.discogs_token : orvisk::settings::load().discogsToken;
}

std::optional<ImportedDate> imported_date(const orvisk::model::ReleaseInfo& release, ImportedDate on_disc) {
  if (release.year < 1900 || release.year > 2099) return std::nullopt;
  ImportedDate d{release.year, 0, 0};
  if (release.month == 0) {
    if (on_disc.year == release.year) {
      d.month = on_disc.month;
      d.day = on_disc.day;
    }
  } else if (release.month <= 12) {
    d.month = release.month;
    if (release.day >= 1 && release.day <= month_length(release.year, release.month)) d.day = release.day;
  }
  if (d == on_disc) return std::nullopt;
  return d;
}

std::optional<cd::RegionCode> release_region(std::string_view country) {
  const auto region = orvisk::detect_charset::release_country_region(country);
  if (region && cd::region_set(*region)) return region;
  return std::nullopt;
}

std::expected<OnlineImport, Refusal> import_release(const EditRequest& req, const Disc& disc, DiscLists& lists,
                                                   Plan& plan) {
  // 1-2. The release, and where it comes from.
  auto fetched = fetch(req);
  if (!fetched) {
    const std::string& e = fetched.error();
    return std::unexpected(Refusal{{e.starts_with("edit: ") ? e : "edit: " + e}, 1});
  }
  const orvisk::model::ReleaseInfo& release = *fetched;
  if (!release.releaseUrl.empty()) out_line(t("cli.edit_release_source") + ": " + release.releaseUrl);

  // 3. The cover never stops the command.
  if (req.cover) save_cover(req, release);

  // 4. The areas to fill, with the titles already on them.
  const std::string which = req.release_areas.value_or("all");
  if (which != "all" && which != "stereo" && which != "mch")
    return std::unexpected(Refusal{{"edit: " + t_args("cli.edit_bad_area", {{"area", which}})}, 2});
  const auto* desc = lists.described();
  struct Area {
    std::uint8_t index;
    bool stereo;
    std::vector<std::string> titles;
  };
  std::vector<Area> chosen;
  for (std::size_t i = 0; i < disc.areas.size() && i < 256; ++i) {
    const auto* toc = area_toc_of(disc.areas[i]);
    const bool stereo = toc && toc->kind == sacd_core::area_toc::AreaKind::Stereo;
    const bool mch = toc && toc->kind == sacd_core::area_toc::AreaKind::Multichannel;
    if ((which == "stereo" && !stereo) || (which == "mch" && !mch)) continue;
    Area a{static_cast<std::uint8_t>(i), stereo, {}};
    if (desc)
      for (const auto& d : desc->areas)
        if (d.index == i)
          for (const auto& tr : d.tracks) a.titles.push_back(tr.title.value_or(""));
    chosen.push_back(std::move(a));
  }
  if (chosen.empty())
    return std::unexpected(Refusal{{"edit: " + t_args("cli.area_no_such", {{"sel", which}})}, 2});

  // 5. The release disc.
  static const std::vector<orvisk::model::ReleaseTrack> no_tracks;
  const std::vector<orvisk::model::ReleaseTrack>* tracks = &no_tracks;
  for (const auto& d : release.discs)
    if (d.number == req.release_disc) {
      tracks = &d.tracks;
      break;
    }
  std::vector<std::string> release_titles;
  for (const auto& tr : *tracks) release_titles.push_back(tr.title);

  // 5a. The disc channel the release fills, by the rule the window follows
  // too: one whose sets hold every text of the release, whose titles match
  // it best, a Latin one for a Latin release. Its titles are the ones the
  // release's tracks are matched with.
  const auto as_written = [&](std::string text) {
    return req.translit ? orvisk::translit::transliterate_cyrillic(text) : text;
  };
  using sacd_core::master_text::MasterField;
  using sacd_core::track_text::TrackField;
  Plan probe;
  for (const auto& text : {release.artist, release.album})
    if (!text.empty()) probe.push_back(edits::SetMasterTextField{0, MasterField::AlbumTitle, as_written(text)});
  for (const auto& a : chosen)
    for (const auto& tr : *tracks)
      for (const auto* text : {&tr.title, &tr.performer, &tr.songwriter, &tr.composer, &tr.arranger})
        if (!text->empty()) probe.push_back(edits::SetTrackField{a.index, 1, 0, TrackField::Title, as_written(*text)});
  const bool latin_release = std::ranges::all_of(probe, [](const MetadataEdit& e) { return ic::latin_text(*text_value(e)); });
  std::optional<std::uint8_t> filled;
  if (!sacd_core::authoring::needs_text_normalization(disc.areas)) {
    const ChannelSeeds seeds = plan_charset_seeds(disc);
    std::vector<ic::Channel> views;
    for (std::size_t c = 0; c < seeds.disc.size() && c < 8; ++c) {
      auto view = channel_view(seeds, probe, static_cast<std::uint8_t>(c));
      for (const auto& a : chosen) {
        const auto report = sacd_core::area_match::match_area_to_release_report(
            titles_in(disc, desc, a.index, static_cast<std::uint8_t>(c)), release_titles);
        view.matched += static_cast<std::size_t>(std::ranges::count_if(report.matched, [](const auto& m) { return m.has_value(); }));
      }
      views.push_back(view);
    }
    if (const auto c = ic::choose(views, latin_release, std::nullopt)) filled = static_cast<std::uint8_t>(*c);
  }
  if (filled) {
    for (auto& a : chosen) a.titles = titles_in(disc, desc, a.index, *filled);
    const auto channels = disc_text_channels(disc);
    if (*filled < channels.size()) {
      const auto& [lang, code] = channels[*filled];
      out_line(t_args("cli.edit_import_fills_channel",
                      {{"n", std::to_string(*filled)},
                       {"lang", std::string{static_cast<char>(lang[0]), static_cast<char>(lang[1])}},
                       {"set", orvisk::diag_render::charset_code_name_in(code, "charsetShort")}}));
    }
  }
  std::vector<sacd_core::area_match::MatchReport> reports;
  for (const auto& a : chosen) reports.push_back(sacd_core::area_match::match_area_to_release_report(a.titles, release_titles));

  // 6. How far each area matched, on a disc of two areas.
  if (disc.areas.size() >= 2) {
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const auto matched = static_cast<std::size_t>(
          std::ranges::count_if(reports[k].matched, [](const auto& m) { return m.has_value(); }));
      const bool nameless = std::ranges::all_of(chosen[k].titles, [](const std::string& s) { return s.empty(); });
      out_line(orvisk::release_apply::import_area_line(chosen[k].stereo, matched, chosen[k].titles.size(),
                                                      release_titles.size(), nameless));
    }
  }

  // 7. Album edits, in channel 0 until the script is known.
  OnlineImport out;
  std::vector<std::string> notices;
  if (!release.artist.empty()) out.edits.push_back(edits::SetMasterTextField{0, MasterField::AlbumArtist, release.artist});
  if (!release.album.empty()) out.edits.push_back(edits::SetMasterTextField{0, MasterField::AlbumTitle, release.album});
  ImportedDate on_disc;
  if (const auto* toc = sacd_core::describe::find_master_toc(disc.master))
    on_disc = {toc->disc_date_year, toc->disc_date_month, toc->disc_date_day};
  if (auto d = imported_date(release, on_disc)) out.edits.push_back(edits::SetDiscDate{d->year, d->month, d->day});
  auto catalog_edit = [&](const std::string& value, auto edit) {
    if (value.empty()) return;
    if (CharSet::Iso646.unencodable_chars(value).empty())
      out.edits.push_back(edit);
    else
      notices.push_back(t_args("release.catalog_skipped_notice", {{"v", value}}));
  };
  catalog_edit(release.barcode, edits::SetAlbumCatalogNumber{release.barcode});
  catalog_edit(release.catalog, edits::SetDiscCatalogNumber{release.catalog});

  // 8. Track edits for every paired track.
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const auto& report = reports[k];
    std::vector<std::size_t> no_pair;
    for (std::size_t j = 0; j < report.matched.size(); ++j)
      if (!report.matched[j] && std::ranges::find(report.ambiguous, j) == report.ambiguous.end()) no_pair.push_back(j);
    const std::string area_no = std::to_string(chosen[k].index + 1);
    if (!report.ambiguous.empty())
      notices.push_back(t_args("release.tracks_not_matched_notice", {{"area", area_no},
                                                                     {"n", std::to_string(report.ambiguous.size())},
                                                                     {"tracks", track_list(report.ambiguous)}}));
    if (!no_pair.empty())
      notices.push_back(t_args("release.tracks_no_pair_notice", {{"area", area_no},
                                                                 {"n", std::to_string(no_pair.size())},
                                                                 {"tracks", track_list(no_pair)}}));
    for (std::size_t j = 0; j < report.matched.size() && j < 255; ++j) {
      if (!report.matched[j]) continue;
      const auto& rt = (*tracks)[*report.matched[j]];
      const auto track = static_cast<std::uint8_t>(j + 1);
      const std::pair<TrackField, const std::string*> fields[] = {{TrackField::Title, &rt.title},
                                                                  {TrackField::Performer, &rt.performer},
                                                                  {TrackField::Songwriter, &rt.songwriter},
                                                                  {TrackField::Composer, &rt.composer},
                                                                  {TrackField::Arranger, &rt.arranger}};
      for (const auto& [field, text] : fields) {
        if (text->empty()) continue;
        if (field == TrackField::Performer && !rt.performerCredits.empty())
          out.credits.emplace(out.edits.size(), rt.performerCredits);
        out.edits.push_back(edits::SetTrackField{chosen[k].index, track, 0, field, *text});
      }
    }
  }

  // 9. The notices, after the area lines.
  for (const auto& n : notices) out_line(n);

  // 10. The character set the release's text needs, judged as it will be
  // written.
  std::string judged = release.artist + " " + release.album;
  for (const auto& title : release_titles) judged += " " + title;
  if (req.translit) judged = orvisk::translit::transliterate_cyrillic(judged);
  const auto isrc_country = sacd_core::authoring::dominant_isrc_country(disc.areas);
  const std::optional<cd::RegionCode> isrc_region =
      isrc_country ? orvisk::detect_charset::release_region(*isrc_country) : std::optional<cd::RegionCode>{};
  const auto from_release = release_region(release.country);
  const auto detection = cd::detect_text_charset(judged, isrc_region, from_release);
  const bool user_adds_channel = std::ranges::any_of(plan, [](const MetadataEdit& e) {
    return std::holds_alternative<edits::AddLocale>(e);
  });
  const auto* c = std::get_if<cd::Chosen>(&detection);
  const bool latin = c && c->confidence == cd::Confidence::High &&
                     (c->charset == CharSet::Iso646 || c->charset == CharSet::Iso8859_1);
  // A channel the command line adds itself takes the text as it is.
  const bool refused = !c || (c->confidence == cd::Confidence::Ambiguous && !user_adds_channel);
  if (refused) return std::unexpected(charset_refusal(detection, isrc_region ? isrc_region : from_release));

  // The text goes where a set holds it: the disc channel the release
  // fills, else a channel the command line adds whose set can. Only when
  // none can does a double-byte text get a channel of its own; Latin text
  // then stays in channel 0, whose refusal proposes the channel to add.
  // The texts are judged as they will be written.
  Plan imported_text;
  for (const auto& e : out.edits)
    if (text_value(e)) {
      imported_text.push_back(e);
      if (req.translit) *text_value(imported_text.back()) = orvisk::translit::transliterate_cyrillic(*text_value(e));
    }
  const auto holding = holding_channel(disc, plan, imported_text, filled);
  if (holding) {
    out.channel = holding->channel;
    move_to_channel(out.edits, out.channel);
    if (!holding->additions.empty()) {
      std::erase_if(plan, [](const MetadataEdit& e) { return std::holds_alternative<edits::AddLocale>(e); });
      out.edits.insert(out.edits.begin(), holding->additions.begin(), holding->additions.end());
      out.credits = orvisk::release_apply::shift_credit_indices(out.credits, holding->additions.size());
    }
  }

  // 11. A channel of its own for text in a double-byte set.
  if (!holding && !latin && !user_adds_channel) {
    const std::string lang = language_for(c->charset);
    out_line(t_args("cli.edit_import_adding_channel",
                    {{"script", t(script_key(c->charset))},
                     {"lang", lang},
                     {"charset", orvisk::diag_render::charset_code_name_in(c->charset.disc_code(), "charsetShort")}}));
    // The disc's own region outranks the release's, as in the window; any
    // region the release names counts here, not only those with a set.
    namespace dc = orvisk::detect_charset;
    if (const auto region = isrc_region ? isrc_region : dc::release_country_region(release.country)) {
      const std::string cc = dc::region_letters(*region);
      switch (dc::chinese_variant_note(c->charset, *region)) {
        case dc::VariantNote::TraditionalInSimplified:
          out_line(t_args("cli.advisory_traditional_in_simplified", {{"cc", cc}}));
          break;
        case dc::VariantNote::SimplifiedInTraditional:
          out_line(t_args("cli.advisory_simplified_in_traditional", {{"cc", cc}}));
          break;
        case dc::VariantNote::None: break;
      }
    }
    out.normalize = sacd_core::authoring::needs_text_normalization(disc.areas).has_value();
    out.channel = out.normalize ? 0 : sacd_core::authoring::master_text_channel_count(disc);
    move_to_channel(out.edits, out.channel);
    out.edits.insert(out.edits.begin(),
                     edits::AddLocale{{static_cast<std::uint8_t>(lang[0]), static_cast<std::uint8_t>(lang[1])}, c->charset});
    out.credits = orvisk::release_apply::shift_credit_indices(out.credits, 1);
  }

  // 12. The key the imported edits answer to.
  out.origin.key = req.source == OnlineSource::Discogs ? "--from-discogs" : "--from-musicbrainz";
  for (const auto& e : out.edits)
    if (auto target = target_of(e)) out.origin.targets.push_back(*target);
  return out;
}

orvisk::release_apply::TextTransform credit_transform(const EditRequest& req, const Disc& disc, const Plan& plan,
                                                      const orvisk::release_apply::CreditMap& credits,
                                                      std::uint8_t channel) {
  std::optional<CharSet> set;
  if (req.replace_unsupported && !credits.empty()) {
    const auto sets = resolve_plan_charsets(plan_charset_seeds(disc), plan);
    const std::size_t first = std::ranges::min(credits | std::views::keys);
    if (first < sets.size()) set = sets[first];
  }
  const bool translit = req.translit;
  const bool cased = req.title_case && req.title_case_channel == channel;
  return [translit, cased, set](std::string text) {
    if (translit) text = orvisk::translit::transliterate_cyrillic(text);
    if (cased) text = sacd_desktop::title_case::title_case(text);
    if (set) {
      const auto blocked = set->unencodable_chars(text);
      if (!blocked.empty()) text = sacd_desktop::substitute::substitute_blocked(text, blocked).text;
    }
    return text;
  };
}

}  // namespace orvisk_cli
