#pragma once
// Disc documentation: the plain-text image map that accounts for every sector
// of an image and opens its service structures field by field.
//
// Flow: every describer turns the bytes of one block (a sector, or sectors
// back to back) into `sector_desc::FieldInstance` rows, then hands them to
// `sector_desc::tile`, which sorts them and fills every byte no field names
// with an "(unclaimed)" row, and, where the standard gives the tail of a
// structure no content, to `mark_spec_undefined_from`. A described block
// therefore covers each of its bytes exactly once outside alias rows, and
// a printer can show it row by row.
//
// The bridge file-system area is mapped in two steps. `fs::sector_map::
// name_sectors` names every sector of an LSN range by its own bytes (ISO 9660
// volume descriptors, UDF recognition descriptors and tagged descriptors,
// zero sectors) and otherwise by the path tables and directories the primary
// volume descriptor and the type L path table place. `fs::desc::
// describe_fs_sector` then picks the describer of a sector by its head, or by
// that name for path table and directory sectors. ISO 9660 fields are read in
// their recorded byte orders (both, where the standard records both), UDF
// numbers little-endian.
//
// Every word of the document comes from one `disc_doc::text::DocText`
// table, English or Russian, chosen once per document; the head of the disc
// is set against `volume_map::head_spans`.
//
// The document (`disc_doc::write_disc_doc`) compiles the disc's layout once
// into a `describe::DocLayout`, then walks the image region by region:
// `describe::describe_block_at` reads the sector at an LSN, picks the
// record's describer by its signature (the TOC records, the area lists, an
// audio sector inside a track area) and `describe::print_described` prints
// the rows. Sectors that cannot be described are zero padding or failure
// lines; a sector balance closes the document. Audio is read only where the
// document shows it: the first sector of each track and an asked range.
//
// Describers read what is recorded and validate nothing; bytes past the
// buffer never fault, they only shorten or empty a value. Nothing here
// writes to an image.
#include "sacd_core/doc/audio_desc.hpp"
#include "sacd_core/doc/describe_block.hpp"
#include "sacd_core/doc/disc_doc.hpp"
#include "sacd_core/doc/doc_args.hpp"
#include "sacd_core/doc/doc_text.hpp"
#include "sacd_core/doc/field.hpp"
#include "sacd_core/doc/fs_iso.hpp"
#include "sacd_core/doc/fs_sector.hpp"
#include "sacd_core/doc/fs_udf.hpp"
#include "sacd_core/doc/fs_values.hpp"
#include "sacd_core/doc/list_desc.hpp"
#include "sacd_core/doc/print.hpp"
#include "sacd_core/doc/sector_map.hpp"
#include "sacd_core/doc/toc_desc.hpp"
#include "sacd_core/doc/volume_map.hpp"
