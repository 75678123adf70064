/*
 * Checks a flat run of disc regions for contradictions between its structures and returns them as
 * messages, without changing anything. A validator first works out the LSN of each region and the
 * positions of the area TOCs, then runs six stages that append to one shared issue list. Area TOCs
 * are paired by order of appearance, an even position being TOC-1 and the next odd one its TOC-2.
 * A stage that lacks the data for a check skips it or reports that it cannot be made, so one
 * damaged structure does not stop the rest.
 */
#include "sacd_core/layout/validate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/layout/compile.hpp"
#include "layout/regions.hpp"

namespace sacd_core::layout {

namespace {

using read::BytesRegion;
using read::MasterTextRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;

constexpr std::uint64_t kSector = geometry::SECTOR_SIZE;
constexpr std::string_view kNoOwner = "has no typed owning AreaToc";
constexpr std::array<std::string_view, 3> kCopyName{"Primary (LSN 511..518)", "Mirror1 (LSN 521..528)",
                                                    "Mirror2 (LSN 531..538)"};
// First LSN of each copy's run of eight sectors, one per text channel. The index is the copy
// number and must stay in step with `kCopyName`.
constexpr std::array<std::uint64_t, 3> kCopyBase{511, 521, 531};

using regions::untyped_kind;

// Opaque area TOCs count as well. Dropping one would shift all later positions and pair the wrong
// TOC-1 and TOC-2.
bool is_area_toc(const Region& r) {
  return r.get_if<area_toc::AreaToc>() != nullptr || r.opaque(OpaqueKind::AreaToc) != nullptr;
}

// A list that belongs to the structural run behind an Area TOC.
bool is_structural_list(const Region& r) {
  if (r.get_if<trl1::Trl1>() || r.get_if<trl2::Trl2>() || r.get_if<igl::IsrcGenreList>() ||
      r.get_if<track_text::TrackText>())
    return true;
  // Lists that were not parsed still occupy declared sectors, so they count by kind. Area TOC pad
  // is not among the kinds and therefore ends a structural run.
  const auto k = untyped_kind(r);
  return k && (*k == OpaqueKind::Trl1 || *k == OpaqueKind::Trl2 || *k == OpaqueKind::Igl || *k == OpaqueKind::Acc ||
               *k == OpaqueKind::TrackText);
}

// Holds the working state of one validation. `lsn_` runs parallel to `r_`, and `tocs_` holds
// indices into both.
class Validator {
 public:
  explicit Validator(std::span<const Region> regions) : r_(regions), lsn_(region_lsns(regions)) {
    for (std::size_t i = 0; i < r_.size(); ++i)
      if (is_area_toc(r_[i])) tocs_.push_back(i);
  }

  // Meant for one call per object, because the issue list is moved out at the end. The stage order
  // is also the order of the issues.
  std::vector<LayoutIssue> run() {
    master_toc_pointers();
    area_tocs();
    track_counts();
    toc_pairs();
    master_text_copies();
    master_toc_copies();
    return std::move(out_);
  }

 private:
  template <class... Args>
  void add(fmt::format_string<Args...> f, Args&&... args) {
    out_.push_back({fmt::format(f, std::forward<Args>(args)...)});
  }

  // Length of the area TOC at `i` plus the unbroken run of lists behind it. A 1-sector TOC, 4
  // sectors of lists and then pad give 5; a list after that pad is not counted.
  std::uint64_t structural_sectors(std::size_t i) const {
    std::uint64_t s = r_[i].byte_len() / kSector;
    for (std::size_t j = i + 1; j < r_.size() && is_structural_list(r_[j]); ++j) s += r_[j].byte_len() / kSector;
    return s;
  }

