// The pure pieces of the edit command's online import: the date a release
// gives the disc, and the regions a release country names.
#include <gtest/gtest.h>

#include "orvisk_cli/edit.hpp"

namespace {

using orvisk_cli::ImportedDate;

TEST(EditOnline, DateFromTheRelease) {
  struct Case {
    std::uint16_t year;
    std::uint8_t month, day;
    ImportedDate disc;
    std::optional<ImportedDate> date;
  };
  const ImportedDate disc{2011, 7, 4};
  const Case cases[] = {
      {1899, 5, 1, disc, std::nullopt},
      {2100, 5, 1, disc, std::nullopt},
      {1900, 1, 31, disc, ImportedDate{1900, 1, 31}},
      {2099, 12, 31, disc, ImportedDate{2099, 12, 31}},
      {2011, 2, 30, disc, ImportedDate{2011, 2, 0}},
      {2012, 2, 29, disc, ImportedDate{2012, 2, 29}},
      {1900, 2, 29, disc, ImportedDate{1900, 2, 0}},
      {2000, 2, 29, disc, ImportedDate{2000, 2, 29}},
      {2011, 4, 31, disc, ImportedDate{2011, 4, 0}},
      {2011, 13, 5, disc, ImportedDate{2011, 0, 0}},
      {2011, 0, 0, disc, std::nullopt},                             // year only, the disc's year: unchanged
      {2011, 0, 9, ImportedDate{2011, 7, 5}, std::nullopt},
      {2010, 0, 0, disc, ImportedDate{2010, 0, 0}},                 // another year: month and day go
      {2011, 7, 4, disc, std::nullopt},                             // the same date: no edit
  };
  for (const Case& c : cases) {
    orvisk::model::ReleaseInfo r;
    r.year = c.year;
    r.month = c.month;
    r.day = c.day;
    EXPECT_EQ(orvisk_cli::imported_date(r, c.disc), c.date) << c.year << "-" << int{c.month} << "-" << int{c.day};
  }
}

TEST(EditOnline, ReleaseCountryRegions) {
  using R = sacd_core::charset_detect::RegionCode;
  const std::pair<const char*, std::optional<R>> cases[] = {
      {"JP", R{'J', 'P'}},        {" jp ", R{'J', 'P'}},       {"Japan", R{'J', 'P'}},
      {"KOREA", R{'K', 'R'}},     {"South Korea", R{'K', 'R'}}, {"Korea, Republic of", R{'K', 'R'}},
      {"china", R{'C', 'N'}},     {"Taiwan", R{'T', 'W'}},      {"Taiwan, Province of China", R{'T', 'W'}},
      {"Hong Kong", R{'H', 'K'}}, {"hk", R{'H', 'K'}},          {"Macau", R{'M', 'O'}},
      {"macao", R{'M', 'O'}},     {"MO", R{'M', 'O'}},          {"US", std::nullopt},
      {"SG", std::nullopt},       {"North Korea", std::nullopt}, {"", std::nullopt},
      {"J1", std::nullopt},       {"Japan ", R{'J', 'P'}},
  };
  for (const auto& [country, region] : cases) EXPECT_EQ(orvisk_cli::release_region(country), region) << country;
}

}  // namespace

namespace {

// A performer text cut to names goes through what the command did to the
// imported texts: transliteration, and title case only in its channel.
TEST(EditOnline, CutCreditsReadLikeTheImportedTexts) {
  struct Case {
    bool translit, title_case;
    std::uint8_t title_case_channel, import_channel;
    std::string in, out;
  };
  const Case cases[] = {
      {false, false, 0, 0, "иван petrov", "иван petrov"},
      {true, false, 0, 0, "Иван Петров", "Ivan Petrov"},
      {false, true, 0, 0, "ivan petrov", "Ivan Petrov"},
      {false, true, 1, 0, "ivan petrov", "ivan petrov"},
      {false, true, 1, 1, "ivan petrov", "Ivan Petrov"},
      {true, true, 0, 0, "иван петров", "Ivan Petrov"},
  };
  const sacd_core::read::Disc disc;
  for (const Case& c : cases) {
    orvisk_cli::EditRequest req;
    req.translit = c.translit;
    req.title_case = c.title_case;
    req.title_case_channel = c.title_case_channel;
    const auto transform = orvisk_cli::credit_transform(req, disc, {}, {}, c.import_channel);
    EXPECT_EQ(transform(c.in), c.out) << c.in;
  }
}

}  // namespace
