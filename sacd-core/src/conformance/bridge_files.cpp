// The files an SACD bridge must show: whether each exists and whether its
// data is one run that starts where the disc's tables say and is exactly as
// long as they say. The file list is the ISO 9660 one whenever the image has
// an ISO 9660 volume descriptor, else the UDF one.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <variant>

#include "conformance/area_walk.hpp"
#include "conformance/bridge_common.hpp"
#include "conformance/check_common.hpp"
#include "sacd_core/conformance/bridge.hpp"

namespace sacd_core::conformance::checks::bridge {

namespace {

using master_toc::MasterToc;

// The tables give lengths in sectors and the extents give them in bytes, so table lengths are
// multiplied by this before the two are compared.
constexpr std::uint64_t kSector = 2048;

// Compares without regard to case. The size test must come first, since std::equal reads as many
// characters from b as a has. The casts are needed because toupper is undefined for a negative
// char.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Returns the first match in list order, so of two entries with the same name the later one is not
// looked at. The pointer refers into `files` and holds as long as that vector lives unchanged.
const FsFile* find(const std::vector<FsFile>& files, std::string_view name) {
  for (const auto& f : files)
    if (same_name(f.path, name)) return &f;
  return nullptr;
}

// Whether `path` lies under `folder`: the folder, a "/", then something.
bool under(std::string_view path, std::string_view folder) {
  // The size test keeps path[folder.size()] in range and asks for at least one character after the
  // slash. For "/2C_AUDIO", the path "/2C_AUDIO/" is too short, and "/2C_AUDIO2/X" fails because
  // its character at index 9 is '2', not '/'.
  return path.size() > folder.size() + 1 && same_name(path.substr(0, folder.size()), folder) &&
         path[folder.size()] == '/';
}

// Presence is inferred from the listed paths: a folder counts as present once some entry lies
// below it, at any depth.
bool dir_present(const std::vector<FsFile>& files, std::string_view folder) {
  return std::ranges::any_of(files, [&](const FsFile& f) { return under(f.path, folder); });
}

// The first sector and total length of a file whose extents form one run;
// nothing when it has none, a gap, an overlap or a sector past 32 bits.
struct Run {
  std::uint64_t first = 0;
  // In bytes, while `first` is a sector number.
  std::uint64_t total = 0;
};
std::optional<Run> one_run(const FsFile& f) {
  if (f.extents.empty()) return std::nullopt;
  Run run{f.extents.front().start, 0};
  std::uint64_t next = run.first;
  for (const auto& e : f.extents) {
    if (e.start != next) return std::nullopt;
    // Rounds the extent up to whole sectors to find where the following one must start. An extent
    // at sector 1000 with 5000 bytes takes (5000 + 2047) / 2048 = 3 sectors, so the next has to
    // start at 1003. Widening to 64 bits first keeps the sums from wrapping before the range test
    // below.
    next = std::uint64_t{e.start} + (std::uint64_t{e.length} + kSector - 1) / kSector;
    if (next > 0xFFFFFFFF) return std::nullopt;
    run.total += e.length;
  }
  return run;
}

// Missing is a value and not an error because callers judge it differently: required turns it into
// a fail, master_toc_files_extent into an undecidable outcome.
enum class Found { Right, Missing };
using Verified = std::expected<Found, CheckOutcome>;

// Tests existence, a single run, start sector and length in that order and reports the first
// mismatch. `sector` is a sector number and `length` a byte count. The "no data extent" text also
// covers a file whose extents have a gap or an overlap.
Verified verify(const std::vector<FsFile>& files, std::string_view name, std::uint64_t sector, std::uint64_t length) {
  const FsFile* f = find(files, name);
  if (!f) return Found::Missing;
  const auto run = one_run(*f);
  if (!run) return std::unexpected(fail_with("{} has no data extent", name));
  if (run->first != sector) return std::unexpected(fail_with("{} extent starts at LSN {}, expected {}", name, run->first, sector));
  if (run->total != length)
    return std::unexpected(fail_with("{} extent length is {} bytes, expected {}", name, run->total, length));
  return Found::Right;
}

// A required file: missing gives `missing` as a fail, a wrong extent its fail.
CheckOutcome required(const std::vector<FsFile>& files, std::string_view name, std::uint64_t sector,
                      std::uint64_t length, std::string_view missing) {
  const Verified v = verify(files, name, sector, length);
  if (!v) return v.error();
  if (*v == Found::Missing) return CheckOutcome::fail(std::string(missing));
  return CheckOutcome::pass();
}

// The common start: the bridge's file list, or the outcome to return.
std::expected<std::vector<FsFile>, CheckOutcome> file_list(const ConformanceCtx& ctx) {
  BridgeInventory inv = iso_inventory(ctx);
  // Moving the vector out is fine because `inv` is a local that nothing reads afterwards.
  if (auto* f = std::get_if<InvFiles>(&inv)) return std::move(f->files);
  if (auto* f = std::get_if<InvFailed>(&inv))
    return std::unexpected(CheckOutcome::undecidable(
        fmt::format("the bridge file system did not parse, so this file's extent could not be verified ({})", f->text)));
  if (auto* u = std::get_if<InvUnreadable>(&inv)) return std::unexpected(CheckOutcome::io_unavailable(u->text));
  // InvNone is the one alternative left here: no image path, no bridge, or no UDF anchor that
  // parsed.
  return std::unexpected(CheckOutcome::not_applicable());
}

// A null table gives false, so callers may dereference `mt` once this has returned true.
bool major_2(const MasterToc* mt) { return mt && mt->version[0] >= 2; }

// The values one area kind's checks take.
struct Kind {
  // area_of matches this against the kind stored in an area's own TOC; the member pointers below
  // pick the fields in the master table instead.
  sacd_core::area_toc::AreaKind kind;
  // folder and tarea are full paths with a leading slash, prefix starts the area TOC names, and
  // extension is written without its dot.
  std::string_view folder, area_name, prefix, extension, tarea;
  // Pointers to members let one check body serve both areas: mt->*k.toc1 reads area_1_toc_1_start
  // for kStereo and area_2_toc_1_start for kMulti.
  std::uint32_t MasterToc::*toc1;
  std::uint32_t MasterToc::*toc2;
  std::uint16_t MasterToc::*toc_length;
  // Copies 3 and 4 are described by DiscInfo2 and share one length in sectors, where zero means
  // that TOC-B is absent.
  std::uint32_t master_toc::DiscInfo2::*toc3;
  std::uint32_t master_toc::DiscInfo2::*toc4;
  std::uint16_t master_toc::DiscInfo2::*toc_b_length;
};

// The initializers go by position and must follow the field order of Kind. Several neighbours have
// the same type, such as toc1 and toc2, so swapping them would still compile and make the checks
// read the wrong field.
constexpr Kind kStereo{sacd_core::area_toc::AreaKind::Stereo,
                       "/2C_AUDIO",
                       "2-Channel Stereo",
                       "2C",
                       "2CH",
                       "/2C_AUDIO/2C_TAREA.2CH",
                       &MasterToc::area_1_toc_1_start,
                       &MasterToc::area_1_toc_2_start,
                       &MasterToc::area_1_toc_size,
                       &master_toc::DiscInfo2::area_1_toc_3_start,
                       &master_toc::DiscInfo2::area_1_toc_4_start,
                       &master_toc::DiscInfo2::area_1_toc_b_size};
constexpr Kind kMulti{sacd_core::area_toc::AreaKind::Multichannel,
                      "/MC_AUDIO",
                      "Multi Channel",
                      "MC",
                      "MCH",
                      "/MC_AUDIO/MC_TAREA.MCH",
                      &MasterToc::area_2_toc_1_start,
                      &MasterToc::area_2_toc_2_start,
                      &MasterToc::area_2_toc_size,
                      &master_toc::DiscInfo2::area_2_toc_3_start,
                      &master_toc::DiscInfo2::area_2_toc_4_start,
                      &master_toc::DiscInfo2::area_2_toc_b_size};

CheckOutcome audio_dir_iff_area(const ConformanceCtx& ctx, const Kind& k) {
  // The file list comes first in these checks, so an image that is absent or unreadable decides
  // the outcome before the disc's tables are consulted.
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  const MasterToc* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  // A start sector of zero is taken to mean that the disc has no such area.
  const bool area = mt->*k.toc1 != 0;
  const bool folder = dir_present(*files, k.folder);
  if (area && !folder) return fail_with("the {} Area is present but the bridge has no {} directory", k.area_name, k.folder);
  if (!area && folder) return fail_with("the bridge has a {} directory but the {} Area is absent", k.folder, k.area_name);
  return CheckOutcome::pass();
}

// For kStereo and copy 3 this gives "/2C_AUDIO/2C_AREA3.TOC".
std::string area_toc_name(const Kind& k, int copy) { return fmt::format("{}/{}_AREA{}.TOC", k.folder, k.prefix, copy); }

// Builds the list of copies the tables call for, verifies them in order and stops at the first
// that is missing or misplaced. Copies 1 and 2 are expected whenever the area exists; copies 3 and
// 4 depend on TOC-B.
CheckOutcome area_toc_extent(const ConformanceCtx& ctx, const Kind& k) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  const MasterToc* mt = master_toc_of(ctx.disc);
  if (!mt || mt->*k.toc1 == 0) return CheckOutcome::not_applicable();
  const auto& d2 = mt->disc_info_2;
  const std::uint16_t toc_b = d2.*k.toc_b_length;
  struct Copy {
    int n;
    std::uint64_t sector, length;
  };
  // Both copies take the same length: a table size of 10 sectors means 20480 bytes for each.
  std::vector<Copy> copies{{1, mt->*k.toc1, std::uint64_t{mt->*k.toc_length} * kSector},
                           {2, mt->*k.toc2, std::uint64_t{mt->*k.toc_length} * kSector}};
  // A nonzero length makes copies 3 and 4 required; with zero, the test after the loop demands
  // that neither exists.
  if (toc_b != 0) {
    copies.push_back({3, d2.*k.toc3, std::uint64_t{toc_b} * kSector});
    copies.push_back({4, d2.*k.toc4, std::uint64_t{toc_b} * kSector});
  }
  for (const auto& c : copies) {
    const std::string name = area_toc_name(k, c.n);
    const Verified v = verify(*files, name, c.sector, c.length);
    if (!v) return v.error();
    if (*v == Found::Missing) return fail_with("the bridge is missing the required area TOC copy {}", name);
  }
  if (toc_b == 0)
    for (int n : {3, 4})
      if (find(*files, area_toc_name(k, n)))
        return fail_with("{} TOC-B is absent (TOC_B_Length = 0) but the bridge carries {}, which shall not exist",
                         k.prefix, area_toc_name(k, n));
  return CheckOutcome::pass();
}

// The first area, in disc order, whose first Area TOC has the kind.
const read::DiscArea* area_of(const ConformanceCtx& ctx, const Kind& k) {
  // Areas without a first Area TOC are skipped, so a returned area has one. tarea_extent and
  // track_nnn_extent rely on this when they dereference area_toc_1 without a test.
  for (const auto& a : ctx.disc.areas)
    if (const AreaTocRecord* toc = area_toc_1(a); toc && toc->kind == k.kind) return &a;
  return nullptr;
}

CheckOutcome tarea_extent(const ConformanceCtx& ctx, const Kind& k) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  const read::DiscArea* area = area_of(ctx, k);
  if (!area) return CheckOutcome::not_applicable();
  const AreaTocRecord& toc = *area_toc_1(*area);
  if (toc.track_end < toc.track_start || toc.track_end - toc.track_start == 0xFFFFFFFF)
    return fail_with("{}: Track_Area_End_Address {} is before Track_Area_Start_Address {}", k.tarea, toc.track_end,
                     toc.track_start);
  // The end address is inclusive, hence the + 1: start 600 and end 699 give 100 sectors, or 204800
  // bytes. The test above has already turned away an end before the start, so the subtraction does
  // not wrap.
  const std::uint64_t length = (std::uint64_t{toc.track_end} - toc.track_start + 1) * kSector;
  return required(*files, k.tarea, toc.track_start, length, fmt::format("the bridge is missing the required {}", k.tarea));
}

