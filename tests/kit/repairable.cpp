/*
 * Builds disc specs and image patches that each carry one chosen defect or oddity. The spec
 * builders start from one_area_disc and change it before an image is written, while the patch
 * helpers alter bytes of a finished image. Those that touch an Area TOC change both copies alike,
 * so the copies do not come to differ through the patch.
 */
#include "kit/repairable.hpp"

#include <stdexcept>

#include "kit/audio.hpp"
#include "kit/bridge.hpp"

namespace kit {

DiscSpec one_area_disc() {
  DiscSpec spec = sample_disc();
  spec.multichannel.reset();
  spec.tail_sectors = 0;
  return spec;
}

DiscSpec dst_access_area() {
  DiscSpec spec = one_area_disc();
  auto& area = *spec.stereo;
  area.order = {BlockItem::Trl1, BlockItem::Trl2, BlockItem::Igl, BlockItem::Acc, BlockItem::TrackText};
  put_audio(area, uneven_dst_audio(60));
  return spec;
}

void shift_first_access_entry(Bytes& image, const Layout& layout) { shift_first_access_entry_in(image, layout, 0); }

// `layout` must describe this very image, since the byte positions come from it; an `area` out of
// range throws.
void shift_first_access_entry_in(Bytes& image, const Layout& layout, std::size_t area) {
  const auto& a = layout.areas.at(area);
  for (const std::uint32_t toc : {a.toc1, a.toc2}) {
    const std::uint64_t at = (toc + a.block.acc) * kSector + 18;
    // The address is three bytes, high byte first, so adding 1 must carry: 00 01 FF becomes 00 02
    // 00.
    const std::uint32_t lsn =
        (std::uint32_t{image[at]} << 16 | std::uint32_t{image[at + 1]} << 8 | image[at + 2]) + 1;
    const std::uint8_t moved[] = {static_cast<std::uint8_t>(lsn >> 16), static_cast<std::uint8_t>(lsn >> 8),
                                  static_cast<std::uint8_t>(lsn)};
    patch(image, at, moved);
  }
}

DiscSpec gapped_area(std::uint32_t gap, std::uint32_t pad) {
  DiscSpec spec = one_area_disc();
  auto& area = *spec.stereo;
  area.order = {BlockItem::Trl1, BlockItem::Trl2, BlockItem::Igl};
  area.channels.entries.clear();
  area.area_text.clear();
  for (auto& t : area.tracks) t.text.clear();
  // Gives the first track a stored index mark, so the Index_List has an entry to hold.
  area.tracks[0].indexes = {TimeCode{0, 10, 0}};
  area.list_gap_sectors = gap;
  area.pad_sectors = pad;
  return spec;
}

DiscSpec textless_disc() {
  DiscSpec spec = one_area_disc();
  spec.master.channels.entries = {{"en", 2}};
  // One empty set of strings for the one declared channel.
  spec.master.texts = {MasterStrings{}};
  auto& area = *spec.stereo;
  area.channels.entries = {{"en", 2}};
  area.order = {BlockItem::Trl1, BlockItem::Trl2, BlockItem::Igl};
  area.area_text.clear();
  for (auto& t : area.tracks) t.text.clear();
  return spec;
}

DiscSpec stale_bridge_toc_length() {
  DiscSpec spec = one_area_disc();
  BridgeSpec bridge = whole_disc_bridge_spec(spec);
  // Only the listed length shrinks, by one sector; the area itself keeps its size.
  for (auto& f : bridge.files)
    if (f.path == "/2C_AUDIO/2C_AREA2.TOC") f.length -= kSector;
  if (auto added = add_bridge(spec, bridge); !added) throw std::invalid_argument(added.error());
  return spec;
}

void break_descriptor_crc(Bytes& image, std::uint64_t sector) {
  const std::uint64_t t = sector * kSector;
  // Bytes 8 and 9 of a UDF tag hold the CRC; flipping bits in one of them makes it differ from the
  // stored value.
  image[t + 8] ^= 0x5A;
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i) sum += i == 4 ? 0 : image[t + i];
  // The tag checksum is the sum of the 16 tag bytes without byte 4, its own place, modulo 256. It
  // covers the CRC bytes, so it is computed after the flip.
  image[t + 4] = static_cast<std::uint8_t>(sum);
}

void patch_both_blocks(Bytes& image, const AreaLayout& area, std::uint64_t offset, std::span<const std::uint8_t> value) {
  patch(image, area.toc1 * kSector + offset, value);
  patch(image, area.toc2 * kSector + offset, value);
}

}  // namespace kit
