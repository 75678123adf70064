/*
 * Turns a decoded disc and its image file into an ordered list of findings, each with a code,
 * citation, category and subject. `scan` judges the copies once and then runs its steps over one
 * shared list. The order matters: the step for missing lists hands on what it cleared, and the
 * layout step reads earlier findings to leave out issues they explain. Several steps try the
 * actual repair and keep just its report, which decides between Repairable and a weaker category.
 * What cannot be read mostly gives no finding, so that silence is not a claim about the disc.
 */
#include "sacd_core/conformance/issue_scan.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

#include "sacd_core/base/geometry.hpp"
#include "conformance/read_text.hpp"
#include "sacd_core/conformance/access_list.hpp"
#include "sacd_core/conformance/copies.hpp"
#include "sacd_core/conformance/copy_compare.hpp"
#include "sacd_core/describe/cross_copy.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/layout/access_realign.hpp"
#include "sacd_core/layout/bridge_repair.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/list_guard.hpp"
#include "sacd_core/layout/members.hpp"
#include "sacd_core/layout/mirrors.hpp"
#include "sacd_core/layout/toc_gaps.hpp"
#include "sacd_core/layout/validate.hpp"
#include "sacd_core/match/area_match.hpp"
#include "sacd_core/records/access_list.hpp"
#include "sacd_core/records/master_field.hpp"

