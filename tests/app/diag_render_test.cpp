/*
 * Checks how an error of the disc library becomes what the user reads. The work has two stages:
 * error_msg turns an error into a LocMsg, either a catalog key with named arguments or raw text,
 * and render_error gives the finished sentence in the active language. The first test compares the
 * LocMsg values and so sets no language; the others compare sentences and first switch
 * orvisk::i18n::ACTIVE through a guard that restores it. Expected sentences are mostly spelled out
 * in full, so a reworded catalog row has to be changed here as well.
 */
#include "orvisk/diag_render.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "orvisk/i18n.hpp"

using orvisk::diag_render::error_msg;
using orvisk::diag_render::render_error;
using orvisk::loc_msg::LocMsg;
using sacd_core::diag::Diag;
using sacd_core::diag::IoErrorKind;
using sacd_core::error::SacdError;
using Io = SacdError::Io;

namespace {
// Switches the active language for one scope and puts the former one back when the scope ends,
// also when a failed ASSERT returns early. It has to be a named local: a temporary would restore
// the language at the end of its own statement.
struct LangGuard {
  // Member initialisers run before the constructor body, so this reads the old language before set
  // replaces it.
  std::string saved = orvisk::i18n::ACTIVE.get();
  explicit LangGuard(const char* lang) { orvisk::i18n::ACTIVE.set(lang); }
  ~LangGuard() { orvisk::i18n::ACTIVE.set(saved); }
};
}  // namespace

