// Which copy the disc keeps: crafted damage to one, two or three copies of
// each set (reserved and ordinary fields, a primary that does not parse,
// either side of an Area TOC pair, the Manufacturer sectors), repaired and
// written out, then read back byte for byte and run through the catalogue.
#include "sacd_core/conformance/copies.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/edit/plan.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/compile.hpp"

namespace copies_test {

namespace {

namespace fs = std::filesystem;
namespace copies = sacd_core::conformance::copies;
namespace edits = sacd_core::edit::edits;
using copies::SetKind;
using sacd_core::edit::EditPlan;

constexpr std::uint64_t S = kit::kSector;

using Bytes = std::vector<std::uint8_t>;

Bytes sector(const Bytes& image, std::uint64_t lsn) {
  return {image.begin() + static_cast<std::ptrdiff_t>(lsn * S), image.begin() + static_cast<std::ptrdiff_t>((lsn + 1) * S)};
}

void put_sector(Bytes& image, std::uint64_t lsn, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(lsn * S));
}

// Changes the first `needle` in sector `lsn` at its `at`-th letter to `to`.
void change_text(Bytes& image, std::uint64_t lsn, std::string_view needle, std::size_t at, char to) {
  const auto s = sector(image, lsn);
  const std::string text(s.begin(), s.end());
  const auto found = text.find(needle);
  ASSERT_NE(found, std::string::npos) << needle << " in sector " << lsn;
  image.at(lsn * S + found + at) = static_cast<std::uint8_t>(to);
}

// The failures the full catalogue finds on an image.
std::vector<std::string> failures(const fs::path& path) {
  std::vector<std::string> out;
  auto disc = sacd_core::read::import_iso(path);
  if (!disc) return {"import failed"};
  for (const auto& [id, outcome] : sacd_core::conformance::registry::validate_targets(*disc, path, {}))
    if (outcome.tag == sacd_core::conformance::registry::CheckOutcome::Tag::Fail)
      out.push_back(std::string(id.text()) + ": " + outcome.text);
  return out;
}

struct Kit {
  kit::TempDir dir{"copies"};
  kit::Layout layout;
  Bytes clean;
  Kit() {
    layout = kit::write(kit::conformant_disc(), dir / "clean.iso");
    clean = kit::read_bytes(dir / "clean.iso");
  }
};

// Repairs the copies of `image` as the save does and writes the result
// beside it; nothing when the repair is refused (then with the set).
struct Repaired {
  std::optional<Bytes> bytes;
  fs::path path;
  std::optional<copies::CopySet> outvoted;
  copies::Judgement judgement;
};

Repaired repair(const fs::path& dir, const Bytes& image, const std::string& name) {
  Repaired out;
  const fs::path src = dir / (name + ".iso");
  kit::save(image, src);
  auto disc = sacd_core::read::import_iso(src);
  EXPECT_TRUE(disc.has_value());
  if (!disc) return out;
  auto kept = copies::apply_plan_keeping_copies(*disc, src, EditPlan{{edits::RepairMirrorCopies{}}});
  if (!kept) {
    if (const auto* o = std::get_if<copies::Outvoted>(&kept.error())) out.outvoted = o->set;
    else ADD_FAILURE() << std::get<sacd_core::edit_types::EditError>(kept.error()).display();
    out.judgement = copies::judge_copies(*disc, src);
    return out;
  }
  out.judgement = kept->judgement;
  out.path = dir / (name + ".out.iso");
  const auto compiled = sacd_core::layout::compile_layout(kept->edited);
  auto done = sacd_core::layout::assemble_leaving_no_partial(compiled, out.path);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().display());
  out.bytes = kit::read_bytes(out.path);
  return out;
}

// The edit of an ordinary save: a new album artist in the first channel.
EditPlan new_artist() {
  sacd_core::edit::edits::SetMasterTextField set{};
  set.locale = 0;
  set.field = sacd_core::edit::MasterField::AlbumArtist;
  set.value = "Another Artist";
  return EditPlan{{set}};
}

}  // namespace

