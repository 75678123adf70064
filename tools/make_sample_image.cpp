// Writes the test kit's two-area sample disc to a file, imports it and prints
// the region layout the importer found.
//
//   make_sample_image <output.iso>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string_view>

#include "kit/image.hpp"
#include "sacd_core/read.hpp"

namespace {

void print_regions(std::string_view group, const std::vector<sacd_core::read::Region>& regions) {
  for (const auto& r : regions) {
    const auto* o = r.get_if<sacd_core::read::OpaqueRegion>();
    const std::string offset = o != nullptr ? fmt::format("{:#012x}", o->offset) : std::string(12, ' ');
    const std::string lsn = o != nullptr ? fmt::format("{:>8}", o->offset / 2048) : std::string(8, ' ');
    fmt::print("  {:<14} {} {} {:>12}  {}\n", group, offset, lsn, r.byte_len(), r.kind_label());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: make_sample_image <output.iso>\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  try {
    const kit::Layout layout = kit::write(kit::sample_disc(), out);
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
  print_regions("master", disc->master);
  for (std::size_t i = 0; i < disc->areas.size(); ++i) {
    const auto& a = disc->areas[i];
    print_regions(fmt::format("area {} TOC-1", i), a.toc_1);
    print_regions(fmt::format("area {} audio", i), {sacd_core::read::Region(a.audio)});
    print_regions(fmt::format("area {} gap", i), a.post_audio);
    print_regions(fmt::format("area {} TOC-2", i), a.toc_2);
  }
  if (disc->tail) print_regions("tail", {*disc->tail});
  return 0;
}
