// The library scan's name rule and its test for titles written in capitals.
#include "orvisk/scan.hpp"

#include <gtest/gtest.h>

namespace scan = orvisk::scan;

TEST(LibraryScan, ImageNames) {
  struct Row {
    std::string name;
    bool image;
  };
  // The last four bytes decide, with ASCII letters matched in either case, and at least one byte
  // must stand before them: ".iso" alone is refused while "x.iso.iso" passes.
  for (const Row& r : std::vector<Row>{{"disc.iso", true},
                                       {"Disc.ISO", true},
                                       {"a.IsO", true},
                                       {"x.iso.iso", true},
                                       {".iso", false},
                                       {"iso", false},
                                       {"disc.iso.part", false},
                                       {"disc.isox", false},
                                       {"disc.is", false},
                                       {"disc.", false},
                                       {"disc", false},
                                       {"disc.\xC4\xB0so", false},  // a capital I with a dot is no "i"
                                       {"\xFF\xFE.iso", true}}) {   // names are bytes, not text
    EXPECT_EQ(scan::is_iso_name(r.name), r.image) << r.name;
  }
}

TEST(LibraryScan, TitlesInCapitals) {
  struct Row {
    const char* name;
    std::vector<std::string> titles;
    bool caps;
  };
  // Titles are trimmed and blank ones dropped; then every title left must hold at least five
  // letters, none of them lowercase. "HELLO" passes with five, "ABBA" fails with four, and "ABCD
  // 1234 !!" also has just four because digits and marks are not letters. One failing title turns
  // the whole list down, and so does a list with nothing left in it.
  const std::vector<Row> rows = {
      {"five capitals each", {"HELLO", "WORLD WIDE"}, true},
      {"a title of four capitals", {"HELLO", "ABBA"}, false},
      {"the single letter I", {"HELLO", "I"}, false},
      {"one lowercase letter", {"HELLO", "WORLd WIDE"}, false},
      {"blank titles are left out", {"HELLO", "  ", ""}, true},
      {"no title kept", {" ", ""}, false},
      {"no titles", {}, false},
      {"Cyrillic capitals", {"ПРИВЕТ"}, true},
      {"Cyrillic with a lowercase letter", {"ПРИВЕт МИР"}, false},
      {"digits and marks count for nothing", {"ABCD 1234 !!"}, false},
      {"ill-formed UTF-8 is neither case", {"HELLO\xFF"}, true},
      {"white space around is trimmed", {"\u3000HELLO\u00A0"}, true},
  };
  // The row's name goes into the message because the titles alone would not tell which rule broke.
  for (const Row& r : rows) EXPECT_EQ(scan::has_caps(r.titles), r.caps) << r.name;
}