  // Stage A.
  void master_toc_pointers() {
    const master_toc::MasterToc* mt = nullptr;
    // The assignment in the condition leaves `mt` null when no region matches.
    for (const auto& r : r_)
      if ((mt = r.get_if<master_toc::MasterToc>())) break;
    if (!mt) return;
    // Field names travel with their values so that one loop can word the messages for either area.
    struct Declared {
      std::string_view toc1, toc2, size;
      std::uint32_t toc1_v, toc2_v;
      std::uint16_t size_v;
    };
    // A zero TOC-1 start means the area is absent and takes no slot. On a disc with only area 2,
    // that area is entry 0 and is compared with area TOC regions 0 and 1.
    std::vector<Declared> declared;
    if (mt->area_1_toc_1_start != 0)
      declared.push_back({"area_1_toc_1_start", "area_1_toc_2_start", "area_1_toc_size", mt->area_1_toc_1_start,
                          mt->area_1_toc_2_start, mt->area_1_toc_size});
    if (mt->area_2_toc_1_start != 0)
      declared.push_back({"area_2_toc_1_start", "area_2_toc_2_start", "area_2_toc_size", mt->area_2_toc_1_start,
                          mt->area_2_toc_2_start, mt->area_2_toc_size});
    for (std::size_t j = 0; j < declared.size(); ++j) {
      const auto& d = declared[j];
      // Entry `j` owns area TOC regions 2j and 2j+1, so the second declared area is compared with
      // regions 2 and 3.
      for (std::size_t p : {2 * j, 2 * j + 1}) {
        const auto name = p == 2 * j ? d.toc1 : d.toc2;
        const auto value = p == 2 * j ? d.toc1_v : d.toc2_v;
        if (p >= tocs_.size())
          add("master_toc.{} = {} but the image has no area TOC region {}", name, value, p);
        else if (lsn_[tocs_[p]] != value)
          add("master_toc.{} = {} but area TOC region {} is at LSN {}", name, value, p, lsn_[tocs_[p]]);
      }
    }
    for (std::size_t j = 0; j < declared.size(); ++j) {
      const auto& d = declared[j];
      // The missing region was already reported by the loop above.
      if (2 * j >= tocs_.size()) continue;
      const std::size_t i = tocs_[2 * j];
      const std::uint64_t s = structural_sectors(i);
      // Only an excess is an issue, as the declared length may cover more than the recognised
      // lists. The length recorded in the area TOC itself must match exactly.
      if (s > d.size_v)
        add("master_toc.{} = {} but area TOC block {} has {} recognized structural sectors (overflows "
            "Area_TOC_Length)",
            d.size, d.size_v, 2 * j, s);
      if (const auto* at = r_[i].get_if<area_toc::AreaToc>(); at && at->size != d.size_v)
        add("master_toc.{} = {} but area TOC-1 block {} records Area_TOC_Length = {}", d.size, d.size_v, 2 * j,
            at->size);
    }
    for (std::size_t p : {std::size_t{0}, std::size_t{2}}) {
      // If the first pair is incomplete there can be no second one either.
      if (p + 1 >= tocs_.size()) break;
      const auto* a = r_[tocs_[p]].get_if<area_toc::AreaToc>();
      const auto* b = r_[tocs_[p + 1]].get_if<area_toc::AreaToc>();
      if (a && b && a->size != b->size)
        add("area TOC-1 (region {}) records Area_TOC_Length = {} but its TOC-2 mirror (region {}) records {} ({})", p,
            a->size, p + 1, b->size, kToc2MustMatchToc1);
    }
  }

  // Stage B.
  void area_tocs() {
    for (std::size_t i = 0; i < r_.size(); ++i) {
      const auto* at = r_[i].get_if<area_toc::AreaToc>();
      if (!at) continue;
      // Unlike the first stage, this uses the TOC's own size field, so it also works without a
      // master TOC and covers TOC-2 blocks.
      const std::uint64_t s = structural_sectors(i);
      if (s > at->size)
        add("area_toc.size (Area_TOC_Length) = {} but its TOC block has {} recognized structural sectors (overflows "
            "the declared length)",
            at->size, s);
      std::optional<std::size_t> audio;
      // The search stops at the next typed area TOC, so a TOC is not measured against audio that
      // lies behind another one. Without audio in reach, the remaining checks are skipped.
      for (std::size_t j = i + 1; j < r_.size() && !r_[j].get_if<area_toc::AreaToc>(); ++j)
        if (r_[j].opaque(OpaqueKind::Audio)) {
          audio = j;
          break;
        }
      if (!audio) continue;
      const std::uint64_t a_lsn = lsn_[*audio];
      // Clamped to 0 because the LSNs are unsigned and the subtraction would wrap.
      const std::uint64_t gap = a_lsn > lsn_[i] ? a_lsn - lsn_[i] : 0;
      if (gap < at->size)
        add("area_toc.size (Area_TOC_Length) = {} but only {} sectors separate the Area TOC from its audio at LSN {}",
            at->size, gap, a_lsn);
      if (at->track_start != a_lsn)
        add("area_toc.track_start = {} but the area's audio region is at LSN {}", at->track_start, a_lsn);
      const std::uint64_t end = a_lsn + r_[*audio].byte_len() / kSector;
      // `track_end` is inclusive: audio at LSN 1000 with 200 sectors must record 1199. It is
      // widened before the addition so that its largest value cannot wrap to 0.
      if (std::uint64_t{at->track_end} + 1 != end)
        add("area_toc.track_end = {} but the area's audio region ends at LSN {}", at->track_end,
            end == 0 ? 0 : end - 1);
      struct Need {
        std::string_view name;
        std::uint8_t channels;
      };
      std::optional<Need> need;
      // The low five bits select the loudspeaker layout. Values other than 0, 3 and 4 set no
      // required channel count and pass unchecked.
      switch (at->area_config & 0x1F) {
        case 0: need = Need{"Stereo", 2}; break;
        case 3: need = Need{"FiveChannel", 5}; break;
        case 4: need = Need{"FivePointOne", 6}; break;
        default: break;
      }
      if (need && at->channel_count != need->channels)
        add("area_toc at region index {}: Loudspeaker_Config = {} requires channel_count = {} but channel_count is {}",
            i, need->name, need->channels, at->channel_count);
    }
  }

