/*
 * Checks how a text is found from a key and a language code, either given directly or taken from
 * the process-wide ACTIVE. A lookup tries the language's own text, then the English one, and at
 * last returns the key itself. The fixture saves ACTIVE before each test and puts it back
 * afterwards, so a test may store what it likes. The last test runs writers and readers of ACTIVE
 * at the same time.
 */
#include "orvisk/i18n.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvisk::i18n;

// Restores the process-wide language after each test.
class I18n : public testing::Test {
 protected:
  void SetUp() override { saved_ = ACTIVE.get(); }
  void TearDown() override { ACTIVE.set(saved_); }

 private:
  // An owned copy, so the codes a test stores later cannot change what is put back.
  std::string saved_;
};

TEST_F(I18n, BeforeAnyCodeIsStoredTheLanguageIsEnglish) {
  // Every test here puts the code back as it found it.
  EXPECT_EQ(active_code(), "");
  EXPECT_EQ(t("lang.self"), "English");
}

TEST_F(I18n, LanguageOwnNames) {
  ACTIVE.set("ru");
  EXPECT_EQ(t("lang.self"), "Русский");
  // The code is compared exactly, without folding case or trimming spaces, so these near misses
  // read as English.
  for (const char* code : {"RU", "ru ", ""}) EXPECT_EQ(t_in(code, "lang.self"), "English") << '"' << code << '"';
}

// 7 has a row while 0 and 8 have none; such a number shows up as its key instead of as an empty
// text.
TEST_F(I18n, FormedKeysWithoutRowComeBackAsTheKey) {
  EXPECT_EQ(t_in("ru", "charset.7"), "ISO 8859-1 с ESC");
  EXPECT_EQ(t_in("ru", "charset.0"), "charset.0");
  EXPECT_EQ(t_in("en", "charset.8"), "charset.8");
}

TEST_F(I18n, NumberPunctuationPerLanguage) {
  EXPECT_EQ(t_in("ru", "num.thousands_sep"), "\u00a0");
  EXPECT_EQ(t_in("en", "num.thousands_sep"), ",");
}

TEST_F(I18n, ScanNotAFolderInBothLanguages) {
  ACTIVE.set("en");
  EXPECT_EQ(t_args("scan.not_a_folder", {{"dir", "music"}}), "not a folder: music");
  ACTIVE.set("ru");
  EXPECT_EQ(t_args("scan.not_a_folder", {{"dir", "music"}}), "это не папка: music");
}

TEST_F(I18n, CodesOtherThanExactRuAreEnglish) {
  EXPECT_EQ(t_in("ru", "cli.unit.mb"), "МБ");
  EXPECT_EQ(t_in("en", "cli.unit.mb"), "MB");
  for (const char* code : {"RU", "ru ", "", "EN", "ru-RU", "rus", "de"}) {
    EXPECT_EQ(t_in(code, "cli.unit.mb"), "MB") << '"' << code << '"';
  }
}

TEST_F(I18n, MissingKeyComesBackAsItself) {
  for (const char* code : {"en", "ru", ""}) {
    EXPECT_EQ(t_in(code, "cli.no_such_key"), "cli.no_such_key");
    EXPECT_EQ(t_in(code, "charset.0"), "charset.0");
  }
}

TEST_F(I18n, FallsBackFromLanguageToEnglishToKey) {
  // Rows sorted by key; an empty text is a language without a row.
  const CatalogRow rows[] = {
      {"a.both", "English", "Русский"},
      {"a.dup", "old", "старый"},
      {"a.dup", "new", "новый"},
      {"a.en_only", "only English", ""},
      {"a.ru_only", "", "только русский"},
  };
  EXPECT_EQ(detail::lookup(rows, "ru", "a.both"), "Русский");
  EXPECT_EQ(detail::lookup(rows, "en", "a.both"), "English");
  EXPECT_EQ(detail::lookup(rows, "ru", "a.en_only"), "only English");
  EXPECT_EQ(detail::lookup(rows, "ru", "a.ru_only"), "только русский");
  // The Russian text is not used for English: the empty English text leaves just the key.
  EXPECT_EQ(detail::lookup(rows, "en", "a.ru_only"), "a.ru_only");
  EXPECT_EQ(detail::lookup(rows, "ru", "a.missing"), "a.missing");
  // "a" sorts before the first row and "z" after the last. A search in sorted rows must therefore
  // compare the row it lands on, and must not read past the end.
  EXPECT_EQ(detail::lookup(rows, "ru", "a"), "a");
  EXPECT_EQ(detail::lookup(rows, "ru", "z"), "z");
  // A repeated key keeps the later row.
  EXPECT_EQ(detail::lookup(rows, "ru", "a.dup"), "новый");
  EXPECT_EQ(detail::lookup({}, "ru", "a.both"), "a.both");
}