namespace sacd_core::conformance {

namespace {

namespace stdfs = std::filesystem;
using read::Disc;
using read::DiscArea;
using read::Region;
using Step = std::vector<Finding>;

// name() indexes this by the code's numeric value, so the macro's list must run in the order of
// the enum's values. More than 25 codes would not compile, while fewer would leave empty names at
// the end.
constexpr std::array<std::string_view, 25> kNames{
#define SACD_FINDING_NAME(n) #n,
    SACD_FINDING_CODES(SACD_FINDING_NAME)
#undef SACD_FINDING_NAME
};

// One citation per code; the list-pointer code has one per pointer kind.
constexpr std::array<std::string_view, 25> kCitations{
    "§2.2.4",
    "§2.2.6.1",
    "§3.2 Figure 3-11 + §3.2.1.3 List_Pointers",
    "§3.2.1.3.2 Index_List_Ptr + §3.2.3.5.1 ILP",
    "§2.2.1 File System Area (ISO9660/UDF optional)",
    "§2.2.1 File System Area (ISO9660/UDF optional)",
    "§2.2.9 Extra Data Area / trailing data",
    "§2.2.6 (each Audio Area is independent)",
    "§2.2.6 (Reserved gaps before Area TOC-2 are allowed; content Reserved)",
    "§3.2.5 (Access_List must be present if the Audio Area is DST coded)",
    "§1.7.2.4 / §3.1.1.1.2 Figure 3-3 (Spec_Version at Master_TOC_0 byte 8)",
    "§2.1",
    "§3.1.1 Master TOC (the disc must decode into the typed SACD model)",
    "the file could not be opened or read (no claim about the disc)",
    "§1.7.2.8 (via §3.2.1.2.15)",
    "§1.7.2.8 (via §3.2.1.2.15)",
    "§1.7.2.8",
    "§2.2.6.1",
    "§3.2.1.1.1 Area_TOC_Signature",
    "§3.1.2.2 (a field pointer is either zero or a heap position)",
    "§3.2 Figure 3-11",
    "§3.2.5.4.2",
    "§4.3.1",
    "§7.2.6",
    "validate_layout cross-field invariants (see layout spec citations)",
};
// missing_lists puts this in place of the table's citation for web link pointers, as the table has
// one entry per code.
constexpr std::string_view kWebLinkPointerCitation = "§3.2.1.3.4 Track_WebLink_List_Ptr";

// Spec_Version of Master_TOC_0: sector 510, byte 8.
constexpr std::uint64_t kSpecVersionOffset = 510 * geometry::SECTOR_SIZE + 8;
// A byte offset into the image, not a sector number; the lookup of the master region takes it in
// this form.
constexpr std::uint64_t kMasterTocOffset = 510 * geometry::SECTOR_SIZE;
// What a layout issue says when its region belongs to no typed Area TOC.
constexpr std::string_view kNoTypedOwningAreaToc = "has no typed owning AreaToc";

// `repairable` is derived from the category, so the two cannot disagree. Subjects that carry their
// own fixable flag must be built from the same answer. A code past the end of the citations
// throws.
Finding finding(FindingCode code, Category category, FindingSubject subject) {
  return Finding{std::move(subject), kCitations.at(static_cast<std::size_t>(code)), code, category,
                 category == Category::Repairable};
}

Category repairable_or(bool fixable, Category otherwise) { return fixable ? Category::Repairable : otherwise; }

// Null means that no region of the block decoded as an Area TOC, which the steps take as the test
// for a readable one. The pointer leads into the block and lives as long as it does.
const area_toc::AreaToc* typed_area_toc(const std::vector<Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<area_toc::AreaToc>()) return t;
  return nullptr;
}

// Findings count areas from 1, while `disc.areas` is indexed from 0.
std::uint32_t area_number(std::size_t index) { return static_cast<std::uint32_t>(index + 1); }

bool has(const Step& findings, FindingCode code) {
  return std::ranges::any_of(findings, [code](const Finding& f) { return f.code == code; });
}

// ---- step 1: the Master TOC copies ----

// Whether the repair of the copies would succeed here: every set has a copy
// to keep, and the sync from the kept copies goes through without moving a
// list away from its pointer; nothing when it cannot read the image.
std::optional<bool> mirror_repair_fixes(const Disc& disc, const copies::Judgement& judgement) {
  // These three refusals come before the trial repair, and each means a plain no, not an unknown.
  if (disc.is_not_an_image()) return false;
  if (authoring::needs_text_normalization(disc.areas)) return false;
  if (!judgement.all_kept()) return false;
  // Runs the real repair as a plan with a single edit, so the answer follows what the edit code
  // does with this disc.
  auto applied = copies::apply_judged_plan(disc, judgement, edit::EditPlan{{edit::edits::RepairMirrorCopies{}}});
  if (!applied) {
    const auto* e = std::get_if<edit_types::EditError>(&applied.error());
    const auto* failed = e ? e->get_if<edit_types::EditError::PlanEditFailed>() : nullptr;
    // A failed plan wraps the error of the edit that failed, so the inner error is looked at when
    // there is one. An unreadable source image gives no answer; any other cause, or an error of
    // another type, means the repair does not work.
    const edit_types::EditError* cause = failed ? &*failed->source : e;
    if (cause && cause->get_if<edit_types::EditError::SourceImageUnreadable>()) return std::nullopt;
    return false;
  }
  for (std::size_t i = 0; i < applied->areas.size(); ++i) {
    const bool repaired_ok = reflow::declared_lists_start_at_their_pointers(applied->areas[i], i + 1).has_value();
    // Blames the repair just for damage it brings. An area whose lists were already off their
    // pointers before the repair does not count against it; one that was right before and is wrong
    // after does.
    if (!repaired_ok && i < disc.areas.size() &&
        reflow::declared_lists_start_at_their_pointers(disc.areas[i], i + 1).has_value())
      return false;  // the repair would move a list away from its pointer
  }
  return true;
}

// The result points into `judgement` and is null when no set matches, which callers have to
// handle.
const copies::CopySet* set_of(const copies::Judgement& judgement, copies::SetKind kind, std::size_t index) {
  for (const auto& s : judgement.sets)
    if (s.kind == kind && s.index == index) return &s;
  return nullptr;
}

// Finds the set a warning belongs to: master texts by channel, manufacturer information at index
// 0, and any other warning under the Master TOC.
const copies::CopySet* set_of(const copies::Judgement& judgement, const disc_model::DiscWarning& item) {
  using W = disc_model::DiscWarning;
  if (const auto* t = std::get_if<W::MasterTextCrossCopyMismatch>(&item.value))
    return set_of(judgement, copies::SetKind::MasterText, t->channel);
  if (std::holds_alternative<W::ManufInfoCrossCopyMismatch>(item.value))
    return set_of(judgement, copies::SetKind::Manufacturer, 0);
  return set_of(judgement, copies::SetKind::MasterToc, 0);
}

void master_copies(const Disc& disc, const stdfs::path& iso_path, const copies::Judgement& judgement, Step& out) {
  auto file = file::ReadFile::open(iso_path);
  // An image that cannot be opened yields no drift finding here.
  if (!file) return;
  std::vector<disc_model::ReaderIssue> unread;
  const auto drifted = cross_copy::cross_copy_check(*file, unread);
  if (drifted.empty()) return;
  // The repair is tried after drift was found, and once for all items, since it covers all sets
  // together. Without an answer nothing is reported, not even the drift itself.
  const auto fixable = mirror_repair_fixes(disc, judgement);
  if (!fixable) return;
  for (const auto& item : drifted) {
    const copies::CopySet* set = set_of(judgement, item);
    std::optional<std::uint64_t> kept;
    // `kept` is an index into the set's copies; the finding carries that copy's sector instead. It
    // stays empty when there is no set or no copy to keep.
    if (set && set->kept) kept = set->copies[*set->kept].lsn;
    out.push_back(finding(FindingCode::MasterTocCopyDrift, repairable_or(*fixable, Category::Broken),
                          subject::MasterCopy{item, *fixable, kept}));
  }
}

// ---- step 2: Area TOC pairs ----

void area_toc_pairs(const Disc& disc, const copies::Judgement& judgement, Step& out) {
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    const DiscArea& area = disc.areas[i];
    // Drift needs two readable copies to compare; areas lacking one are left to the steps for
    // missing Area TOCs.
    if (!typed_area_toc(area.toc_1) || !typed_area_toc(area.toc_2)) continue;
    const copies::CopySet* set = set_of(judgement, copies::SetKind::AreaToc, i);
    if (!set) continue;
    const bool kept_fails = !set->kept;
    // A copy to keep is needed in any case. Beyond that, either the pair matches in all three
    // respects, or TOC-2 can be repaired. So a differing member order alone still gives Repairable
    // if the TOC-2 repair fits, and Broken if not.
    const bool fixable = !kept_fails && ((!authoring::toc_a_pair_incomplete(area) &&
                                          authoring::toc_a_opaque_shape_matches(area) &&
                                          authoring::toc_a_member_order_matches(area)) ||
                                         authoring::toc_2_repair_fits(area));
    std::string joined;
    for (const auto& m : set->members) joined += (joined.empty() ? "" : ", ") + m;
    // The comparison with 1 asks whether the second copy is the one kept; with no kept copy it is
    // false, and `kept_fails` tells that case apart.
    out.push_back(finding(FindingCode::AreaTocCopyDrift, repairable_or(fixable, Category::Broken),
                          subject::AreaTocPair{fixable, area_number(i), std::move(joined),
                                               set->kept == std::optional<std::size_t>{1}, kept_fails}));
  }
}

