/*
 * Checks how file and folder names are built from masks and cleaned for use as one path component.
 * The mask tests pass a template, a set of optional values and a scope to render_mask_or and
 * compare the finished name, including how separators and brackets close up around absent values.
 * When the result holds no letter or digit, the fallback name is used, itself sanitised. The last
 * table feeds sanitize_component directly and fixes its rules for forbidden characters, trimming
 * and reserved device names.
 */
#include <gtest/gtest.h>

#include "sacd_desktop/names.hpp"

namespace {

using sacd_desktop::names::MaskScope;
using sacd_desktop::names::MaskValues;
using sacd_desktop::names::render_mask_or;
using sacd_desktop::names::sanitize_component;

// No value is given for genre or publisher, so masks that use them show how an absent value is
// handled even with this full set.
MaskValues full_values() {
  MaskValues v;
  v.albumartist = "Artist";
  v.album = "Album";
  v.year = "1999";
  v.catalog = "CAT-1";
  v.disc = "2";
  v.area = "Stereo";
  v.format = "DSF";
  v.track = "01";
  v.title = "Title";
  return v;
}

struct MaskCase {
  const char* name;
  std::string mask;
  MaskValues values;
  MaskScope scope;
  std::string expected;
};

// Takes the set by value, so the shared one in the table stays complete; the member pointer picks
// the field to clear.
MaskValues without(MaskValues v, std::optional<std::string> MaskValues::* field) {
  v.*field = std::nullopt;
  return v;
}

// The counterpart of without: it replaces one field in a copy, also with an empty string, which
// the table expects to act like an absent value.
MaskValues with(MaskValues v, std::optional<std::string> MaskValues::* field, std::string value) {
  v.*field = std::move(value);
  return v;
}

TEST(RenderMask, Table) {
  const MaskValues all = full_values();
  // Without a year, "%albumartist% - %album% (%year%)" loses its emptied brackets and the space
  // before them: "Artist - Album". Brackets go when a matching pair encloses one empty variable
  // and nothing else, so "(%genre%%publisher%)" leaves "()" and "(%genre%]" leaves "(]". Names
  // that are not recognised, in upper case for example, stay as typed. Per-track variables count
  // as empty outside the track scope.
  const std::vector<MaskCase> cases = {
      {"built-in album mask", "%albumartist% - %album% (%year%)", all, MaskScope::AlbumFolder, "Artist - Album (1999)"},
      {"album mask without year", "%albumartist% - %album% (%year%)", without(all, &MaskValues::year),
       MaskScope::AlbumFolder, "Artist - Album"},
      {"empty value is absent", "%albumartist% - %album% (%year%)", with(all, &MaskValues::year, ""),
       MaskScope::AlbumFolder, "Artist - Album"},
      {"built-in track mask", "%track% - %title%", all, MaskScope::TrackFile, "01 - Title"},
      {"track mask without number", "%track% - %title%", without(all, &MaskValues::track), MaskScope::TrackFile,
       "Title"},
      {"spaced hyphens around empty", "%albumartist% - %genre% - %album%", all, MaskScope::AlbumFolder,
       "Artist - Album"},
      {"per-track variable outside track scope", "%album% %title% %track%", all, MaskScope::AlbumFolder, "Album"},
      {"edit master scope", "%area% %format% %title%", all, MaskScope::EditMaster, "Stereo DSF"},
      {"unknown and upper-case names stay", "%Album% %albm%", all, MaskScope::AlbumFolder, "%Album% %albm%"},
      {"lone percent", "100% %album%", all, MaskScope::AlbumFolder, "100% %album%"},
      {"trailing lone percent", "%album% 5%", all, MaskScope::AlbumFolder, "Album 5%"},
      {"value cannot make a subfolder", "%album%", with(all, &MaskValues::album, "AC/DC: Live?"),
       MaskScope::AlbumFolder, "AC_DC_ Live_"},
      {"square brackets", "%album% [%catalog%]", without(all, &MaskValues::catalog), MaskScope::AlbumFolder,
       "Album"},
      {"curly brackets", "%album% {%genre%}", all, MaskScope::AlbumFolder, "Album"},
      {"bracket at mask start", "(%genre%) %album%", all, MaskScope::AlbumFolder, "Album"},
      {"text after closing bracket stays", "%album% (%genre%) - %disc%", all, MaskScope::AlbumFolder, "Album - 2"},
      {"mismatched brackets stay", "%album% (%genre%]", all, MaskScope::AlbumFolder, "Album (]"},
      {"next to another variable", "%album% (%genre%%publisher%)", all, MaskScope::AlbumFolder, "Album ()"},
      {"variable at the end", "%album% (%genre%", all, MaskScope::AlbumFolder, "Album ("},
      {"space runs collapse", "%album%    %year%", all, MaskScope::AlbumFolder, "Album 1999"},
      {"hyphens and spaces trimmed at ends", " - %album% -- ", all, MaskScope::AlbumFolder, "Album"},
      {"cyrillic letters count", "%album%", with(all, &MaskValues::album, "Альбом"), MaskScope::AlbumFolder,
       "Альбом"},
      {"cjk letters count", "%album%", with(all, &MaskValues::album, "日本"), MaskScope::AlbumFolder, "日本"},
      {"device name value", "%album%", with(all, &MaskValues::album, "con"), MaskScope::AlbumFolder, "_con"},
  };
  for (const auto& c : cases) {
    // The fallback is a word that no row expects, so a mask wrongly judged empty shows up at once.
    EXPECT_EQ(render_mask_or(c.mask, c.values, c.scope, "Fallback"), c.expected) << c.name;
  }
}

TEST(RenderMask, FallsBackWhenNoLetterOrDigit) {
  const MaskValues none;
  // Punctuation alone is not a usable name. "(%year%)" loses its brackets, and "_" stays non-empty
  // but still has no letter or digit, so both take the fallback.
  for (std::string mask : {"%album%", "...", " - . - ", "_", "%title%", "(%year%)", "?"}) {
    EXPECT_EQ(render_mask_or(mask, none, MaskScope::AlbumFolder, "Fallback Name"), "Fallback Name") << mask;
  }
  // The fallback is sanitised, and its percent signs are plain text.
  EXPECT_EQ(render_mask_or("", none, MaskScope::TrackFile, "%album%: x."), "%album%_ x");
  // Device names are guarded in the fallback too, not just in names that come from a mask.
  EXPECT_EQ(render_mask_or("", none, MaskScope::TrackFile, "nul"), "_nul");
}

TEST(SanitizeComponent, Table) {
  // Forbidden characters and low control codes become one underscore each, while DEL, C1 and the
  // direction controls vanish. Spaces at both ends and trailing dots are trimmed, but a leading
  // dot stays. The device check ignores case and looks at the part before the first dot:
  // "nul.flac.dsf" gains an underscore, "COM0" and "LPT10" do not. It must work on the trimmed
  // name, since "prn." becomes "prn" and then "_prn". A name with nothing left becomes "_".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\"b*c/d:e<f>g?h\\i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there\x01\x1f", "tab_here__"},
      {"keep\x7f and é", "keep and é"},
      // DEL, C1 controls and direction controls are left out, other
      // characters above them kept.
      {"Kind of Blue \u202Eosi.txt", "Kind of Blue osi.txt"},
      {"a\u202Ab\u202Cc\u2066d\u2069e", "abcde"},
      {"next\u0085line\u009Fend\u00A0", "nextlineend\u00A0"},
      {"\u200Ejoin\u2065\u206A", "\u200Ejoin\u2065\u206A"},
      {"\u202E\u0085", "_"},
      {"  name. . ", "name"},
      {"....", "_"},
      {" . . ", "_"},
      {"", "_"},
      {".hidden", ".hidden"},
      {"  .x", ".x"},
      {"con", "_con"},
      {"CON.txt", "_CON.txt"},
      {"Aux", "_Aux"},
      {"nul.flac.dsf", "_nul.flac.dsf"},
      {"com1.txt", "_com1.txt"},
      {"lpt9", "_lpt9"},
      {"prn.", "_prn"},
      {"  con", "_con"},
      {"COM0", "COM0"},
      {"LPT10", "LPT10"},
      {"CONSOLE", "CONSOLE"},
      {"con_x", "con_x"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(sanitize_component(input), expected) << "input: " << input;
  }
}

}  // namespace
