#pragma once
// Extracted files for the families that judge them: files made by the
// library's writers, patched byte by byte, saved and read back with the
// readers the checks rely on, and the runs of one family against them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../audio/container/em_util.hpp"
#include "fixture.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/dsf.hpp"
#include "sacd_core/audio/container/dsf_read.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"
#include "sacd_core/audio/container/markers.hpp"

namespace xf {

using Bytes = container_test::Bytes;
using fixture::Outcomes;
using sacd_core::audio::container::TrackMeta;
using sacd_core::audio::container::dff_read::DffFile;
using sacd_core::audio::container::dsf_read::DsfFile;
using sacd_core::audio::container::edit_master_read::EditMaster;
using sacd_core::audio::container::markers::Marker;
using sacd_core::audio::container::markers::marker_at;
using sacd_core::audio::container::markers::MarkType;

struct Span {
  std::size_t first, last;
};
inline constexpr Span kDsf{189, 206};
inline constexpr Span kDff{207, 243};
inline constexpr Span kEm{244, 265};
inline constexpr Span kId3{266, 284};

// One byte patch: offset and bytes.
struct Patch {
  std::uint64_t at;
  Bytes bytes;
};

inline Bytes le_bytes(std::uint64_t v, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}
using container_test::ascii;
using container_test::be_bytes;

// The file `bytes` saved in `dir` with the patches laid over it.
inline std::filesystem::path saved(const kit::TempDir& dir, const Bytes& bytes, const std::vector<Patch>& patches = {},
                                   std::string_view name = "file") {
  const auto path = dir / name;
  container_test::write_bytes(path, bytes);
  for (const auto& p : patches) kit::patch_file(path, p.at, p.bytes);
  return path;
}

// A tag set with every mapped field and a TXXX pair.
inline TrackMeta tagged(std::uint8_t channels) {
  TrackMeta m = container_test::meta_with(channels);
  m.title = "Title";
  m.artist = "Artist";
  m.album = "Album";
  m.album_artist = "Album artist";
  m.genre = "Classical";
  m.publisher = "Label";
  m.copyright = "(c) 2001";
  m.track = 3;
  m.track_total = 9;
  m.year = 2001;
  m.extra_txxx.emplace_back("SACD_SPEC_VERSION", "1.20");
  return m;
}

inline Bytes dsf_bytes(const TrackMeta& m, std::uint32_t frames = 2) {
  namespace dsf = sacd_core::audio::container::dsf;
  sacd_core::audio::container::MemorySink sink;
  const auto r = dsf::write_dsf(sink, m, frames, [&]() -> std::expected<dsf::Frame, container_test::ContainerError> {
    return dsf::Frame(m.channel_count, Bytes(4704, 0x69));
  });
  if (!r) ADD_FAILURE() << r.error().debug();
  return sink.bytes();
}

// The files read back and the tag bytes each would put in the ID3 slot.
struct Read {
  std::optional<DsfFile> dsf;
  std::optional<DffFile> dff;
  std::optional<EditMaster> em;
  std::optional<Bytes> tag;
};

inline std::optional<Bytes> tag_of(const Bytes& b) {
  if (b.size() < 3 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return std::nullopt;
  return b;
}

inline Read read_dsf(const std::filesystem::path& p) {
  Read r;
  auto f = DsfFile::open(p);
  EXPECT_TRUE(f.has_value());
  if (f) {
    r.tag = tag_of(f->tag_bytes);
    r.dsf = std::move(*f);
  }
  return r;
}
inline Read read_dff(const std::filesystem::path& p) {
  Read r;
  auto f = DffFile::open(p);
  EXPECT_TRUE(f.has_value());
  if (f) {
    if (auto t = DffFile::read_id3(f->chunks, p)) r.tag = tag_of(*t);
    r.dff = std::move(*f);
  }
  return r;
}
inline Read read_em(const std::filesystem::path& p) {
  Read r;
  auto em = sacd_core::audio::container::edit_master_read::read_edit_master(p);
  EXPECT_TRUE(em.has_value()) << (em ? "" : em.error().debug());
  if (em) r.em = std::move(*em);
  auto f = DffFile::open(p);
  if (f) {
    if (std::ranges::count(f->chunks, std::array<std::uint8_t, 4>{'I', 'D', '3', ' '},
                           &sacd_core::audio::container::dff_read::ChunkEntry::id) == 1)
      if (auto t = DffFile::read_id3(f->chunks, p)) r.tag = tag_of(*t);
  }
  return r;
}

// The outcomes of the registered entries of `s` with the files of `r` in
// their slots.
inline Outcomes run(const Read& r, Span s) {
  static const sacd_core::read::Disc disc{};
  sacd_core::conformance::registry::ExtractedInputs in;
  if (r.tag) in.id3 = std::span<const std::uint8_t>(*r.tag);
  in.dsf = r.dsf ? &*r.dsf : nullptr;
  in.dff = r.dff ? &*r.dff : nullptr;
  in.edit_master = r.em ? &*r.em : nullptr;
  const fixture::ConformanceCtx ctx(disc, std::nullopt, in);
  return fixture::run_positions(ctx, s.first, s.last);
}

inline Outcomes all(Span s, const fixture::CheckOutcome& o) { return fixture::all_of(s.first, s.last, o); }



// The offset of the first `id` at or after `from`.
inline std::uint64_t find(const Bytes& b, std::string_view id, std::uint64_t from = 0) {
  for (std::uint64_t i = from; i + id.size() <= b.size(); ++i)
    if (std::equal(id.begin(), id.end(), b.begin() + static_cast<std::ptrdiff_t>(i))) return i;
  ADD_FAILURE() << "no " << id;
  return 0;
}

}  // namespace xf