// ---- step 3: gaps inside Area TOCs ----

void area_toc_gaps(const Disc& disc, Step& out) {
  // Tries to close the gaps; the closed disc is dropped, and the list of gaps or the error is what
  // counts.
  auto closed = reflow::close_area_toc_gaps(disc);
  if (closed) {
    const auto& gaps = closed->second;
    if (gaps.empty()) return;
    // All gaps make one finding, with the first gap's area and the sum of all sectors: 2 sectors
    // in area 1 and 3 in area 2 are reported as area 1 with 5.
    const std::uint64_t total = std::accumulate(gaps.begin(), gaps.end(), std::uint64_t{0},
                                                [](std::uint64_t s, const reflow::ClosedGap& g) { return s + g.sectors; });
    out.push_back(finding(FindingCode::AreaTocInnerGap, Category::Repairable,
                          subject::AreaTocGap{true, static_cast<std::uint32_t>(gaps.front().area), total}));
    return;
  }
  const auto& e = closed.error();
  auto unusual = [&](std::size_t area, std::uint64_t sectors) {
    out.push_back(finding(FindingCode::AreaTocInnerGap, Category::Unusual,
                          subject::AreaTocGap{false, static_cast<std::uint32_t>(area), sectors}));
  };
  // Each of these refusals shows a gap that cannot be closed, so it is reported as Unusual. The
  // last two carry no sector count here and pass 0. Other errors give no finding.
  if (const auto* g = e.get_if<reflow::ReflowError::AreaTocGapNotZero>())
    unusual(g->area, g->sectors);
  else if (const auto* p = e.get_if<reflow::ReflowError::AreaTocGapNoTrailingPad>())
    unusual(p->area, 0);
  else if (const auto* m = e.get_if<reflow::ReflowError::AreaTocGapMovesEnumeratedPointer>())
    unusual(m->area, 0);
}