// Each row spoils the intact disc; the copy kept is named by its sector
// (nothing: no copy passes, and the repair is refused). A repair that keeps
// an intact copy gives back the intact disc byte for byte; one that keeps a
// changed but sound copy gives the spoiled disc with every copy of the set
// made that copy. Either way the whole catalogue passes afterwards.
TEST(KeptCopies, EachShapeKeepsTheCopyThatPassesAndTheOthersAgreeOn) {
  Kit k;
  const auto& stereo = k.layout.area(false);
  const auto& mc = k.layout.area(true);
  struct Row {
    std::string name;
    std::function<void(Bytes&)> spoil;
    SetKind set;
    std::size_t index;
    std::vector<std::uint64_t> copies;         // the set's sectors, primary first
    std::optional<std::uint64_t> kept;         // the copy kept; nothing where none passes
    bool intact_kept;                          // the copy kept is the intact one
  };
  const std::vector<std::uint64_t> toc{510, 520, 530}, text0{511, 521, 531}, man{519, 529, 539};
  const std::vector<Row> rows{
      {"one letter of the primary Master Text changed", [](Bytes& b) { change_text(b, 511, "Orvisk Sampler", 0, 'X'); },
       SetKind::MasterText, 0, text0, 521, true},
      {"one letter of a mirror Master Text changed", [](Bytes& b) { change_text(b, 531, "Orvisk Sampler", 0, 'X'); },
       SetKind::MasterText, 0, text0, 511, true},
      {"the primary Master Text's signature broken", [](Bytes& b) { b.at(511 * S) = 'X'; }, SetKind::MasterText, 0,
       text0, 521, true},
      {"every Master Text copy says something else, all sound",
       [](Bytes& b) {
         change_text(b, 521, "Orvisk Sampler", 1, 'X');
         change_text(b, 531, "Orvisk Sampler", 2, 'Y');
       },
       SetKind::MasterText, 0, text0, 511, true},
      {"every Master Text copy says something else, the primary changed too",
       [](Bytes& b) {
         change_text(b, 511, "Orvisk Sampler", 0, 'X');
         change_text(b, 531, "Orvisk Sampler", 2, 'Y');
       },
       SetKind::MasterText, 0, text0, 511, false},
      {"two mirror Master Texts agree on a position outside the heap",
       [](Bytes& b) {
         for (std::uint64_t lsn : {521u, 531u}) b.at(lsn * S + 16) = 0xFF;
       },
       SetKind::MasterText, 0, text0, 511, true},
      {"a reserved byte of the primary Master TOC set", [](Bytes& b) { b.at(510 * S + 12) ^= 0x01; }, SetKind::MasterToc,
       0, toc, 520, true},
      {"two Master TOC mirrors agree on a reserved byte set",
       [](Bytes& b) {
         for (std::uint64_t lsn : {520u, 530u}) b.at(lsn * S + 80) |= 0x01;
       },
       SetKind::MasterToc, 0, toc, 510, true},
      {"no two Master TOC copies alike, only the middle one sound",
       [](Bytes& b) {
         b.at(510 * S + 12) ^= 0x01;
         b.at(530 * S + 14) ^= 0x01;
       },
       SetKind::MasterToc, 0, toc, 520, true},
      {"a different reserved byte set in each Master TOC copy",
       [](Bytes& b) {
         for (std::uint64_t copy : {0u, 1u, 2u}) b.at((510 + 10 * copy) * S + 12 + copy) ^= 0x01;
       },
       SetKind::MasterToc, 0, toc, std::nullopt, false},
      {"one letter of the primary Manufacturer sector changed", [](Bytes& b) { b.at(519 * S + 100) ^= 0x20; },
       SetKind::Manufacturer, 0, man, 529, true},
      {"the primary Manufacturer sector's signature broken", [](Bytes& b) { b.at(519 * S) = 'X'; },
       SetKind::Manufacturer, 0, man, 529, true},
      {"the stereo TOC-1's FS_Code set to 5", [&](Bytes& b) { b.at(std::uint64_t{stereo.toc1} * S + 20) = 5; },
       SetKind::AreaToc, 0, {stereo.toc1, stereo.toc2}, stereo.toc2, true},
      {"the stereo TOC-2's FS_Code set to 5", [&](Bytes& b) { b.at(std::uint64_t{stereo.toc2} * S + 20) = 5; },
       SetKind::AreaToc, 0, {stereo.toc1, stereo.toc2}, stereo.toc1, true},
      {"a reserved byte of the multichannel TOC-1 set", [&](Bytes& b) { b.at(std::uint64_t{mc.toc1} * S + 13) ^= 0x01; },
       SetKind::AreaToc, 1, {mc.toc1, mc.toc2}, mc.toc2, true},
      {"a different reserved byte set in each stereo Area TOC copy",
       [&](Bytes& b) {
         b.at(std::uint64_t{stereo.toc1} * S + 13) ^= 0x01;
         b.at(std::uint64_t{stereo.toc2} * S + 14) ^= 0x01;
       },
       SetKind::AreaToc, 0, {stereo.toc1, stereo.toc2}, std::nullopt, false},
  };
  ASSERT_TRUE(failures(k.dir / "clean.iso").empty());
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes spoiled = k.clean;
    row.spoil(spoiled);
    const Repaired got = repair(k.dir.path(), spoiled, "row" + std::to_string(++n));

    const copies::CopySet* set = nullptr;
    for (const auto& s : got.judgement.sets)
      if (s.kind == row.set && s.index == row.index) set = &s;
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->copies.size(), row.copies.size());
    for (std::size_t i = 0; i < row.copies.size(); ++i) EXPECT_EQ(set->copies[i].lsn, row.copies[i]);
    if (!row.kept) {
      EXPECT_FALSE(set->kept);
      ASSERT_TRUE(got.outvoted.has_value()) << "a repair with no copy to keep must be refused";
      EXPECT_EQ(got.outvoted->kind, row.set);
      EXPECT_FALSE(got.bytes);
      continue;
    }
    ASSERT_TRUE(set->kept.has_value());
    EXPECT_EQ(set->copies[*set->kept].lsn, *row.kept);
    ASSERT_TRUE(got.bytes.has_value());
    Bytes want = k.clean;
    if (!row.intact_kept) {
      want = spoiled;
      for (std::uint64_t lsn : row.copies) put_sector(want, lsn, sector(spoiled, *row.kept));
    }
    EXPECT_TRUE(*got.bytes == want) << "the repaired image differs from the one expected";
    EXPECT_EQ(failures(got.path), std::vector<std::string>{});
  }
}