  // Stage C.
  void track_counts() {
    // Track count of the area TOC most recently passed; empty while no typed one applies.
    std::optional<std::size_t> owner;
    struct Remembered {
      std::size_t index, n;
    };
    std::optional<Remembered> trl1;
    // Without an owner the count cannot be judged, and that is reported as an issue of its own.
    auto count_test = [&](std::string_view what, std::size_t i, std::size_t n) {
      if (!owner)
        add("{} at region index {} {} (either it appears before any AreaToc, or the owning AreaToc is opaque / "
            "unparseable) - cannot cross-check N_Tracks",
            what, i, kNoOwner);
      else if (n != *owner)
        add("{} at region index {} holds {} entries but the owning area TOC's track_count is {}", what, i, n, *owner);
    };
    for (std::size_t i = 0; i < r_.size(); ++i) {
      const auto& r = r_[i];
      // An opaque area TOC still starts a new block. Clearing both values keeps its lists from
      // being compared with the previous area.
      if (r.opaque(OpaqueKind::AreaToc)) {
        owner.reset();
        trl1.reset();
      } else if (const auto* at = r.get_if<area_toc::AreaToc>()) {
        owner = at->track_count;
        trl1.reset();
      } else if (const auto* t1 = r.get_if<trl1::Trl1>()) {
        count_test("Trl1", i, t1->track_start_address.size());
        trl1 = Remembered{i, t1->track_start_address.size()};
      } else if (const auto* t2 = r.get_if<trl2::Trl2>()) {
        const std::size_t n = t2->starts.size();
        count_test("Trl2", i, n);
        // The two lists are compared directly as well, so a disagreement shows up even when no
        // owner is known.
        if (trl1 && trl1->n != n)
          add("Trl1 N_Tracks ({}) and Trl2 N_Tracks ({}) disagree within the same area (Trl1 at region index {}, Trl2 "
              "at region index {})",
              trl1->n, n, trl1->index, i);
      } else if (const auto* g = r.get_if<igl::IsrcGenreList>()) {
        const std::size_t s = g->isrcs.size();
        const std::size_t gn = g->genres.size();
        if (owner) {
          if (s != *owner)
            add("Igl at region index {} holds {} ISRC entries but the owning area TOC's track_count is {}", i, s,
                *owner);
          if (gn != *owner)
            add("Igl at region index {} holds {} Genre_Code entries but the owning area TOC's track_count is {}", i, gn,
                *owner);
        } else {
          add("Igl at region index {} {} (either it appears before any AreaToc, or the owning AreaToc is opaque / "
              "unparseable) - cannot cross-check N_Tracks",
              i, kNoOwner);
        }
        // Independent of the owner: with 10 tracks, 10 ISRCs and 9 genres, both this and the genre
        // check above report.
        if (s != gn)
          add("Igl at region index {} has {} ISRC entries but {} Genre_Code entries - the two arrays must be the same "
              "length",
              i, s, gn);
      } else if (const auto* tt = r.get_if<track_text::TrackText>()) {
        const std::size_t p = tt->n_tracks;
        if (!owner)
          add("TrackText at region index {} {} (either it appears before any AreaToc, or the owning AreaToc is opaque "
              "/ unparseable) - cannot cross-check N_Tracks",
              i, kNoOwner);
        else if (p != *owner)
          add("TrackText at region index {} holds {} position-table slots but the owning area TOC's track_count is {}",
              i, p, *owner);
      }
    }
  }

