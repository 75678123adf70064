#pragma once
// What a file is when it did not read as an SACD image. The window's open
// and the library list ask the same rule, so a file is called the same in
// both: a raw rip of 2064-byte frames (which the window offers to convert),
// a file without an SACD master directory at all (a data ISO, a text file
// under an .iso name), or an SACD image the reader failed on (damage, a
// read error), which keeps the reader's own sentence.
#include <filesystem>
#include <string>

#include "orvisk/loc_msg.hpp"
#include "sacd_core/base/error.hpp"

namespace orvisk::file_kind {

// CutShort: too short to reach the Master TOC, and nothing in it tells it
// from the start of a disc image (empty, or only the zeros an image opens
// with): a partial download cannot be told from a file that is no image.
// Also a Master TOC whose areas' tables lie past the end of the file.
enum class Kind { Rip2064, NoSacdDirectory, CutShort, SacdImage };

// Reads at most the Master TOC's sector, in either
// sector layout; a file that cannot be read there counts as an SACD image, so
// its read error is the sentence a person gets.
Kind of(const std::filesystem::path& path);

// Why a file whose read failed with `error` did not open: the rip's or the
// missing directory's sentence, or else `error`'s own. `text` is rendered in
// the active language; `spec` renders it again in another.
struct WhyNotOpened {
  std::string text;
  loc_msg::LocMsg spec;
};
WhyNotOpened why_not_opened(const std::filesystem::path& path, const sacd_core::error::SacdError& error);

}  // namespace orvisk::file_kind
