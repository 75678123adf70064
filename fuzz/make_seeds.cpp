// Writes the fuzz seeds into a folder, one subfolder per input form, so the
// fuzzers start from well-formed inputs: the kit's images (their tables of
// contents, their bridge file systems, their audio), DST frames the kit
// builds, the library's own writer outputs (Edited Masters, per-track
// DSDIFF and DSF files, an ID3v2 tag, a DIIN body) and the JSON texts the
// programs read (settings, backup manifest, marker, online replies, window
// messages and edit plans).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/audio.hpp"
#include "kit/bridge.hpp"
#include "kit/dst.hpp"
#include "kit/image.hpp"
#include "orvisk/loc_msg.hpp"
#include "orvisk/settings.hpp"
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/dsf.hpp"
#include "sacd_core/audio/container/edit_master.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "sacd_core/safety/manifest.hpp"
#include "sparse_image.hpp"

namespace {

using namespace sacd_core::audio::container;
using Bytes = std::vector<std::uint8_t>;

void save(const std::filesystem::path& dir, const std::string& name, std::span<const std::uint8_t> b) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void save_text(const std::filesystem::path& dir, const std::string& name, std::uint8_t selector, std::string_view text) {
  Bytes b{selector};
  b.insert(b.end(), text.begin(), text.end());
  save(dir, name, b);
}

Bytes concat(Bytes head, std::span<const std::uint8_t> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Frames of a fixed byte; the readers do not decode them.
dff::FrameSource frames_of(std::size_t size) {
  return [size]() -> std::expected<Bytes, error::ContainerError> { return Bytes(size, 0x69); };
}

// The image forms of one kit disc: the whole table of contents from the
// Master TOC on, each record of it with the counts its parser takes, and
// the non-zero sectors of its bridge.
void image_seeds(const std::filesystem::path& dir, const std::string& name, const kit::Image& image) {
  constexpr std::size_t kMasterToc = 510 * kit::kSector;
  const std::span<const std::uint8_t> bytes(image.bytes);
  save(dir / "image", name, bytes.subspan(kMasterToc));
  // The file systems lie before the Master TOC; what they point to beyond
  // it is only checked against the image's length.
  save(dir / "bridge", name, fuzz::sparse_records(bytes, 510));
  auto record = [&](std::string tag, std::uint64_t lsn, std::uint64_t end, std::uint8_t tracks) {
    save(dir / "records", name + "_" + tag,
         concat(Bytes{tracks, 2, 0, 2}, bytes.subspan(lsn * kit::kSector, (end - lsn) * kit::kSector)));
  };
  record("master_toc", 510, 511, 0);
  record("master_text", 511, 512, 0);
  for (const auto& area : image.layout.areas) {
    const auto tracks = static_cast<std::uint8_t>(area.track_starts.size());
    const std::uint64_t end = area.toc1 + area.block.pad_offset;
    for (std::uint64_t s = area.toc1; s < end; ++s) record("area" + std::to_string(area.toc1) + "_" + std::to_string(s - area.toc1), s, end, tracks);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);

  // Images: the sample disc (two areas, texts, lists, a tail), with its
  // bridge file systems, and small discs of real plain and DST-framed audio.
  {
    auto disc = kit::sample_disc();
    image_seeds(dir, "sample", kit::build(disc));
    if (!kit::add_bridge(disc)) return 1;
    image_seeds(dir, "sample_bridge", kit::build(disc));
    image_seeds(dir, "signal_dsd", kit::build(kit::signal_disc(2, 2, {2, 1})));
    image_seeds(dir, "signal_dst6", kit::build(kit::signal_disc(0, 6, {1, 1})));
  }
  // Audio areas: a selector byte for the Frame_Format (0 DST, 1 plain 2,
  // 2 plain 3), one for the channels (0 two, 1 five, 2 six), the sectors.
  {
    const auto plain = kit::lay_audio(kit::signal_audio(2, 2, {2}));
    save(dir / "audio", "plain2", concat(Bytes{1, 0}, plain.bytes));
    const auto plain3 = kit::lay_audio(kit::signal_audio(3, 2, {2}));
    save(dir / "audio", "plain3", concat(Bytes{2, 0}, plain3.bytes));
    auto dst = kit::uneven_dst_audio(6);
    dst.supplementary_every = 3;
    dst.padding_every = 4;
    save(dir / "audio", "dst2", concat(Bytes{0, 0}, kit::lay_audio(dst).bytes));
    auto six = kit::signal_audio(0, 6, {2});
    save(dir / "audio", "dst6", concat(Bytes{0, 2}, kit::lay_audio(six).bytes));
  }
  // DST frames: a channel selector byte (count - 1), then the frame.
  {
    std::mt19937_64 rng(64);
    for (std::uint8_t ch : {std::uint8_t{2}, std::uint8_t{5}, std::uint8_t{6}}) {
      for (bool ffmpeg_shape : {false, true}) {
        const auto frame = kit::dst::build(kit::dst::random_frame(rng, ch, 4704, ffmpeg_shape));
        save(dir / "dst", "ch" + std::to_string(ch) + (ffmpeg_shape ? "_ffmpeg" : ""),
             concat(Bytes{static_cast<std::uint8_t>(ch - 1)}, frame.bytes));
      }
    }
    const auto big = kit::dst::build(kit::dst::order128_frame(rng, 2, 600));
    save(dir / "dst", "order128", concat(Bytes{1}, big.bytes));
  }

  // Extracted files, as the library writes them.
  auto marks = markers::track_file_markers_with_indexes(2, 100, std::vector<std::uint32_t>{50});
  if (!marks) return 1;
  edit_master::EmTags tags;
  tags.comment = "seed";
  tags.artist = "Artist";
  tags.title = "Title";
  tags.id3_tags.resize(1);
  tags.id3_tags[0].add_text({'T', 'I', 'T', '2'}, "Title");
  const std::vector<std::uint32_t> lengths = {30, 31};
  const auto files = dir / "files";
  {
    MemorySink s;
    if (!edit_master::write_edit_master_dsd(s, 2, marks->markers, tags, 1, 9408, "SACD-EM seed-2ch", frames_of(9408)))
      return 1;
    save(files, "em_dsd.dff", s.bytes());
  }
  {
    MemorySink s;
    if (!edit_master::write_edit_master_dst(s, 6, marks->markers, tags, "SACD-EM seed-6ch", lengths,
                                            std::vector<Bytes>{Bytes(30, 1), Bytes(31, 2)}, 2))
      return 1;
    save(files, "em_dst.dff", s.bytes());
  }
  TrackMeta meta;
  meta.title = "Title";
  meta.artist = "Artist";
  meta.album = "Album";
  meta.genre = "Jazz";
  {
    MemorySink s;
    if (!dff::write_dff_dsd_marked(s, meta, *marks, 2, 4, frames_of(4))) return 1;
    save(files, "track_dsd.dff", s.bytes());
  }
  {
    MemorySink s;
    int i = 0;
    if (!dff::write_dff_dst_marked(s, meta, *marks, lengths, [&]() -> std::expected<Bytes, error::ContainerError> {
          return Bytes(lengths[static_cast<std::size_t>(i++)], 3);
        }))
      return 1;
    save(files, "track_dst.dff", s.bytes());
  }
  {
    MemorySink s;
    const dsf::FrameSource two = []() -> std::expected<dsf::Frame, error::ContainerError> {
      return dsf::Frame(2, Bytes(4704, 0x69));
    };
    if (!dsf::write_dsf(s, meta, 2, two)) return 1;
    save(files, "track.dsf", s.bytes());
  }
  save(files, "tag.id3", meta.id3_v2());
  {
    MemorySink s;
    if (!edit_master::write_diin(s, marks->markers, "SACD-EM seed", tags.artist, tags.title)) return 1;
    save(files, "diin.bin", Bytes(s.bytes().begin() + 12, s.bytes().end()));
  }

  // JSON texts: a selector byte for the reader (app_json_fuzz), the text.
  const auto json = dir / "json";
  save_text(json, "settings", 0, orvisk::settings::to_json(orvisk::settings::Settings{}));
  {
    sacd_core::backup::Manifest m;
    m.iso_path = "/discs/a.iso";
    m.iso_size_before = 1 << 20;
    m.timestamp = "2024-05-17T10:00:00Z";
    m.tool_version = "0.1.0";
    m.ranges = {{510, 34}, {544, 5}};
    m.fingerprint = sacd_core::backup::Fingerprint{4096, 2048, 77};
    m.payload_hash = 5;
    m.integrity = 6;
    m.baseline = sacd_core::backup::BaselineRecord{
        {{"1.1", {sacd_core::backup::RecordedOutcome::Kind::Fail, "why"}}, {"1.2", {}}}};
    auto text = sacd_core::backup::manifest_text(m);
    if (!text) return 1;
    save_text(json, "manifest", 1, *text);
  }
  save_text(json, "marker", 2,
            R"({"iso_path":"/discs/a.iso","backup_folder":"/discs/a.backup","started":"2024-05-17T10:00:00Z",)"
            R"("tool_version":"0.1.0","fingerprint":{"size":4096,"offset":2048,"hash":77}})");
  save_text(json, "mb_search", 3,
            R"({"count":2,"releases":[{"id":"r1","title":"One","date":"1999-05","country":"DE",)"
            R"("label-info":[{"catalog-number":"C-1"}],"media":[{"format":"SACD"}]},{"id":"r2","title":null}]})");
  {
    std::ifstream in(std::filesystem::path(ORVISK_SOURCE_DIR) / "tests/data/online/mb_release_full.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.empty()) return 1;
    save_text(json, "mb_release", 4, text);
  }
  save_text(json, "discogs_search", 5,
            R"({"results":[{"id":5,"title":"T","year":"1999","catno":"C1","format":["SACD","Hybrid"],)"
            R"("country":"DE","thumb":"t"},{"id":6,"year":1999}],"pagination":{}})");
  save_text(json, "discogs_release", 6,
            R"j({"title":"Album","artists":[{"name":"A (2)","join":","}],"year":1999,"tracklist":[)j"
            R"j({"position":"1","type_":"heading","title":"Disc 1"},)j"
            R"j({"position":"1-1","type_":"track","title":"One","duration":"3:01",)j"
            R"j("extraartists":[{"name":"B","role":"Piano"}]},)j"
            R"j({"position":"","type_":"index","title":"Suite","sub_tracks":[{"position":"2","title":"Part"}]}],)j"
            R"j("extraartists":[{"name":"C","role":"Conductor","tracks":"1-1"}]})j");
  {
    using orvisk::loc_msg::LocMsg;
    const auto msg = LocMsg::keyed("verify.unreadable", {{"path", LocMsg::raw("/a.dsf")},
                                                         {"why", LocMsg::keyed("main.only_http_https")}});
    save_text(json, "loc_msg", 7, orvisk::loc_msg::to_json(msg).dump());
  }
  save_text(json, "plan", 8,
            R"({"edits":[{"op":"RemoveLocale","locale":0},["SetDiscDate",2024,5,1],)"
            R"({"op":"RepairMirrorCopies"}]})");
  return 0;
}