// The number of a track file of the kind ("TRACK001.2CH" in any case), or nothing.
std::optional<unsigned> track_number(std::string_view path, const Kind& k) {
  // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // name.
  const std::string_view last = path.substr(path.rfind('/') + 1);
  // Twelve characters are "TRACK", three digits, a dot and a three-letter extension. The size test
  // has to come first because the fixed positions after it depend on it.
  if (last.size() != 12 || !same_name(last.substr(0, 5), "TRACK") || last[8] != '.' ||
      !same_name(last.substr(9), k.extension))
    return std::nullopt;
  // Leading zeros fall away, so "007" gives 7. "000" gives 0, which is returned as a number and
  // left for track_nnn_extent to refuse.
  unsigned n = 0;
  for (char c : last.substr(5, 3)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// Judges the numbering before the data: the highest number must equal the area's track count,
// every number from 1 up to it must occur, and then each file's run is compared with its
// Track_List_1 entry.
CheckOutcome track_nnn_extent(const ConformanceCtx& ctx, const Kind& k) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  const read::DiscArea* area = area_of(ctx, k);
  if (!area) return CheckOutcome::not_applicable();
  const AreaTocRecord& toc = *area_toc_1(*area);
  const auto* trl1 = first_record<sacd_core::trl1::Trl1>(area->toc_1);
  if (!trl1) return CheckOutcome::not_applicable();
  const unsigned n_tracks = toc.track_count;
  // The pointers refer into `files`, which must not be changed while this list is in use.
  std::vector<std::pair<const FsFile*, unsigned>> tracks;
  // Entries whose names do not have the track form are ignored. A track file in a deeper subfolder
  // is collected too, since under accepts any depth and track_number looks at the last path
  // component.
  for (const auto& f : *files)
    if (under(f.path, k.folder))
      if (auto n = track_number(f.path, k)) tracks.emplace_back(&f, *n);
  if (tracks.empty()) {
    if (n_tracks == 0) return CheckOutcome::not_applicable();
    return fail_with("the bridge {} directory has no TRACKnnn files but its area declares N_Tracks = {}", k.folder,
                     n_tracks);
  }
  // With a count of 3, files 001, 003 and 004 fail here because the highest is 4. Files 001 and
  // 003 pass this test, and the loop below then reports 002.
  unsigned highest = 0;
  for (const auto& [f, n] : tracks) highest = std::max(highest, n);
  if (highest != n_tracks)
    return fail_with("the highest TRACKnnn number in {} is {} but N_Tracks is {}", k.folder, highest, n_tracks);
  for (unsigned want = 1; want <= n_tracks; ++want)
    if (std::ranges::none_of(tracks, [&](const auto& t) { return t.second == want; }))
      return fail_with("{}/TRACK{:03} is missing: expected the full run 001..{:03} (N_Tracks)", k.folder, want,
                       n_tracks);
  const auto& starts = trl1->track_start_address;
  const auto& lengths = trl1->track_length;
  for (const auto& [f, n] : tracks) {
    // A TRACK000 file beside a full run gets through the numbering tests above. It must be refused
    // before n - 1 is formed, which would wrap for an unsigned zero.
    if (n == 0) return fail_with("{}/TRACK000.* is not a valid 1-based track number", k.folder);
    // Track n uses entry n - 1. The count comes from the Area TOC and the entries from
    // Track_List_1, so the bounds are tested against both lists before either is indexed.
    if (n - 1 >= starts.size() || n - 1 >= lengths.size())
      return fail_with("{}: track {} has no Track_List_1 entry (only {} tracks)", f->path, n, starts.size());
    const auto run = one_run(*f);
    if (!run) return fail_with("{} has no data extent", f->path);
    if (run->first != starts[n - 1])
      return fail_with("{} extent starts at LSN {}, but Track_Start_Address[{}] is {}", f->path, run->first, n,
                       starts[n - 1]);
    // Track_Length counts sectors: 300 of them mean 614400 bytes.
    const std::uint64_t expected = std::uint64_t{lengths[n - 1]} * kSector;
    if (run->total != expected)
      return fail_with("{} extent length is {} bytes, but Track_Length[{}] is {} sectors ({} bytes)", f->path,
                       run->total, n, lengths[n - 1], expected);
  }
  return CheckOutcome::pass();
}

}  // namespace

