// Damaged records: every describer of the image map, fed the kit's records
// with bytes changed at random, either refuses the block or covers each of
// its bytes exactly once outside alias rows (the sanitizers watch the rest).
#include <gtest/gtest.h>

#include <random>

#include "doc_support.hpp"
#include "kit/image.hpp"
#include "sacd_core/doc/audio_desc.hpp"
#include "sacd_core/doc/list_desc.hpp"
#include "sacd_core/doc/toc_desc.hpp"

namespace {

using namespace sacd_core::sector_desc;
using sacd_core::text::CharSet;

struct Target {
  std::string name;
  std::uint64_t lsn;
  std::uint64_t sectors;
  std::function<Described(Bytes)> describe;
};

TEST(DescriberMutation, DamagedRecordsTileOrRefuse) {
  const auto image = kit::build(kit::sample_disc());
  const auto& a = image.layout.area(false);
  const std::vector<CharSet> sets{CharSet::Iso8859_1, CharSet::RisShiftJis};
  std::vector<Target> targets = {
      {"Master TOC", 510, 1, [](Bytes b) { return Described(describe_master_toc(b)); }},
      {"Master_Text", 511, 1, [](Bytes b) { return describe_master_text(b, 2, 0, CharSet::Iso8859_1); }},
      {"Master_Text double-byte", 512, 1, [](Bytes b) { return describe_master_text(b, 2, 1, CharSet::RisShiftJis); }},
      {"Manuf_Info", 519, 1, [](Bytes b) { return describe_manuf_info(b); }},
      {"Track_List_1", a.toc1 + a.block.trl1, 1, [](Bytes b) { return describe_trl1(b, 3); }},
      {"Track_List_2", a.toc1 + a.block.trl2, 1, [](Bytes b) { return describe_trl2(b, 3); }},
      {"ISRC and genres", a.toc1 + a.block.igl, 2, [](Bytes b) { return describe_igl(b, 3); }},
      {"Track_Text", a.toc1 + a.block.track_text, a.block.track_text_sectors,
       [&](Bytes b) { return describe_track_text(b, 2, 3, sets); }},
      {"Index_List", a.toc1 + a.block.lists.at(0).offset, 1, [](Bytes b) { return describe_index_list(b, 3); }},
  };
  // Lists the kit does not lay down, from their signatures and zeros.
  const auto blank = [](std::string_view sig, std::size_t sectors) {
    kit::Bytes b(sectors * 2048, 0);
    std::copy(sig.begin(), sig.end(), b.begin());
    return b;
  };
  const std::vector<std::pair<kit::Bytes, std::function<Described(Bytes)>>> synthetic = {
      {blank("SACDTRL3", 8), [](Bytes b) { return describe_track_list_3(b, 3, 2); }},
      {blank("SACD_ACC", 32), [](Bytes b) { return describe_access_list(b); }},
      {blank("SACDPLAY", 5), [](Bytes b) { return describe_playlists(b, 2); }},
      {blank("SACD_WLL", 4), [](Bytes b) { return describe_weblink_list(b, 3); }},
      {kit::Bytes(2048, 0), [](Bytes b) { return describe_audio_sector(b, 0); }},
  };
  std::mt19937 rng(20240517);
  auto mutate_and_check = [&](kit::Bytes block, const std::function<Described(Bytes)>& describe,
                              const std::string& name) {
    std::uniform_int_distribution<std::size_t> anywhere(0, block.size() - 1);
    std::uniform_int_distribution<std::size_t> head(8, 63);
    std::uniform_int_distribution<std::size_t> near_end(1, 300);
    std::uniform_int_distribution<int> what(0, 255);
    for (int round = 0; round < 200; ++round) {
      auto damaged = block;
      for (int k = 0; k < 1 + round % 12; ++k) {
        damaged[round % 3 == 0 ? anywhere(rng) : head(rng)] = static_cast<std::uint8_t>(what(rng));
      }
      // Text without a terminator up to the block's end.
      if (round % 4 == 1) std::fill(damaged.end() - 300, damaged.end(), 'x');
      // Counts and pointers in the head that point close to the block's end.
      if (round % 2 == 1) {
        const std::size_t value = std::min<std::size_t>(block.size(), 65535) - near_end(rng);
        for (std::size_t at = 8; at < 64; at += 2) {
          if (what(rng) < 128) continue;
          damaged[at] = static_cast<std::uint8_t>(value >> 8);
          damaged[at + 1] = static_cast<std::uint8_t>(value);
        }
      }
      // Keep the signature half the time, so the describer gets past it.
      if (round % 2 == 0) std::copy(block.begin(), block.begin() + 8, damaged.begin());
      const auto described = describe(damaged);
      if (described) doc_test::expect_tiles(*described, static_cast<std::uint32_t>(damaged.size()));
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << name << ", round " << round;
        return;
      }
    }
  };
  for (const auto& t : targets) {
    const auto from = image.bytes.begin() + static_cast<std::ptrdiff_t>(t.lsn * 2048);
    mutate_and_check(kit::Bytes(from, from + static_cast<std::ptrdiff_t>(t.sectors * 2048)), t.describe, t.name);
  }
  for (const auto& [block, describe] : synthetic) mutate_and_check(block, describe, "synthetic");
}

}  // namespace
