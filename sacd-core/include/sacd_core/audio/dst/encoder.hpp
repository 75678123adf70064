#pragma once
// The DST encoder's core: the frame writer (header, coded coefficient sets
// and tables, probability tables from statistics, arithmetic encoder), the
// coding pass that turns designed filters into a frame, and the design of
// prediction filters from a frame's own samples.
//
// Flow of one frame: each filter group's autocorrelation (summed over its
// channels) gives a filter by Levinson-Durbin, optionally guarded, smoothed,
// re-solved by covariance or redesigned on weakly predicted bits; the
// coding pass runs the filters over the planes through the decoder's
// lookup-table filter, falls back to a plain frame when more than half of
// the bits are mispredicted, builds one probability table per group,
// writes the header and arithmetic-codes the prediction errors. A frame
// whose code does not fit in the plain size comes back plain. All scratch
// lives in a per-thread workspace (encoder_workspace.hpp); nothing is
// allocated per frame.
#include <cstdint>

namespace sacd_core::audio::dst::core {

inline constexpr std::uint32_t kPlaneBytes = 4704;
inline constexpr std::uint32_t kPlaneBits = kPlaneBytes * 8;  // 37632
inline constexpr std::uint32_t kLags = 129;                   // lags 0..128

// ---- Frame writer -------------------------------------------------------

// Bits are written most significant first into `buffer`; a write at or past
// `capacity` bits sets `overflow` and is dropped, as is every later write.
struct DstBitWriter {
  std::uint8_t* buffer = nullptr;
  std::uint32_t capacity = 0;  // bits
  std::uint32_t position = 0;  // next bit
  std::uint8_t overflow = 0;
};

// Predictor rows per coding method, shared with the decoder's reading.
inline constexpr std::int32_t enc_ccpc8[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
inline constexpr std::int32_t enc_pcpc[3][3] = {{-1, 0, 0}, {-2, 1, 0}, {-3, 3, -1}};

// Writes one frame header: one segment per channel, one mapping shared by
// filters and tables, half-probability flags set. Per group g: orders[g],
// coefs[g] (orders[g] values, -256..255), table_lens[g] and tables[g]
// (entries 1..128; a length-1 table holds 128). Returns 0 (check the
// writer's overflow), -1 for a channel count other than 2, 5 or 6, -2 for
// any other bad argument; nothing is written on -1 or -2.
std::int32_t dst_enc_emit_header(DstBitWriter* w, std::uint32_t channels, std::int32_t groups,
                                 const std::int32_t* group_of, const std::int32_t* orders,
                                 const std::int32_t* const* coefs, const std::int32_t* table_lens,
                                 const std::uint8_t* const* tables, std::uint8_t coded_side_info);

// Kind 0: a coefficient set; kind 1: a probability table.
inline constexpr std::int32_t kKindCoefs = 0;
inline constexpr std::int32_t kKindTable = 1;

// Bits of the cheapest coded form (method and Rice parameter stored), -1
// when the plain form is not longer, -2 for bad arguments.
std::int32_t dst_enc_cc_choose(const std::int32_t* values, std::int32_t count, std::int32_t kind,
                               std::int32_t* method, std::int32_t* rice);

// Writes the coded form (after the coded flag). Ignores bad arguments.
void dst_enc_cc_emit(DstBitWriter* w, const std::int32_t* values, std::int32_t count, std::int32_t kind,
                     std::int32_t method, std::int32_t rice);

// Adds one channel's positions start..37631 to a histogram of 128 counters
// (class * 2 + error). Ignores bad arguments.
void dst_enc_residual_histogram(const std::uint8_t* errors, const std::uint8_t* classes, std::uint32_t start,
                                std::uint64_t* histogram);

// A probability table from a histogram; returns its length 1..64, or 0 for
// bad arguments or a counter above 2^53.
std::int32_t dst_enc_ptable_from_hist(const std::uint64_t* histogram, std::uint8_t trim, std::uint8_t* table);

// One channel's histogram from `start` (1..128) on, then the table.
std::int32_t dst_enc_build_ptable(const std::uint8_t* errors, const std::uint8_t* classes, std::uint32_t start,
                                  std::uint8_t trim, std::uint8_t* table);

// Appends A_Data: the check decision (coded as no error) then `count`
// decisions, error j with probability probs[j]. Ignores bad arguments.
void dst_enc_ac_encode(DstBitWriter* w, const std::uint8_t* errors, const std::uint8_t* probs, std::int32_t count,
                       std::uint32_t check_p);

// The decoder's check-bit probability for a first coefficient: its low
// seven bits reversed, plus 1.
std::uint32_t enc_check_probability(std::int32_t first_coef);

// ---- Parameters and sharing ---------------------------------------------

struct EncParams {
  float error_floor;
  std::uint8_t max_order;
  std::uint8_t window;
  std::uint8_t smooth;
  std::uint8_t stability_guard;
  std::uint8_t coded_side_info;
  std::uint8_t trim_ptables;
  std::uint8_t sharing;
  std::uint8_t covariance;
  float ridge;
};

// The search's configuration: the prefix (bits per channel, 0..37632) on
// which candidates are ranked, how many survive the ranking (0, or not
// below the candidate count: all), and the magnitude class (1..63) at or
// below which each group filter is designed again, 0 for none.
struct SearchConfig {
  std::int32_t prefix_bits = 0;
  std::int32_t keep = 0;
  std::int32_t reweight_threshold = 0;
};

// ---- Entry points ----------------------------------------------------------

// Codes one frame (`ch` planes of 4704 bytes back to back) with one
// parameter set into `out` (`cap` at least ch * 4704 + 1). Returns the
// length with *flag_out 1 for a DST frame and 0 for a plain one; -1 for a
// channel count other than 2, 5 or 6, -2 for a null pointer or a parameter
// out of range, -3 for a short capacity, -4 when the writer refuses. Nothing
// is written on a refusal.
std::int32_t dst_encode_frame(const std::uint8_t* planes, std::uint32_t ch, const EncParams* params,
                              std::uint8_t* out, std::uint32_t cap, std::uint8_t* flag_out);

// Codes one frame with the best of `n` (1..64) candidates: windows 1, 5, 6
// or 7 only, and one `coded_side_info` and `trim_ptables` for all. Same
// results as dst_encode_frame.
std::int32_t dst_encode_frame_best(const std::uint8_t* planes, std::uint32_t ch, const EncParams* candidates,
                                   std::int32_t n, std::uint8_t* out, std::uint32_t cap, std::uint8_t* flag_out,
                                   std::int32_t prefix_bits, std::int32_t keep, std::int32_t reweight_threshold);

// Copies the eight profile counters into dst[0..7]; with `clear` not 0 each
// is taken and zeroed in one atomic step, so no concurrent add is lost.
void dst_enc_prof_snapshot(std::uint64_t* dst, std::int32_t clear);

// ---- Search diagnostics ------------------------------------------------------

// Candidates selected for evaluation by this thread's last search
// (duplicates included); 0 before its first.
std::int32_t dst_enc_last_batch_evaluated();

// Zeroes counts[0..64] and returns 65 when `len` > 64; -1 otherwise. Holds
// no data.
std::int32_t dst_enc_cand_census(std::uint64_t* counts, std::int32_t len);

// Zeroes a record of eight words (nothing for null). Holds no data.
void dst_enc_prune_ceiling(std::uint64_t* record);

// A most-recently-used list of `capacity` keys, `*count` of them in use,
// newest first: 1 when `key` was there (moved to the front), 0 when it was
// inserted (the oldest dropped when full), -1 for bad arguments.
std::int32_t dst_enc_lru_probe(std::uintptr_t* list, std::int32_t* count, std::int32_t capacity,
                               std::uintptr_t key);

// The search behind dst_encode_frame_best, after its checks.
std::int32_t enc_search(const std::uint8_t* planes, std::uint32_t ch, const EncParams* candidates, std::int32_t n,
                        std::uint8_t* out, std::uint32_t cap, std::uint8_t* flag_out, const SearchConfig& config);

// The group of each channel under a sharing mode (0 one filter per
// channel, 1 one for all, 2 pairs) for 2, 5 or 6 channels; returns the
// group count, 0 for a mode or channel count out of range.
std::int32_t enc_sharing_map(std::uint32_t channels, std::uint32_t sharing, std::int32_t* group_of);

// ---- Coding pass ----------------------------------------------------------

// Runs each channel's group filter (the workspace's coefficients) over its
// plane into the workspace's residual, class and histogram planes; the first
// `order` bits of a channel, coded at one half, stay out of its histogram.
// Returns the prediction errors of all channels.
std::uint64_t enc_run_group_filters(const std::uint8_t* planes, std::uint32_t ch, const std::int32_t* map,
                                    const std::int32_t* orders);

// Each group's probability table from its channels' histograms in the
// workspace; false when a table cannot be made.
bool enc_group_ptables(std::uint32_t ch, const std::int32_t* map, std::int32_t groups, std::uint8_t trim_ptables);

// The frame header for the workspace's group filters and tables; as
// dst_enc_emit_header.
std::int32_t enc_emit_group_header(DstBitWriter& w, std::uint32_t ch, const std::int32_t* map, std::int32_t groups,
                                   const std::int32_t* orders, std::uint8_t coded_side_info);

// Codes a frame from the filters in the calling thread's workspace (group
// coefficients; `orders` per group). Returns the length, -3 or -4; the flag
// is 1 for a DST frame, 0 for a plain one.
std::int32_t enc_code_with_designs(const std::uint8_t* planes, std::uint32_t ch, const std::int32_t* map,
                                   std::int32_t groups, const std::int32_t* orders, std::uint8_t coded_side_info,
                                   std::uint8_t trim_ptables, std::uint8_t reuse, std::uint8_t* out,
                                   std::uint32_t cap, std::uint8_t* flag_out);

// Codes a frame with the caller's filters: 128 coefficients a group, back
// to back. Returns the length, -2, -3 or -4.
std::int32_t dst_enc_encode_with_coefs(const std::uint8_t* planes, std::uint32_t ch, std::uint32_t sharing,
                                       const std::int32_t* orders, const std::int32_t* coefs,
                                       std::uint8_t coded_side_info, std::uint8_t trim_ptables, std::uint8_t* out,
                                       std::uint32_t cap, std::uint8_t* flag_out);

// Prediction errors among the first n samples of a plane, or -1.
std::int32_t dst_enc_fir_errors_prefix(const std::uint8_t* plane, const std::int32_t* coefs, std::int32_t order,
                                       std::int32_t n);

// The residual and class planes of one channel and its error count, or -1.
std::int32_t dst_enc_fir_residual(const std::uint8_t* plane, const std::int32_t* coefs, std::int32_t order,
                                  std::uint8_t* residual_out, std::uint8_t* class_out);

// ---- Filter design -------------------------------------------------------

// Lags 0..order of a plane's autocorrelation under window 0..7.
void dst_enc_autocorr(const std::uint8_t* plane, std::uint32_t order, std::uint32_t window, double* out);

// Windows 1, 5 and 6 at lags 0..128 in one pass: out1, out5, out6.
void enc_autocorr3(const std::uint8_t* plane, double* out1, double* out5, double* out6);

// Pairs selected by their later sample's mask bit; weighting 0 rectangular,
// 1 trapezoid.
void dst_enc_autocorr_masked(const std::uint8_t* plane, const std::uint8_t* mask, std::uint32_t order,
                             std::uint32_t weighting, double* out);

// The window's weight at sample n for shape 2 (Welch), 3 (Hann), otherwise
// Tukey 0.5.
double autocorr_wfloat(std::uint32_t shape, std::uint32_t n);

// Levinson-Durbin on R[1..order] with lag 0 given apart; writes the
// prediction coefficients c_1..c_p to coefs[0..p-1] and returns p.
std::uint32_t enc_levinson(const double* r, double r0, std::uint32_t order, double floor, double* coefs);

// One quantised filter from R[0..order]; returns its order, 0 for none.
std::uint32_t dst_enc_design_filter(const double* r, std::uint32_t order, const EncParams* params, std::int32_t* out);

// The (p + 1) x (p + 1) covariance matrix of one plane (row stride p + 1).
void enc_covariance_chan(const std::uint8_t* plane, std::uint32_t p, double* matrix);

// Solves rows 1..p of a covariance matrix by Cholesky (diagonal times
// `diag` first when positive); 1 on success, 0 on a non-positive pivot or a
// non-finite result. Writes c_1..c_p to out[0..p-1] only on success.
std::int32_t enc_cov_solve(const double* matrix, std::uint32_t p, double diag, double* out);

// Solves, guards, smooths and quantises; returns p, or 0 with `out`
// untouched.
std::uint32_t enc_design_covariance(const double* matrix, std::uint32_t p, const EncParams* params,
                                    std::int32_t* out);

// The group's filter from the autocorrelation summed in the workspace's
// accumulator (lags 0..max_order): ridge, design, covariance re-solve;
// order 0 becomes order 1 with the coefficient 1. Returns the order.
std::uint32_t enc_design_group(const std::uint8_t* planes, std::uint32_t ch, const EncParams* params,
                               const std::int32_t* map, std::int32_t group);

// Designs every group of one candidate into the workspace through its
// autocorrelation cache and writes the orders.
void batch_design_from_cache(const std::uint8_t* planes, std::uint32_t ch, const EncParams* candidate,
                             const std::int32_t* map, std::int32_t groups, std::int32_t* orders,
                             std::uint32_t reweight_threshold);

// The second design of one group on its weakly predicted bits; its order,
// or 0 to keep the first.
std::uint32_t design_reweighted(const std::uint8_t* planes, std::uint32_t ch, const EncParams* candidate,
                                const std::int32_t* map, std::int32_t group, std::uint32_t first_order,
                                std::uint32_t max_order, std::uint32_t threshold);

}  // namespace sacd_core::audio::dst::core
