#pragma once
// Audio file containers: the files extraction writes and the checks read back.
//
// Flow. A caller builds a `TrackMeta` (id3v2.hpp) and, for DSDIFF, an optional
// `MarkerSet` (markers.hpp), opens a `Sink` (sink.hpp: a 64 KiB buffered file
// sink over the io wing's write_all, or memory) and calls one writer with a
// frame source: `dff::write_dff_dsd_marked` / `dff::write_dff_dst_marked`
// (dff.hpp) or `dsf::write_dsf` (dsf.hpp). Writers go strictly forwards:
// every size, the tag's length included, is computed before the chunk it
// heads, frames are written as they arrive and dropped, and nothing is
// patched, flushed or closed by the writer. `write_file` runs the whole road
// for one file (temporary name, flush, sync, rename; removed on failure). Any
// failure is a `ContainerError` (error.hpp); a frame source's own error comes
// back unchanged. Reading back: `dsf_read::DsfFile::open` takes a DSF file's
// head and tag as raw bytes, and `id3v2_read::parse_id3v2` turns a tag into
// `Id3Tags`, accepting v2.3 and v2.4 in all four text encodings.
//
// Edited Masters (edit_master.hpp) hold a whole area in one DSDIFF file with
// the markers that `markers::build_markers` makes of the track list. DSDIFF
// files come back through one buffered reader (reader.hpp): the tolerant
// scanner `dff_read::DffFile::open` and the strict `dff_read::dff_probe`,
// `diin_read` for markers and texts, and the strict
// `edit_master_read::read_edit_master`; `markers::markers_to_tracks` turns
// read markers back into track windows.
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/diin_read.hpp"
#include "sacd_core/audio/container/dsf.hpp"
#include "sacd_core/audio/container/dsf_read.hpp"
#include "sacd_core/audio/container/edit_master.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"
#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "sacd_core/audio/container/reader.hpp"
#include "sacd_core/audio/container/sink.hpp"
