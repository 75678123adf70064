#pragma once
// Kit images imported for the edit tests, and typed records found in blocks.
#include <gtest/gtest.h>

#include <list>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/image/read.hpp"

namespace edit_test {

namespace read = sacd_core::read;

// Writes the spec's image to a temporary file and imports it. The file stays
// for the rest of the test program: growth and the repairs read the source.
inline read::Disc import_kit(const kit::DiscSpec& spec) {
  static std::list<kit::TempDir> kept;
  const auto path = kept.emplace_back() / "src.iso";
  kit::write(spec, path);
  auto d = read::import_iso(path);
  EXPECT_TRUE(d.has_value());
  return d ? std::move(*d) : read::Disc{};
}

// The first region of the list holding a T, for changing it.
template <class T>
T* first_mut(std::vector<read::Region>& rs) {
  for (auto& r : rs)
    if (auto* t = std::get_if<T>(&r.value)) return t;
  ADD_FAILURE() << "no such region";
  return nullptr;
}

// One two-channel area of three tracks with one text channel, no area text
// and no Track Text block; one disc-level channel without any text.
inline kit::DiscSpec bare_disc() {
  kit::DiscSpec spec;
  spec.master.channels.entries = {{"en", 2}};
  spec.master.texts = {kit::MasterStrings{}};
  kit::AreaSpec a;
  a.channels.entries = {{"en", 2}};
  a.tracks.assign(3, kit::TrackSpec{});
  a.order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  spec.stereo = a;
  return spec;
}

}  // namespace edit_test
