// `--repair-standard` and the drift advice through the real program, on kit
// images that carry one problem each: the operations the issue scan adds,
// that the save leaves nothing for a second scan to repair, and the advice
// a save gets when the disc's backup copies already drifted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/bridge.hpp"
#include "kit/image.hpp"
#include "kit/repairable.hpp"
#include "kit/temp.hpp"
#include "orvisk_cli/edit.hpp"
#include "run_cli.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/image/read.hpp"

namespace {

namespace fs = std::filesystem;
namespace conf = sacd_core::conformance;
using cli_test::file_hash;
using cli_test::lines_of;
using cli_test::run_cli;

// What `--repair-standard` alone decides for the image at `path`: the names
// of the plan's repair operations, front to back, after "(normalize)" when
// the scan asks for text normalisation.
std::vector<std::string> repairs_for(const fs::path& path) {
  auto disc = sacd_core::read::import_iso(path);
  EXPECT_TRUE(disc.has_value()) << path;
  if (!disc) return {};
  orvisk_cli::EditRequest req;
  req.repair_standard = true;
  const auto choice = orvisk_cli::scan_repairs(path, *disc);
  orvisk_cli::Plan plan;
  orvisk_cli::add_repairs(req, choice, plan);
  std::vector<std::string> out;
  if (choice.normalize) out.emplace_back("(normalize)");
  for (const auto& e : plan) out.emplace_back(sacd_core::edit::name(e));
  return out;
}

// The names of the repairable findings of the issue scan.
std::vector<std::string> repairable_findings(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& f : conf::scan_path(path))
    if (f.repairable) out.emplace_back(conf::name(f.code));
  return out;
}

}  // namespace