// ---- step 4: where the Access_Lists start ----

// Whether some Access_List's first entry lies elsewhere than the start of its
// area's Track Area, or some address of it names a Sector where its frame
// does not start. Lists and sectors that cannot be read or parsed tell
// nothing; an area without a typed Area TOC ends the search.
bool access_list_misaligned(const Disc& disc, const stdfs::path& iso_path) {
  std::optional<file::ReadFile> image;  // opened on the first address held against the audio
  // The image stays open between reads once it has been opened. The lambda holds `image` by
  // reference, so it must not be used outside this function.
  const checks::access_list::SectorRead read = [&](std::uint64_t lsn) -> std::expected<std::vector<std::uint8_t>, std::string> {
    if (!image) {
      auto opened = file::ReadFile::open(iso_path);
      if (!opened) return std::unexpected(open_failed(opened.error()));
      image.emplace(std::move(*opened));
    }
    return read_one(*image, lsn);
  };
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    const DiscArea& area = disc.areas[i];
    const auto* toc = typed_area_toc(area.toc_1);
    if (!toc) return false;
    // Lists from both TOC copies are tested, but against the track start and flags of TOC-1.
    for (const auto* block : {&area.toc_1, &area.toc_2}) {
      for (const Region& region : *block) {
        auto bytes = reflow::acc_region_bytes(region, iso_path, i + 1, "");
        // The order of the tests matters: a failed read, then a region without a list, then a list
        // that does not parse. The bytes are dereferenced after the first two.
        if (!bytes || !*bytes || !access_list::AccessList::parse(**bytes)) continue;
        const auto first = access_list::AccessList::first_entry_lsn(**bytes);
        // This comparison needs no audio sectors, so it runs before the one below that reads them.
        if (first && *first != toc->track_start) return true;
        const auto misplaced = checks::access_list::first_misplaced_address(**bytes, area.audio, toc->area_flags & 0x0F, read);
        // A failure to read the audio counts as nothing found, and the search goes on with the
        // next region.
        if (misplaced && *misplaced) return true;
      }
    }
  }
  return false;
}

void access_list_start(const Disc& disc, const stdfs::path& iso_path, Step& out) {
  // Realigning is tried after a misplaced list has been seen, so a disc with good lists is spared
  // the trial.
  if (disc.areas.empty() || !access_list_misaligned(disc, iso_path)) return;
  auto realigned = reflow::realign_access_lists_with(disc, [](std::uint64_t) { return true; });
  if (realigned) {
    // The outer result tells whether realigning worked, the inner one whether there was anything
    // to do. With nothing changed no finding is made, and of several changed areas the first is
    // named.
    if (*realigned && !(*realigned)->changed.empty())
      out.push_back(finding(FindingCode::AccessListOutOfArea, Category::Repairable,
                            subject::Area{static_cast<std::uint32_t>((*realigned)->changed.front().area)}));
    return;
  }
  const auto& e = realigned.error();
  std::optional<std::size_t> area;
  if (const auto* c = e.get_if<reflow::ReflowError::AccessListCannotBeRebuilt>()) area = c->area;
  if (const auto* o = e.get_if<reflow::ReflowError::AccessListStillOutsideArea>()) area = o->area;
  // Only the two errors above name an area; without one there is no subject to report and the step
  // stays silent.
  if (area)
    out.push_back(finding(FindingCode::AccessListOutOfArea, Category::Unusual,
                          subject::Area{static_cast<std::uint32_t>(*area)}));
}

