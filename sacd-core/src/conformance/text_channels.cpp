/*
 * Judges the text channel tables of the Master TOC and the Area TOCs, and the texts stored under
 * the channels they declare. Checks on the Master table start from master_table, which yields
 * nothing when the count is over 8, so their channel loops stay inside the table. Checks over
 * areas run as scans: a returned outcome ends the scan at once, while an unreadable area is noted
 * as undecided and the walk goes on. The two character set checks share walk_texts, which finds
 * the texts and hands them to a judge together with the place to name in the message. Indices
 * count from 0 in the code and from 1 in the messages.
 */
#include "sacd_core/conformance/text_channels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "sacd_core/conformance/lookups.hpp"
#include "sacd_core/conformance/readers.hpp"
#include "sacd_core/conformance/scan.hpp"
#include "sacd_core/text/language.hpp"

namespace sacd_core::conformance::checks::text_channels {

namespace {

// The family's texts. They are stored with outcomes and compared exactly.
namespace says {
constexpr std::string_view kCountOver8 = "N_Text_Channels = {} exceeds the spec maximum of 8";
constexpr std::string_view kAreaCountOver8 = "area N_Text_Channels = {} exceeds the spec maximum of 8";
constexpr std::string_view kUsedCount = "N_Text_Channels = {} but {} channel(s) carry text";
constexpr std::string_view kUsedZeroLanguage =
    "used text channel {} has a zero Language_Code - used channels must be packed contiguously from channel 1";
constexpr std::string_view kUnusedLanguage =
    "text channel {} is numbered above N_Text_Channels = {} yet carries a Language_Code - unused channels must be "
    "numbered higher than every used channel";
constexpr std::string_view kNoMasterItem = "used text channel {} carries no Master_Text item";
constexpr std::string_view kAreaNoItem =
    "audio area {} declares text channels but a used channel carries no text item, in Area_Text or Track_Text";
constexpr std::string_view kAreaNoItemUndecided =
    "an audio area's Track_Text block did not parse, so whether its used text channels carry any text could not be "
    "established";
constexpr std::string_view kAreaValidUndecided =
    "an audio area's TOC did not parse, so its Text_Channels block could not be inspected";
constexpr std::string_view kAreaLanguageZero = "area Language_Code[{}] is $0000";
constexpr std::string_view kAreaCharsetRange = "area Character_Set_Code[{}] = {} is outside 1..=7";
constexpr std::string_view kLanguageZero = "Language_Code[{}] is $0000";
constexpr std::string_view kMasterNotIso639 =
    "the Master TOC's Language_Code[{}] is {}, which is not an ISO 639 language code";
constexpr std::string_view kAreaNotIso639 = "the {} area's Language_Code[{}] is {}, which is not an ISO 639 language code";
constexpr std::string_view kIso639Undecided =
    "an audio area's TOC did not parse, so the language codes of its text channels could not be judged";
constexpr std::string_view kCharsetRange = "Character_Set_Code[{}] = {} is outside 1..=7";
// Reserved bytes; the Area TOC's texts put "area " in front.
constexpr std::string_view kReserved = "Text_Channels Reserved byte at offset {} is non-zero";
constexpr std::string_view kReservedChannel = "Text_Channels per-channel Reserved byte at offset {} (channel {}) is non-zero";
constexpr std::string_view kReservedTrailing = "Text_Channels trailing Reserved byte at offset {} is non-zero";
constexpr std::string_view kMasterByte =
    "text channel {} declares Character_Set_Code {} but {} contains the byte ${:02X}, which that character set cannot "
    "hold";
constexpr std::string_view kTrackByte =
    "area {}'s text channel {} declares Character_Set_Code {} but track {} {} contains the byte ${:02X}, which that "
    "character set cannot hold";
constexpr std::string_view kAreaTextByte =
    "area {}'s text channel {} declares Character_Set_Code {} but its {} contains the byte ${:02X}, which that "
    "character set cannot hold";
constexpr std::string_view kBytesUndecided =
    "a declared text channel's text could not be read, so its bytes could not be checked against the character set "
    "it declares";
constexpr std::string_view kMasterCode =
    "text channel {} declares Character_Set_Code {} but {} contains the two-byte code ${:02X}{:02X}, which that "
    "character set does not have";
constexpr std::string_view kTrackOdd =
    "area {}'s text channel {} declares the two-byte Character_Set_Code {} but track {} {} is {} bytes long - an odd "
    "number, so a character in it is not two bytes";
constexpr std::string_view kTrackCode =
    "area {}'s text channel {} declares Character_Set_Code {} but track {} {} contains the two-byte code "
    "${:02X}{:02X}, which that character set does not have";
constexpr std::string_view kAreaTextOdd =
    "area {}'s text channel {} declares the two-byte Character_Set_Code {} but its {} is {} bytes long - an odd "
    "number, so a character in it is not two bytes";
constexpr std::string_view kAreaTextCode =
    "area {}'s text channel {} declares Character_Set_Code {} but its {} contains the two-byte code ${:02X}{:02X}, "
    "which that character set does not have";
constexpr std::string_view kCodesUndecided =
    "a declared text channel's text could not be read, so its two-byte codes could not be checked against the table "
    "it declares";
}  // namespace says

// The format string is checked against the argument types at compile time, so a text in `says`
// whose placeholders do not suit its call fails to build.
template <class... Args>
CheckOutcome fail(fmt::format_string<Args...> f, Args&&... args) {
  return CheckOutcome::fail(fmt::format(f, std::forward<Args>(args)...));
}

// Formats without a compile-time check, so a text that does not match its arguments throws at run
// time. The arguments are taken by reference, which is why callers pass named variables.
std::string runtime_text(std::string_view f, fmt::format_args args) { return fmt::vformat(f, args); }

// The Master TOC's table when the Master TOC is there and counts at most 8
// channels; most checks of the family are not applicable otherwise.
std::optional<ChannelTable> master_table(const ConformanceCtx& ctx) {
  const auto* mt = master_toc_of(ctx.disc);
  if (!mt) return std::nullopt;
  ChannelTable t(mt->text_channels);
  // Without this limit the loops over count() in the checks would index channels beyond the
  // eighth. The excess itself is reported by n_le_8, which reads the table directly.
  if (t.count() > ChannelTable::kMaxChannels) return std::nullopt;
  return t;
}

// The valid codes split into two groups: 3 to 6 are two-byte sets, while 1, 2 and 7 are judged
// byte by byte. Code 0 and codes above 7 belong to neither group, so walk_texts passes over texts
// under such a code and charset_code_range reports the code itself.
bool valid_charset_code(std::uint8_t code) { return code >= 1 && code <= 7; }
bool two_byte_code(std::uint8_t code) { return code >= 3 && code <= 6; }
bool single_byte_code(std::uint8_t code) { return code == 1 || code == 2 || code == 7; }

// The first reserved-byte breach of a table, worded with `prefix` in front.
std::optional<std::string> reserved_breach(const ChannelTable& t, std::string_view prefix) {
  // Offset 0 is left out because it is not one of the reserved bytes.
  for (std::size_t off = 1; off <= 7; ++off)
    if (t.at(off) != 0) return fmt::format("{}{}", prefix, runtime_text(says::kReserved, fmt::make_format_args(off)));
  // The callers have already turned away counts over 8, which keeps the per-channel offsets below
  // inside the table.
  const std::size_t n = t.count();
  for (std::size_t c = 1; c <= n; ++c) {
    // A channel takes four bytes from offset 8 and its last one is reserved, so channel 1 gives
    // offset 11 and channel 3 gives 19.
    const std::size_t off = 7 + 4 * c;
    if (t.at(off) != 0)
      return fmt::format("{}{}", prefix, runtime_text(says::kReservedChannel, fmt::make_format_args(off, c)));
  }
  // Slots of undeclared channels must be zero throughout. With two channels declared the trailing
  // part starts at offset 8 + 4 * 2 = 16; with eight declared nothing is left to test.
  if (n < ChannelTable::kMaxChannels) {
    for (std::size_t off = 8 + 4 * n; off < ChannelTable::kBytes; ++off)
      if (t.at(off) != 0)
        return fmt::format("{}{}", prefix, runtime_text(says::kReservedTrailing, fmt::make_format_args(off)));
  }
  return std::nullopt;
}

// A channel counts as carrying text once one of its positions is non-zero; the text behind the
// position is not looked at.
bool any_position(const master_text::MasterText& m) {
  return std::ranges::any_of(m.positions, [](std::uint16_t p) { return p != 0; });
}

// Where a stored text was found: a Master_Text slot (area 0), a track item or
// an Area_Text item.
struct Place {
  std::size_t area = 0;     // from 1; 0 for the Master_Text
  std::size_t channel = 0;  // from 1
  std::size_t track = 0;    // from 1; 0 for a Master_Text slot or an Area_Text item
  std::string name;         // "AlbumTitle", "TrackText.Title", "Area_Description"
};

// Walks the stored texts of the declared channels in scan order: Master
// channels, then each area's channels, tracks (below N_Tracks, the first item
// of each of the 16 kinds) before Area_Text. Only channels whose code `judged`
// accepts are visited; `judge` returns an outcome that ends the check.
template <class Judge>
Stop walk_texts(const ConformanceCtx& ctx, const ChannelTable& master, Scan& scan, std::string_view why,
                bool (*judged)(std::uint8_t), bool master_undecided_for_any_code, Judge&& judge) {
  // The caller supplies a table from master_table, so `k` stays below 8 and fits the narrowing
  // cast.
  for (std::size_t k = 0; k < master.count(); ++k) {
    const std::uint8_t code = master.charset_code(k);
    const auto* mtx = ctx.disc.master_text(static_cast<std::uint8_t>(k));
    if (!mtx) {
      // Without the block there is nothing to judge. The byte check passes true and becomes
      // undecided whatever the code is; the two-byte check passes false, so a missing block under
      // a single-byte code does not affect it.
      if (master_undecided_for_any_code || judged(code)) scan.undecided(why);
      continue;
    }
    if (!judged(code)) continue;
    for (std::size_t s = 0; s < master_text::kMasterFieldCount; ++s) {
      const auto field = static_cast<master_text::MasterField>(s);
      auto raw = mtx->raw_field_bytes_with_charset(field, text::CharSet::from_disc_code(code));
      // A field with no bytes to give is skipped and does not count as tested.
      if (!raw) continue;
      // The judge comes before tested(), so a text that fails ends the walk without being counted.
      // `k + 1` turns the loop index into the channel number shown in messages.
      if (Stop stop = judge(Place{0, k + 1, 0, std::string(master_text::name(field))}, code, *raw)) return stop;
      scan.tested();
    }
  }
  for (std::size_t a = 0; a < ctx.disc.areas.size(); ++a) {
    const auto& area = ctx.disc.areas[a];
    const auto* toc = area_toc_1(area);
    // An area whose table cannot be used leaves a mark and the walk moves on, so a breach in a
    // later area can still be found.
    if (!toc) {
      scan.undecided(why);
      continue;
    }
    const ChannelTable table(toc->text_channels);
    // The Master table was limited to 8 channels by the caller, but an area's table comes straight
    // from the disc and needs its own limit before it is indexed.
    if (table.count() > ChannelTable::kMaxChannels) {
      scan.undecided(why);
      continue;
    }
    const auto* tt = track_text_1(area);
    for (std::size_t m = 0; m < table.count(); ++m) {
      const std::uint8_t code = table.charset_code(m);
      if (!judged(code)) continue;
      // The declared channel count and the parsed entries are separate sources and may disagree,
      // so both limit the index. The track loop below does the same with the track count.
      if (tt && toc->track_count != 0 && m < tt->entries.size()) {
        for (std::size_t t = 0; t < toc->track_count && t < tt->entries[m].size(); ++t) {
          const auto& slot = tt->entries[m][t];
          // A track may have no entry for this channel; the following tracks are still walked.
          if (!slot) continue;
          for (std::size_t kind = 0; kind < track_text::kTrackFieldCount; ++kind) {
            const auto field = static_cast<track_text::TrackField>(kind);
            const auto& items = slot->entry.fields;
            const auto it = std::ranges::find(items, track_text::text_type(field), &track_text::TextField::field_type);
            if (it == items.end()) continue;
            Place place{a + 1, m + 1, t + 1, fmt::format("TrackText.{}", track_text::name(field))};
            if (Stop stop = judge(place, code, it->text)) return stop;
            scan.tested();
          }
        }
      }
      // Area_Text does not depend on Track_Text, so it is judged even when the area has no tracks.
      // Track 0 in the place is what makes the judges choose the Area_Text wording.
      for (const auto& [name, bytes] : toc->area_text_raw_fields(static_cast<std::uint8_t>(m))) {
        if (Stop stop = judge(Place{a + 1, m + 1, 0, std::string(name)}, code, bytes)) return stop;
        scan.tested();
      }
    }
  }
  return std::nullopt;
}

// Tells whether a byte may occur in text of a single-byte set. $E9 fits codes 2 and 7 but not 1,
// $1B fits 7 alone, and $7F fits none of the three.
bool byte_fits(std::uint8_t code, std::uint8_t b) {
  switch (code) {
    case 1: return b >= 0x20 && b <= 0x7E;
    case 2: return b >= 0x20 && b != 0x7F;
    case 7: return b == 0x1B || (b >= 0x20 && b != 0x7F);
    // Two-byte sets cannot be judged one byte at a time, so other codes raise no objection here.
    default: return true;
  }
}

}  // namespace

// This check must not go through master_table, which returns nothing for exactly the counts that
// have to fail here.
CheckOutcome n_le_8(const ConformanceCtx& ctx) {
  const auto* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  const ChannelTable t(mt->text_channels);
  if (t.count() > ChannelTable::kMaxChannels) return fail(says::kCountOver8, t.count());
  return CheckOutcome::pass();
}

// Compares the declared count with the number of channels that carry text, wherever they lie. With
// a declared count of 2 and text in channels 1, 2 and 3, `used` reaches 3 and the check fails.
// Text in channels 1 and 3 alone passes, as the order is a matter for used_start_at_one.
CheckOutcome n_equals_used_count(const ConformanceCtx& ctx) {
  const auto t = master_table(ctx);
  if (!t) return CheckOutcome::not_applicable();
  std::size_t used = 0;
  // Goes through all eight channels rather than the declared ones, since text in an undeclared
  // channel is one of the mismatches to find.
  for (std::size_t k = 0; k < ChannelTable::kMaxChannels; ++k) {
    const auto* m = primary_master_text(ctx.disc, k);
    // One missing block makes the total unknowable, so the check gives up instead of comparing a
    // partial count.
    if (!m) return CheckOutcome::not_applicable();
    if (any_position(*m)) ++used;
  }
  if (used != t->count()) return fail(says::kUsedCount, t->count(), used);
  return CheckOutcome::pass();
}

// Takes a non-zero language code as the mark of a used channel and requires the marks to fill 1 to
// N without a gap. With N = 2, codes in channels 1 and 3 fail at channel 2 as a zero language;
// codes in 1, 2 and 3 fail at channel 3 as an unused channel with a language.
CheckOutcome used_start_at_one(const ConformanceCtx& ctx) {
  const auto t = master_table(ctx);
  if (!t) return CheckOutcome::not_applicable();
  for (std::size_t c = 1; c <= ChannelTable::kMaxChannels; ++c) {
    const bool zero = t->language_is_zero(c - 1);
    if (c <= t->count() && zero) return fail(says::kUsedZeroLanguage, c);
    if (c > t->count() && !zero) return fail(says::kUnusedLanguage, c, t->count());
  }
  return CheckOutcome::pass();
}

// Looks at the declared channels in order, so an empty channel found before a missing block fails
// the check, while a missing block met first makes it not applicable. A count of 0 passes.
CheckOutcome used_channel_has_item(const ConformanceCtx& ctx) {
  const auto t = master_table(ctx);
  if (!t) return CheckOutcome::not_applicable();
  for (std::size_t k = 0; k < t->count(); ++k) {
    const auto* m = ctx.disc.master_text(static_cast<std::uint8_t>(k));
    if (!m) return CheckOutcome::not_applicable();
    if (!any_position(*m)) return fail(says::kNoMasterItem, k + 1);
  }
  return CheckOutcome::pass();
}

// A declared channel passes when it has text in either Area_Text or Track_Text, so a channel must
// be empty in both before the area fails. The first such channel ends the scan, and the message
// names the area but not the channel.
CheckOutcome area_used_channel_has_item(const ConformanceCtx& ctx) {
  if (ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::Always, [&](Scan& scan) -> Stop {
    for (std::size_t a = 0; a < ctx.disc.areas.size(); ++a) {
      const auto& area = ctx.disc.areas[a];
      const auto* toc = area_toc_1(area);
      if (!toc) {
        scan.undecided(says::kAreaNoItemUndecided);
        continue;
      }
      const ChannelTable table(toc->text_channels);
      // An area that declares no channels or has no tracks owes no text, so it is neither failed
      // nor marked undecided.
      if (table.count() == 0 || toc->track_count == 0) continue;
      const auto* tt = track_text_1(area);
      // A null Track_Text has two meanings. With a non-zero pointer the block was declared but not
      // parsed, so its content is unknown; with a zero pointer there is none, and Area_Text alone
      // decides.
      if (!tt && toc->list_pointers.track_text_ptr != 0) {
        scan.undecided(says::kAreaNoItemUndecided);
        continue;
      }
      const auto decoded = toc->area_text_decoded();
      // The count is cut to 8 here instead of ending the check, since area_valid is the one that
      // fails an excessive count.
      const std::size_t n = std::min<std::size_t>(table.count(), ChannelTable::kMaxChannels);
      for (std::size_t k = 0; k < n; ++k) {
        // The decoded list may be shorter than the channel count, so the index is tested first. A
        // field that is present but empty does not count as text.
        const bool in_area_text =
            k < decoded.size() && std::ranges::any_of(decoded[k].fields, [](const auto& f) { return f && !f->empty(); });
        // One track with at least one field is enough; the channel need not have text in every
        // track.
        const bool in_track_text =
            tt && k < tt->entries.size() &&
            std::ranges::any_of(tt->entries[k], [](const auto& e) { return e && !e->entry.fields.empty(); });
        if (!in_area_text && !in_track_text) return fail(says::kAreaNoItem, a + 1);
      }
    }
    return std::nullopt;
  });
}

// Applies to area tables the rules that the Master table has in separate checks: count, language,
// character set code and reserved bytes. The first breach ends the scan, so a table with several
// shows one. It runs with PassNeeds::Always and never marks an item as tested.
CheckOutcome area_valid(const ConformanceCtx& ctx) {
  if (ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::Always, [&](Scan& scan) -> Stop {
    for (const auto& area : ctx.disc.areas) {
      const auto* toc = area_toc_1(area);
      if (!toc) {
        scan.undecided(says::kAreaValidUndecided);
        continue;
      }
      const ChannelTable t(toc->text_channels);
      // This has to come before the channel loop and reserved_breach, both of which index by the
      // count.
      if (t.count() > ChannelTable::kMaxChannels) return fail(says::kAreaCountOver8, t.count());
      for (std::size_t c = 1; c <= t.count(); ++c) {
        if (t.language_is_zero(c - 1)) return fail(says::kAreaLanguageZero, c);
        if (!valid_charset_code(t.charset_code(c - 1))) return fail(says::kAreaCharsetRange, c, t.charset_code(c - 1));
      }
      if (auto breach = reserved_breach(t, "area ")) return CheckOutcome::fail(std::move(*breach));
    }
    return std::nullopt;
  });
}

// Looks at declared channels alone, so a Master table with a count of 0 passes. A code set on an
// undeclared channel is left to used_start_at_one.
CheckOutcome language_code_nonzero(const ConformanceCtx& ctx) {
  const auto t = master_table(ctx);
  if (!t) return CheckOutcome::not_applicable();
  for (std::size_t k = 0; k < t->count(); ++k)
    if (t->language_is_zero(k)) return fail(says::kLanguageZero, k + 1);
  return CheckOutcome::pass();
}

// Judges the Master table and then the area tables in one scan. A missing Master TOC, or one with
// more than 8 channels, does not end the check; the areas are still judged.
CheckOutcome language_code_iso639(const ConformanceCtx& ctx) {
  const auto known = [](std::array<std::uint8_t, 2> code) { return language::canonical_iso639_1_bytes(code).known; };
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    if (const auto t = master_table(ctx)) {
      for (std::size_t k = 0; k < t->count(); ++k) {
        const auto code = t->language(k);
        // A zero code is skipped because language_code_nonzero and area_valid already report it,
        // and one fault should not appear as an unknown language too.
        if (!t->language_is_zero(k) && !known(code))
          return fail(says::kMasterNotIso639, k + 1, language_code_shown(code));
      }
      // Marked once per table rather than per channel, so a table that declares no channels counts
      // as tested as well.
      scan.tested();
    }
    for (const auto& area : ctx.disc.areas) {
      const auto* toc = area_toc_1(area);
      if (!toc) {
        scan.undecided(says::kIso639Undecided);
        continue;
      }
      const ChannelTable t(toc->text_channels);
      // Such an area is passed over without an undecided mark; area_valid fails it for its count.
      if (t.count() > ChannelTable::kMaxChannels) continue;
      for (std::size_t k = 0; k < t.count(); ++k) {
        const auto code = t.language(k);
        if (!t.language_is_zero(k) && !known(code))
          return fail(says::kAreaNotIso639, area_kind_shown(*toc), k + 1, language_code_shown(code));
      }
      scan.tested();
    }
    return std::nullopt;
  });
}

