#pragma once
// The bridge file systems: the ISO 9660 and UDF volumes that stand in front
// of the SACD area so that computers see files on the disc.
//
// Flow: `classify` tells whether an image carries a bridge at all. The
// readers walk it strictly, refusing anything they cannot prove (`iso9660`
// for the primary volume and directory tree, `udf` for anchors and volume
// descriptors, `udf_file` for partitions, file sets and file entries), each
// within a global budget so a crafted tree cannot multiply the work.
// `crosscheck` proves both trees name the same files at the same sectors.
// `sites` lists every field that holds a sector address, a length or a
// checksum; `transform` rewrites exactly those fields, window by window, when
// the SACD layout behind the bridge moves, and checks the written image reads
// back as one consistent volume. Nothing here writes to an image: every
// function returns bytes or a refusal (FsError) for the caller to act on.
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/fs/crosscheck.hpp"
#include "sacd_core/fs/iso9660.hpp"
#include "sacd_core/fs/sites.hpp"
#include "sacd_core/fs/transform.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"
