// What a file that did not open as an SACD image is taken for: a file cut
// short before the Master TOC is not called "no SACD image" while it may be
// the start of one.
#include <gtest/gtest.h>

#include <string>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "lang_guard.hpp"
#include "orvisk/file_kind.hpp"

namespace file_kind_rows {

using orvisk::file_kind::Kind;

constexpr std::size_t SECTOR = 2048;

// `sectors` of zeros with an ISO 9660 primary volume descriptor at sector 16
// that says the volume has `volume` sectors.
std::string data_image(std::size_t sectors, std::uint32_t volume) {
  std::string bytes(sectors * SECTOR, '\0');
  bytes.replace(16 * SECTOR, 6, "\x01" "CD001");
  for (int i = 0; i < 4; ++i) bytes[16 * SECTOR + 80 + i] = static_cast<char>((volume >> (8 * i)) & 0xff);
  return bytes;
}

TEST(FileKind, AFileTooShortForTheMasterTocIsCutShortUnlessItShowsItIsNoImage) {
  struct Row {
    const char* what;
    std::string bytes;
    Kind kind;
  };
  const std::vector<Row> rows = {
      {"empty", "", Kind::CutShort},
      {"the zeros an image starts with", std::string(300 * SECTOR, '\0'), Kind::CutShort},
      {"a data image cut short", data_image(40, 400), Kind::CutShort},
      {"text", "a shopping list, not a disc\n", Kind::NoSacdDirectory},
      {"a byte in the system area", std::string(20, '\0') + "x" + std::string(SECTOR, '\0'), Kind::NoSacdDirectory},
      {"a whole small data image", data_image(40, 40), Kind::NoSacdDirectory},
      {"long enough, no Master TOC", std::string(600 * SECTOR, '\0'), Kind::NoSacdDirectory},
  };
  kit::TempDir dir;
  for (const Row& row : rows) {
    const auto file = dir / "disc.iso";
    kit::write_file(file, row.bytes);
    EXPECT_EQ(orvisk::file_kind::of(file), row.kind) << row.what;
  }
}

// An image cut between its Master TOC and its areas' tables is incomplete,
// and is told so, not sent to support as a damaged disc.
TEST(FileKind, AnImageCutBeforeItsAreaTablesIsCutShort) {
  kit::TempDir dir;
  const auto file = dir / "disc.iso";
  const kit::Layout layout = kit::write(kit::sample_disc(), file);
  const std::string whole = kit::read_file(file);
  EXPECT_EQ(orvisk::file_kind::of(file), Kind::SacdImage);
  ASSERT_GT(layout.areas.at(0).toc1, 520U);
  kit::write_file(file, whole.substr(0, 520 * SECTOR));
  EXPECT_EQ(orvisk::file_kind::of(file), Kind::CutShort);
  for (const char* lang : {"en", "ru"}) {
    app_test::Lang guard{lang};
    const auto why = orvisk::file_kind::why_not_opened(file, sacd_core::error::SacdError::localized(
                                                                 sacd_core::diag::Diag::NoReadableArea{}));
    EXPECT_EQ(why.text, orvisk::i18n::t_in(lang, "diag.truncated")) << lang;
  }
}

}  // namespace file_kind_rows
