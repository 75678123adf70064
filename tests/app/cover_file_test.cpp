// The cover beside an image: which file is shown and how, whether a
// download would meet one, and the saving that replaces one only with
// consent and never with anything but a picture.
#include "orvisk/cover_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/files.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"

namespace cover_file_test {

namespace fs = std::filesystem;
namespace cf = orvisk::cover_file;

const std::string COVER_JPEG_BYTES = std::string("\xFF\xD8\xFF\xE0 jpeg body", 14);
const std::string COVER_PNG_BYTES = std::string("\x89PNG\r\n\x1A\n png body", 17);

std::string cover_data_url(std::string_view type, const std::string& bytes) {
  return "data:" + std::string(type) + ";base64," + cf::base64(bytes);
}

TEST(CoverFile, Base64OfTheStandardsVectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(cf::base64(in), out) << in;
  EXPECT_EQ(cf::base64(std::string("\xFB\xFF", 2)), "+/8=");
}

TEST(CoverFile, ShownCoverBySizeNameAndKind) {
  kit::TempDir dir;
  const fs::path image = dir / "disc.iso";
  const fs::path jpg = dir / "cover.jpg";
  const fs::path png = dir / "cover.png";
  EXPECT_EQ(cf::shown_data_url(image), "");
  EXPECT_EQ(cf::shown_data_url("disc.iso"), "");  // no folder to look in

  // Sizes at the edges of what is shown; a refused "cover.jpg" lets the PNG through.
  kit::write_file(png, COVER_PNG_BYTES);
  struct Case {
    std::size_t size;
    bool shown;
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{cf::SHOWN_SIZE_LIMIT, true}, Case{cf::SHOWN_SIZE_LIMIT + 1, false}}) {
    const std::string bytes(c.size, 'x');
    kit::write_file(jpg, bytes);
    EXPECT_EQ(cf::shown_data_url(image), c.shown ? cover_data_url("image/jpeg", bytes) : cover_data_url("image/png", COVER_PNG_BYTES)) << c.size;
  }
  // The media type follows the name: PNG bytes named "cover.jpg" go as JPEG.
  kit::write_file(jpg, COVER_PNG_BYTES);
  EXPECT_EQ(cf::shown_data_url(image), cover_data_url("image/jpeg", COVER_PNG_BYTES));

  // A folder and a link named like a cover are passed over.
  fs::remove(jpg);
  fs::create_directory(jpg);
  EXPECT_EQ(cf::shown_data_url(image), cover_data_url("image/png", COVER_PNG_BYTES));
  fs::remove(jpg);
  kit::write_file(dir / "secret", COVER_JPEG_BYTES);
  fs::create_symlink(dir / "secret", jpg);
  EXPECT_EQ(cf::shown_data_url(image), cover_data_url("image/png", COVER_PNG_BYTES));
  fs::remove(png);
  fs::create_symlink(dir / "secret", png);
  EXPECT_EQ(cf::shown_data_url(image), "");
}

TEST(CoverFile, TargetExistsForACoverFileOnly) {
  kit::TempDir dir;
  const fs::path image = dir / "disc.iso";
  EXPECT_FALSE(cf::target_exists(image));
  EXPECT_FALSE(cf::target_exists("disc.iso"));
  fs::create_directory(dir / "cover.jpg");
  EXPECT_FALSE(cf::target_exists(image));
  kit::write_file(dir / "cover.png", COVER_PNG_BYTES);
  EXPECT_TRUE(cf::target_exists(image));  // a download may be a PNG: it would meet this one
  fs::remove(dir / "cover.png");
  fs::remove(dir / "cover.jpg");
  kit::write_file(dir / "cover.jpg", COVER_JPEG_BYTES);
  EXPECT_TRUE(cf::target_exists(image));
}

cf::Download cover_body(const std::string& bytes, int* calls = nullptr) {
  return [bytes, calls](const fs::path& temp) -> std::expected<void, std::string> {
    if (calls) ++*calls;
    kit::write_file(temp, bytes);
    return {};
  };
}

std::size_t cover_folder_entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(CoverFile, AnExistingCoverIsReplacedOnlyWithConsent) {
  kit::TempDir dir;
  kit::write_file(dir / "cover.jpg", "old cover");
  int calls = 0;
  auto refused = cf::save_beside(dir.path(), cover_body(COVER_JPEG_BYTES, &calls), cf::Existing::Refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(calls, 0);  // refused before anything is fetched
  EXPECT_EQ(kit::read_file(dir / "cover.jpg"), "old cover");

  auto replaced = cf::save_beside(dir.path(), cover_body(COVER_JPEG_BYTES), cf::Existing::Replace);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(*replaced, dir / "cover.jpg");
  EXPECT_EQ(kit::read_file(dir / "cover.jpg"), COVER_JPEG_BYTES);

  // A PNG is named for its kind; the old "cover.jpg" would hide it and goes.
  auto png = cf::save_beside(dir.path(), cover_body(COVER_PNG_BYTES), cf::Existing::Replace);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(*png, dir / "cover.png");
  EXPECT_EQ(kit::read_file(dir / "cover.png"), COVER_PNG_BYTES);
  EXPECT_FALSE(fs::exists(dir / "cover.jpg"));
  EXPECT_EQ(cover_folder_entries(dir.path()), 1u);
}

TEST(CoverFile, ABodyThatIsNoPictureOrAFolderInTheWayChangesNothing) {
  kit::TempDir dir;
  kit::write_file(dir / "cover.jpg", "old cover");
  for (const cf::Existing existing : {cf::Existing::Refuse, cf::Existing::Replace}) {
    auto html = cf::save_beside(dir.path(), cover_body("<html><body>Not found</body></html>"), existing);
    ASSERT_FALSE(html);
    if (existing == cf::Existing::Replace) {
      EXPECT_EQ(html.error(), orvisk::i18n::t("main.cover_not_an_image"));
    }
    EXPECT_EQ(kit::read_file(dir / "cover.jpg"), "old cover");
    EXPECT_EQ(cover_folder_entries(dir.path()), 1u);  // no partial file left behind
  }
  auto empty = cf::save_beside(dir.path(), cover_body(""), cf::Existing::Replace);
  EXPECT_FALSE(empty);
  EXPECT_EQ(kit::read_file(dir / "cover.jpg"), "old cover");

  fs::remove(dir / "cover.jpg");
  fs::create_directory(dir / "cover.jpg");
  auto folder = cf::save_beside(dir.path(), cover_body(COVER_JPEG_BYTES), cf::Existing::Replace);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(fs::is_directory(dir / "cover.jpg"));
  EXPECT_EQ(cover_folder_entries(dir.path()), 1u);
}

}  // namespace cover_file_test