CheckOutcome root_required_files_present(const ConformanceCtx& ctx) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  const MasterToc* mt = master_toc_of(ctx.disc);
  std::vector<std::string_view> names{"/MASTER1.TOC", "/MASTER2.TOC", "/MASTER3.TOC"};
  // Compares major and minor together: 1.20 and 2.00 call for SRM0.LST, 1.19 does not.
  if (mt && (mt->version[0] > 1 || (mt->version[0] == 1 && mt->version[1] >= 20))) names.push_back("/SRM0.LST");
  if (major_2(mt)) names.insert(names.end(), {"/EKB1.DAT", "/EKB2.DAT", "/REVTOC.TOC", "/REVOC.DAT"});
  for (auto name : names)
    if (!find(*files, name)) return fail_with("the bridge ROOT is missing the required file {}", name);
  // Without a master table the three Master TOC files are still demanded, and a missing one is a
  // fail. If they are present the outcome is not applicable, because the version that decides on
  // the other names is unknown.
  return mt ? CheckOutcome::pass() : CheckOutcome::not_applicable();
}

CheckOutcome master_toc_files_extent(const ConformanceCtx& ctx) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  bool missing = false;
  for (std::uint64_t copy = 0; copy < 3; ++copy) {
    const std::string name = fmt::format("/MASTER{}.TOC", copy + 1);
    // The copies are 10 sectors long and follow each other directly: 510, 520 and 530, each with
    // 20480 bytes.
    const Verified v = verify(*files, name, 510 + 10 * copy, 10 * kSector);
    if (!v) return v.error();
    // A missing copy is noted and the loop goes on, so a wrong extent in a later copy still gives
    // its fail. Absence decides the outcome only when the copies that exist are all right.
    missing = missing || *v == Found::Missing;
  }
  if (missing)
    return CheckOutcome::undecidable(
        "one of the three Master TOC copies the SACD standard requires is missing from the bridge file system, so its "
        "extent could not be verified");
  return CheckOutcome::pass();
}

