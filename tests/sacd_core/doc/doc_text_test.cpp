// The image map's texts in both languages: paddings, the shared title line,
// and the Russian formatters keeping the English order of their arguments.
#include <gtest/gtest.h>

#include <functional>

#include "sacd_core/doc/doc_text.hpp"
#include "sacd_core/text/utf8.hpp"

namespace {

using namespace sacd_core::disc_doc::text;

// Code points before `needle` in `text`.
std::size_t chars_before(const std::string& text, std::string_view needle) {
  // The first occurrence counts, so a needle must not also appear in the label before the value.
  const auto at = text.find(needle);
  // A failed expectation does not leave the function. With no match the substring below is the
  // whole text, and the caller gets its full length.
  EXPECT_NE(at, std::string::npos) << text;
  // Cyrillic letters take two bytes each in UTF-8, so a byte offset would put the Russian columns
  // too far right. Counting decoded code points gives the same measure for both languages.
  return sacd_core::utf8::decode(std::string_view(text).substr(0, at)).size();
}

// Without a version the flag makes no difference to the text. With one, the text opens with the
// version itself, and the same version reads differently for each value of the flag.
TEST(DocText, VersionText) {
  for (const DocText* t : {&EN, &RU}) {
    EXPECT_EQ(t->version_text(std::nullopt, true), t->version_text(std::nullopt, false));
    EXPECT_TRUE(t->version_text("2.00", true).starts_with("2.00 - "));
    EXPECT_NE(t->version_text("1.20", false), t->version_text("1.20", true));
  }
  EXPECT_EQ(EN.version_text(std::nullopt, true), "not stated - this image carries no Master TOC to read it from");
  EXPECT_EQ(EN.version_text("1.20", false),
            "1.20 - version 1.30 or lower, so the EKB1, Rev TOC, Extension, EKB2 and Revocation Areas do not exist "
            "(spec 2.2)");
}

// Padding sets a minimum width and never cuts a number: block 7 is filled to three places as `[
// 7]`, while 1234 takes the four it needs.
TEST(DocText, Paddings) {
  EXPECT_EQ(EN.block_header(7, 510, 10, 20480, "Master TOC"),
            "\n--- [  7] LSN 510 + 10 sec (20480 bytes)  Master TOC ---");
  EXPECT_EQ(EN.block_header(1234, 0, 1, 2048, "x"), "\n--- [1234] LSN 0 + 1 sec (2048 bytes)  x ---");
  EXPECT_EQ(EN.track_line(1, 3, 1000, 25, 51200), "    area 1, track  3:  LSN      1000 +       25 sec  (51200 bytes)");
  EXPECT_EQ(EN.balance_audio(42), "    audio:                                42");
  EXPECT_EQ(RU.block_header(7, 510, 10, 20480, "x"), "\n--- [  7] LSN 510 + 10 сект (20480 байт)  x ---");
}

// The expected column is stored per language because the four fs_total rows start their values at
// 36 in English and 38 in Russian. The other rows use 34 in both.
TEST(DocText, ValuesStartAtTheSameColumnInBothLanguages) {
  using One = std::string (*DocText::*)(u64);
  struct Case {
    // Points to a member of DocText that is itself a function pointer. `(EN.*c.entry)(n)`
    // therefore first picks the entry from the language's table and then calls it, which lets one
    // loop cover both languages.
    One entry;
    std::size_t en, ru;
  };
  const Case cases[] = {
      {&DocText::total_blocks, 34, 34},         {&DocText::total_block_sectors, 34, 34},
      {&DocText::total_not_parsed, 34, 34},     {&DocText::total_reserved, 34, 34},
      {&DocText::total_failed, 34, 34},         {&DocText::fs_total_parsed, 36, 38},
      {&DocText::fs_total_not_parsed, 36, 38},  {&DocText::fs_total_not_parsed_bytes, 36, 38},
      {&DocText::fs_total_reserved, 36, 38},    {&DocText::balance_fs_head, 34, 34},
      {&DocText::balance_fs_tail, 34, 34},      {&DocText::balance_service, 34, 34},
      {&DocText::balance_zero, 34, 34},         {&DocText::balance_audio, 34, 34},
      {&DocText::balance_unassigned, 34, 34},   {&DocText::balance_sum_row, 34, 34},
      {&DocText::balance_file, 34, 34},
  };
  for (const auto& c : cases) {
    // Ten digits fill the balance rows' column exactly.
    EXPECT_EQ(chars_before((EN.*c.entry)(1234567890), "1234567890"), c.en) << (EN.*c.entry)(1234567890);
    EXPECT_EQ(chars_before((RU.*c.entry)(1234567890), "1234567890"), c.ru) << (RU.*c.entry)(1234567890);
  }
  // This entry takes ready text instead of a number, so a one-letter marker stands in for the
  // value.
  EXPECT_EQ(chars_before(EN.balance_matches("V"), "V"), 34u);
  EXPECT_EQ(chars_before(RU.balance_matches("V"), "V"), 34u);
  for (const DocText* t : {&EN, &RU}) {
    // The 13 code points include each label's own padding, so a reworded label must be padded
    // again to keep that length.
    for (auto label : {t->file_label, t->size_label, t->version_label, t->areas_label}) {
      EXPECT_EQ(sacd_core::utf8::decode(label).size(), 13u) << label;
    }
  }
  EXPECT_EQ(sacd_core::utf8::decode(RU.title).size(), 17u);
}

// Several of these formatters take a row of numbers, so a translation that swaps two of them would
// still compile. Only the order in the finished text shows it.
TEST(DocText, RussianKeepsTheArgumentOrder) {
  // Each formatter of several arguments gets distinct markers; they must
  // appear in the same order in both languages.
  struct Case {
    const char* what;
    std::function<std::string(const DocText&)> call;
    std::vector<std::string> markers;
  };
  // Numbers made of one repeated digit cannot be found inside one another. The area number is only
  // 1, so its marker includes the comma that follows it in the line.
  const Case cases[] = {
      {"fs_named", [](const DocText& t) { return t.fs_named(111, 222); }, {"111", "222"}},
      {"fs_parsed_line", [](const DocText& t) { return t.fs_parsed_line(111, 222); }, {"111", "222"}},
      {"block_header", [](const DocText& t) { return t.block_header(111, 222, 333, 444, "LBL"); },
       {"111", "222", "333", "444", "LBL"}},
      {"track_line", [](const DocText& t) { return t.track_line(1, 22, 333, 444, 555); },
       {"1,", "22", "333", "444", "555"}},
      {"asked_range", [](const DocText& t) { return t.asked_range(111, 222, 333, 444, 555); },
       {"111", "222", "333", "444", "555"}},
      {"block_counts", [](const DocText& t) { return t.block_counts(111, 222); }, {"111", "222"}},
      {"fs_none_opened", [](const DocText& t) { return t.fs_none_opened(111, 222); }, {"111", "222"}},
      {"fs_unnamed", [](const DocText& t) { return t.fs_unnamed(111, 222); }, {"111", "222"}},
      {"cannot_read", [](const DocText& t) { return t.cannot_read(111, "WHY"); }, {"111", "WHY"}},
      {"did_not_parse", [](const DocText& t) { return t.did_not_parse(111, "Area_TOC_0", "WHY"); },
       {"111", "Area_TOC_0", "WHY"}},
      {"rest_unreadable", [](const DocText& t) { return t.rest_unreadable(111, "Track_Text", 222, "WHY"); },
       {"111", "Track_Text", "222", "WHY"}},
      {"not_audio_sector", [](const DocText& t) { return t.not_audio_sector(111, "WHY"); }, {"111", "WHY"}},
  };
  for (const auto& c : cases) {
    for (const DocText* t : {&EN, &RU}) {
      const std::string text = c.call(*t);
      // The search resumes after the previous match, which is what makes this a check of order.
      // For fs_named, once 111 is found at k, the search for 222 starts at k + 3.
      std::size_t at = 0;
      for (const auto& m : c.markers) {
        const auto found = text.find(m, at);
        // A missing marker must end the test here: npos + 3 would wrap to 2, and the next search
        // would start again near the beginning of the text.
        ASSERT_NE(found, std::string::npos) << c.what << ": " << m << " in " << text;
        at = found + m.size();
      }
    }
  }
  // The block title is the same string in both languages, unlike the balance verdicts below, which
  // are translated.
  EXPECT_EQ(RU.block_title(510, "Master_TOC_0"), EN.block_title(510, "Master_TOC_0"));
  EXPECT_EQ(EN.block_title(510, "Master_TOC_0"), "=== LSN 510, Master_TOC_0 ===");
  EXPECT_EQ(RU.balance_over(3), "НЕТ, посчитано на 3 больше, чем в файле");
  EXPECT_EQ(EN.balance_short(4), "NO, 4 sectors not covered");
}

// These entries must be non-empty and must not end with a newline, while balance_rule has to end
// with one. Moving a newline into or out of an entry changes the lines of the printed map.
TEST(DocText, PlainEntriesAreComplete) {
  for (const DocText* t : {&EN, &RU}) {
    for (auto s : {t->title, t->notation_heading, t->notation_marks, t->mark_optional, t->mark_mandatory,
                   t->heading_volume, t->heading_fs_head, t->fs_note, t->heading_image, t->heading_totals, t->zeros,
                   t->zeros_padding, t->fields_not_listed, t->not_determined, t->first_sectors_heading,
                   t->listed_above, t->fs_tail_heading, t->fs_totals_heading, t->balance_heading, t->yes,
                   t->audio_in_full_note, t->fs_all_named, t->hybr_note}) {
      EXPECT_FALSE(s.empty());
      EXPECT_FALSE(s.ends_with('\n')) << s;
    }
    EXPECT_TRUE(t->balance_rule.ends_with('\n'));
    // Five newlines with none at the end make six lines, so both languages must keep the same
    // number of lines. In notation_marks the first of the six is empty, because that text opens
    // with a newline.
    EXPECT_EQ(std::count(t->hybr_note.begin(), t->hybr_note.end(), '\n'), 5);
    EXPECT_EQ(std::count(t->notation_marks.begin(), t->notation_marks.end(), '\n'), 5);
    EXPECT_TRUE(t->notation_marks.starts_with('\n'));
  }
}

}  // namespace
