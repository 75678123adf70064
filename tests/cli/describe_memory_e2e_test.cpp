// `orvisk-cli describe` on a Track Text whose pointers all name one long
// entry: the memory the program takes stays that of an ordinary image.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "run_cli.hpp"

using cli_test::run_cli;

namespace {

// What describing such an image may add to the program's own peak (which
// the sanitizers of the test build make large): far below the hundreds of MiB
// that copying the entry into every slot took, far above what describe takes
// on an ordinary image of the same shape.
constexpr long kExtraRssLimitKib = 128 * 1024;

struct Bomb {
  const char* name;
  std::uint8_t channel_count_byte;  // Area TOC byte 80 as patched
  std::size_t items;                // items of the one entry, 16 at most
  std::size_t text_len;             // bytes of each item's text
};

// Two text channels of 255 tracks, a 32-sector Track Text, and every pointer
// slot the channel count byte declares naming one entry right after the table.
std::string write_bomb(const kit::TempDir& dir, const Bomb& bomb) {
  kit::DiscSpec d;
  d.stereo->channels.entries = {{"en", 2}, {"de", 2}};
  d.stereo->tracks.assign(255, kit::TrackSpec{});
  for (auto& t : d.stereo->tracks) t.sectors = 1;
  d.stereo->tracks[0].text = {{{1, "Only"}}};
  d.stereo->track_text_sectors = 32;
  const auto path = (dir / (std::string(bomb.name) + ".iso")).string();
  const kit::Layout layout = kit::write(d, path);
  const kit::AreaLayout& area = layout.area(false);
  kit::patch_file(path, std::uint64_t{area.toc1} * kit::kSector + 80, kit::Bytes{bomb.channel_count_byte});

  const std::size_t slots = std::size_t{bomb.channel_count_byte} * 255;
  const std::size_t entry_at = (8 + 2 * slots + 3) / 4 * 4;
  kit::Bytes block(32 * kit::kSector, 0);
  const std::string sig = "SACDTTxt";
  std::copy(sig.begin(), sig.end(), block.begin());
  for (std::size_t s = 0; s < slots; ++s) {
    block[8 + 2 * s] = static_cast<std::uint8_t>(entry_at >> 8);
    block[9 + 2 * s] = static_cast<std::uint8_t>(entry_at);
  }
  block[entry_at] = static_cast<std::uint8_t>(bomb.items);
  std::size_t at = entry_at + 4;
  for (std::size_t i = 0; i < bomb.items; ++i) {
    block[at] = static_cast<std::uint8_t>(i < 8 ? 1 + i : 0x81 + i - 8);
    block[at + 1] = 0x20;
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(at + 2), bomb.text_len, 'A');
    at += (2 + bomb.text_len + 1 + 3) / 4 * 4;
  }
  EXPECT_LE(at, block.size()) << bomb.name;
  kit::patch_file(path, (std::uint64_t{area.toc1} + area.block.track_text) * kit::kSector, block);
  return path;
}

TEST(CliDescribe, TrackTextPointersNamingOneLongEntryTakeLittleMemory) {
  kit::TempDir dir{"describe-bomb"};
  const auto own = run_cli({"--version"});
  ASSERT_EQ(own.code, 0);
  ASSERT_GT(own.peak_rss_kib, 0);

  // An ordinary image of the same shape stays inside the limit, so the limit
  // leaves room for describing and measures the bomb, not the build.
  kit::DiscSpec plain;
  plain.stereo->channels.entries = {{"en", 2}, {"de", 2}};
  plain.stereo->tracks.assign(255, kit::TrackSpec{});
  for (auto& t : plain.stereo->tracks) t.sectors = 1;
  plain.stereo->track_text_sectors = 32;
  const auto plain_path = (dir / "plain.iso").string();
  kit::write(plain, plain_path);
  const auto ordinary = run_cli({"describe", "--json", plain_path});
  ASSERT_EQ(ordinary.code, 0) << ordinary.err;
  EXPECT_LT(ordinary.peak_rss_kib, own.peak_rss_kib + kExtraRssLimitKib);

  const Bomb bombs[] = {
      {"eight_channels", 8, 16, 3800},    // 2040 slots naming a 60 KB entry
      {"channel_count_64", 64, 8, 3990},  // 16320 slots naming a 32 KB entry
  };
  for (const auto& bomb : bombs) {
    const auto path = write_bomb(dir, bomb);
    const auto r = run_cli({"describe", "--json", path});
    ASSERT_EQ(r.code, 0) << bomb.name << ": " << r.err;
    EXPECT_LT(r.peak_rss_kib, own.peak_rss_kib + kExtraRssLimitKib) << bomb.name;
    // The block is not taken as track text: no title, not even the one the
    // kit wrote before the block was replaced.
    const auto j = nlohmann::json::parse(r.out);
    const auto& track = j.at("areas").at(0).at("tracks").at(0);
    EXPECT_FALSE(track.contains("title") && !track["title"].is_null()) << bomb.name << ": " << track.dump();
  }
}

}  // namespace
