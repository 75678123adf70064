#pragma once
// Kit images imported for the layout tests, and lookups into region lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/layout/compile.hpp"

namespace layout_test {

namespace read = sacd_core::read;

// Writes the spec's image into `dir` as "src.iso" and imports it.
inline read::Disc import_kit(const kit::DiscSpec& spec, const kit::TempDir& dir, kit::Layout* layout = nullptr) {
  const auto path = dir / "src.iso";
  const kit::Layout l = kit::write(spec, path);
  if (layout) *layout = l;
  auto d = read::import_iso(path);
  EXPECT_TRUE(d.has_value());
  return d ? std::move(*d) : read::Disc{};
}

inline read::Disc import_bytes(const kit::Bytes& bytes, const std::filesystem::path& path) {
  kit::save(bytes, path);
  auto d = read::import_iso(path);
  EXPECT_TRUE(d.has_value());
  return d ? std::move(*d) : read::Disc{};
}

// The index of the n-th region holding a T.
template <class T>
std::size_t nth(const std::vector<read::Region>& rs, std::size_t n = 0) {
  for (std::size_t i = 0; i < rs.size(); ++i)
    if (rs[i].get_if<T>() && n-- == 0) return i;
  ADD_FAILURE() << "no region " << n;
  return rs.size();
}

template <class T>
T& mut(std::vector<read::Region>& rs, std::size_t i) {
  return std::get<T>(rs.at(i).value);
}

// An opaque region of whole sectors.
inline read::Region opaque(read::OpaqueKind k, std::uint64_t sectors, std::uint64_t offset = 0) {
  return read::OpaqueRegion{k, offset, sectors * kit::kSector};
}

// Grows the Track_Text of both blocks of area `i` by `n` sectors; with
// `from_pad` the blocks' trailing pads give the sectors back.
inline void grow_track_text(read::Disc& disc, std::size_t i, std::uint64_t n, bool from_pad) {
  using sacd_core::track_text::TrackText;
  for (auto* block : {&disc.areas[i].toc_1, &disc.areas[i].toc_2}) {
    auto& text = mut<TrackText>(*block, nth<TrackText>(*block));
    ASSERT_TRUE(text.grow_to(text.block_len + n * kit::kSector).has_value());
    if (from_pad) {
      auto* pad = std::get_if<read::OpaqueRegion>(&block->back().value);
      ASSERT_TRUE(pad != nullptr && pad->kind == read::OpaqueKind::AreaTocPad);
      ASSERT_GE(pad->len, n * kit::kSector);
      pad->len -= n * kit::kSector;
    }
  }
}

}  // namespace layout_test