// Codes of undeclared channels are not tested here; reserved_zero finds them when they are
// non-zero, as part of the trailing bytes.
CheckOutcome charset_code_range(const ConformanceCtx& ctx) {
  const auto t = master_table(ctx);
  if (!t) return CheckOutcome::not_applicable();
  for (std::size_t k = 0; k < t->count(); ++k)
    if (!valid_charset_code(t->charset_code(k))) return fail(says::kCharsetRange, k + 1, t->charset_code(k));
  return CheckOutcome::pass();
}

CheckOutcome reserved_zero(const ConformanceCtx& ctx) {
  const auto t = master_table(ctx);
  if (!t) return CheckOutcome::not_applicable();
  if (auto breach = reserved_breach(*t, "")) return CheckOutcome::fail(std::move(*breach));
  return CheckOutcome::pass();
}

// Looks for bytes that the declared single-byte set cannot hold, in Master, track and area texts
// alike. It stops at the first bad byte of the first bad text, so a message names one byte even
// when more are wrong.
CheckOutcome text_fits_declared_charset(const ConformanceCtx& ctx) {
  const auto t = master_table(ctx);
  if (!t) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    return walk_texts(ctx, *t, scan, says::kBytesUndecided, single_byte_code, true,
                      [](const Place& p, std::uint8_t code, std::span<const std::uint8_t> bytes) -> Stop {
                        // An empty text has no bad byte and therefore fits.
                        const auto bad = std::ranges::find_if(bytes, [&](std::uint8_t b) { return !byte_fits(code, b); });
                        if (bad == bytes.end()) return std::nullopt;
                        // Area 0 stands for the Master TOC, so it must be tested before the track
                        // number, which is 0 for Master_Text and Area_Text alike.
                        if (p.area == 0) return fail(says::kMasterByte, p.channel, code, p.name, *bad);
                        if (p.track != 0) return fail(says::kTrackByte, p.area, p.channel, code, p.track, p.name, *bad);
                        return fail(says::kAreaTextByte, p.area, p.channel, code, p.name, *bad);
                      });
  });
}

