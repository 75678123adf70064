// The bridge as a whole and its ISO 9660 side: presence, the volume as a
// whole, the Primary Volume Descriptor's reserved fields and the directory
// tree's lengths and record order.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "conformance/bridge_common.hpp"
#include "sacd_core/conformance/bridge.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::conformance::checks::bridge {

namespace {

using fs::iso9660::WalkCollections;

// The whole tree from the root with its directory lengths and identifiers,
// or the outcome the directory check returns (T1 and T2 are its texts).
std::expected<WalkCollections, CheckOutcome> walk_tree(const ConformanceCtx& ctx, std::string_view t1,
                                                       std::string_view t2) {
  // An error here is already a finished outcome, so it goes back to the check unchanged; t1 and t2
  // are used just for the failures further down.
  auto src = open_bridge(ctx);
  if (!src) return std::unexpected(std::move(src.error()));
  // This test has to come before the descriptor is parsed. A bridge without an ISO 9660 volume
  // leaves nothing to judge, while a parse failure after this point is reported as undecidable.
  if (!fs::classify::has_iso9660_vd(*src)) return std::unexpected(CheckOutcome::not_applicable());
  auto pvd = fs::iso9660::Pvd::parse(*src);
  // The text is chosen at run time, so fmt cannot check it while compiling. It must hold exactly
  // one {} for the error, and other braces in it would need doubling.
  if (!pvd)
    return std::unexpected(
        CheckOutcome::undecidable(fmt::format(fmt::runtime(t1), pvd.error().display())));
  const auto undecided = [&](const fs::FsError& e) {
    return std::unexpected(CheckOutcome::undecidable(fmt::format(fmt::runtime(t2), e.display())));
  };
  // The block size is tested before walk_dir gets it, because the walk is given that size to work
  // with and the value comes straight from the image.
  if (auto ok = fs::iso9660::check_block_size(pvd->logical_block_size); !ok) return undecided(ok.error());
  auto root = fs::iso9660::DirRecord::parse_root(pvd->root_record);
  if (!root) return undecided(root.error());
  WalkCollections out;
  // The walk fills `out` as it goes. If it fails part way, the collected entries are dropped with
  // it, so a check does not pass on half a tree.
  if (auto r = fs::iso9660::walk_dir(*src, pvd->logical_block_size, root->extent_lba, root->data_length, "", out, 0);
      !r)
    return undecided(r.error());
  return out;
}

// An identifier as the offender shows it: whole, bytes that are not UTF-8
// as U+FFFD.
std::string shown(const std::vector<std::uint8_t>& id) {
  return utf8::encode(utf8::decode(std::string_view(reinterpret_cast<const char*>(id.data()), id.size())));
}

// -1, 0 or 1 as `a` sorts before, with or after `b`, the shorter padded
// with spaces.
int compare_padded(std::string_view a, std::string_view b) {
  // Padding makes "AB" equal to "AB" followed by spaces. "A" against "AB" is decided at the second
  // place, where the space (0x20) is below B (0x42), so the result is -1.
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The cast makes bytes from 0x80 up sort after the ASCII ones. Where plain char is signed they
    // would be negative and sort first.
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Whether identifier `a` may come before `b`: the version is left out, then
// the names and then the extensions are compared.
bool in_order(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // "TRACK.TXT;1" gives the name "TRACK" and the extension "TXT". Without a semicolon, find
  // returns npos and substr keeps the whole identifier. The views point into the caller's vector,
  // so they hold just as long as it does.
  const auto split = [](const std::vector<std::uint8_t>& id) {
    std::string_view s(reinterpret_cast<const char*>(id.data()), id.size());
    s = s.substr(0, s.find(';'));
    const std::size_t dot = s.find('.');
    // A missing dot counts as an empty extension, so "README" and "README." compare as equal.
    if (dot == std::string_view::npos) return std::pair{s, std::string_view{}};
    return std::pair{s.substr(0, dot), s.substr(dot + 1)};
  };
  const auto [na, ea] = split(a);
  const auto [nb, eb] = split(b);
  // The extension is looked at only when the padded names tie. The final <= accepts equal pairs,
  // so "A.TXT;1" and "A.TXT;2" may stand in either order.
  if (const int c = compare_padded(na, nb); c != 0) return c < 0;
  return compare_padded(ea, eb) <= 0;
}

// Both bounds are used directly as indexes into a 2048-byte sector, so `last` must not exceed
// 2047.
struct ReservedField {
  std::size_t first, last;  // 0-based, inclusive
  std::string_view label;
};

// The label names each field's byte positions 1-based, as the offender's
// position is.
constexpr ReservedField kReserved[] = {
    {7, 7, "ECMA-119 2nd ed. §8.4.4 / 6th ed. §9.4.5 (BP 8)"},
    {72, 79, "ECMA-119 2nd ed. §8.4.7 / 6th ed. §9.4.8 (BP 73-80)"},
    {88, 119, "ECMA-119 2nd ed. §8.4.9 / 6th ed. §9.4.10 (BP 89-120)"},
    {882, 882, "ECMA-119 2nd ed. §8.4.31 / 6th ed. §9.4.32 (BP 883)"},
    {1395, 2047, "ECMA-119 2nd ed. §8.4.33 / 6th ed. §9.4.34 (BP 1396-2048)"},
};

}  // namespace

// Having no bridge is a pass here. A bridge that is present passes as soon as one of its two file
// systems reads.
CheckOutcome fs_optional_present_or_none(const ConformanceCtx& ctx) {
  auto src = open_source(ctx);
  // open_source answers in two layers: no source at all makes the rule not applicable, while a
  // source that failed to open is reported as an I/O problem.
  if (!src) return CheckOutcome::not_applicable();
  if (!*src) return CheckOutcome::io_unavailable(src->error());
  const ByteSource& s = **src;
  // The checked form keeps a failed read apart from the answer "no bridge"; otherwise an
  // unreadable image would pass at the next test.
  auto bridged = fs::classify::classify_checked(s);
  if (!bridged)
    return CheckOutcome::io_unavailable(fmt::format(
        "could not read the file-system recognition area to tell whether this image carries a bridge: {}",
        bridged.error().debug()));
  if (!*bridged) return CheckOutcome::pass();
  // A parsed descriptor is not enough for the ISO side: the inventory built from it must read as
  // well.
  bool iso_reads = false;
  if (auto pvd = fs::iso9660::Pvd::parse(s)) iso_reads = fs::iso9660::read_inventory(s, *pvd).has_value();
  // The UDF anchor is tried only if the ISO side did not read, since one working side settles the
  // matter.
  if (iso_reads || fs::udf::Avdp::parse_at(s, 256)) return CheckOutcome::pass();
  return CheckOutcome::fail(
      "a bridge FS is present (ISO9660/UDF recognition sequence) but neither the ISO9660 PVD/inventory nor the UDF "
      "AVDP parses");
}

// Translates the shared inventory result into an outcome. Files that were listed without the ISO
// flag say nothing about this rule, so they give not applicable, as does a result that is none of
// the three kinds tested.
CheckOutcome iso9660_pvd_valid(const ConformanceCtx& ctx) {
  BridgeInventory inv = iso_inventory(ctx);
  if (auto* f = std::get_if<InvFiles>(&inv)) return f->iso ? CheckOutcome::pass() : CheckOutcome::not_applicable();
  if (auto* f = std::get_if<InvFailed>(&inv))
    return CheckOutcome::fail(fmt::format(
        "the bridge ISO9660 file system is not self-consistent: {} (ECMA-119 2nd ed. §8-9 / 6th ed. §9-10)", f->text));
  if (auto* u = std::get_if<InvUnreadable>(&inv)) return CheckOutcome::io_unavailable(u->text);
  return CheckOutcome::not_applicable();
}

CheckOutcome iso9660_pvd_reserved_zero(const ConformanceCtx& ctx) {
  auto src = open_source(ctx);
  if (!src) return CheckOutcome::not_applicable();
  if (!*src) return CheckOutcome::io_unavailable(src->error());
  // The Primary Volume Descriptor is searched for in sectors 16 to 19. Sectors with another type
  // or identifier are passed over, and the first match decides the outcome, so later sectors are
  // not looked at.
  for (std::uint64_t lsn = 16; lsn <= 19; ++lsn) {
    auto sector = (*src)->read_at(lsn * 2048, 2048);
    // A sector that cannot be read means no descriptor was found up to there, so the rule does not
    // apply; it is not reported as an I/O problem.
    if (!sector) return CheckOutcome::not_applicable();
    const auto& b = *sector;
    if (b[0] != 1 || std::string_view(reinterpret_cast<const char*>(b.data()) + 1, 5) != "CD001") continue;
    std::vector<std::string> offenders;
    for (const auto& field : kReserved) {
      // One report per field is enough, so the scan stops at the field's first non-zero byte. In
      // the field 72 to 79, data at index 75 is reported as byte 76.
      for (std::size_t i = field.first; i <= field.last; ++i) {
        if (b[i] == 0) continue;
        offenders.push_back(fmt::format("{} is not zero at byte {}", field.label, i + 1));
        break;
      }
    }
    if (offenders.empty()) return CheckOutcome::pass();
    return CheckOutcome::fail(fmt::format(
        "the bridge ISO9660 Primary Volume Descriptor at LSN {} carries data in a field the standard reserves: {} "
        "(ECMA-119 2nd ed. §8.4 / 6th ed. §9.4)",
        lsn, fmt::join(offenders, "; ")));
  }
  return CheckOutcome::not_applicable();
}

CheckOutcome iso9660_directory_whole_sectors(const ConformanceCtx& ctx) {
  auto tree = walk_tree(
      ctx, "the ISO 9660 volume descriptor did not parse, so the directory lengths could not be read ({})",
      "the ISO 9660 directory tree did not read, so the directory lengths could not be checked ({})");
  if (!tree) return std::move(tree.error());
  std::vector<std::string> offenders;
  // A length of 4096 bytes is accepted, 3000 is not, and 0 counts as whole. All directories are
  // gone through, so the message names each one that breaks the rule.
  for (const auto& d : tree->dir_sizes)
    if (d.data_length % 2048 != 0) offenders.push_back(fmt::format("{}: {} bytes", d.path, d.data_length));
  if (offenders.empty()) return CheckOutcome::pass();
  return CheckOutcome::fail(fmt::format(
      "an ISO 9660 directory length is not a whole number of 2048-byte sectors - the unused tail of its last sector "
      "belongs to it (ECMA-119 6th ed. §7.8.1.4): {}",
      fmt::join(offenders, "; ")));
}

CheckOutcome iso9660_directory_records_in_order(const ConformanceCtx& ctx) {
  auto tree = walk_tree(
      ctx, "the ISO 9660 volume descriptor did not parse, so the order of directory records could not be read ({})",
      "the ISO 9660 directory tree did not read, so the order of its records could not be checked ({})");
  if (!tree) return std::move(tree.error());
  std::vector<std::string> offenders;
  for (const auto& d : tree->dir_ids) {
    // Neighbours are compared pairwise, which is enough to show the whole list is ordered. Writing
    // i + 1 < size() avoids size() - 1, which would wrap round for an empty directory.
    for (std::size_t i = 0; i + 1 < d.file_ids.size(); ++i) {
      if (in_order(d.file_ids[i], d.file_ids[i + 1])) continue;
      offenders.push_back(fmt::format("{}: {} before {}", d.path, shown(d.file_ids[i]), shown(d.file_ids[i + 1])));
      // Only the first misplaced pair of a directory is named; the outer loop then goes on to the
      // next directory.
      break;
    }
  }
  if (offenders.empty()) return CheckOutcome::pass();
  return CheckOutcome::fail(fmt::format(
      "the records of an ISO 9660 directory are not in the order of their identifiers (ECMA-119 2nd ed. §9.3 / 6th "
      "ed. §10.3): {}",
      fmt::join(offenders, "; ")));
}

}  // namespace sacd_core::conformance::checks::bridge
