#pragma once
// A kit disc written to a temporary folder and read back through the
// importer, for the tests that start from the disc as the extraction sees it.
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/image/read.hpp"

struct Imported {
  kit::TempDir dir{"orvisk-imported"};
  sacd_core::read::Disc disc;
  explicit Imported(const kit::DiscSpec& spec) {
    kit::write(spec, dir / "disc.iso");
    disc = *sacd_core::read::import_iso(dir / "disc.iso");
  }
};
