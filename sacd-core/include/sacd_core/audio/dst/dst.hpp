#pragma once
// The DST wing: frames of a DST-coded audio area to planar DSD.
//
// Flow: `decode_frame` (decode.hpp) checks the channel count and frame
// length, tells a plain DSD frame (bit 7 of byte 0 clear; de-interleaved
// here) from a DST-coded one, and hands the latter to the codec core
// (core.hpp), which reads and checks the whole header before writing any
// plane byte and returns an integer code that becomes a DstError
// (error.hpp). The parallel forms run `decode_frame` on a pool of threads
// made for the call, claiming 8 frames at a time from one counter
// (claim.hpp); each result lands in its frame's slot, a worker that throws
// leaves its frames marked DecodeWorkerPanicked, and the call itself never
// fails. Each thread keeps one decoder workspace on the heap for its life.
// muted_scan.hpp runs the muted-channel scan of an area on these decoders.
#include "sacd_core/audio/dst/claim.hpp"
#include "sacd_core/audio/dst/core.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/error.hpp"
#include "sacd_core/audio/dst/muted_scan.hpp"
