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
//
// The encoder (encoder.hpp) goes the other way: filters designed per group
// of channels from the frame's own autocorrelation, run over the planes
// through the decoder's lookup-table filter (`fir_lut_build`, `fir_run`),
// then a header and an arithmetic code that the decoder reads back bit for
// bit, or a plain frame when coding would not be shorter. Its scratch lives
// in a per-thread workspace (encoder_workspace.hpp). One parameter set is
// designed and coded once (`dst_encode_frame`); a list of candidates
// (`dst_encode_frame_best`, a level's table from encoder_levels.hpp) is
// ranked, estimated from histograms, mixed per filter group, and only the
// two cheapest are coded in full. The typed wrappers (enc/c_encode.hpp) lay
// a DsdFrame out for the core in a per-thread staging buffer, map its
// integer results to EncodeError and decode every frame again to prove it
// lossless; the workers (enc/workers.hpp) run them two frames a claim on the
// same claim routine as the decoder, asking the caller's cancel test first.
#include "sacd_core/audio/dst/claim.hpp"
#include "sacd_core/audio/dst/core.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/enc/c_encode.hpp"
#include "sacd_core/audio/dst/enc/error.hpp"
#include "sacd_core/audio/dst/enc/workers.hpp"
#include "sacd_core/audio/dst/encoder.hpp"
#include "sacd_core/audio/dst/encoder_levels.hpp"
#include "sacd_core/audio/dst/encoder_workspace.hpp"
#include "sacd_core/audio/dst/error.hpp"
#include "sacd_core/audio/dst/muted_scan.hpp"
#include "sacd_core/audio/dst/plain_dsd.hpp"
