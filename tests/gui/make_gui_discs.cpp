// Lays down the discs and files the window tests open:
//
//   orvisk_gui_discs <folder>
//
// sampler.iso      the kit's two-area sample disc (reading warnings, findings)
// conformant.iso   the kit's conformant disc (every check passes)
// markup.iso       a disc whose album title and first track title are markup
// v130.iso         the sample disc as a version 1.30 disc, its first stereo
//                  track with a web link (web link fields are shown)
// genres.iso       the sample disc with genre codes kept as they are: the
//                  disc's undefined (table 1, index 0), the first stereo
//                  track's of the Japanese table, the second's undefined
// <markup>.iso     the conformant disc under a file name that is markup
// not-sacd.iso     600 zero sectors: no SACD master directory
// folder.iso/      a folder with an image's name
// rip.iso          the sample disc as a raw rip of 2064-byte frames
// library/         a folder to scan: two untitled discs, a titled one, one
//                  under a file name that is markup and a file that is no disc
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "kit/image.hpp"
#include "kit/raw_frames.hpp"

namespace {

// Text a page would run if it were ever put into markup.
constexpr const char* MARKUP_TITLE = "<img src=x onerror=document.title='pwned'>";
constexpr const char* MARKUP_TRACK = "<b onmouseover=document.title='pwned'>bold</b>";
constexpr const char* MARKUP_FILE = "<img src=x onerror=document.title='pwned'>.iso";

// The sample disc without a single track title.
kit::DiscSpec untitled_disc() {
  kit::DiscSpec d = kit::sample_disc();
  for (kit::AreaSpec* a : {&*d.stereo, &*d.multichannel})
    for (auto& track : a->tracks)
      for (auto& channel : track.text)
        for (auto& item : channel)
          if (item.text_type == 1) item.text = "";
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvisk_gui_discs <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  try {
    std::filesystem::create_directories(dir / "folder.iso");
    kit::write(kit::sample_disc(), dir / "sampler.iso");
    kit::write(kit::conformant_disc(), dir / "conformant.iso");
    kit::write(kit::conformant_disc(), dir / MARKUP_FILE);

    kit::DiscSpec markup = kit::sample_disc();
    markup.master.texts[0][0] = MARKUP_TITLE;
    markup.stereo->tracks[0].text[0][0].text = MARKUP_TRACK;
    markup.multichannel->tracks[0].text[0][0].text = MARKUP_TRACK;
    kit::write(markup, dir / "markup.iso");

    kit::DiscSpec linked = kit::sample_disc();
    kit::set_version(linked, 1, 30);
    linked.stereo->tracks[0].weblink = "https://example.org/track-1";
    kit::write(linked, dir / "v130.iso");

    kit::DiscSpec odd = kit::sample_disc();
    odd.master.disc_genre = {1, 0, 0, 0};
    odd.stereo->tracks[0].genre_table = 2;
    odd.stereo->tracks[0].genre_index = 5;
    odd.stereo->tracks[1].genre_table = 1;
    odd.stereo->tracks[1].genre_index = 0;
    kit::write(odd, dir / "genres.iso");

    const kit::Bytes raw = kit::wrap_2064(kit::build(kit::sample_disc()).bytes, 9);
    std::ofstream(dir / "rip.iso", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));

    const std::filesystem::path library = dir / "library";
    std::filesystem::create_directories(library / "more");
    kit::write(untitled_disc(), library / "a untitled.iso");
    kit::write(kit::sample_disc(), library / "b titled.iso");
    kit::write(untitled_disc(), library / "more" / "c untitled.iso");
    kit::write(kit::sample_disc(), library / MARKUP_FILE);
    std::ofstream(library / "broken.iso", std::ios::binary | std::ios::trunc) << "no disc at all";

    std::ofstream zeros(dir / "not-sacd.iso", std::ios::binary | std::ios::trunc);
    zeros.seekp(600 * kit::kSector - 1);
    zeros.put('\0');
    if (!zeros) throw std::runtime_error("not-sacd.iso could not be written");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvisk_gui_discs: %s\n", e.what());
    return 1;
  }
  return 0;
}
