// The Master_Text family on clean kit images, broken sectors and channel
// tables of every size.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "sacd_core/conformance/master_texts.hpp"

namespace master_texts_test {

namespace {

namespace read = sacd_core::read;
using fixture::fail;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;

// In these images the Master_Text sector of channel n starts at byte (510 + n) * S, so a patch at
// 511 * S hits channel 1 and one at 514 * S hits channel 4. The in-sector offsets below rely on a
// sector of 2048 bytes.
constexpr std::uint64_t S = kit::kSector;
// The expectations below name nine master_text ids, as many as the positions 54 to 62 with both
// ends counted. If the range left one out, a change in that check's outcome would go unnoticed.
constexpr std::size_t kFirst = 54, kLast = 62;

Outcomes family(const read::Disc& disc, const std::optional<std::filesystem::path>& path) {
  return fixture::family(disc, path, kFirst, kLast);
}

// The baseline for the comparisons: a case overrides just the ids it expects to change, so a side
// effect on another check breaks the equality too.
Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

// Entries and texts are sized together so that each declared channel has its own string set. Slot
// 0 holds a title, which makes the rule that its pointer is 64, the start of the heap, apply to
// each used channel. With n = 0 both lists are empty and no channel is in use.
kit::DiscSpec channels(std::size_t n) {
  kit::DiscSpec d;
  d.master.channels.entries.assign(n, kit::TextChannel{"en", 2});
  d.master.texts.assign(n, kit::MasterStrings{});
  for (auto& t : d.master.texts) t[0] = "Title";
  return d;
}

// The four texts name no channel, so the same wording serves the row where channel 2 is unparsed
// and the row where channel 1 is.
const std::string kTitleUndecided = "a used Master_Text channel did not parse, so its Album_Title pointer could not be checked";
const std::string kRangeUndecided =
    "a used Master_Text channel did not parse, so its position pointers could not be checked against the heap range";
const std::string kTerminatedUndecided =
    "a used Master_Text channel did not parse, so whether each declared field really carries a terminated string "
    "could not be established";
const std::string kReservedUndecided =
    "a used Master_Text channel did not parse, so its Reserved bytes could not be checked for zero";

TEST(MasterTextChecks, CleanImagesAndTheRawEntriesWithoutPath) {
  // These four checks need the image file and turn to not applicable without a path. The other
  // five judge the parsed disc and keep their pass.
  const Outcomes raw_na = {{"master_text.size_one_sector", na()},
                           {"master_text.signature", na()},
                           {"master_text.unused_channel_all_zero_except_sig", na()},
                           {"master_text.sixteen_ptrs", na()}};
  // 0 leaves all eight channels unused and 8 leaves none unused; 1 and 3 mix both kinds.
  for (std::size_t n : {0U, 1U, 3U, 8U}) {
    SCOPED_TRACE(n);
    auto m = fixture::imaged(channels(n));
    EXPECT_EQ(family(m.disc, m.path), all_pass());
    // With all eight channels used there is no unused sector to read.
    Outcomes without = fixture::with(all_pass(), raw_na);
    if (n == 8) without["master_text.unused_channel_all_zero_except_sig"] = pass();
    EXPECT_EQ(family(m.disc, std::nullopt), without);
  }
  auto sample = fixture::imaged(kit::sample_disc());
  EXPECT_EQ(family(sample.disc, sample.path), all_pass());
}

struct Row {
  std::string name;
  kit::DiscSpec spec;
  // May be empty. It edits the built image before parsing, so both the parsed disc and the file on
  // disk carry the damage.
  std::function<void(kit::Bytes&)> patch;
  // Holds just the departures from all_pass(); an empty set means the patch must be tolerated.
  Outcomes changes;
};

// Pointers are big-endian and start at byte 16 of the sector, two bytes per slot: slot 3 sits at
// 16 + 2 * 3 = 22, which the rows write as 16 + 6.
void put16(kit::Bytes& b, std::uint64_t at, std::uint16_t v) { kit::patch(b, at, kit::be16(v)); }

TEST(MasterTextChecks, EachBrokenRuleFailsWithItsText) {
  kit::DiscSpec nine = channels(1);
  // The declared count is set apart from the entries, which still hold one channel. Six checks
  // that depend on knowing the used channels become not applicable, while size, signature and
  // sixteen_ptrs still pass.
  nine.master.channels.count = 9;
  kit::DiscSpec big5 = channels(1);
  big5.master.channels.entries = {{"zh", 6}};
  big5.master.texts = {kit::MasterStrings{}};
  // Slot 0 stays empty here, so this string is the first in the heap and its pointer is 64, the
  // number the failure text quotes.
  big5.master.texts[0][8] = "\xA4\xA4";
  const std::vector<Row> rows = {
      {"a stray byte in an unused sector", channels(2), [](kit::Bytes& b) { kit::patch(b, 513 * S + 100, "x"); },
       {{"master_text.unused_channel_all_zero_except_sig",
         fail("unused Master_Text channel 3 (> N_Text_Channels = 2) has non-zero bytes after its signature")}}},
      {"an unused sector holding only its signature", channels(2), {}, {}},
      {"an unsigned unused sector", channels(1), [](kit::Bytes& b) { kit::patch(b, 514 * S, "SACDTEXT"); },
       {{"master_text.signature", fail("Master_Text sector for channel 4 lacks the \"SACDText\" signature")},
        {"master_text.unused_ptr_zero",
         undecided("a Master_Text channel did not parse, so its position pointers could not be checked for the zeroes "
                   "an unused channel must carry")}}},
      {"an unused channel with a position", channels(1), [](kit::Bytes& b) { put16(b, 513 * S + 20, 64); },
       {{"master_text.unused_channel_all_zero_except_sig",
         fail("unused Master_Text channel 3 (> N_Text_Channels = 1) has non-zero bytes after its signature")},
        {"master_text.unused_ptr_zero",
         fail("unused Master_Text channel 3 (> N_Text_Channels = 1) has a non-zero position pointer")}}},
      {"Album title at 80", channels(1), [](kit::Bytes& b) { put16(b, 511 * S + 16, 80); },
       {{"master_text.album_title_ptr_64", fail("Album_Title_Ptr for channel 1 is 80, must be 64 when the title is present")}}},
      {"a position of 2048", channels(1), [](kit::Bytes& b) { put16(b, 511 * S + 16 + 6, 2048); },
       {{"master_text.ptr_in_sector",
         fail("Master_Text channel 1 slot 3 pointer 2048 is outside the heap range 64..2048")}}},
      {"a position of 63", channels(1), [](kit::Bytes& b) { put16(b, 511 * S + 16 + 6, 63); },
       {{"master_text.ptr_in_sector", fail("Master_Text channel 1 slot 3 pointer 63 is outside the heap range 64..2048")}}},
      {"a Big5 DiscTitle with no zero pair", big5,
       [](kit::Bytes& b) {
         // Non-zero to the end of the sector, except a zero pair that
         // straddles two characters and a zero byte inside a character.
         const std::uint64_t text = 511 * S + 64;
         // Fills bytes 64 to 2047, 1984 in all, so no terminator is left by the builder.
         kit::patch(b, text, std::string(2048 - 64, '\xA4'));
         // Characters are the pairs (0,1), (2,3), (4,5) and so on from the text's start. Zeros at
         // 3 and 4 belong to two different pairs, so a search that moves byte by byte would
         // wrongly stop here.
         kit::patch(b, text + 3, std::string(2, '\0'));
         // Byte 9 is the second half of the pair (8,9); a single zero byte must not end a two-byte
         // text.
         kit::patch(b, text + 9, std::string(1, '\0'));
       },
       {{"master_text.used_ptr_terminated",
         fail("Master_Text channel 1 slot 8 pointer 64 is declared present, but no Special_String terminator was found "
              "at that offset - a pointer must be 0 exactly when its field is absent")}}},
      {"a Big5 DiscTitle ending in a zero pair at the heap's end", big5,
       [](kit::Bytes& b) {
         // 1982 bytes of text fill 64 to 2045, an even count, so the next pair starts exactly at
         // 2046.
         kit::patch(b, 511 * S + 64, std::string(2048 - 64 - 2, '\xA4'));
         // The last pair of the sector must still be examined; a scan that stops one pair early
         // would report a missing terminator.
         kit::patch(b, 511 * S + 2046, std::string(2, '\0'));
       },
       {}},
      {"Reserved byte 9", channels(1), [](kit::Bytes& b) { kit::patch(b, 511 * S + 9, "x"); },
       {{"master_text.reserved_zero", fail("Master_Text channel 1 Reserved bytes 8..16 are non-zero")}}},
      {"Reserved byte 63", channels(2), [](kit::Bytes& b) { kit::patch(b, 512 * S + 63, "x"); },
       {{"master_text.reserved_zero", fail("Master_Text channel 2 Reserved bytes 48..64 are non-zero")}}},
      {"N_Text_Channels 9", nine, {},
       {{"master_text.unused_channel_all_zero_except_sig", na()},
        {"master_text.unused_ptr_zero", na()},
        {"master_text.album_title_ptr_64", na()},
        {"master_text.ptr_in_sector", na()},
        {"master_text.used_ptr_terminated", na()},
        {"master_text.reserved_zero", na()}}},
      {"a used channel that did not parse", channels(2), [](kit::Bytes& b) { kit::patch(b, 512 * S, "SACDTEXT"); },
       {{"master_text.signature", fail("Master_Text sector for channel 2 lacks the \"SACDText\" signature")},
        {"master_text.album_title_ptr_64", undecided(kTitleUndecided)},
        {"master_text.ptr_in_sector", undecided(kRangeUndecided)},
        {"master_text.used_ptr_terminated", undecided(kTerminatedUndecided)},
        {"master_text.reserved_zero", undecided(kReservedUndecided)}}},
      {"a failure in channel 2 beats an unparsed channel 1", channels(2),
       [](kit::Bytes& b) {
         kit::patch(b, 511 * S, "SACDTEXT");
         // 80 breaks the title rule but lies inside 64..2048, so the range check has no failure of
         // its own and stays undecided because of channel 1.
         put16(b, 512 * S + 16, 80);
       },
       {{"master_text.signature", fail("Master_Text sector for channel 1 lacks the \"SACDText\" signature")},
        {"master_text.album_title_ptr_64", fail("Album_Title_Ptr for channel 2 is 80, must be 64 when the title is present")},
        {"master_text.ptr_in_sector", undecided(kRangeUndecided)},
        {"master_text.used_ptr_terminated", undecided(kTerminatedUndecided)},
        {"master_text.reserved_zero", undecided(kReservedUndecided)}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::Image img = kit::build(row.spec);
    // Calling an empty std::function throws, so rows without a patch have to be skipped.
    if (row.patch) row.patch(img.bytes);
    auto m = fixture::imaged(img.bytes);
    EXPECT_EQ(family(m.disc, m.path), fixture::with(all_pass(), row.changes));
  }
}

TEST(MasterTextChecks, UnreadableImages) {
  auto m = fixture::imaged(channels(1));
  // The disc was parsed from the full image beforehand. Sectors 0 to 514 remain, which keeps
  // channels 1 to 4; reading channel 5 at sector 515 runs off the end.
  std::filesystem::resize_file(m.path, 515 * S);
  const std::string eof = "read failed: UnexpectedEof";
  // sixteen_ptrs is absent from the changes: it still passes on the shortened file.
  EXPECT_EQ(family(m.disc, m.path), fixture::with(all_pass(), {{"master_text.size_one_sector", fixture::io(eof)},
                                                               {"master_text.signature", fixture::io(eof)},
                                                               {"master_text.unused_channel_all_zero_except_sig",
                                                                fixture::io(eof)}}));
  // With the file gone sixteen_ptrs fails as well, while the five checks on the parsed disc are
  // unaffected.
  std::filesystem::remove(m.path);
  const std::string gone = "open failed: NotFound";
  EXPECT_EQ(family(m.disc, m.path), fixture::with(all_pass(), {{"master_text.size_one_sector", fixture::io(gone)},
                                                               {"master_text.signature", fixture::io(gone)},
                                                               {"master_text.unused_channel_all_zero_except_sig",
                                                                fixture::io(gone)},
                                                               {"master_text.sixteen_ptrs", fixture::io(gone)}}));
}

}  // namespace

}  // namespace master_texts_test
