// The UDF side of the bridge: anchors, the volume recognition sequence, the
// main and reserve descriptor sequences, checksums, the integrity and file
// set sequences, the revisions the SACD standard fixes and the lengths the
// File Entries record.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "conformance/bridge_common.hpp"
#include "conformance/check_common.hpp"
#include "sacd_core/conformance/bridge.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace sacd_core::conformance::checks::bridge {

namespace {

namespace udf = fs::udf;
using fs::udf_file::UdfEntryLengths;

constexpr std::uint64_t kSector = 2048;
// Every walk over sectors stops after this many.
constexpr std::uint64_t kMaxWalk = 64;

// Rounds up, so 2048 bytes take 1 sector, 2049 take 2 and 0 take none. The 64-bit parameter keeps
// the addition from wrapping for a 32-bit length near its maximum.
std::uint64_t sectors_in(std::uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

// The image with a bridge and a UDF anchor at sector 256, or the outcome.
struct Anchored {
  // The source is held by value along with the anchor, so a check can go on reading from the same
  // image for as long as it keeps this struct.
  ByteSource src;
  udf::Avdp avdp;
};
std::expected<Anchored, CheckOutcome> anchored(const ConformanceCtx& ctx) {
  auto src = open_bridge(ctx);
  if (!src) return std::unexpected(std::move(src.error()));
  auto avdp = udf::Avdp::parse_at(*src, 256);
  // Without an anchor at 256 the checks built on this helper do not apply. avdp_at_256_and_n looks
  // for the anchors itself and is the one that reports a missing one.
  if (!avdp) return std::unexpected(CheckOutcome::not_applicable());
  // The anchor is parsed before the source is moved out, because parsing reads from it.
  return Anchored{std::move(*src), *avdp};
}

// ... and the main sequence's descriptors.
struct Sequenced {
  ByteSource src;
  udf::Avdp avdp;
  std::vector<udf::VolDesc> descs;
};
// Builds on anchored() and adds the parsed main sequence. A sequence that does not read gives not
// applicable; udf_vds_well_recorded does not go through here, as it must be able to report such a
// sequence by walking the raw sectors.
std::expected<Sequenced, CheckOutcome> sequenced(const ConformanceCtx& ctx) {
  auto a = anchored(ctx);
  if (!a) return std::unexpected(std::move(a.error()));
  auto descs = udf::read_vds_extent(a->src, a->avdp.main_vds);
  if (!descs) return std::unexpected(CheckOutcome::not_applicable());
  return Sequenced{std::move(a->src), a->avdp, std::move(*descs)};
}

// Gives the first descriptor of type T in recorded order, or null if there is none. The pointer
// leads into the vector, so it must not outlive it.
template <class T>
const T* first_of(const std::vector<udf::VolDesc>& descs) {
  for (const auto& d : descs)
    if (const T* t = std::get_if<T>(&d)) return t;
  return nullptr;
}

// The 16-byte tag at the start of `b`: identifier, and whether its checksum holds.
struct Tag {
  std::uint16_t id = 0;
  bool checksum_ok = false;
};
std::optional<Tag> tag_of(const std::vector<std::uint8_t>& b) {
  // Fewer than 16 bytes cannot hold a tag. Callers treat the empty result like a bad checksum: the
  // sector counts as neither of the descriptors they expect.
  if (b.size() < 16) return std::nullopt;
  return Tag{le16(b, 0), udf::tag_checksum_ok(std::span(b).first(16))};
}

// The u32 at `at`, or 0 past the end of what was read.
std::uint32_t le32_or_zero(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The sequence checks read an extent length through this, so a descriptor cut short before that
  // field counts as having no next extent.
  return at + 4 <= b.size() ? le32(b, at) : 0;
}

// A volume that carries the "*OSTA UDF Compliant" domain in its LVD.
bool osta_domain(const ByteSource& src, const udf::LogicalVolumeVd& lvd) {
  // A read that fails counts as another domain, which makes the revision checks not applicable
  // instead of failing them.
  auto id = src.read_at(lvd.offset + 217, 23);
  if (!id) return false;
  constexpr std::string_view kDomain = "*OSTA UDF Compliant";
  for (std::size_t i = 0; i < 23; ++i) {
    // All 23 identifier bytes are compared: the 19 characters of the name, then 4 that must be
    // zero. A longer name that merely starts the same way is therefore refused.
    const std::uint8_t want = i < kDomain.size() ? static_cast<std::uint8_t>(kDomain[i]) : 0;
    if ((*id)[i] != want) return false;
  }
  return true;
}

// Returns nothing when the extent is well recorded and the failing outcome at the first sector
// that is not. `name` goes into the message to tell the main sequence from the reserve one.
std::optional<CheckOutcome> walk_vds_extent(const ByteSource& src, std::uint64_t start, std::uint32_t length,
                                            std::string_view name) {
  // Only whole sectors are walked: 33000 bytes give 16. An extent below 2048 bytes gives none, so
  // it goes straight to the missing-terminator failure, as does one with no end in its first 64
  // sectors.
  const std::uint64_t limit = std::min<std::uint64_t>(length / kSector, kMaxWalk);
  for (std::uint64_t i = 0; i < limit; ++i) {
    const std::uint64_t sector = start + i;
    if (sector * kSector >= src.len())
      return fail_with("sector {} of the {} Volume Descriptor Sequence lies past the end of the image", sector, name);
    auto bytes = read_up_to(src, sector * kSector, kSector);
    if (!bytes)
      return fail_with("sector {} of the {} Volume Descriptor Sequence lies past the end of the image", sector, name);
    // An all-zero sector counts as unrecorded and ends the sequence without a complaint. This must
    // be tested before the tag, since identifier 0 would be refused below.
    if (all_zero(*bytes)) return std::nullopt;
    if (bytes->size() < 16)
      return fail_with("sector {} of the {} Volume Descriptor Sequence is shorter than a tag", sector, name);
    const auto& b = *bytes;
    const std::uint16_t id = le16(b, 0);
    const std::uint16_t version = le16(b, 2);
    const std::uint32_t location = le32(b, 12);
    std::string reason;
    // The checksum comes first because the other tag fields mean little if it is wrong, and just
    // the first reason found is reported. Accepted identifiers are 1 and 3 to 8, so an anchor (2)
    // or an integrity descriptor (9) inside the sequence is refused.
    if (!udf::tag_checksum_ok(std::span(b).first(16))) {
      reason = "its Tag Checksum is wrong (ECMA-167 §3/7.2.3)";
    } else if (id != 1 && (id < 3 || id > 8)) {
      reason = fmt::format("its Tag Identifier {} is not a volume descriptor (ECMA-167 §3/7.2.1)", id);
    } else if (version != 2 && version != 3) {
      reason = fmt::format("its Descriptor Version {} is neither 2 nor 3 (ECMA-167 §3/7.2.2)", version);
    } else if (location != sector) {
      // The tag must name the sector it stands in. A copy of sector 32 placed in sector 33 still
      // says 32 and is caught here, even though its checksum holds.
      reason = fmt::format("its Tag Location says sector {} (ECMA-167 §3/7.2.8)", location);
    }
    if (!reason.empty())
      return fail_with(
          "sector {} of the {} Volume Descriptor Sequence is neither a volume descriptor nor an unrecorded sector: "
          "{}; the sequence may end only with a terminator (ECMA-167 §3/8.4.2)",
          sector, name, reason);
    // Identifier 3, a Volume Descriptor Pointer, ends this extent just as the terminator, 8, does.
    if (id == 3 || id == 8) return std::nullopt;
  }
  // Reached when the sectors walked held nothing but acceptable descriptors and none of them ended
  // the sequence.
  return fail_with("the {} Volume Descriptor Sequence at sector {} has no terminator within its extent (ECMA-167 §3/8.4.2)",
                   name, start);
}

// The File Entries of the tree, or the outcome a tree that does not read
// gives (`t` holds the text with the reader's sentence).
std::expected<std::vector<UdfEntryLengths>, CheckOutcome> entries(const ConformanceCtx& ctx, std::string_view t) {
  auto a = anchored(ctx);
  if (!a) return std::unexpected(std::move(a.error()));
  // The reader gives lengths for the whole tree or an error. A tree that does not read says
  // nothing about the lengths themselves, hence undecidable and not a failure.
  auto lengths = fs::udf_file::read_udf_entry_lengths(a->src, a->avdp.main_vds);
  if (!lengths)
    return std::unexpected(CheckOutcome::undecidable(fmt::format(fmt::runtime(t), lengths.error().display())));
  return std::move(*lengths);
}

// Adds up the pieces in order and returns the first disagreement as text, or nothing if they fit.
// For 5000 bytes, pieces of 4096 and 904 fit, and a tail of type 1 may follow them.
std::optional<std::string> pieces_disagree(const UdfEntryLengths& e) {
  const std::uint64_t info = e.information_length;
  std::uint64_t sum = 0;
  // An empty file is complete before its first piece, so whatever pieces it has must already be of
  // the tail type.
  bool full = info == 0;
  for (const auto& p : e.pieces) {
    if (full) {
      if (p.extent_type != 1)
        return fmt::format("{}: after its {} bytes comes a piece that is not an allocated, unrecorded tail", e.path, info);
      continue;
    }
    // The sum stops at the largest 64-bit value instead of wrapping, so huge piece lengths cannot
    // come round to a total that happens to match.
    sum = sum > std::numeric_limits<std::uint64_t>::max() - p.length ? std::numeric_limits<std::uint64_t>::max()
                                                                        : sum + p.length;
    if (sum == info) full = true;
    // Going past the length is an error even in the last piece: for 5000 bytes, pieces of 4096 and
    // 1000 reach 5096 and are reported.
    if (sum > info) return fmt::format("{}: {} bytes long, its pieces reach {} bytes", e.path, info, sum);
  }
  // The pieces ran out before the length was reached, as when a 5000-byte file has a single piece
  // of 4096.
  if (!full) return fmt::format("{}: {} bytes long, its pieces hold only {} bytes", e.path, info, sum);
  return std::nullopt;
}

}  // namespace

CheckOutcome avdp_at_256_and_n(const ConformanceCtx& ctx) {
  auto src = open_bridge(ctx);
  if (!src) return std::move(src.error());
  const std::uint64_t length = src->len();
  // Without this test the subtraction below would wrap for an image shorter than one sector, and
  // the anchor would be looked for at an enormous sector number.
  if (length < kSector)
    return CheckOutcome::undecidable(
        "the image carries a file system but measures less than one sector, so the Anchor VDP positions could not be "
        "derived");
  // The last whole sector; a partial one at the end is ignored. An image of 1000 sectors and 100
  // bytes gives n = 999.
  const std::uint64_t n = length / kSector - 1;
  const bool at_256 = udf::Avdp::parse_at(*src, 256).has_value();
  const bool at_n = udf::Avdp::parse_at(*src, n).has_value();
  // The length test comes first so that n - 256 cannot wrap. At exactly 257 sectors n is 256 and
  // the result is sector 0.
  const bool at_n_256 = length >= 257 * kSector && udf::Avdp::parse_at(*src, n - 256).has_value();
  // With no anchor at any of the three places there is no sign of a UDF volume, so the rule does
  // not apply. The failure below therefore needs an anchor found near the end but none at 256.
  if (!at_256 && !at_n && !at_n_256) return CheckOutcome::not_applicable();
  if (!at_256) return CheckOutcome::fail("no Anchor VDP at sector 256, where the SACD standard requires one");
  if (at_n || at_n_256) return CheckOutcome::pass();
  // Data in the last sector shows that the image was not padded with zeros, so its end is the
  // volume's end and the missing backup is a real failure. A zero or unreadable last sector leaves
  // that open, and the outcome is undecidable.
  auto last = src->read_at(n * kSector, kSector);
  if (last && !all_zero(*last))
    return fail_with(
        "no backup Anchor VDP at the end of the volume: the image's last sector {} holds data, so the volume ends "
        "there, and neither it nor sector {} is an Anchor VDP, where the SACD standard requires one",
        n, n < 256 ? 0 : n - 256);
  return CheckOutcome::undecidable(
      "the backup Anchor VDP was not found at either sector derived from the FILE length, and the true end of the "
      "Volume Space cannot be read from a possibly-padded image, so this rule could not be judged");
}

// Passes on a BEA01, an NSR and a TEA01 in that order. The two flags record how far the sequence
// has come, and other known identifiers may stand in between.
CheckOutcome udf_volume_recognition_sequence(const ConformanceCtx& ctx) {
  auto a = anchored(ctx);
  if (!a) return std::move(a.error());
  bool extended = false, nsr = false;
  // Walks sectors 16 to 79 at most, one structure descriptor per sector.
  for (std::uint64_t s = 16; s < 16 + kMaxWalk; ++s) {
    auto b = a->src.read_at(s * kSector, 7);
    if (!b)
      return fail_with(
          "the volume recognition sequence runs off the end of the image at sector {} before a UDF reader finds the "
          "NSR descriptor (ECMA-167 §2/8.3.1, UDF 1.02 §6.9.2.1)",
          s);
    // The identifier is in bytes 1 to 5, after the type byte. The view points into the buffer just
    // read, so it is valid only within this round of the loop.
    const std::string_view id(reinterpret_cast<const char*>(b->data()) + 1, 5);
    if (id == "BEA01") {
      extended = true;
    } else if (id == "NSR02" || id == "NSR03") {
      // An NSR ahead of any BEA01 is passed over without being counted; one inside the extended
      // area is still needed.
      if (extended) nsr = true;
    } else if (id == "TEA01") {
      // A TEA01 that comes before the NSR does not end the walk, since a later extended area may
      // still hold it.
      if (nsr) return CheckOutcome::pass();
    } else if (id != "BOOT2" && id != "CD001" && id != "CDW02") {
      // An unknown identifier ends the sequence, and the flags tell what was still awaited. A
      // blank sector directly after the CD001 descriptors gives "before a Beginning Extended Area
      // Descriptor".
      const std::string_view before = !extended ? "a Beginning Extended Area Descriptor (BEA01)"
                                      : !nsr    ? "the NSR descriptor"
                                                : "the Terminating Extended Area Descriptor (TEA01)";
      return fail_with(
          "sector {} is not a valid volume structure descriptor, so the volume recognition sequence ends there - "
          "before {}; a UDF reader looking for the NSR descriptor from sector 16 does not find this disc's UDF volume "
          "(ECMA-167 §2/8.3.1, UDF 1.02 §6.9.2.1)",
          s, before);
    }
  }
  // Reached when all 64 sectors carried known identifiers but the three parts did not turn up in
  // order.
  return fail_with(
      "the volume recognition sequence runs {} sectors from sector 16 without a BEA01 - NSR - TEA01 extended area "
      "(ECMA-167 §2/8.3.1)",
      kMaxWalk);
}

CheckOutcome udf_vds_well_recorded(const ConformanceCtx& ctx) {
  auto a = anchored(ctx);
  if (!a) return std::move(a.error());
  // The main sequence is judged first, so if both are damaged the message speaks of the main one.
  if (auto bad = walk_vds_extent(a->src, a->avdp.main_vds.location, a->avdp.main_vds.length, "MAIN")) return *bad;
  // A reserve extent of length 0 is skipped, because the walk would report it as lacking a
  // terminator. Its length is judged by udf_vds_extents_at_least_16_sectors.
  if (a->avdp.reserve_vds.length != 0)
    if (auto bad = walk_vds_extent(a->src, a->avdp.reserve_vds.location, a->avdp.reserve_vds.length, "RESERVE"))
      return *bad;
  return CheckOutcome::pass();
}

CheckOutcome udf_vds_extents_at_least_16_sectors(const ConformanceCtx& ctx) {
  auto a = anchored(ctx);
  if (!a) return std::move(a.error());
  std::vector<std::string> offenders;
  const std::pair<std::string_view, udf::ExtentAd> extents[] = {{"main", a->avdp.main_vds},
                                                                {"reserve", a->avdp.reserve_vds}};
  // Lengths are in bytes, so the limit is 32768: 32767 is reported and 32768 is not. Both extents
  // are tested before the outcome is made, so one message can name both, and a reserve length of 0
  // counts as too short.
  for (const auto& [name, e] : extents)
    if (e.length < 16 * kSector)
      offenders.push_back(fmt::format("the {} sequence at LSN {} is {} bytes", name, e.location, e.length));
  if (offenders.empty()) return CheckOutcome::pass();
  return fail_with(
      "a UDF Volume Descriptor Sequence extent is shorter than the 16 sectors ({} bytes) UDF 1.02 asks of the main "
      "and of the reserve sequence: {}",
      16 * kSector, fmt::join(offenders, "; "));
}

CheckOutcome udf_volume_descriptor_sequence_numbers(const ConformanceCtx& ctx) {
  auto s = sequenced(ctx);
  if (!s) return std::move(s.error());
  // What is kept of a descriptor for comparing it with later ones. The content starts at byte 16,
  // after the tag, because a copy in another sector has a different location and checksum there;
  // the tag's identifier is kept separately.
  struct Seen {
    std::uint64_t sector;
    std::uint16_t tag;
    std::uint32_t number;
    std::vector<std::uint8_t> content;
  };
  std::vector<Seen> seen;
  std::vector<std::string> offenders;
  for (const auto& d : s->descs) {
    // A terminator carries no sequence number, so bytes 16 to 19 must not be read as one.
    if (std::holds_alternative<udf::TerminatingVd>(d)) continue;
    const std::uint64_t at = udf::vol_desc_offset(d);
    // Descriptors are compared over their first 512 bytes; what may follow in the sector plays no
    // part.
    auto b = read_up_to(s->src, at, 512);
    if (!b)
      return CheckOutcome::undecidable(fmt::format(
          "a volume descriptor did not read at byte {}, so its sequence number could not be checked ({})", at,
          b.error().display()));
    // The tag takes 16 bytes and the number the next 4, so 20 are needed before either is read.
    if (b->size() < 20) return CheckOutcome::undecidable(fmt::format("the volume descriptor at byte {} was cut short", at));
    Seen now{at / kSector, le16(*b, 0), le32(*b, 16), std::vector<std::uint8_t>(b->begin() + 16, b->end())};
    // Each descriptor is compared with all earlier ones, so three different descriptors with one
    // number give three entries. Exact repeats may share a number.
    for (const auto& before : seen)
      if (before.number == now.number && (before.tag != now.tag || before.content != now.content))
        offenders.push_back(fmt::format("LSN {} (tag {}) and LSN {} (tag {}) share number {}", before.sector,
                                        before.tag, now.sector, now.tag, now.number));
    seen.push_back(std::move(now));
  }
  if (offenders.empty()) return CheckOutcome::pass();
  return fail_with(
      "different UDF volume descriptors share a Volume Descriptor Sequence Number - descriptors with one number must "
      "be identical (ECMA-167 3/8.4.2): {}",
      fmt::join(offenders, "; "));
}

CheckOutcome udf_descriptor_crc(const ConformanceCtx& ctx) {
  auto s = sequenced(ctx);
  if (!s) return std::move(s.error());
  // Counts the descriptors that gave a verdict in all three places searched: the main sequence,
  // the reserve sequence and the file tree. It separates "all good" from "nothing could be tested"
  // at the end.
  std::uint64_t counted = 0;
  for (const auto& d : s->descs) {
    const std::uint64_t at = udf::vol_desc_offset(d);
    const std::optional<bool> ok = udf::descriptor_crc_ok_at(s->src, at);
    // No value means the CRC could not be judged here. Such a descriptor is neither counted nor
    // reported.
    if (!ok) continue;
    ++counted;
    if (!*ok)
      return fail_with(
          "the UDF volume descriptor at logical sector {} fails its own Descriptor CRC - its tag is intact but its "
          "body does not match (ECMA-167 §7.2.6)",
          at / kSector);
  }
  // A reserve sequence that does not read is left out, so the outcome then rests on the other
  // descriptors. The tree below is handled the same way.
  if (auto reserve = udf::read_vds_extent(s->src, s->avdp.reserve_vds)) {
    // The survey gives a byte offset for the first bad descriptor, which is divided down to a
    // sector for the message.
    const udf::CrcSurvey survey = udf::volume_descriptor_crc_survey(s->src, *reserve);
    counted += survey.verdicts;
    if (survey.first_bad)
      return fail_with(
          "the UDF volume descriptor at logical sector {} - in the RESERVE Volume Descriptor Sequence - fails its own "
          "Descriptor CRC (ECMA-167 §7.2.6); the reserve sequence must stay equivalent to the main one (ECMA-167 "
          "§8.4.2.2)",
          *survey.first_bad / kSector);
  }
  if (auto sites = fs::udf_file::udf_file_sites(s->src, s->avdp.main_vds)) {
    for (const auto& site : sites->checksums) {
      const std::optional<bool> ok = udf::descriptor_crc_ok_at(s->src, site.tag_offset);
      if (!ok) continue;
      ++counted;
      if (!*ok)
        return fail_with(
            "the UDF file-level descriptor at image byte {} fails its own Descriptor CRC - its tag is intact but its "
            "body does not match (ECMA-167 §7.2.6)",
            site.tag_offset);
    }
  }
  // If not one CRC could be judged, a pass would claim something that was not tested.
  return counted == 0 ? CheckOutcome::not_applicable() : CheckOutcome::pass();
}

CheckOutcome udf_integrity_sequence_terminated(const ConformanceCtx& ctx) {
  auto s = sequenced(ctx);
  if (!s) return std::move(s.error());
  const auto* lvd = first_of<udf::LogicalVolumeVd>(s->descs);
  // No logical volume descriptor, or one that names no integrity extent, means there is no
  // sequence to end.
  if (!lvd || lvd->integrity_sequence.length == 0) return CheckOutcome::not_applicable();
  const udf::ExtentAd ext = lvd->integrity_sequence;
  // Rounded up, unlike in walk_vds_extent, so an extent of 512 bytes still has its one sector
  // looked at.
  const std::uint64_t count = std::min(sectors_in(ext.length), kMaxWalk);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The location is widened before the addition, so neither the sum nor the byte offset made
    // from it wraps at 32 bits.
    const std::uint64_t sector = std::uint64_t{ext.location} + i;
    // 40 bytes reach just past the next-extent field at bytes 32 to 39, which is the last one
    // needed.
    auto b = read_up_to(s->src, sector * kSector, 40);
    if (!b)
      return CheckOutcome::undecidable(fmt::format(
          "the integrity extent did not read at LSN {}, so its end could not be checked ({})", sector,
          b.error().display()));
    const auto tag = tag_of(*b);
    if (tag && tag->checksum_ok && tag->id == 8) return CheckOutcome::pass();
    if (tag && tag->checksum_ok && tag->id == 9) {
      // The low 30 bits are the length of the next extent. If it is not zero the sequence goes on
      // elsewhere, so this extent needs no terminator of its own; if it is zero, the following
      // sector must carry on or end the sequence.
      if ((le32_or_zero(*b, 32) & 0x3FFFFFFF) != 0) return CheckOutcome::pass();
      continue;
    }
    // A short or damaged tag ends up here too, since both accepted kinds require a checksum that
    // holds.
    return fail_with(
        "sector LSN {} of the UDF integrity extent (LSN {}, {} bytes) holds neither a Logical Volume Integrity "
        "Descriptor nor a Terminating Descriptor - the sequence is not ended (ECMA-167 3/8.8.2)",
        sector, ext.location, ext.length);
  }
  // The extent may be filled to its end with integrity descriptors; running out of sectors to look
  // at then counts as an end.
  return CheckOutcome::pass();
}