CheckOutcome srm0_lst_extent(const ConformanceCtx& ctx) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  const FsFile* f = find(*files, "/SRM0.LST");
  // Absence is not judged here; root_required_files_present demands the file for the versions that
  // need it.
  if (!f) return CheckOutcome::not_applicable();
  const auto run = one_run(*f);
  if (!run) return CheckOutcome::fail("/SRM0.LST has no data extent");
  if (run->first != 400) return fail_with("/SRM0.LST starts at LSN {}, expected {}", run->first, 400);
  // Tested before the exact length so that a partial sector gets its own message.
  if (run->total == 0 || run->total % kSector != 0)
    return fail_with("/SRM0.LST length {} is not a whole number of 2048-byte sectors", run->total);
  // Without a master table this is false, and the longer length of 110 sectors is expected.
  const bool newer = major_2(master_toc_of(ctx.disc));
  // 48 sectors are 98304 bytes and 110 sectors are 225280. The shorter file ends at 400 + 48 =
  // 448, the sector where ekb_files_extent expects EKB1.DAT.
  const std::uint64_t expected = newer ? 48 * kSector : 110 * kSector;
  if (run->total != expected)
    return fail_with("/SRM0.LST length is {} bytes, expected exactly {} ({} sectors) on a disc of version {}",
                     run->total, expected, expected / kSector, newer ? "2.00 or later" : "1.30 or lower");
  return CheckOutcome::pass();
}

