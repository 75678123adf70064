// The disc's copies through the real program: `--repair-standard`, its dry
// run and an ordinary save keep the copy that passes the checks and the
// others agree on, say which in both languages, and refuse where no copy
// passes; `verify` holds the result to the whole catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "run_cli.hpp"

namespace edit_copies_e2e {

namespace {

namespace fs = std::filesystem;
using cli_test::file_hash;
using cli_test::run_cli;

constexpr std::uint64_t S = kit::kSector;

struct Disc {
  kit::TempDir dir{"edit-copies"};
  fs::path path = dir / "disc.iso";
  kit::Image intact = kit::build(kit::conformant_disc());
  std::uint64_t stereo_toc1 = intact.layout.area(false).toc1;
  std::uint64_t stereo_toc2 = intact.layout.area(false).toc2;
  explicit Disc(const std::function<void(kit::Bytes&, const Disc&)>& spoil) {
    kit::Bytes bytes = intact.bytes;
    spoil(bytes, *this);
    kit::save(bytes, path);
  }
  std::string sector_text(std::uint64_t lsn) const {
    const auto bytes = kit::read_bytes(path);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(lsn * S), bytes.begin() + static_cast<std::ptrdiff_t>((lsn + 1) * S)};
  }
  bool intact_again() const { return kit::read_bytes(path) == intact.bytes; }
};

void change_title(kit::Bytes& b, std::uint64_t lsn) {
  const std::string text(b.begin() + static_cast<std::ptrdiff_t>(lsn * S), b.begin() + static_cast<std::ptrdiff_t>((lsn + 1) * S));
  const auto at = text.find("Orvisk Sampler");
  ASSERT_NE(at, std::string::npos);
  b.at(lsn * S + at) = 'X';
}

bool has(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

}  // namespace

// A sound Area TOC is never overwritten by a damaged one: with TOC-1's
// FS_Code set to 5, the repair keeps TOC-2, says so before and after, and
// gives back the intact disc.
TEST(EditCopies, TheRepairKeepsTheAreaTocThatPassesAndSaysSo) {
  Disc disc([](kit::Bytes& b, const Disc& d) { b.at(d.stereo_toc1 * S + 20) = 5; });
  const std::string kept = "the copy at sector " + std::to_string(disc.stereo_toc2) + " is kept";
  const auto hash = file_hash(disc.path.string());
  const auto dry = run_cli({"edit", disc.path.string(), "--repair-standard", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.out << dry.err;
  EXPECT_TRUE(has(dry.out, kept)) << dry.out;
  EXPECT_TRUE(has(dry.out, "sector " + std::to_string(disc.stereo_toc1) + " (fails the check area_data.fs_code_value)"))
      << dry.out;
  const auto dry_ru = run_cli({"--lang", "ru", "edit", disc.path.string(), "--repair-standard", "--dry-run"});
  EXPECT_EQ(dry_ru.code, 0);
  EXPECT_TRUE(has(dry_ru.out, "остаётся копия в секторе " + std::to_string(disc.stereo_toc2))) << dry_ru.out;
  EXPECT_FALSE(has(dry_ru.out, "Area_TOC")) << dry_ru.out;
  EXPECT_EQ(file_hash(disc.path.string()), hash);

  const auto saved = run_cli({"edit", disc.path.string(), "--repair-standard"});
  ASSERT_EQ(saved.code, 0) << saved.out << saved.err;
  EXPECT_TRUE(has(saved.out, "the copy at sector " + std::to_string(disc.stereo_toc2) + " was kept")) << saved.out;
  EXPECT_TRUE(disc.intact_again());
  const auto verify = run_cli({"verify", disc.path.string()});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
}

// An ordinary save never carries a damaged primary to its mirrors: the
// outvoted title comes back and the review names the copy kept.
TEST(EditCopies, AnOrdinarySaveTakesTheKeptCopyFirst) {
  Disc disc([](kit::Bytes& b, const Disc&) { change_title(b, 511); });
  const auto saved = run_cli({"edit", disc.path.string(), "--set", "album-artist", "Another Artist"});
  ASSERT_EQ(saved.code, 0) << saved.out << saved.err;
  EXPECT_TRUE(has(saved.out, "The disc text of channel 1: its copies differed; the copy at sector 521 was kept")) << saved.out;
  for (std::uint64_t lsn : {511u, 521u, 531u}) {
    const std::string text = disc.sector_text(lsn);
    EXPECT_TRUE(has(text, "Orvisk Sampler")) << lsn;
    EXPECT_FALSE(has(text, "Xrvisk")) << lsn;
    EXPECT_TRUE(has(text, "Another Artist")) << lsn;
  }
  const auto verify = run_cli({"verify", disc.path.string()});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
}

// Scan and repair agree. Two mirrors agreeing on a failing value are
// outvoted by the sound primary; with no copy sound the repair writes
// nothing and ends non-zero, in both languages.
TEST(EditCopies, TheRepairDoesWhatTheScanSays) {
  {
    Disc disc([](kit::Bytes& b, const Disc&) {
      for (std::uint64_t lsn : {520u, 530u}) b.at(lsn * S + 80) |= 0x01;
    });
    const auto saved = run_cli({"edit", disc.path.string(), "--repair-standard"});
    ASSERT_EQ(saved.code, 0) << saved.out << saved.err;
    EXPECT_TRUE(disc.intact_again());
    EXPECT_EQ(run_cli({"verify", disc.path.string()}).code, 0);
  }
  const std::function<void(kit::Bytes&, const Disc&)> shapes[] = {
      [](kit::Bytes& b, const Disc&) {
        for (std::uint64_t copy : {0u, 1u, 2u}) b.at((510 + 10 * copy) * S + 12 + copy) ^= 0x01;
      },
      [](kit::Bytes& b, const Disc& d) {
        b.at(d.stereo_toc1 * S + 13) ^= 0x01;
        b.at(d.stereo_toc2 * S + 14) ^= 0x01;
      },
  };
  for (const auto& spoil : shapes) {
    Disc disc(spoil);
    const auto hash = file_hash(disc.path.string());
    const auto en = run_cli({"edit", disc.path.string(), "--repair-standard"});
    EXPECT_NE(en.code, 0) << en.out << en.err;
    EXPECT_TRUE(has(en.err + en.out, "no copy can be kept and this cannot be repaired. Nothing was written."))
        << en.out << en.err;
    EXPECT_FALSE(has(en.out, "Done"));
    const auto ru = run_cli({"--lang", "ru", "edit", disc.path.string(), "--repair-standard"});
    EXPECT_NE(ru.code, 0);
    EXPECT_TRUE(has(ru.err + ru.out, "сохранить нечего и исправить это нельзя. Ничего не записано.")) << ru.out << ru.err;
    EXPECT_EQ(file_hash(disc.path.string()), hash);
  }
}

// A primary that does not parse is outvoted like any other copy; no
// English record name reaches a Russian sentence.
TEST(EditCopies, TwoSoundCopiesOutvoteAPrimaryThatDoesNotParse) {
  Disc disc([](kit::Bytes& b, const Disc&) { b.at(511 * S) = 'X'; });
  const auto ru = run_cli({"--lang", "ru", "edit", disc.path.string(), "--repair-standard"});
  ASSERT_EQ(ru.code, 0) << ru.out << ru.err;
  EXPECT_FALSE(has(ru.out + ru.err, "MasterText")) << ru.out << ru.err;
  EXPECT_TRUE(has(ru.out, "сектор 511 (не читается как запись)")) << ru.out;
  EXPECT_TRUE(disc.intact_again());
  EXPECT_EQ(run_cli({"verify", disc.path.string()}).code, 0);
}

// Every member whose two copies differ is named, as the catalogue names
// them, and in Russian in Russian words.
TEST(EditCopies, TheDryRunNamesEveryMemberThatDiffers) {
  Disc disc([](kit::Bytes& b, const Disc& d) {
    const std::uint64_t toc2 = d.intact.layout.area(true).toc2;
    for (const std::string_view sig : {std::string_view("SACDTRL1"), std::string_view("SACD_ACC")})
      for (std::uint64_t lsn = toc2; lsn < toc2 + 40; ++lsn)
        if (std::string_view(reinterpret_cast<const char*>(b.data() + lsn * S), 8) == sig) {
          b.at(lsn * S + 600) ^= 0x01;
          break;
        }
  });
  const auto en = run_cli({"edit", disc.path.string(), "--repair-standard", "--dry-run"});
  EXPECT_EQ(en.code, 0) << en.out << en.err;
  EXPECT_TRUE(has(en.out, "Multichannel area, table of contents: its copies differ in Track_List_1 (SACDTRL1), Access_List;"))
      << en.out;
  const auto ru = run_cli({"--lang", "ru", "edit", disc.path.string(), "--repair-standard", "--dry-run"});
  EXPECT_EQ(ru.code, 0);
  EXPECT_TRUE(has(ru.out, "Многоканальная область, оглавление: копии различаются (список дорожек 1, список доступа);"))
      << ru.out;
  EXPECT_FALSE(has(ru.out, "Track_List") || has(ru.out, "Access_List")) << ru.out;
}

}  // namespace edit_copies_e2e