CheckOutcome udf_file_set_sequence_terminated(const ConformanceCtx& ctx) {
  auto s = sequenced(ctx);
  if (!s) return std::move(s.error());
  const auto* lvd = first_of<udf::LogicalVolumeVd>(s->descs);
  const auto* pd = first_of<udf::PartitionVd>(s->descs);
  // Both descriptors are needed: the logical volume's gives the extent's place within the
  // partition, the partition's gives where that partition starts.
  if (!lvd || !pd) return CheckOutcome::not_applicable();
  auto ad_bytes = read_up_to(s->src, lvd->offset + 248, 16);
  if (!ad_bytes)
    return CheckOutcome::undecidable(fmt::format("the File Set Descriptor extent could not be read from the LVD ({})",
                                                 ad_bytes.error().display()));
  // Length and block number are in the first 8 of the descriptor's 16 bytes. With those present,
  // the rest is filled with zeros so that the parser gets its full size.
  if (ad_bytes->size() < 8) return CheckOutcome::undecidable("the LVD's File Set Descriptor extent was cut short");
  ad_bytes->resize(16, 0);
  const auto ad = fs::udf_file::LongAd::parse(*ad_bytes);
  // The top two bits of the length field hold the extent type and have to be masked off, or a
  // small extent could look larger than 1 GiB.
  const std::uint32_t length = ad.length & 0x3FFFFFFF;
  if (length == 0) return CheckOutcome::not_applicable();
  // The block number counts from the start of the partition: with a partition at sector 257, block
  // 0 is sector 257 of the image.
  const std::uint64_t first = std::uint64_t{pd->starting_location} + ad.location;
  const std::uint64_t count = std::min(sectors_in(length), kMaxWalk);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t sector = first + i;
    auto b = read_up_to(s->src, sector * kSector, kSector);
    if (!b)
      return CheckOutcome::undecidable(fmt::format(
          "the File Set Descriptor extent did not read at LSN {}, so its end could not be checked ({})", sector,
          b.error().display()));
    const auto tag = tag_of(*b);
    if (tag && tag->checksum_ok && tag->id == 8) return CheckOutcome::pass();
    if (tag && tag->checksum_ok && tag->id == 256) {
      // Same rule as for the integrity sequence, with the next-extent field at byte 448. The block
      // is read up to its full 2048 bytes so that this field is included.
      if ((le32_or_zero(*b, 448) & 0x3FFFFFFF) != 0) return CheckOutcome::pass();
      continue;
    }
    return fail_with(
        "block LSN {} of the UDF File Set Descriptor extent (LSN {}, {} bytes) holds neither a File Set Descriptor "
        "nor a Terminating Descriptor - the sequence is not ended (ECMA-167 4/8.3.1)",
        sector, first, length);
  }
  // As with the integrity sequence, an extent holding File Set Descriptors throughout passes
  // without a terminator.
  return CheckOutcome::pass();
}

