// The save's sentences beyond the write: side effects, field labels, and the
// problems the disc already had, in English and Russian.
#include <gtest/gtest.h>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "../lang_guard.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"

namespace {

namespace writeback = orvisk::sacd::trevane::writeback;
namespace wg = sacd_core::writegate;
using sacd_core::area_toc::AreaKind;
using sacd_core::area_toc::AreaTextField;
using sacd_core::edit::Collateral;
using sacd_core::master_text::MasterField;

using app_test::Lang;

TEST(SaveReports, CollateralInBothTensesAndLanguages) {
  struct Row {
    Collateral c;
    const char* en_done;
    const char* en_planned;
    const char* ru_done;
  };
  const Row rows[] = {
      {{Collateral::DamagedFieldDropped{0, {'e', 'n'}, MasterField::AlbumTitle, 300}},
       "Album title (en): the field was damaged and has been removed.",
       "Album title (en): the field is damaged and will be removed.",
       "Название альбома (en): поле было повреждено и удалено."},
      {{Collateral::AreaMirrorResynced{1, AreaKind::Multichannel}},
       "Multichannel area: the backup copy of the table of contents differed from the main one - now it is the same.",
       "Multichannel area: the backup copy of the table of contents differs from the main one - it will be made the "
       "same.",
       nullptr},
      // What differed is named, and which copy is kept.
      // What differed is named in the language shown, and which copy is kept.
      {{Collateral::AreaMirrorResynced{0, AreaKind::Stereo, {"Area_TOC", "Track_Text"}}},
       "Stereo area: the backup copy of the table of contents differed from the main one in Area_TOC, Track_Text - "
       "the main one was kept and the backup copy made the same.",
       "Stereo area: the backup copy of the table of contents differs from the main one in Area_TOC, Track_Text - "
       "the main one is kept and the backup copy will be made the same.",
       "Стереообласть: запасная копия оглавления отличалась от основной (запись оглавления области, тексты "
       "дорожек) - основная сохранена, а запасная стала такой же."},
      {{Collateral::CopyKept{Collateral::CopyKept::Set::MasterText, 0, std::nullopt, 521, 1, {{511, true, ""}}, {}}},
       "The disc text of channel 1: its copies differed; the copy at sector 521 was kept (it passes the checks and 1 "
       "other copy agrees with it) and sector 511 (differed from it) rewritten from it.",
       "The disc text of channel 1: its copies differ; the copy at sector 521 is kept (it passes the checks and 1 "
       "other copy agrees with it) and sector 511 (differed from it) will be rewritten from it.",
       "Текст диска в канале 1: копии различались; сохранена копия в секторе 521 (она проходит проверки, и с ней "
       "согласна ещё 1 копия), по ней переписано: сектор 511 (отличался от неё)."},
      {{Collateral::CopyKept{Collateral::CopyKept::Set::MasterToc, 0, std::nullopt, 510, 0,
                             {{520, true, "disc_info.disc_flags_reserved_zero"}, {530, false, ""}}, {}}},
       "The Master TOC: its copies differed; the copy at sector 510 was kept (it passes the checks) and sector 520 "
       "(fails the check disc_info.disc_flags_reserved_zero), sector 530 (does not read as a record) rewritten from "
       "it.",
       nullptr,
       "Главное оглавление диска: копии различались; сохранена копия в секторе 510 (она проходит проверки), по ней "
       "переписано: сектор 520 (не проходит проверку disc_info.disc_flags_reserved_zero), сектор 530 (не читается "
       "как запись)."},
      {{Collateral::CopyKept{Collateral::CopyKept::Set::AreaToc, 0, AreaKind::Stereo, 3005, 0,
                             {{544, true, "area_data.fs_code_value"}},
                             {"Area_TOC", "Track_List_1 (SACDTRL1)", "Access_List"}}},
       "Stereo area, table of contents: its copies differed in Area_TOC, Track_List_1 (SACDTRL1), Access_List; the "
       "copy at sector 3005 was kept (it passes the checks) and sector 544 (fails the check area_data.fs_code_value) "
       "rewritten from it.",
       nullptr,
       "Стереообласть, оглавление: копии различались (запись оглавления области, список дорожек 1, список "
       "доступа); сохранена копия в секторе 3005 (она проходит проверки), по ней переписано: сектор 544 (не "
       "проходит проверку area_data.fs_code_value)."},
      {{Collateral::AreaMirrorResynced{0, std::nullopt}},
       "Area 1: the backup copy of the table of contents differed from the main one - now it is the same.", nullptr,
       nullptr},
      {{Collateral::EmptyFieldDropped{1, {'j', 0xC3}, MasterField::DiscArtistPhonetic}},
       "Disc artist (phonetic) (j\xEF\xBF\xBD): the empty field was removed.", nullptr, nullptr},
      {{Collateral::EmptyAreaFieldDropped{0, {'d', 'e'}, 1, AreaTextField::CopyrightPhonetic}},
       "Area 2, text channel 1 (de): the empty field Area copyright (phonetic) was removed.",
       "Area 2, text channel 1 (de): the empty field Area copyright (phonetic) will be removed.",
       "Область 2, текстовый канал 1 (de): пустое поле Авторские права области (фонетика) удалено."},
      {{Collateral::StaleListPointerCleared{Collateral::ListKind::WebLinkList, AreaKind::Stereo, 0, 0}},
       "Stereo area: the pointer to a missing web-link list was cleared.",
       "Stereo area: the pointer to a missing web-link list will be cleared.", nullptr},
      {{Collateral::StaleListPointerCleared{Collateral::ListKind::IndexList, AreaKind::Stereo, 0, 3}},
       "Stereo area: the pointer to a missing index list was cleared, and the has-indexes mark was removed from 3 "
       "tracks.",
       nullptr,
       "Стереообласть: указатель на отсутствующий список индексов обнулён, и отметка «есть индексы» снята у 3 "
       "треков."},
      {{Collateral::StaleListPointerCleared{Collateral::ListKind::IndexList, AreaKind::Multichannel, 1, 0}},
       "Multichannel area: the pointer to a missing index list was cleared.",
       "Multichannel area: the pointer to a missing index list will be cleared.", nullptr},
  };
  for (const auto& row : rows) {
    Lang en("en");
    EXPECT_EQ(writeback::render_collateral(row.c, true), row.en_done);
    if (row.en_planned) {
      EXPECT_EQ(writeback::render_collateral(row.c, false), row.en_planned);
    }
    if (row.ru_done) {
      Lang ru("ru");
      EXPECT_EQ(writeback::render_collateral(row.c, true), row.ru_done);
    }
  }
}

// A save that would write a set none of whose copies passes says which
// copies fail what, and that nothing was written.
TEST(SaveReports, ASetWithNoCopyToKeepIsRefusedInBothLanguages) {
  namespace copies = sacd_core::conformance::copies;
  copies::CopySet set{copies::SetKind::MasterToc, 0, std::nullopt,
                      {{510, true, "master_toc.header_reserved_zero", 0, {}},
                       {520, true, "master_toc.header_reserved_zero", 0, {}},
                       {530, false, "", 0, {}}},
                      std::nullopt, {}, {}};
  {
    Lang en("en");
    EXPECT_EQ(writeback::render_outvoted(set),
              "The Master TOC: its copies differ and none of them passes the checks of its record (sector 510 (fails "
              "the check master_toc.header_reserved_zero), sector 520 (fails the check "
              "master_toc.header_reserved_zero), sector 530 (does not read as a record)), so no copy can be kept and "
              "this cannot be repaired. Nothing was written.");
  }
  Lang ru("ru");
  EXPECT_EQ(writeback::render_outvoted(set),
            "Главное оглавление диска: копии различаются, и ни одна из них не проходит проверки своей записи (сектор "
            "510 (не проходит проверку master_toc.header_reserved_zero), сектор 520 (не проходит проверку "
            "master_toc.header_reserved_zero), сектор 530 (не читается как запись)), поэтому сохранить нечего и "
            "исправить это нельзя. Ничего не записано.");
}

TEST(SaveReports, FieldLabels) {
  Lang en("en");
  EXPECT_EQ(writeback::window_field_label("AlbumTitle"), "Album title");
  EXPECT_EQ(writeback::window_field_label("DiscCopyrightPhonetic"), "Disc copyright (phonetic)");
  EXPECT_EQ(writeback::window_field_label("Area_Description_Phonetic"), "Area description (phonetic)");
  EXPECT_EQ(writeback::window_field_label("Title"), "Title");
  EXPECT_EQ(writeback::window_field_label("albumtitle"), "albumtitle");
  EXPECT_EQ(writeback::window_field_label(""), "");
  Lang ru("ru");
  EXPECT_EQ(writeback::window_field_label("Area_Copyright"), "Авторские права области");
}

TEST(SaveReports, PreExistingLinesFailingFirstThenOneSentenceOverTheUndecidedChecks) {
  const std::vector<wg::GateWarning> warnings{wg::StillUndecided{"trl1.signature", "cannot tell"},
                                              wg::StillFailing{"genre4.packing", "bad packing"},
                                              wg::ExcusedNotApplicable{"weblink.signature"},
                                              wg::StillUndecided{"trl2.signature", "unclear"},
                                              wg::StillFailing{"mark.marktype_values", "odd"}};
  Lang en("en");
  const auto lines = writeback::localized_pre_existing(warnings);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "A date, genre or similar field is not as the standard requires.\n      Technical detail: "
                      "genre4.packing: bad packing");
  EXPECT_EQ(lines[1], "The file's contents do not match its format.\n      Technical detail: mark.marktype_values: odd");
  EXPECT_EQ(lines[2], "2 checks could not make sense of what they are supposed to check, so these parts of the disc were left "
                      "unverified.\n      Technical detail:\n        trl1.signature: cannot tell\n        trl2.signature: unclear");
  EXPECT_EQ(writeback::localized_pre_existing(std::vector<wg::GateWarning>{wg::StillUndecided{"trl1.signature", "x"}}),
            std::vector<std::string>{"1 check could not make sense of what it is supposed to check, so this part of the disc "
                                     "was left unverified.\n      Technical detail:\n        trl1.signature: x"});
  EXPECT_TRUE(writeback::localized_pre_existing({}).empty());
  Lang ru("ru");
  EXPECT_EQ(writeback::localized_pre_existing(warnings)[1],
            orvisk::i18n::t("conf.reason.file") + "\n      Техническая подробность: mark.marktype_values: odd");
}

}  // namespace