TEST(EditRepairs, TheScanDecidesTheRepairsAndTheSaveLeavesNoneToDo) {
  using Damage = std::function<void(kit::Bytes&, const kit::Layout&)>;
  const Damage none = [](kit::Bytes&, const kit::Layout&) {};
  std::uint64_t reserve_descriptor = 0;  // set by the UDF row's disc
  struct Row {
    const char* what;
    std::function<kit::DiscSpec()> spec;
    Damage damage;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"a sound disc", kit::one_area_disc, none, {"RepairMirrorCopies"}},
      {"zero sectors between the lists of an Area TOC", [] { return kit::gapped_area(2, 4); }, none,
       {"RepairAreaTocGaps", "RepairMirrorCopies"}},
      {"an Access_List whose first entry lies past the Track Area's start", kit::dst_access_area,
       kit::shift_first_access_entry, {"RealignAccessLists", "RepairMirrorCopies"}},
      {"a bridge file that names a stale Area TOC length", kit::stale_bridge_toc_length, none,
       {"RepairBridgeTocLengths", "RepairMirrorCopies"}},
      {"a UDF descriptor with a wrong CRC",
       [&] {
         kit::DiscSpec s = kit::one_area_disc();
         auto laid = kit::add_bridge(s, kit::whole_disc_bridge_spec(s));
         EXPECT_TRUE(laid.has_value());
         if (laid) reserve_descriptor = laid->reserve_vds_sectors.at(2);
         return s;
       },
       [&](kit::Bytes& b, const kit::Layout&) { kit::break_descriptor_crc(b, reserve_descriptor); },
       {"RepairUdfDescriptorCrcs", "RepairMirrorCopies"}},
      {"a declared text channel without text",
       [] {
         kit::DiscSpec s = kit::one_area_disc();
         s.master.texts.resize(1);
         return s;
       },
       none, {"RemoveLocale", "RepairMirrorCopies"}},
      {"declared text channels with no text at all", kit::textless_disc, none,
       {"(normalize)", "RepairMirrorCopies"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    kit::TempDir dir{"edit-repairs"};
    const fs::path img = dir / "disc.iso";
    kit::Image image = kit::build(row.spec());
    row.damage(image.bytes, image.layout);
    kit::save(image.bytes, img);
    EXPECT_EQ(repairs_for(img), row.want);

    const auto hash = file_hash(img.string());
    const auto dry = run_cli({"edit", img.string(), "--repair-standard", "--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.out << dry.err;
    EXPECT_EQ(file_hash(img.string()), hash);

    const auto saved = run_cli({"edit", img.string(), "--repair-standard"});
    ASSERT_EQ(saved.code, 0) << saved.out << saved.err;
    EXPECT_EQ(repairs_for(img), std::vector<std::string>{"RepairMirrorCopies"});
    EXPECT_EQ(repairable_findings(img), std::vector<std::string>{});
  }
}

// TOC-2 of the area names another language for its first text channel: an
// edit cannot be saved over that drift, the save and its dry run both say
// how to repair it, and after the repair the same edit goes through.
TEST(EditRepairs, DriftedBackupCopiesGetTheRepairAdvice) {
  kit::TempDir dir{"edit-drift"};
  const fs::path img = dir / "disc.iso";
  kit::Image image = kit::build(kit::one_area_disc());
  kit::patch(image.bytes, image.layout.areas[0].toc2 * kit::kSector + 88, "x");
  kit::save(image.bytes, img);
  const auto hash = file_hash(img.string());
  const std::vector<std::string> edit{"edit", img.string(), "--set", "album-title", "Harbour"};

  auto args = edit;
  args.push_back("--dry-run");
  const auto dry = run_cli(args);
  EXPECT_EQ(dry.code, 1);
  EXPECT_EQ(lines_of(dry.out), (std::vector<std::string>{
                                   "What a save would change - nothing has been written.",
                                   "",
                                   "  THE SAVE IS NOT POSSIBLE:",
                                   "    - the disc's backup metadata copies differ from the main ones",
                                   "",
                                   "  Bring the disc to the standard first:",
                                   "    orvisk-cli edit <image.iso> --repair-standard",
                               }));

  const auto saved = run_cli(edit);
  EXPECT_EQ(saved.code, 1);
  EXPECT_EQ(lines_of(saved.err),
            (std::vector<std::string>{
                "edit: the save is not possible - the disc's backup metadata copies differ from the main ones.",
                "  Bring the disc to the standard first:",
                "    orvisk-cli edit <image.iso> --repair-standard",
            }));
  EXPECT_EQ(file_hash(img.string()), hash);

  const auto repaired = run_cli({"edit", img.string(), "--repair-standard"});
  ASSERT_EQ(repaired.code, 0) << repaired.err;
  const auto again = run_cli(edit);
  EXPECT_EQ(again.code, 0) << again.err;
}

// One damaged copy of a head record is outvoted by the two intact ones: the
// repair gives the disc back its intact bytes, whichever copy was damaged,
// and never spreads the damage over the intact copies.
TEST(EditRepairs, BringingToStandardKeepsTheCopiesThatAgree) {
  const kit::Image intact = kit::build(kit::conformant_disc());
  const auto find_in = [&](std::uint64_t lsn, std::string_view needle) {
    const std::string sector(intact.bytes.begin() + static_cast<std::ptrdiff_t>(lsn * kit::kSector),
                             intact.bytes.begin() + static_cast<std::ptrdiff_t>((lsn + 1) * kit::kSector));
    const auto at = sector.find(needle);
    EXPECT_NE(at, std::string::npos);
    return lsn * kit::kSector + at;
  };
  struct Row {
    std::string name;
    std::uint64_t offset;
  };
  const std::string title = kit::conformant_disc().master.texts.at(0).at(0);
  const std::vector<Row> rows{
      {"one letter of the album title in the primary Master Text", find_in(511, title)},
      {"one letter of the album title in the last Master Text copy", find_in(531, title)},
      {"a reserved byte of the primary Master TOC", 510 * kit::kSector + 12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::TempDir dir{"edit-outvoted"};
    const fs::path img = dir / "disc.iso";
    kit::Bytes bytes = intact.bytes;
    bytes.at(row.offset) ^= 0x01;
    kit::save(bytes, img);
    const auto repaired = run_cli({"edit", img.string(), "--repair-standard", "--backup", (dir / "backups").string()});
    ASSERT_EQ(repaired.code, 0) << repaired.err;
    kit::save(intact.bytes, dir / "intact.iso");
    EXPECT_EQ(file_hash(img.string()), file_hash((dir / "intact.iso").string()));
    const auto checked = run_cli({"conformance", img.string()});
    EXPECT_EQ(checked.code, 0) << checked.out;
  }
}