// ---- steps 5 and 6: the bridge ----

void bridge_repairs(const Disc& disc, Step& out) {
  // The repair's second result tells whether a length had to change. If the repair itself fails,
  // this step says nothing.
  if (auto r = reflow::repair_bridge_toc_lengths(disc); r && r->second)
    out.push_back(finding(FindingCode::BridgeAreaTocLengthStale, Category::Repairable, subject::Whole{}));
  // Names the first sector with a wrong checksum and how many there are, in one finding.
  if (auto r = reflow::repair_udf_descriptor_crcs(disc); r && !r->second.empty())
    out.push_back(finding(FindingCode::UdfDescriptorCrcMismatch, Category::Repairable,
                          subject::Sector{r->second.front(), r->second.size()}));
}

// ---- steps 7 and 8: missing Area TOCs ----

void missing_area_tocs(const Disc& disc, Step& out) {
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    const DiscArea& area = disc.areas[i];
    // An area whose TOC-1 is unreadable can be reported here and again in the loop below.
    if (!authoring::toc_2_mirror_is_blank(area)) continue;
    const bool fits = authoring::toc_2_repair_fits(area);
    out.push_back(finding(FindingCode::BrokenAreaTocMirror, repairable_or(fits, Category::Broken),
                          subject::AreaMirror{fits, area_number(i)}));
  }
  // A second loop keeps all findings of one code together, ahead of the next code, instead of
  // mixing them by area.
  for (std::size_t i = 0; i < disc.areas.size(); ++i)
    if (!typed_area_toc(disc.areas[i].toc_1))
      out.push_back(finding(FindingCode::UnreadableAreaToc, Category::Broken, subject::Area{area_number(i)}));
}

// ---- steps 9 to 11: the file ----

void not_sector_multiple(const stdfs::path& iso_path, Step& out) {
  std::error_code ec;
  const std::uint64_t size = stdfs::file_size(iso_path, ec);
  // On failure `size` holds no real length, so `ec` is tested first. Five bytes beyond the last
  // whole sector are reported as 5.
  if (!ec && size % geometry::SECTOR_SIZE != 0)
    out.push_back(finding(FindingCode::NotSectorMultiple, Category::Broken,
                          subject::ExtraBytes{size % geometry::SECTOR_SIZE}));
}

// Whether the image carries a bridge file system; nothing when that cannot
// be read.
std::optional<bool> bridge_present(const stdfs::path& iso_path) {
  auto src = sacd_core::fs::ByteSource::open(iso_path);
  if (!src) return std::nullopt;
  auto present = sacd_core::fs::classify::classify_checked(*src);
  if (!present) return std::nullopt;
  return *present;
}

void file_system_and_tail(const Disc& disc, const stdfs::path& iso_path, Step& out) {
  const auto bridge = bridge_present(iso_path);
  if (bridge)
    out.push_back(finding(*bridge ? FindingCode::BridgeFileSystem : FindingCode::NoBridgeFileSystem,
                          Category::Unusual, subject::Whole{}));
  // Comparing the optional with false keeps an unknown state out: a tail is reported just when the
  // image is known to have no bridge, and a zero-length tail does not count.
  if (bridge == false && disc.tail && disc.tail->byte_len() > 0)
    out.push_back(finding(FindingCode::RepackerTail, Category::Unusual, subject::Whole{}));
}

// ---- steps 12 and 13: list pointers ----

using Cleared = std::vector<list_pointer_repair::ClearedListPointer>;

