// Writes the fuzz seeds into a folder: the library's own writer outputs (an
// Edited Master in DSD and in DST, per-track DSDIFF files, an ID3v2 tag and a
// DIIN body), so the fuzzers start from well-formed files.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/edit_master.hpp"
#include "sacd_core/audio/container/markers.hpp"

namespace {

using namespace sacd_core::audio::container;
using Bytes = std::vector<std::uint8_t>;

void save(const std::filesystem::path& dir, const char* name, const Bytes& b) {
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Frames of a fixed byte; the readers do not decode them.
dff::FrameSource frames_of(std::size_t size) {
  return [size]() -> std::expected<Bytes, error::ContainerError> { return Bytes(size, 0x69); };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  auto marks = markers::track_file_markers_with_indexes(2, 100, std::vector<std::uint32_t>{50});
  if (!marks) return 1;
  edit_master::EmTags tags;
  tags.comment = "seed";
  tags.artist = "Artist";
  tags.title = "Title";
  tags.id3_tags.resize(1);
  tags.id3_tags[0].add_text({'T', 'I', 'T', '2'}, "Title");
  const std::vector<std::uint32_t> lengths = {30, 31};
  {
    MemorySink s;
    if (!edit_master::write_edit_master_dsd(s, 2, marks->markers, tags, 1, 9408, "SACD-EM seed-2ch", frames_of(9408)))
      return 1;
    save(dir, "em_dsd.dff", s.bytes());
  }
  {
    MemorySink s;
    if (!edit_master::write_edit_master_dst(s, 6, marks->markers, tags, "SACD-EM seed-6ch", lengths,
                                            std::vector<Bytes>{Bytes(30, 1), Bytes(31, 2)}, 2))
      return 1;
    save(dir, "em_dst.dff", s.bytes());
  }
  TrackMeta meta;
  meta.title = "Title";
  meta.artist = "Artist";
  meta.album = "Album";
  meta.genre = "Jazz";
  {
    MemorySink s;
    if (!dff::write_dff_dsd_marked(s, meta, *marks, 2, 4, frames_of(4))) return 1;
    save(dir, "track_dsd.dff", s.bytes());
  }
  {
    MemorySink s;
    int i = 0;
    if (!dff::write_dff_dst_marked(s, meta, *marks, lengths, [&]() -> std::expected<Bytes, error::ContainerError> {
          return Bytes(lengths[static_cast<std::size_t>(i++)], 3);
        }))
      return 1;
    save(dir, "track_dst.dff", s.bytes());
  }
  save(dir, "tag.id3", meta.id3_v2());
  {
    MemorySink s;
    if (!edit_master::write_diin(s, marks->markers, "SACD-EM seed", tags.artist, tags.title)) return 1;
    save(dir, "diin.bin", Bytes(s.bytes().begin() + 12, s.bytes().end()));
  }
  return 0;
}