CheckOutcome ekb_files_extent(const ConformanceCtx& ctx) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  const MasterToc* mt = master_toc_of(ctx.disc);
  if (!major_2(mt)) return CheckOutcome::not_applicable();
  // EKB1.DAT has a fixed place, while EKB2.DAT is found through Disc_Info_2. At 62 sectors,
  // EKB1.DAT ends at 448 + 62 = 510, where the first Master TOC copy starts.
  const CheckOutcome ekb1 =
      required(*files, "/EKB1.DAT", 448, 62 * kSector,
               "a disc of version 2.00 or later must carry EKB1.DAT at LSN 448 but it is absent from the bridge");
  // EKB2.DAT is looked at once EKB1.DAT has passed, so one run of the check reports at most one of
  // the two.
  if (ekb1.tag != CheckOutcome::Tag::Pass) return ekb1;
  const std::uint32_t ekb2 = mt->disc_info_2.ekb2_start;
  // Zero stands for no declared address; without this test the file would be compared with sector
  // 0.
  if (ekb2 == 0)
    return CheckOutcome::fail(
        "a disc of version 2.00 or later must carry EKB2.DAT but Disc_Info_2 declares no EKB2 address");
  return required(*files, "/EKB2.DAT", ekb2, 62 * kSector,
                  "a disc of version 2.00 or later must carry EKB2.DAT but it is absent from the bridge");
}