CheckOutcome udf_version_102(const ConformanceCtx& ctx) {
  auto s = sequenced(ctx);
  if (!s) return std::move(s.error());
  const auto* lvd = first_of<udf::LogicalVolumeVd>(s->descs);
  if (!lvd || !osta_domain(s->src, *lvd)) return CheckOutcome::not_applicable();
  // The revision is the first two bytes after the 23-byte domain identifier: 217 + 23 = 240. It
  // has this meaning only under the OSTA domain, which is why that is tested first.
  auto rev = s->src.read_at(lvd->offset + 240, 2);
  if (!rev) return CheckOutcome::not_applicable();
  const std::uint16_t revision = le16(*rev, 0);
  // The revision is written in hexadecimal digits, so a plain comparison orders versions
  // correctly: 0x0100 fails, while 0x0102, 0x0150 and 0x0201 pass.
  if (revision < 0x0102)
    return fail_with("UDF revision 0x{:04X}, below the required 0x0102 (UDF 1.02 or higher) (OSTA UDF 1.02 §2.1.5.3)",
                     revision);
  return CheckOutcome::pass();
}

CheckOutcome udf_minimum_read_revision_0102(const ConformanceCtx& ctx) {
  auto s = sequenced(ctx);
  if (!s) return std::move(s.error());
  const auto* lvd = first_of<udf::LogicalVolumeVd>(s->descs);
  if (!lvd || !osta_domain(s->src, *lvd) || lvd->integrity_sequence.length == 0) return CheckOutcome::not_applicable();
  // Only the descriptor in the extent's first sector is looked at.
  const std::uint64_t at = std::uint64_t{lvd->integrity_sequence.location} * kSector;
  auto head = read_up_to(s->src, at, 80);
  // The tests run from left to right, so the fields are read only once 80 bytes are known to be
  // there. The implementation use area must have at least 42 bytes, because the revision takes its
  // bytes 40 and 41.
  if (!head || head->size() < 80 || le16(*head, 0) != 9 || le32(*head, 76) < 42)
    return CheckOutcome::not_applicable();
  const std::uint64_t n_p = le32(*head, 72);
  // The area starts after 80 fixed bytes and two tables of 4 bytes per partition, and the revision
  // is 40 bytes into it, hence 120 + 8 * n_p. One partition puts it at byte 128.
  auto rev = s->src.read_at(at + 120 + 8 * n_p, 2);
  if (!rev) return CheckOutcome::not_applicable();
  const std::uint16_t revision = le16(*rev, 0);
  // This must match exactly, unlike the revision in udf_version_102: 0x0150 passes there but fails
  // here.
  if (revision != 0x0102)
    return fail_with(
        "the Logical Volume Integrity Descriptor declares Minimum UDF Read Revision 0x{:04X}; the SACD standard "
        "requires it to be set to 0x0102 (UDF 1.02 §2.2.6.4), so a player that supports only UDF 1.02 is told it "
        "cannot read this disc",
        revision);
  return CheckOutcome::pass();
}

