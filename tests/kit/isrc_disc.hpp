#pragma once
// A one-track disc whose track carries an ISRC, written into a test folder:
// the disc's region as the character-set detection reads it.
#include <string>

#include "kit/image.hpp"
#include "kit/temp.hpp"

namespace kit {

inline std::string write_isrc_disc(const TempDir& dir, const std::string& name, const std::string& isrc) {
  DiscSpec spec;
  spec.stereo->tracks[0].isrc = isrc;
  const std::string path = (dir / name).string();
  write(spec, path);
  return path;
}

}  // namespace kit