// The scan and the repair ask the same judgement: a set with no copy to keep
// is not repairable, and one with a kept copy names it.
TEST(KeptCopies, TheScanSaysWhatTheRepairDoes) {
  Kit k;
  namespace subject = sacd_core::conformance::subject;
  using sacd_core::conformance::FindingCode;
  struct Row {
    std::string name;
    std::function<void(Bytes&)> spoil;
    FindingCode code;
    bool repairable;
    std::optional<std::uint64_t> kept_lsn;
  };
  const auto& stereo = k.layout.area(false);
  const std::vector<Row> rows{
      {"two mirrors agree on a failing value", [](Bytes& b) {
         for (std::uint64_t lsn : {520u, 530u}) b.at(lsn * S + 80) |= 0x01;
       }, FindingCode::MasterTocCopyDrift, true, 510},
      {"three Master TOC copies, none sound",
       [](Bytes& b) {
         for (std::uint64_t copy : {0u, 1u, 2u}) b.at((510 + 10 * copy) * S + 12 + copy) ^= 0x01;
       },
       FindingCode::MasterTocCopyDrift, false, std::nullopt},
      {"the primary Master Text does not parse", [](Bytes& b) { b.at(511 * S) = 'X'; }, FindingCode::MasterTocCopyDrift,
       true, 521},
      {"the stereo TOC-1's FS_Code set to 5", [&](Bytes& b) { b.at(std::uint64_t{stereo.toc1} * S + 20) = 5; },
       FindingCode::AreaTocCopyDrift, true, std::nullopt},
      {"both stereo Area TOC copies fail",
       [&](Bytes& b) {
         b.at(std::uint64_t{stereo.toc1} * S + 13) ^= 0x01;
         b.at(std::uint64_t{stereo.toc2} * S + 14) ^= 0x01;
       },
       FindingCode::AreaTocCopyDrift, false, std::nullopt},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes spoiled = k.clean;
    row.spoil(spoiled);
    const fs::path path = k.dir / ("scan" + std::to_string(++n) + ".iso");
    kit::save(spoiled, path);
    const auto findings = sacd_core::conformance::scan_path(path);
    const auto* f = [&]() -> const sacd_core::conformance::Finding* {
      for (const auto& x : findings)
        if (x.code == row.code) return &x;
      return nullptr;
    }();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->repairable, row.repairable);
    if (const auto* m = std::get_if<subject::MasterCopy>(&f->subject)) {
      EXPECT_EQ(m->kept_lsn, row.kept_lsn);
    }
    if (const auto* p = std::get_if<subject::AreaTocPair>(&f->subject)) {
      EXPECT_EQ(p->kept_fails, !row.repairable);
      EXPECT_EQ(p->toc_2_kept, row.repairable);
    }
    const Repaired got = repair(k.dir.path(), spoiled, "scan-repair" + std::to_string(n));
    EXPECT_EQ(got.bytes.has_value(), row.repairable) << "the repair must do what the scan says";
  }
}

