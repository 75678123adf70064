// Layout and file-system refusals as sentences: every ReflowError kind and
// every FsError kind in English and Russian, exact texts.
#include <gtest/gtest.h>

#include <set>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"

namespace {

using orvisk::diag_render::render_fs_error_localized;
using orvisk::diag_render::render_reflow_error_localized;
using sacd_core::fs::error::FsError;
using E = sacd_core::reflow::ReflowError;

// Switches the interface language for one scope. The active language is shared by the whole
// program, so a test that left it changed would alter the texts other tests see.
struct LangGuard {
  // Read by the member initialiser, which runs before the constructor body; so this is the
  // language in force before the switch and not the new one.
  std::string saved = orvisk::i18n::ACTIVE.get();
  explicit LangGuard(const char* lang) { orvisk::i18n::ACTIVE.set(lang); }
  // Runs on every way out of the scope, including an early return from a failed ASSERT.
  ~LangGuard() { orvisk::i18n::ACTIVE.set(saved); }
};

// One error value with its full sentence in both languages. Whole sentences are compared, so a
// change of wording in the renderer has to be made here too.
struct Case {
  E error;
  std::string en, ru;
};

// Groups the digits in the Russian numbers, as in 65 536, where English has a comma. Named,
// because in the source it would look just like an ordinary blank, and an ordinary blank fails the
// comparison.
const std::string nbsp = "\u00A0";

// Builds the table of layout errors. Payload texts such as "no copy at 520", "eof" or a field name
// appear unchanged in both languages; just the sentence around them is translated. The same holds
// for the EntryCountMismatch detail, shown in its debug form. Kinds with more than one row are
// those whose sentence depends on the values: one issue or several, and the two reasons why track
// text does not fit.
std::vector<Case> cases() {
  // The values are positional. In AreaTocTooLarge the third is the room in sectors of 2,048 bytes:
  // 32 gives 65,536, 31 gives 63,488 and 1 gives 2,048; the second is not shown. The flag picks
  // the sentence, true for the standard's limit and false for what this disc has left, and area 0
  // is named stereo, 1 multichannel. In AreaTocGapNotZero the offset 4 comes before the count 2.
  // FsTransform uses 1u << 31 = 2147483648, well above the 30-bit maximum of 1073741823.
  return {
      {E::Unrecognised{}, "the disc could not be read as an SACD disc structure, so nothing can be moved to make room",
       "диск не удалось прочитать как структуру диска SACD, поэтому ничего нельзя сдвинуть, чтобы освободить место"},
      {E::TooManyAreas{3}, "the disc declares 3 areas, but an SACD audio disc may have at most 2 (stereo and multichannel)",
       "диск заявляет областей: 3, но SACD-диск может иметь не более 2 (стерео и многоканальную)"},
      {E::AreaTocBPresent{},
       "the disc carries a second set of area tables of contents (Area TOC-B), a layout this program does not "
       "rearrange - refused",
       "на диске есть второй набор оглавлений областей (Area TOC-B) - такую разметку программа не перестраивает, "
       "отказ"},
      {E::StructureNotTyped{"Trl1", 1},
       "the structure Trl1 of area 1 could not be read, so nothing can be moved to make room",
       "структуру Trl1 области 1 не удалось прочитать, поэтому ничего нельзя сдвинуть, чтобы освободить место"},
      {E::MirrorSyncFailed{"no copy at 520"}, "the copies of the Master TOC could not be brought into agreement: no copy at 520",
       "копии Master TOC не удалось согласовать: no copy at 520"},
      {E::MalformedLayout{"odd region"}, "the disc's layout is malformed, so its pointers cannot be worked out: odd region",
       "разметка диска испорчена, поэтому её указатели не вычислить: odd region"},
      {E::PostconditionFailed{{"a"}}, "after the re-layout, layout validation still reports 1 issue: a",
       "после перестройки разметки проверка всё ещё находит проблемы (1): a"},
      {E::PostconditionFailed{{"a", "b", "c"}}, "after the re-layout, layout validation still reports 3 issues: a; b; c",
       "после перестройки разметки проверка всё ещё находит проблемы (3): a; b; c"},
      {E::TrackList3Present{0},
       "area 0 carries a Track_List_3, which the standard forbids here and which holds audio addresses that cannot be "
       "shifted safely - refused rather than risk damaging the disc",
       "область 0 содержит Track_List_3, который стандарт здесь запрещает и в котором адреса звука нельзя безопасно "
       "сдвинуть, - отказ, чтобы не рисковать повредить диск"},
      {E::TrailingListOutOfBounds{1},
       "area 1 has a list pointer at or beyond the end of its table of contents - the list lies outside it, so it "
       "cannot be moved safely - refused",
       "у области 1 указатель списка стоит на конце её оглавления или за ним - список лежит вне оглавления, и "
       "безопасно сдвинуть его нельзя, - отказ"},
      {E::AreaTocTooLarge{0, 79, 32, true},
       "The track text of the stereo area does not fit: the SACD standard allows it at most 65,536 bytes. Shorten "
       "titles, performers or other track text.",
       "Текст треков стереообласти не помещается: стандарт SACD отводит ему не больше 65" + nbsp +
           "536 байт. Сократите названия, исполнителей или другой текст треков."},
      {E::AreaTocTooLarge{1, 20, 1, false},
       "The track text of the multichannel area does not fit: this disc has room for at most 2,048 bytes of it; the "
       "rest of the area's table of contents is taken by the disc's other lists. Shorten titles, performers or other "
       "track text.",
       "Текст треков многоканальной области не помещается: на этом диске для него есть место не больше чем на 2" +
           nbsp +
           "048 байт; остальное оглавление области занято другими списками диска. Сократите названия, исполнителей или "
           "другой текст треков."},
      {E::AreaTocTooLarge{1, 40, 31, false},
       "The track text of the multichannel area does not fit: this disc has room for at most 63,488 bytes of it; the "
       "rest of the area's table of contents is taken by the disc's other lists. Shorten titles, performers or other "
       "track text.",
       "Текст треков многоканальной области не помещается: на этом диске для него есть место не больше чем на 63" +
           nbsp +
           "488 байт; остальное оглавление области занято другими списками диска. Сократите названия, исполнителей или "
           "другой текст треков."},
      {E::PostAudioAreaPresent{},
       "making room needs moving the audio, but the disc carries structures after the audio (Extension, EKB2 or "
       "Revocation data) whose pointers this program does not recompute - refused",
       "чтобы освободить место, нужно сдвинуть звук, но после звука на диске есть структуры (Extension, EKB2 или "
       "Revocation), указатели которых программа не пересчитывает, - отказ"},
      {E::NonEmptyTail{},
       "This edit needs to move the audio, but the disc carries data after it and a file system this program does not "
       "recognise - something there may point at that data, and moving the audio would leave it pointing at the wrong "
       "place. The edit was refused; the disc is unchanged.",
       "Для этой правки нужно сдвинуть звук, но после него на диске есть данные, а файловую систему программа не "
       "распознаёт - что-то в ней может указывать на эти данные, и после сдвига звука указывало бы не туда. Правка "
       "отклонена, диск не изменён."},
      {E::FsTransform{FsError::extent_too_long(1u << 31)},
       "adapting the disc's ISO9660/UDF bridge file system to the moved audio failed: UDF allocation-descriptor extent "
       "length 2147483648 exceeds the 30-bit maximum (1073741823 bytes)",
       "не удалось приспособить файловую систему ISO9660/UDF диска к сдвинутому звуку: длина экстента дескриптора "
       "размещения UDF 2147483648 превышает 30-битный максимум (1073741823 байт)"},
      {E::AccessListPresent{1},
       "making room needs moving the audio, but area 1 carries a seek table (Access_List) that could not be rewritten "
       "safely - refused rather than leave its audio addresses wrong (edits that fit without moving the audio still "
       "work)",
       "чтобы освободить место, нужно сдвинуть звук, но у области 1 есть таблица перехода (Access_List), которую не "
       "удалось безопасно переписать, - отказ, чтобы адреса звука в ней не стали неверными (правки, которым не нужен "
       "сдвиг звука, по-прежнему работают)"},
      {E::AccessListReadFailed{"short read"},
       "the seek table (Access_List) of an area could not be read to move the audio: short read",
       "не удалось прочитать таблицу перехода (Access_List) области, чтобы сдвинуть звук: short read"},
      {E::AreaTocGapNotZero{0, 4, 2, 100, "TOC-1"},
       "area 0 TOC-1 has 2 unaccounted sectors at offset 4, and they are not all zero (first non-zero byte at +100); "
       "closing the gap would discard data, so the disc is left alone",
       "в TOC-1 области 0 есть неучтённые секторы (2) на смещении 4, и они не все нулевые (первый ненулевой байт на "
       "+100); закрыть промежуток значило бы выбросить данные, поэтому диск оставлен как есть"},
      {E::AreaTocGapNoTrailingPad{1, "TOC-2"},
       "area 1 TOC-2 has an unaccounted gap inside it, but no padding before the audio to take up the sectors that "
       "closing it would free - closing it would mean moving the audio, which this repair never does",
       "в TOC-2 области 1 есть неучтённый промежуток, но перед звуком нет заполнения, которое приняло бы "
       "освободившиеся секторы, - закрыть его можно только сдвинув звук, а это исправление звук никогда не сдвигает"},
      {E::AreaTocGapReadFailed{"eof"},
       "the unaccounted gap inside an area's table of contents could not be read to check that it is empty, so the "
       "repair did not run: eof",
       "неучтённый промежуток внутри оглавления области не удалось прочитать, чтобы проверить, что он пуст, поэтому "
       "исправление не выполнено: eof"},
      {E::AreaTocGapMovesEnumeratedPointer{0, "TOC-1", "Track_Text_Ptr", 6},
       "area 0 TOC-1: closing the gap would put Track_Text_Ptr at sector 6, which is not one of its allowed values - "
       "refused rather than trade one non-conformance for another",
       "TOC-1 области 0: после закрытия промежутка Track_Text_Ptr указывал бы на сектор 6, а это недопустимое для "
       "него значение, - отказ, чтобы не менять одно нарушение стандарта на другое"},
      {E::AccessListUnreadable{1, "TOC-1"},
       "area 1 TOC-1: the seek table (Access_List) does not decode - nothing about it can be trusted, so nothing was "
       "rewritten",
       "TOC-1 области 1: таблица перехода (Access_List) не раскодируется - доверять в ней нельзя ничему, поэтому "
       "ничего не переписано"},
      {E::AccessListCannotBeRebuilt{0, "TOC-2", sacd_core::access_list::EntryCountMismatch{12, 13}},
       "area 0 TOC-2: the seek table cannot be recomputed from this area's audio (EntryCountMismatch { block: 12, "
       "computed: 13 }); it does not describe this area, so nothing was written",
       "TOC-2 области 0: таблицу перехода не пересчитать по звуку этой области (EntryCountMismatch { block: 12, "
       "computed: 13 }); она не описывает эту область, поэтому ничего не записано"},
      {E::AccessListStillOutsideArea{0, 70000, 1000, 60000, "TOC-1"},
       "area 0 TOC-1: after aligning its first entry, the seek table still points at sector 70000, outside the area's "
       "audio (sectors 1000-60000) - it does not describe this disc, and a repair must not make it look as if it does",
       "TOC-1 области 0: после выравнивания первой записи таблица перехода всё ещё указывает на сектор 70000, вне "
       "звука области (секторы 1000-60000) - она не описывает этот диск, и исправление не должно делать вид, что "
       "описывает"},
      {E::AccessListRealignReadFailed{"eio"},
       "the seek table (Access_List) of an area could not be read, so the realignment did not run: eio",
       "таблицу перехода (Access_List) области не удалось прочитать, поэтому выравнивание не выполнено: eio"},
  };
}

TEST(ReflowRender, EveryKindInBothLanguages) {
  // Collects the distinct kinds seen, so that several rows of one kind count once.
  std::set<std::size_t> kinds;
  for (const auto& c : cases()) {
    // Adds the error's debug form to any failure in this pass of the loop; without it a failed
    // comparison would not say directly which row it came from.
    SCOPED_TRACE(c.error.debug());
    kinds.insert(static_cast<std::size_t>(c.error.kind()));
    {
      // The inner block ends the English guard before the Russian one is made, so both save and
      // restore the language that was active before the test and not each other's.
      LangGuard en("en");
      EXPECT_EQ(render_reflow_error_localized(c.error), c.en);
    }
    // Lives to the end of the loop body, so the next row starts again from the original language.
    LangGuard ru("ru");
    EXPECT_EQ(render_reflow_error_localized(c.error), c.ru);
  }
  // The table has 26 rows for 23 kinds: PostconditionFailed takes two and AreaTocTooLarge three.
  // Removing the single row of a kind fails here, while another row for a kind already listed
  // leaves the number as it is. A kind added to the table means raising this number with it.
  EXPECT_EQ(kinds.size(), 23u);
}

// Each file-system error is rendered twice per language: alone, and inside the layout error that
// wraps it when the file system can't follow the moved audio. This keeps the two renderers in
// step.
TEST(ReflowRender, FileSystemErrorsAloneAndWrapped) {
  struct FsCase {
    FsError error;
    std::string en, ru;
  };
  // The values of truncated are the offset, the bytes needed and the bytes there. Needing 1 and
  // needing 2048 differ in English ("1 byte", "2048 bytes") while the Russian word stays the same,
  // hence two rows. The length 1073741824 is 2 to the power 30, exactly one above the largest that
  // 30 bits hold, so it is the smallest that is too long. In walk_over_budget the byte limit comes
  // first and the entry limit second.
  const std::vector<FsCase> fs_cases{
      {FsError::truncated(4096, 1, 0), "file system read past end of image at byte 4096: need 1 byte, have 0",
       "чтение файловой системы вышло за конец образа на байте 4096: нужно 1 байт, есть 0"},
      {FsError::truncated(4096, 2048, 100), "file system read past end of image at byte 4096: need 2048 bytes, have 100",
       "чтение файловой системы вышло за конец образа на байте 4096: нужно 2048 байт, есть 100"},
      {FsError::bad_descriptor_tag("checksum"), "malformed UDF descriptor tag: checksum",
       "испорченная метка дескриптора UDF: checksum"},
      {FsError::unrecognised("no PVD"), "unrecognised file-system layout (refusing to guess): no PVD",
       "нераспознанная разметка файловой системы (угадывать не будем): no PVD"},
      {FsError::io("EIO"), "error reading the image file system: EIO", "ошибка чтения файловой системы образа: EIO"},
      {FsError::extent_too_long(1073741824),
       "UDF allocation-descriptor extent length 1073741824 exceeds the 30-bit maximum (1073741823 bytes)",
       "длина экстента дескриптора размещения UDF 1073741824 превышает 30-битный максимум (1073741823 байт)"},
      {FsError::walk_over_budget(4096, 100),
       "file-system directory walk passed its budget of 4096 directory bytes or 100 entries: the directories repeat "
       "one another (malformed or looping tree)",
       "обход каталогов файловой системы превысил предел в 4096 байт каталогов или 100 записей: каталоги повторяют "
       "друг друга (испорченное или зацикленное дерево)"},
  };
  // The wrapped sentence must be this prefix followed by the very text the error gives alone, with
  // no change of capital letter or full stop at the join.
  const std::string wrap_en = "adapting the disc's ISO9660/UDF bridge file system to the moved audio failed: ";
  const std::string wrap_ru = "не удалось приспособить файловую систему ISO9660/UDF диска к сдвинутому звуку: ";
  for (const auto& c : fs_cases) {
    SCOPED_TRACE(c.error.debug());
    {
      LangGuard en("en");
      EXPECT_EQ(render_fs_error_localized(c.error), c.en);
      // Uses the same expected text as the line above, so a difference between the wrapped and the
      // single form shows up here.
      EXPECT_EQ(render_reflow_error_localized(E::FsTransform{c.error}), wrap_en + c.en);
    }
    LangGuard ru("ru");
    EXPECT_EQ(render_fs_error_localized(c.error), c.ru);
    // The wrapped error has to be translated as well: unlike the plain payload texts of other
    // kinds, its inner part must not stay English inside a Russian sentence.
    EXPECT_EQ(render_reflow_error_localized(E::FsTransform{c.error}), wrap_ru + c.ru);
  }
}

}  // namespace
