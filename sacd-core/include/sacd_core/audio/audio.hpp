#pragma once
// The audio wing: an area's audio sectors made readable without copying the
// audio.
//
// Flow: each 2048-byte sector is parsed strictly (sector.hpp; the bit-level
// header through bits.hpp) into packets and Frame_Info entries; the
// reassembly engine (area.hpp) reads an area in chunks of at most 2048
// sectors through a caller's read callback and joins the Audio packets into
// Multiplexed Frames held as byte ranges of the image. Four sinks share that
// engine: strict extraction (any defect fails the area), tolerant extraction
// (defects become lost spans), the frame-start scan of the access-list
// reflow, and the whole-area damage scan, which turns lost spans, empty or
// damaged sectors and Time_Code breaks into a sorted list of places.
// damage.hpp holds that last scan. segment.hpp cuts an area's frames into
// tracks and tells where a damaged place lies among them; muted.hpp turns
// track mute flags into channel numbers and tests decoded planes for
// constant bytes; roles.hpp holds the pause sound meter. Every failure is an
// AudioError (error.hpp); area_encode.hpp names the refusals of laying an
// area down. Nothing here touches files, logs or keeps state between calls:
// a caller may run scans of different areas on different threads.
#include "sacd_core/audio/area.hpp"
#include "sacd_core/audio/area_encode.hpp"
#include "sacd_core/audio/bits.hpp"
#include "sacd_core/audio/damage.hpp"
#include "sacd_core/audio/error.hpp"
#include "sacd_core/audio/muted.hpp"
#include "sacd_core/audio/roles.hpp"
#include "sacd_core/audio/sector.hpp"
#include "sacd_core/audio/segment.hpp"