// An ordinary edit takes the kept copy first: a damaged primary is never
// carried to its mirrors by the sync that follows the edit.
TEST(KeptCopies, AnOrdinaryEditTakesTheKeptCopyFirst) {
  Kit k;
  Bytes spoiled = k.clean;
  change_text(spoiled, 511, "Orvisk Sampler", 0, 'X');
  const fs::path src = k.dir / "edit.iso";
  kit::save(spoiled, src);
  auto disc = sacd_core::read::import_iso(src);
  ASSERT_TRUE(disc.has_value());
  auto kept = copies::apply_plan_keeping_copies(*disc, src, new_artist());
  ASSERT_TRUE(kept.has_value());
  const auto out = k.dir / "edit.out.iso";
  ASSERT_TRUE(sacd_core::layout::assemble_leaving_no_partial(sacd_core::layout::compile_layout(kept->edited), out));
  const Bytes got = kit::read_bytes(out);
  for (std::uint64_t lsn : {511u, 521u, 531u}) {
    const auto s = sector(got, lsn);
    const std::string text(s.begin(), s.end());
    EXPECT_NE(text.find("Orvisk Sampler"), std::string::npos) << "sector " << lsn;
    EXPECT_EQ(text.find("Xrvisk"), std::string::npos) << "sector " << lsn;
    EXPECT_NE(text.find("Another Artist"), std::string::npos) << "sector " << lsn;
  }
  EXPECT_EQ(failures(out), std::vector<std::string>{});
  // The review names the copy kept and the sector rewritten.
  const auto said = copies::collateral_keeping_copies(*disc, kept->edited, kept->judgement);
  ASSERT_FALSE(said.empty());
  const auto* c = said.front().get_if<sacd_core::edit::Collateral::CopyKept>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kept_lsn, 521u);
  EXPECT_EQ(c->agreeing, 1u);
  ASSERT_FALSE(c->rewritten.empty());
  EXPECT_EQ(c->rewritten.front().lsn, 511u);
}

// With no copy of a set that passes, an edit that would write that set is
// refused; one that leaves it alone goes through.
TEST(KeptCopies, AnEditThatWouldWriteAnUnkeptSetIsRefused) {
  Kit k;
  Bytes spoiled = k.clean;
  for (std::uint64_t copy : {0u, 1u, 2u}) spoiled.at((511 + 10 * copy) * S + 8 + copy) ^= 0x01;  // reserved bytes 8..15
  const fs::path src = k.dir / "unkept.iso";
  kit::save(spoiled, src);
  auto disc = sacd_core::read::import_iso(src);
  ASSERT_TRUE(disc.has_value());
  auto refused = copies::apply_plan_keeping_copies(*disc, src, new_artist());
  ASSERT_FALSE(refused.has_value());
  const auto* o = std::get_if<copies::Outvoted>(&refused.error());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->set.kind, SetKind::MasterText);
  EXPECT_EQ(o->set.index, 0u);
}

}  // namespace copies_test