// Returns the cleared pointers so that stale_list_pointers does not report them again. If the
// trial fails the result is empty, and that step then judges these pointers itself.
Cleared missing_lists(const Disc& disc, Step& out) {
  auto cleared = list_pointer_repair::clear_stale_list_pointers(disc);
  if (!cleared) return {};
  for (const auto& c : cleared->second) {
    const bool weblink = c.which == list_pointer_repair::WhichPointer::TrackWebLinkList;
    Finding f = finding(FindingCode::ListPointerToMissingList, Category::Repairable,
                        subject::ListPointer{static_cast<std::uint8_t>(c.held), c.two_channel, weblink,
                                             static_cast<std::uint32_t>(c.area), c.flags_cleared, c.sector});
    if (weblink) f.citation = kWebLinkPointerCitation;
    out.push_back(std::move(f));
  }
  // The list is a member of a larger result, so it has to be moved explicitly; the loop above must
  // be done with it by then.
  return std::move(cleared->second);
}

void stale_list_pointers(const Disc& disc, const Cleared& cleared, Step& out) {
  auto was_cleared = [&](std::size_t area, list_pointer_repair::WhichPointer which) {
    return std::ranges::any_of(cleared, [&](const auto& c) { return c.area == area && c.which == which; });
  };
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    const auto* toc = typed_area_toc(disc.areas[i].toc_1);
    if (!toc) continue;
    const auto& p = toc->list_pointers;
    // Zero means no list. Any other pointer has to lie beyond the track text: with track_text_ptr
    // at 9, values 4 and 9 are stale and 10 is not.
    auto stale = [&](std::uint16_t ptr) { return ptr != 0 && ptr <= p.track_text_ptr; };
    const std::size_t n = i + 1;
    // Just the first two kinds are looked up among the cleared pointers; the others are judged
    // directly. An area gets one finding however many of its pointers are stale.
    if ((stale(p.index_list_ptr) && !was_cleared(n, list_pointer_repair::WhichPointer::IndexList)) ||
        (stale(p.track_weblink_list_ptr) && !was_cleared(n, list_pointer_repair::WhichPointer::TrackWebLinkList)) ||
        stale(p.track_list_3_ptr) || stale(p.set_of_playlists_ptr))
      out.push_back(finding(FindingCode::StaleListPointer, Category::Unusual, subject::Area{area_number(i)}));
  }
}

// ---- steps 14 to 16: unusual but legal ----

void post_audio_and_access_lists(const Disc& disc, Step& out) {
  // Regions of zero length do not make a gap, and an area is reported once however many regions it
  // has.
  for (std::size_t i = 0; i < disc.areas.size(); ++i)
    if (std::ranges::any_of(disc.areas[i].post_audio, [](const Region& r) { return r.byte_len() > 0; }))
      out.push_back(finding(FindingCode::ReservedPostAudioGap, Category::Unusual, subject::Area{area_number(i)}));
  // Presence is judged by the pointer in TOC-1, not by finding the list itself.
  for (std::size_t i = 0; i < disc.areas.size(); ++i)
    if (const auto* toc = typed_area_toc(disc.areas[i].toc_1); toc && toc->list_pointers.access_list_ptr != 0)
      out.push_back(finding(FindingCode::AccessListPresent, Category::Unusual, subject::Area{area_number(i)}));
}

void spec_version(const stdfs::path& iso_path, Step& out) {
  auto file = file::ReadFile::open(iso_path);
  std::array<std::uint8_t, 2> v{};
  // A failed open, seek or read ends the step here; otherwise the zeroed bytes would be taken for
  // version 0.0.
  if (!file || !file->seek(kSpecVersionOffset) || !file->read_exact(v)) return;
  // The first byte alone decides: 1 and 20 pass without a finding, 2 and 0 give one. The second is
  // carried along for display.
  if (v[0] != 1) out.push_back(finding(FindingCode::UnusualSpecVersion, Category::Unusual, subject::SpecVersion{v[0], v[1]}));
}

// ---- step 17: the areas' titles ----

