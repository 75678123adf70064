#pragma once
// The conformance catalogue: named checks that judge an imported image.
//
// Flow. Every check has a fixed public id, a `CatalogId` "family.rule", and a
// fixed position in the catalogue; both are what saves store in a baseline and
// compare after a write, so they never change. `validate_targets` builds one
// `ConformanceCtx` (the imported `Disc`, the optional image path, the optional
// extracted inputs) and runs every `REGISTRY` entry in order, returning one
// (id, `CheckOutcome`) pair per entry; it never fails. A check is a plain
// function of the context: it finds its records through the shared lookups
// (lookups.hpp), reads raw sectors only through the context (`sectors`,
// `try_read_sector`, `open_image`: a fresh open each time, nothing cached,
// every read seen by the context's observer) or the shared readers
// (readers.hpp), and decides through one scan routine (scan.hpp): an
// unreadable read ends the check, the first failure wins, an item that could
// not be judged leaves Undecidable, and some passes need a tested item.
// Readers say whether an obstacle is a read failure (IoUnavailable, worth a
// retry) or a property of the image's structure (Undecidable, never retried).
// Families live one file each under checks/ namespaces (text_channels.hpp,
// bridge.hpp, ...), each holding its table of entries; the families of
// extracted files (dsf, dff, edit_master, id3) judge only the file or tag in
// their slot of the context and show ids and values through quote.hpp; registry.cpp gathers the tables,
// and a compile-time check keeps their positions rising.
// Beside the catalogue, the issue scan (issue_scan.hpp) sorts what is wrong
// with an image into findings a person can act on, each marked repairable
// only when the matching repair succeeded on a copy of the disc in memory.
#include "sacd_core/conformance/area_texts.hpp"
#include "sacd_core/conformance/area_toc.hpp"
#include "sacd_core/conformance/access_list.hpp"
#include "sacd_core/conformance/audio_dst.hpp"
#include "sacd_core/conformance/bridge.hpp"
#include "sacd_core/conformance/channels.hpp"
#include "sacd_core/conformance/copy_compare.hpp"
#include "sacd_core/conformance/dff.hpp"
#include "sacd_core/conformance/dsf.hpp"
#include "sacd_core/conformance/edit_master.hpp"
#include "sacd_core/conformance/id3.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/conformance/list_rules.hpp"
#include "sacd_core/conformance/lists.hpp"
#include "sacd_core/conformance/lookups.hpp"
#include "sacd_core/conformance/master.hpp"
#include "sacd_core/conformance/master_texts.hpp"
#include "sacd_core/conformance/quote.hpp"
#include "sacd_core/conformance/readers.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/conformance/scan.hpp"
#include "sacd_core/conformance/text_channels.hpp"
#include "sacd_core/conformance/track_lists.hpp"
#include "sacd_core/conformance/volume_space.hpp"
