// Writes the test kit's conformant two-area sample disc to a file, imports it and prints
// the region layout the importer found.
//
//   make_sample_image <output.iso>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string_view>

#include "kit/image.hpp"
#include "sacd_core/image/read.hpp"

namespace {

// Prints regions in disc order; `offset` is where the first one starts and
// moves past each one printed.
void print_regions(std::string_view group, const std::vector<sacd_core::read::Region>& regions,
                   std::uint64_t& offset) {
  for (const auto& r : regions) {
    fmt::print("  {:<14} {:#012x} {:>8} {:>12}  {}\n", group, offset, offset / 2048, r.byte_len(), r.kind_label());
    offset += r.byte_len();
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view usage = "usage: make_sample_image <output.iso>\n";
  const std::string_view word = argc == 2 ? std::string_view(argv[1]) : std::string_view();
  if (word == "--help" || word == "-h") {
    fmt::print("{}", usage);
    return 0;
  }
  // A word that starts with "-" is an option this tool does not have, never
  // the name of the image to write.
  if (argc != 2 || word.empty() || word.front() == '-') {
    fmt::print(stderr, "{}", usage);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  try {
    const kit::Layout layout = kit::write(kit::conformant_disc(), out);
    fmt::print("wrote {} ({} sectors, {} bytes)\n", out.string(), layout.total_sectors, layout.file_size());
  } catch (const std::exception& e) {
    fmt::print(stderr, "make_sample_image: {}\n", e.what());
    return 1;
  }

  auto disc = sacd_core::read::import_iso(out);
  if (!disc) {
    fmt::print(stderr, "make_sample_image: {}\n", disc.error().display());
    return 1;
  }
  if (disc->is_not_an_image()) {
    fmt::print(stderr, "make_sample_image: the written file did not import as an SACD image\n");
    return 1;
  }
  fmt::print("\nregions of {}:\n  {:<14} {:<12} {:>8} {:>12}  {}\n", out.string(), "part", "offset", "LSN", "bytes",
             "kind");
  std::uint64_t offset = 0;
  print_regions("master", disc->master, offset);
  for (std::size_t i = 0; i < disc->areas.size(); ++i) {
    const auto& a = disc->areas[i];
    print_regions(fmt::format("area {} TOC-1", i), a.toc_1, offset);
    print_regions(fmt::format("area {} audio", i), {sacd_core::read::Region(a.audio)}, offset);
    print_regions(fmt::format("area {} gap", i), a.post_audio, offset);
    print_regions(fmt::format("area {} TOC-2", i), a.toc_2, offset);
  }
  if (disc->tail) print_regions("tail", {*disc->tail}, offset);
  return 0;
}