void area_titles(const Disc& disc, Step& out) {
  const auto description = describe::DiscDescription::from_disc(disc);
  // Two areas are needed to compare, and the first two are the ones used.
  if (!description || description->areas.size() < 2) return;
  auto titles = [](const describe::DescArea& a) {
    std::vector<std::string> t;
    // An untitled track becomes an empty string instead of being left out, so that later titles
    // keep their positions.
    for (const auto& track : a.tracks) t.push_back(track.title.value_or(std::string{}));
    return t;
  };
  if (area_match::area_relationship(titles(description->areas[0]), titles(description->areas[1])) ==
      area_match::AreaRelationship::Different)
    out.push_back(finding(FindingCode::AreaTitlesDiffer, Category::Unusual, subject::Whole{}));
}

// ---- steps 18 to 20: text ----

void text_normalization(const Disc& disc, Step& out) {
  if (!authoring::needs_text_normalization(disc.areas)) return;
  // The repair is offered just when all text is empty. Otherwise the finding is Broken, and
  // mirror_repair_fixes refuses such a disc as well.
  if (authoring::all_text_empty(disc))
    out.push_back(finding(FindingCode::NeedsTextNormalization, Category::Repairable, subject::Whole{}));
  else
    out.push_back(finding(FindingCode::NonStandardTextNoAutoFix, Category::Broken, subject::Whole{}));
}

void master_text_channels(const Disc& disc, Step& out) {
  const Region* region = read::head_region_at(disc.master, kMasterTocOffset);
  const auto* toc = region ? region->get_if<master_toc::MasterToc>() : nullptr;
  // The first element is read below, so an empty list has to be turned away here along with a
  // Master TOC that did not decode.
  if (!toc || toc->text_channels.empty()) return;
  const unsigned n = toc->text_channels[0];

  // With a single channel, an empty one has no used channel beside it, so this test needs at least
  // two.
  if (n >= 2) {
    std::optional<std::uint8_t> first_empty;
    bool any_used = false;
    for (unsigned c = 0; c < n; ++c) {
      const auto* mt = disc.master_text(static_cast<std::uint8_t>(c));
      if (!mt) continue;
      // A channel is empty when all its positions are zero. One whose text did not decode was
      // skipped above and counts as neither empty nor used.
      const bool empty = std::ranges::all_of(mt->positions, [](auto p) { return p == 0; });
      if (empty && !first_empty) first_empty = static_cast<std::uint8_t>(c);
      if (!empty) any_used = true;
    }
    // With channel 0 used and 1 and 2 empty, one finding names channel 1. If all are empty there
    // is none.
    if (first_empty && any_used)
      out.push_back(finding(FindingCode::EmptyDeclaredTextChannel, Category::Repairable,
                            subject::TextChannel{*first_empty}));
  }
  // Runs for a single channel too, and makes one finding per bad slot.
  for (unsigned c = 0; c < n; ++c) {
    const auto* mt = disc.master_text(static_cast<std::uint8_t>(c));
    if (!mt) continue;
    for (const auto& [field, position] : mt->malformed_slots())
      out.push_back(finding(FindingCode::MasterTextPointerOutsideHeap, Category::Broken,
                            subject::MasterTextSlot{static_cast<std::uint8_t>(c), position, master_text::name(field)}));
  }
}

// ---- step 21: what the layout validator still finds ----

void layout_issues(const Disc& disc, Step& out) {
  const auto image = layout::compile_layout(disc);
  // These answers come from findings already in `out`, so this step has to run after the ones that
  // add them. Drift counts here whether or not it is repairable.
  const bool master_drift = has(out, FindingCode::MasterTocCopyDrift);
  const bool area_drift = has(out, FindingCode::AreaTocCopyDrift);
  const bool unreadable_toc = has(out, FindingCode::UnreadableAreaToc);
  std::string joined;
  for (const auto& issue : layout::validate_layout(image.regions)) {
    if (issue_subsumed_by_drift(issue.text, master_drift, area_drift)) continue;
    // With an unreadable Area TOC already reported, the validator's complaint about a missing
    // owner is a consequence of it. It is dropped on any such disc, whichever area it concerns.
    if (unreadable_toc && issue.text.find(kNoTypedOwningAreaToc) != std::string::npos) continue;
    if (!joined.empty()) joined += "; ";
    // What is left is joined into a single finding, parted by semicolons.
    joined += issue.text;
  }
  if (!joined.empty())
    out.push_back(finding(FindingCode::LayoutInconsistency, Category::Broken, subject::Text{std::move(joined)}));
}

}  // namespace