  // The block's Track_Text: the first typed one in the structural run behind
  // the Area TOC at `i`.
  const track_text::TrackText* block_track_text(std::size_t i) const {
    for (std::size_t j = i + 1; j < r_.size() && is_structural_list(r_[j]); ++j)
      if (const auto* tt = r_[j].get_if<track_text::TrackText>()) return tt;
    return nullptr;
  }

  // Stage D.
  void toc_pairs() {
    // A last area TOC without a partner is left out by the loop condition.
    for (std::size_t k = 0; 2 * k + 1 < tocs_.size(); ++k) {
      const std::size_t a = tocs_[2 * k];
      const std::size_t b = tocs_[2 * k + 1];
      const auto* ta = r_[a].get_if<area_toc::AreaToc>();
      const auto* tb = r_[b].get_if<area_toc::AreaToc>();
      if (ta && tb && ta->text_channels != tb->text_channels)
        add("AreaToc area {}: TOC-1 (region index {}) and TOC-2 mirror (region index {}) text_channels disagree ({} - "
            "locale edits must run sync_toc_2_area_toc_from_primary)",
            k, a, b, kToc2MustMatchToc1);
      const auto* xa = block_track_text(a);
      const auto* xb = block_track_text(b);
      // A block without a typed Track_Text raises no issue here, even when its partner has one.
      if (!xa || !xb) continue;
      // The serialised bytes are compared, so a difference in order or position counts as well as
      // one in the text.
      const auto ea = xa->emit();
      if (!ea) {
        add("TrackText area {} TOC-1 (region index {}) emit failed: {}", k, a, ea.error().display());
        continue;
      }
      const auto eb = xb->emit();
      if (!eb)
        add("TrackText area {} TOC-2 mirror (region index {}) emit failed: {}", k, b, eb.error().display());
      else if (*ea != *eb)
        add("TrackText area {}: TOC-1 (region index {}) and TOC-2 mirror (region index {}) emit bytes disagree ({}; the "
            "position table is channel-major - locale edits must run sync_toc_2_track_text_from_primary)",
            k, a, b, kToc2MustMatchToc1);
    }
  }

  // Stage E.
  void master_text_copies() {
    // Indexed by channel, then by copy. A null entry means that copy was not found.
    std::array<std::array<const Region*, 3>, 8> slot{};
    for (std::size_t i = 0; i < r_.size(); ++i) {
      const std::uint64_t lsn = lsn_[i];
      if (const auto* mt = r_[i].get_if<MasterTextRegion>()) {
        const auto copy = static_cast<std::size_t>(mt->copy);
        // Signed, so a region below its copy's base gives a negative channel instead of a huge
        // one. For Mirror1, LSN 523 is channel 2, while LSN 520 gives -1 and is reported.
        const std::int64_t c = static_cast<std::int64_t>(lsn) - static_cast<std::int64_t>(kCopyBase[copy]);
        if (c < 0 || c >= 8) {
          add("Region::MasterText carries out-of-range channel = {} (channels are 0..=7: at most 8 text channels)", c);
          continue;
        }
        slot[static_cast<std::size_t>(c)][copy] = &r_[i];
      } else if (const auto* b = r_[i].get_if<BytesRegion>(); b && b->kind == OpaqueKind::MasterText) {
        // Raw bytes carry no copy number, so copy and channel both follow from the LSN. The three
        // ranges do not overlap, and a region outside them is ignored.
        for (std::size_t copy = 0; copy < 3; ++copy)
          if (lsn >= kCopyBase[copy] && lsn < kCopyBase[copy] + 8) slot[lsn - kCopyBase[copy]][copy] = &r_[i];
      }
    }
    for (std::size_t c = 0; c < 8; ++c) {
      const auto& s = slot[c];
      const auto first = std::find_if(s.begin(), s.end(), [](const Region* r) { return r != nullptr; });
      // A channel with no copy at all is simply unused; once one copy exists, all three are
      // required.
      if (first == s.end()) continue;
      const auto first_name = kCopyName[static_cast<std::size_t>(first - s.begin())];
      if (!s[0] || !s[1] || !s[2]) {
        for (std::size_t copy = 0; copy < 3; ++copy)
          if (!s[copy])
            add("{}{} has {} typed but copy {} (LSN {}) is missing - cannot prove the three copies are identical",
                kMasterTextChannel, c, first_name, kCopyName[copy], kCopyBase[copy] + c);
        continue;
      }
      std::array<std::vector<std::uint8_t>, 3> bytes;
      bool failed = false;
      for (std::size_t copy = 0; copy < 3; ++copy) {
        // Raw copies are used as they are and typed ones are serialised, so the two forms can be
        // compared with each other.
        if (const auto* b = s[copy]->get_if<BytesRegion>()) {
          bytes[copy] = b->bytes;
          continue;
        }
        auto e = s[copy]->get_if<MasterTextRegion>()->content.emit();
        if (!e) {
          add("{}{} copy {} failed to emit: {}", kMasterTextChannel, c, kCopyName[copy], e.error().display());
          failed = true;
        } else {
          bytes[copy] = std::move(*e);
        }
      }
      // Every copy that failed has been reported by now, and a comparison with an empty buffer
      // would only add a misleading mismatch.
      if (failed) continue;
      for (std::size_t m = 1; m < 3; ++m)
        if (bytes[0] != bytes[m])
          add("{}{}: Primary (LSN {}) and Mirror{} (LSN {}) disagree (the three copies must be identical); the mirror "
              "was not rewritten from the primary",
              kMasterTextChannel, c, kCopyBase[0] + c, m, kCopyBase[m] + c);
    }
  }