// Comparing LocMsg values instead of sentences pins the key, the argument names and whether a
// value is raw or keyed, independent of catalog wording.
TEST(DiagRender, MessagesByVariant) {
  struct Case {
    SacdError e;
    LocMsg want;
  };
  // ENOENT and EACCES have keys of their own, while EIO falls through to diag.io_other with its
  // number as decimal text; std::to_string(EIO) avoids fixing a platform's value. An Io without a
  // code takes a separate key, since there is no number to fill in, and its text "made here" does
  // not reach the message. AreaSectorUnreadable reuses the keys of the plain errors: Truncated
  // gives diag.truncated, and Other, which comes with no number, gives diag.io_other_no_code.
  const Case cases[] = {
      {SacdError::NotSacd{}, LocMsg::keyed("diag.not_sacd")},
      {SacdError::Truncated{}, LocMsg::keyed("diag.truncated")},
      {SacdError::malformed("missing SACDMTOC magic"), LocMsg::raw("missing SACDMTOC magic")},
      {SacdError::IsoMissing{"/x/a.iso"}, LocMsg::keyed("diag.iso_missing", {{"path", LocMsg::raw("/x/a.iso")}})},
      {SacdError::from_errno(ENOENT), LocMsg::keyed("diag.io_not_found")},
      {SacdError::from_errno(EACCES), LocMsg::keyed("diag.io_permission_denied")},
      {SacdError::from_errno(EIO), LocMsg::keyed("diag.io_other", {{"code", LocMsg::raw(std::to_string(EIO))}})},
      {Io{Io::Kind::Other, -7, "x"}, LocMsg::keyed("diag.io_other", {{"code", LocMsg::raw("-7")}})},
      {Io{Io::Kind::Other, std::nullopt, "made here"}, LocMsg::keyed("diag.io_other_no_code")},
      {SacdError::localized(Diag::NotABackupFolder{}), LocMsg::keyed("main.not_backup_folder")},
      {SacdError::localized(Diag::RestoreWouldTruncateRealData{42}),
       LocMsg::keyed("diag.restore_would_truncate", {{"lsn", LocMsg::raw("42")}})},
      {SacdError::localized(Diag::BackupRangeInconsistent{3}),
       LocMsg::keyed("diag.backup_range_inconsistent", {{"index", LocMsg::raw("3")}})},
      {SacdError::localized(Diag::WriteAlreadyMarked{"backup_1"}),
       LocMsg::keyed("diag.write_already_marked", {{"names", LocMsg::raw("backup_1")}})},
      {SacdError::localized(Diag::BackupManifestBuildFailed{"disk full"}),
       LocMsg::keyed("diag.backup_manifest_build_failed", {{"detail", LocMsg::raw("disk full")}})},
      {SacdError::localized(Diag::BackupDiscMismatch{"/d.iso"}),
       LocMsg::keyed("diag.backup_disc_mismatch", {{"path", LocMsg::raw("/d.iso")}})},
      {SacdError::localized(Diag::AreaTocNoMagic{1234}), LocMsg::keyed("diag.area_toc_no_magic", {{"lsn", LocMsg::raw("1234")}})},
      {SacdError::localized(Diag::AreaSectorUnreadable{IoErrorKind::Truncated}), LocMsg::keyed("diag.truncated")},
      {SacdError::localized(Diag::AreaSectorUnreadable{IoErrorKind::Other}), LocMsg::keyed("diag.io_other_no_code")},
      {SacdError::localized(Diag::PathIsADirectory{}), LocMsg::keyed("diag.path_is_a_directory")},
      {SacdError::localized(Diag::RestoreInterrupted{"/d.iso", "/b/backup_1"}),
       LocMsg::keyed("diag.restore_interrupted", {{"path", LocMsg::raw("/d.iso")}, {"backup", LocMsg::raw("/b/backup_1")}})},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the debug text tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(error_msg(c.e), c.want) << c.e.debug();
}

TEST(DiagRender, SentencesInTheActiveLanguage) {
  {
    // The inner block ends this guard before the Russian one is made, so that one saves the
    // language the test started with and not "en".
    LangGuard en("en");
    // The code 1117 is shown in parentheses; the error's own text "x" is not part of the sentence.
    EXPECT_EQ(render_error(Io{Io::Kind::Other, 1117, "x"}), "Could not access the file (error code 1117).");
    // Without a code the whole parenthesis is gone, not just the number in it.
    EXPECT_EQ(render_error(Io{Io::Kind::Other, std::nullopt, "x"}), "Could not access the file.");
    // Compared with the other error's rendering, not with a literal: the two must read the same
    // whatever the catalog says.
    EXPECT_EQ(render_error(SacdError::localized(Diag::AreaSectorUnreadable{IoErrorKind::Truncated})),
              render_error(SacdError::Truncated{}));
    EXPECT_EQ(render_error(SacdError::localized(Diag::AreaTocNoMagic{1234})),
              "area TOC at LSN 1234 has no TWOCHTOC/MULCHTOC magic");
  }
  LangGuard ru("ru");
  // Malformed carries raw text with no key, so it reads the same under Russian.
  EXPECT_EQ(render_error(SacdError::malformed("missing SACDMTOC magic")), "missing SACDMTOC magic");
  // The Russian wording is left open here. The result must differ from the bare key, which would
  // mean the lookup found no sentence, and from the error's own display text, which would mean the
  // catalog was bypassed.
  std::string ru_not_sacd = render_error(SacdError::NotSacd{});
  EXPECT_NE(ru_not_sacd, "diag.not_sacd");
  EXPECT_NE(ru_not_sacd, SacdError(SacdError::NotSacd{}).display());
}

// These refusals tell the user whether the image was written to and what to do next, so they are
// pinned word for word.
TEST(DiagRender, SentencesOfTheRestoreAndBackupRefusalsAddedForWriteSafety) {
  LangGuard en("en");
  // Holds the bare Diag; the loop wraps it with SacdError::localized, the form in which
  // render_error takes it.
  struct Row {
    Diag diag;
    const char* want;
  };
  // Adjacent literals are joined without a separator, so the space at the end of a piece is part
  // of the sentence. In the first row the bytes EF BF BD are the UTF-8 form of U+FFFD: the path
  // given is already valid text and must come out byte for byte. RestoreInterrupted takes the
  // image path first and the backup folder second, and the sentence depends on that order.
  const Row rows[] = {
      {Diag::PathNotUtf8{"/d/\xEF\xBF\xBD.iso"},
       "the path /d/\xEF\xBF\xBD.iso cannot be written down as UTF-8 text, so a backup could not name it - rename "
       "the file or folder using plain characters, then try again. Nothing was written."},
      {Diag::RestoreTargetNotRegularFile{"/d/fifo"},
       "the restore target /d/fifo is not a regular file (a folder, a pipe, a device or a socket). Restore aborted; "
       "nothing was written."},
      {Diag::RestoreInterrupted{"/d/a.iso", "/b/backup_1"},
       "THE IMAGE IS IN AN UNKNOWN STATE: restoring /d/a.iso began writing but could not finish or prove it. Do not "
       "use the image; restore it again from /b/backup_1 - its unfinished-write marker keeps that backup tied to it."},
      {Diag::ImageBusy{"/d/a.iso"},
       "the image /d/a.iso is being written by another program or window - wait until it finishes, then try again. "
       "Nothing was written."},
      {Diag::BackupProtectionUnknown{"/d"},
       "cannot tell whether an unfinished write still depends on this backup - /d could not be read. The backup was "
       "not removed; check access to it and try again."},
      {Diag::RestoreTargetNotSacd{"/d/keys"},
       "the restore target /d/keys is not an SACD disc image, and a restore writes only onto one. Restore aborted; "
       "nothing was written."},
      {Diag::RestoreBackupNotSacd{},
       "the bytes this backup would put back do not read as an SACD disc image, so it cannot be the backup of one. "
       "Restore aborted; nothing was written."},
      {Diag::BackupSectorsFromOtherDisc{"/d/a.iso"},
       "this backup was taken from a different disc, not from the image at /d/a.iso. Restore aborted; the image was "
       "not touched."},
      {Diag::RestoreNotProven{511},
       "restore wrote the image, but reading it back did not give the backed-up bytes (sector 511). The image is NOT "
       "restored - do not use it. Keep the backup folder and report this."},
  };
  for (const auto& r : rows) EXPECT_EQ(render_error(SacdError::localized(r.diag)), r.want) << r.diag.debug();
}


// The refusal of a backup that would change a disc's audio, the one of a
// fingerprint that cannot judge, and the restore's sentences that say what
// became of the image, each in both languages.
TEST(DiagRender, AudioAndUnjudgedIdentityRefusalsInBothLanguages) {
  // One diagnostic with both of its sentences, so that a change to one language is made next to
  // the other.
  struct Row {
    Diag diag;
    const char* en;
    const char* ru;
  };
  // A path stands in both sentences of its row unchanged, which also shows that the Russian text
  // fills the same argument. RestoreContentMismatch has no argument, so its sentences are fixed
  // text.
  const Row rows[] = {
      {Diag::BackupAudioDiffers{"/d/a.iso"},
       "this backup would change the audio of /d/a.iso: the sound it holds differs from the image's. A backup of the "
       "disc's texts never changes its audio, so the restore was aborted; the image was not touched.",
       "эта резервная копия изменила бы звук образа /d/a.iso: звук в ней отличается от звука образа. Резервная копия "
       "текстов диска никогда не меняет его звук, поэтому восстановление прервано, образ не тронут."},
      {Diag::BackupIdentityUnjudged{"/d/a.iso"},
       "cannot confirm that /d/a.iso is the disc this backup was taken from - the backup saves so much of the stretch "
       "of audio its fingerprint covers that too little is left to judge by, and no unfinished-write marker links the "
       "two. Restoring would write this backup's sectors into the file and set it to the recorded size, so it was "
       "aborted. If you know this is the right disc, name it as the file to restore onto.",
       "не удаётся подтвердить, что /d/a.iso - тот диск, с которого снята эта резервная копия: копия сохраняет так "
       "большую часть отрезка звука, по которому снят её отпечаток, что судить по оставшемуся нельзя, и никакая "
       "отметка незавершённой записи их не связывает. Восстановление записало бы секторы из копии в файл и установило "
       "бы записанный в ней размер, поэтому оно прервано. Если вы уверены, что это нужный диск, укажите "
       "его как файл, в который восстанавливать."},
      // Raised only before the copy takes the image's place: it says so.
      {Diag::RestoreContentMismatch{},
       "the copy of the backup did not read back as the backup holds it, so it did not replace the image. The image "
       "was not touched. The disk the copy was written to may be failing; keep the backup folder and try again.",
       "копия из резервной копии при обратном чтении не совпала с резервной копией, поэтому она не заменила образ. "
       "Образ не тронут. Возможно, неисправен диск, на который писалась копия; сохраните папку резервной копии и "
       "попробуйте ещё раз."},
      // Also at the path the backup records: no claim about the path.
      {Diag::BackupIdentityUnverified{"/d/a.iso"},
       "cannot confirm that /d/a.iso is the disc this backup was taken from - neither its audio nor an unfinished-write "
       "marker ties the file to this backup. A full-file restore would replace it entirely, so it was aborted; the "
       "image was not touched.",
       "не удаётся подтвердить, что /d/a.iso - тот диск, с которого снята эта резервная копия: ни звук, ни отметка "
       "незавершённой записи не связывают файл с этой копией. Восстановление целого файла заменило бы его полностью, "
       "поэтому оно прервано; образ не тронут."},
  };
  for (const auto& r : rows) {
    {
      // The block drops the English guard before the Russian one is made, so the two never
      // overlap.
      LangGuard en("en");
      EXPECT_EQ(render_error(SacdError::localized(r.diag)), r.en) << r.diag.debug();
    }
    // Lives until the end of the loop body, so the next row again starts from the language the
    // test began with.
    LangGuard ru("ru");
    EXPECT_EQ(render_error(SacdError::localized(r.diag)), r.ru) << r.diag.debug();
  }
}