TEST_F(I18n, TFollowsTheStoredCode) {
  ACTIVE.set("");
  EXPECT_EQ(active_code(), "");
  EXPECT_EQ(t("cli.unit.mb"), "MB");
  ACTIVE.set("ru");
  EXPECT_EQ(active_code(), "ru");
  EXPECT_EQ(t("cli.unit.mb"), "МБ");
  ACTIVE.set("RU");
  EXPECT_EQ(t("cli.unit.mb"), "MB");
}

TEST_F(I18n, TArgsFillsInTheActiveLanguage) {
  ACTIVE.set("en");
  EXPECT_EQ(t_args("cli.extract_done", {{"total_files", "1"}, {"mm", "01"}, {"ss", "05"}}),
            "Done: 1 file total in 01:05.");
  ACTIVE.set("ru");
  // The noun follows total_files: 1 gives "file" above, and 3 gives "файла", the Russian form for
  // 2 to 4.
  EXPECT_EQ(t_args("cli.extract_done", {{"total_files", "3"}, {"mm", "01"}, {"ss", "05"}}),
            "Готово: всего 3 файла за 01:05.");
  // The inner t call reads the same active code, so both the sentence and the word put into it are
  // Russian.
  EXPECT_EQ(t_args("cli.flag_value_empty", {{"flag", "-o"}, {"what", t("cli.what.folder")}}),
            "у -o пустое значение - укажите папку");
  EXPECT_EQ(t_args("cli.no_such_key", {{"x", "1"}}), "cli.no_such_key");
}

TEST_F(I18n, SpacesAtEitherEndAreKept) {
  EXPECT_EQ(t_in("en", "cli.list_and"), " and ");
  EXPECT_EQ(t_in("ru", "cli.list_and"), " и ");
}

// Writers switch the code while readers look up: every result is one of the
// two languages' texts, never anything torn, and the sanitizers see no race.
TEST_F(I18n, SwitchingLanguageWhileOthersLookUp) {
  std::atomic<bool> stop{false};
  // Readers count mismatches here and the main thread checks the total once they have finished.
  std::atomic<int> bad{0};
  std::atomic<long> lookups{0};
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string text = t("cli.unit.mb");
        const std::string code = active_code();
        if (text != "MB" && text != "МБ") ++bad;
        if (code != "en" && code != "ru" && code != "RU" && !code.empty()) ++bad;
        ++lookups;
      }
    });
  }
  {
    // Leaving this block joins the writers, because a jthread joins in its destructor.
    std::vector<std::jthread> writers;
    for (int w = 0; w < 3; ++w) {
      writers.emplace_back([w] {
        const char* codes[] = {"en", "ru", "RU", ""};
        // The offset w starts each writer at a different code, so the three work through the list
        // out of step.
        for (int i = 0; i < 2000; ++i) ACTIVE.set(codes[(i + w) % 4]);
      });
    }
  }
  while (lookups.load() < 1000) std::this_thread::yield();
  // Must come before the clear below: that joins the readers, and they loop until they see this
  // flag. The wait above makes sure that at least 1000 lookups were checked.
  stop = true;
  readers.clear();
  EXPECT_EQ(bad.load(), 0);
  ACTIVE.set("ru");
  EXPECT_EQ(t("cli.unit.mb"), "МБ");
}

}  // namespace