CheckOutcome revtoc_extent(const ConformanceCtx& ctx) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  if (!major_2(master_toc_of(ctx.disc))) return CheckOutcome::not_applicable();
  // One sector, directly after the third Master TOC copy, which covers 530 to 539.
  return required(*files, "/REVTOC.TOC", 540, kSector,
                  "a disc of version 2.00 or later must carry REVTOC.TOC at LSN 540 but it is absent from the bridge");
}

CheckOutcome revoc_extent(const ConformanceCtx& ctx) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  const MasterToc* mt = master_toc_of(ctx.disc);
  if (!major_2(mt)) return CheckOutcome::not_applicable();
  const std::uint32_t start = mt->disc_info_2.rev_area_start;
  if (start == 0)
    return CheckOutcome::fail(
        "a disc of version 2.00 or later must carry REVOC.DAT but Disc_Info_2 declares no Rev Area address");
  // The start comes from the table but the length is fixed: 1024 sectors, or 2097152 bytes.
  return required(*files, "/REVOC.DAT", start, 1024 * kSector,
                  "a disc of version 2.00 or later must carry REVOC.DAT but it is absent from the bridge");
}

CheckOutcome extens_extent(const ConformanceCtx& ctx) {
  auto files = file_list(ctx);
  if (!files) return std::move(files.error());
  const MasterToc* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  const auto& d2 = mt->disc_info_2;
  // The size of the Extension's TOC decides for both files: nonzero requires EXTENS.TOC and
  // EXTENS.DAT, zero forbids them.
  if (d2.ext_toc_size != 0) {
    const CheckOutcome toc = required(
        *files, "/EXTENS.TOC", d2.ext_toc_start, std::uint64_t{d2.ext_toc_size} * kSector,
        "Disc_Info_2 declares an Extension (E_TOC_Length != 0) but EXTENS.TOC is absent from the bridge");
    // The data range is examined only after EXTENS.TOC has passed.
    if (toc.tag != CheckOutcome::Tag::Pass) return toc;
    if (d2.ext_data_end < d2.ext_data_start || d2.ext_data_end - d2.ext_data_start == 0xFFFFFFFF)
      return CheckOutcome::fail("Disc_Info_2 Extension data range is inverted (E_Data_End < E_Data_Start)");
    // The end sector belongs to the range, so equal start and end addresses mean one sector, 2048
    // bytes.
    const std::uint64_t length = (std::uint64_t{d2.ext_data_end} - d2.ext_data_start + 1) * kSector;
    return required(*files, "/EXTENS.DAT", d2.ext_data_start, length,
                    "the Extension is present (EXTENS.TOC) but EXTENS.DAT is absent from the bridge");
  }
  for (std::string_view name : {"/EXTENS.TOC", "/EXTENS.DAT"})
    if (find(*files, name))
      return fail_with("the Extension is absent (E_TOC_Length = 0) but the bridge carries {}, which shall not be present",
                       name);
  // With no Extension declared and neither file present there was nothing to verify, so the
  // outcome is not applicable and not a pass.
  return CheckOutcome::not_applicable();
}

// These wrappers bind the shared check bodies to kStereo or kMulti, so a change in one body
// affects the checks of both areas.
CheckOutcome c2_audio_iff_stereo(const ConformanceCtx& ctx) { return audio_dir_iff_area(ctx, kStereo); }
CheckOutcome mc_audio_iff_mch(const ConformanceCtx& ctx) { return audio_dir_iff_area(ctx, kMulti); }
CheckOutcome c2_area_toc_extent(const ConformanceCtx& ctx) { return area_toc_extent(ctx, kStereo); }
CheckOutcome mc_area_toc_extent(const ConformanceCtx& ctx) { return area_toc_extent(ctx, kMulti); }
CheckOutcome c2_tarea_extent(const ConformanceCtx& ctx) { return tarea_extent(ctx, kStereo); }
CheckOutcome mc_tarea_extent(const ConformanceCtx& ctx) { return tarea_extent(ctx, kMulti); }
CheckOutcome track_nnn_2ch_extent(const ConformanceCtx& ctx) { return track_nnn_extent(ctx, kStereo); }
CheckOutcome track_nnn_mch_extent(const ConformanceCtx& ctx) { return track_nnn_extent(ctx, kMulti); }

}  // namespace sacd_core::conformance::checks::bridge