  // Stage F.
  void master_toc_copies() {
    // Copies parsed into a structure and copies kept as raw bytes, both as region indices.
    std::vector<std::size_t> typed, held;
    for (std::size_t i = 0; i < r_.size(); ++i) {
      if (r_[i].get_if<master_toc::MasterToc>()) typed.push_back(i);
      if (const auto* b = r_[i].get_if<BytesRegion>(); b && b->kind == OpaqueKind::MasterToc) held.push_back(i);
    }
    // With neither form present there is nothing to compare, and opaque copies are not reported
    // either.
    if (typed.empty() && held.empty()) return;
    for (std::size_t i = 0; i < r_.size(); ++i)
      if (r_[i].opaque(OpaqueKind::MasterToc))
        add("{}{} could not be typed (its sector did not parse) - cannot prove the three copies are identical",
            kMasterTocCopyAtLsn, lsn_[i]);
    if (typed.empty()) return;
    // The reference is the first typed copy in region order, which need not be the primary.
    const std::size_t ref_i = typed.front();
    const auto ref = r_[ref_i].get_if<master_toc::MasterToc>()->emit();
    if (!ref) {
      add("{}{} failed to emit: {}", kMasterTocCopyAtLsn, lsn_[ref_i], ref.error().display());
      return;
    }
    auto compare = [&](std::size_t i, const std::vector<std::uint8_t>& bytes) {
      if (bytes == *ref) return;
      const std::size_t n = std::min(bytes.size(), ref->size());
      // The search is limited to the shorter buffer so that it stays in bounds. If one buffer is a
      // prefix of the other, the reported offset is the shorter length.
      const auto at = static_cast<std::size_t>(std::mismatch(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                                                             ref->begin()).first -
                                               bytes.begin());
      add("{}{} differs from the first typed copy (LSN {}) at byte +{} within the sector (the three copies must be "
          "identical). Pre-existing on-disc drift is repaired by RepairMirrorCopies; if it appeared after an edit, an "
          "apply-arm missed sync_master_toc_mirrors_from_primary",
          kMasterTocCopyAtLsn, lsn_[i], lsn_[ref_i], at);
    };
    for (std::size_t k = 1; k < typed.size(); ++k) {
      const auto e = r_[typed[k]].get_if<master_toc::MasterToc>()->emit();
      if (!e)
        add("{}{} failed to emit: {}", kMasterTocCopyAtLsn, lsn_[typed[k]], e.error().display());
      else
        compare(typed[k], *e);
    }
    // Raw copies are compared last and also against the first typed copy, so their issues follow
    // those of the typed ones.
    for (std::size_t i : held) compare(i, r_[i].get_if<BytesRegion>()->bytes);
  }

  // A view of the caller's regions, which must outlive the validator; the pointers the stages keep
  // refer into it.
  std::span<const Region> r_;
  std::vector<std::uint64_t> lsn_;
  std::vector<std::size_t> tocs_;  // indices of the area TOC regions
  std::vector<LayoutIssue> out_;
};

}  // namespace

std::vector<LayoutIssue> validate_layout(std::span<const read::Region> regions) { return Validator(regions).run(); }

}  // namespace sacd_core::layout