// The two-byte counterpart of text_fits_declared_charset. Texts under codes 3 to 6 can fail in two
// ways: an odd length, which leaves half a character, or a code that the declared table does not
// have.
CheckOutcome two_byte_text_in_declared_table(const ConformanceCtx& ctx) {
  const auto t = master_table(ctx);
  if (!t) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    return walk_texts(ctx, *t, scan, says::kCodesUndecided, two_byte_code, false,
                      [](const Place& p, std::uint8_t code, std::span<const std::uint8_t> bytes) -> Stop {
                        const auto fit = two_byte_misfit(text::CharSet::from_disc_code(code), bytes);
                        using Kind = TwoByteMisfit::Kind;
                        if (fit.kind == Kind::Fits) return std::nullopt;
                        // The pair goes into the missing-code messages; the odd-length messages
                        // show the length instead.
                        const auto [hi, lo] = fit.code;
                        if (p.area == 0) {
                          // Master texts are taken in whole two-byte units, so only a missing code can occur.
                          if (fit.kind == Kind::OddLength) return std::nullopt;
                          return fail(says::kMasterCode, p.channel, code, p.name, hi, lo);
                        }
                        if (p.track != 0) {
                          if (fit.kind == Kind::OddLength)
                            return fail(says::kTrackOdd, p.area, p.channel, code, p.track, p.name, fit.length);
                          return fail(says::kTrackCode, p.area, p.channel, code, p.track, p.name, hi, lo);
                        }
                        if (fit.kind == Kind::OddLength)
                          return fail(says::kAreaTextOdd, p.area, p.channel, code, p.name, fit.length);
                        return fail(says::kAreaTextCode, p.area, p.channel, code, p.name, hi, lo);
                      });
  });
}

}  // namespace sacd_core::conformance::checks::text_channels