std::string_view name(FindingCode code) { return kNames.at(static_cast<std::size_t>(code)); }

std::vector<Finding> scan(const Disc& disc, const stdfs::path& iso_path) {
  Step out;
  // Both copy steps share this judgement, so they agree on which copy is kept.
  const auto judgement = copies::judge_copies(disc, iso_path);
  master_copies(disc, iso_path, judgement, out);
  area_toc_pairs(disc, judgement, out);
  area_toc_gaps(disc, out);
  access_list_start(disc, iso_path, out);
  bridge_repairs(disc, out);
  missing_area_tocs(disc, out);
  not_sector_multiple(iso_path, out);
  file_system_and_tail(disc, iso_path, out);
  const Cleared cleared = missing_lists(disc, out);
  stale_list_pointers(disc, cleared, out);
  post_audio_and_access_lists(disc, out);
  spec_version(iso_path, out);
  area_titles(disc, out);
  text_normalization(disc, out);
  master_text_channels(disc, out);
  // Stays last, since it filters by the findings gathered above.
  layout_issues(disc, out);
  return out;
}

std::vector<Finding> scan_path(const stdfs::path& iso_path) {
  auto disc = read::import_iso(iso_path);
  // An Io failure says nothing about the disc, so it gets its own code, and no other step runs.
  if (!disc && disc.error().kind() == error::SacdError::Kind::Io)
    return {finding(FindingCode::SourceUnreadable, Category::Broken, subject::Whole{})};
  if (!disc || disc->is_not_an_image()) {
    Step out;
    // The file's size can be tested without a decoded disc, and an uneven length is listed ahead
    // of the failure to decode.
    not_sector_multiple(iso_path, out);
    out.push_back(finding(FindingCode::TruncatedStructure, Category::Broken, subject::Whole{}));
    return out;
  }
  return scan(*disc, iso_path);
}

// Works by searching the issue's text for phrases shared with the validator, so a change to its
// wording has to go through those constants. With master drift alone, a TOC-2 mismatch is not
// covered.
bool issue_subsumed_by_drift(std::string_view issue_text, bool master_drift, bool area_drift) {
  auto holds = [&](std::string_view phrase) { return issue_text.find(phrase) != std::string_view::npos; };
  return (master_drift && (holds(layout::kMasterTextChannel) || holds(layout::kMasterTocCopyAtLsn))) ||
         (area_drift && holds(layout::kToc2MustMatchToc1));
}

bool edited_issues_all_repairable_drift(std::span<const Region> edited_layout, const Disc& source_disc,
                                        const stdfs::path& iso_path) {
  const auto issues = layout::validate_layout(edited_layout);
  // An empty list would satisfy all_of below, so it is answered first: with no issues there is
  // nothing for drift to explain.
  if (issues.empty()) return false;
  // Only the two copy steps find drift; the rest of the scan is not needed.
  Step drift;
  const auto judgement = copies::judge_copies(source_disc, iso_path);
  master_copies(source_disc, iso_path, judgement, drift);
  area_toc_pairs(source_disc, judgement, drift);
  bool master_drift = false, area_drift = false;
  for (const auto& f : drift) {
    // Unlike in the scan's layout step, drift that cannot be repaired does not excuse an issue
    // here.
    if (f.code == FindingCode::MasterTocCopyDrift && f.repairable) master_drift = true;
    if (f.code == FindingCode::AreaTocCopyDrift && f.repairable) area_drift = true;
  }
  // One issue that repairable drift does not explain is enough to make the answer false.
  return std::ranges::all_of(issues, [&](const layout::LayoutIssue& i) {
    return issue_subsumed_by_drift(i.text, master_drift, area_drift);
  });
}

}  // namespace sacd_core::conformance