CheckOutcome udf_file_tags_intact(const ConformanceCtx& ctx) {
  auto a = anchored(ctx);
  if (!a) return std::move(a.error());
  // Calls the reader directly and not through entries(), which turns each error into undecidable
  // and would lose the kind needed below.
  auto lengths = fs::udf_file::read_udf_entry_lengths(a->src, a->avdp.main_vds);
  // The reader has to get through the descriptors to list their lengths, so a tree that reads to
  // the end is taken as having intact tags.
  if (lengths) return CheckOutcome::pass();
  if (lengths.error().kind == fs::FsError::Kind::BadDescriptorTag)
    return fail_with(
        "a descriptor of the UDF file tree has a damaged tag, so a UDF reader cannot follow the tree past it: {} "
        "(ECMA-167 §4/7.2.3, ECMA-167 §4/7.2.8)",
        lengths.error().text);
  // Other errors stop the reader before it has seen the whole tree, so they prove neither a
  // damaged tag nor intact ones.
  return CheckOutcome::undecidable(
      fmt::format("the UDF directory tree did not read, so its descriptor tags could not all be checked ({})",
                  lengths.error().display()));
}

CheckOutcome udf_pieces_add_up_to_length(const ConformanceCtx& ctx) {
  auto list = entries(ctx, "the UDF directory tree did not read, so the File Entry lengths could not be checked ({})");
  if (!list) return std::move(list.error());
  std::vector<std::string> offenders;
  // Each File Entry adds at most one line, its first disagreement, and the remaining entries are
  // still examined.
  for (const auto& e : *list)
    if (auto why = pieces_disagree(e)) offenders.push_back(std::move(*why));
  if (offenders.empty()) return CheckOutcome::pass();
  return fail_with("a UDF File Entry's pieces do not add up to its length (ECMA-167 4/14.9.10): {}", fmt::join(offenders, "; "));
}

CheckOutcome udf_blocks_recorded_match_pieces(const ConformanceCtx& ctx) {
  auto list =
      entries(ctx, "the UDF directory tree did not read, so the recorded block counts could not be checked ({})");
  if (!list) return std::move(list.error());
  std::vector<std::string> offenders;
  for (const auto& e : *list) {
    std::uint64_t blocks = 0;
    for (const auto& p : e.pieces)
      if (p.extent_type == 0) blocks += sectors_in(p.length);
    // The field must match exactly, so both too many and too few blocks are reported, and an entry
    // without recorded pieces must say 0.
    if (blocks != e.logical_blocks_recorded)
      offenders.push_back(
          fmt::format("{}: its pieces record {} block(s), the field says {}", e.path, blocks, e.logical_blocks_recorded));
  }
  if (offenders.empty()) return CheckOutcome::pass();
  return fail_with(
      "a UDF File Entry's Logical Blocks Recorded does not count the blocks its pieces record (ECMA-167 4/14.9.11): {}",
      fmt::join(offenders, "; "));
}

}  // namespace sacd_core::conformance::checks::bridge
