#pragma once
// The editable disc: an SACD image laid out as an ordered list of regions.
//
// Flow: `import_iso` (read.hpp) reads the fixed head (sectors 0 to 543), then
// each area's TOC block through its pointers, and covers every byte of the
// file with exactly one region: a typed record (Master TOC, Master Text, Area
// TOC, track lists, ISRC and genre list, Track Text) where its bytes parse and
// re-emit identically, raw bytes or an opaque stretch left in the file
// (audio, mirrors, padding, the bridge file systems' tail) everywhere else.
// A record that does not round-trip stays opaque, so writing the regions back
// always reproduces the image. Audio is never read. A file that is no SACD
// image comes back as one opaque whole-file region, not as an error.
#include "sacd_core/image/read.hpp"
