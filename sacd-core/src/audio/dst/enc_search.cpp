// The best of several candidates for one frame without coding each: an
// optional ranking on a prefix, then per candidate one design, one filter
// run and an entropy estimate under its own tables with its real header;
// the cheapest group filters per sharing mode make up to two mixes, and the
// two cheapest of all are coded in full, the shorter kept.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "enc_internal.hpp"
#include "sacd_core/audio/dst/core.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst::core {
namespace {

// Scores candidates by estimated bits and codes at most two picks in full. Everything passes
// through the shared workspace: a design leaves coefficients in ws.coef, the filter run leaves
// residuals, classes and histograms, and the tables and the estimate build on those, so one
// candidate must finish this chain before the next starts. What has to outlive it is copied out,
// whole results to ws.kept and single group filters to ws.best. A separate helper at the end
// maintains a list of recently used keys.
constexpr double kNotConsidered = 1e300;
// Above any real estimate, so the first two offers take the empty slots.
constexpr double kEmptySlot = 1e301;

// Must give the same slots as its namesake in enc_design.cpp: enc_search marks acf_needed with it
// and fill_cache reads those marks.
std::uint32_t slot_of(std::uint32_t window) { return window == 1 ? 0 : window == 5 ? 1 : window == 6 ? 2 : 3; }

// FNV-1a 64 over a design, every value little-endian at a fixed width.
class Fingerprint {
 public:
  void add(std::uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
      h_ ^= (v >> (8 * i)) & 0xFF;
      h_ *= 0x100000001b3ULL;
    }
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// Covers the design itself, not the settings that led to it: candidates that differ in window or
// smoothing but end in equal coefficients hash alike. Each order goes in before its coefficients,
// so groups 1, 2 | 3 and 1 | 2, 3 feed different bytes.
std::uint64_t design_fingerprint(const EncoderWorkspace& ws, const EncParams& c, std::int32_t groups,
                                 const std::int32_t* orders) {
  Fingerprint f;
  f.add(c.sharing, 1);
  f.add(c.coded_side_info, 1);
  f.add(c.trim_ptables, 1);
  f.add(static_cast<std::uint32_t>(groups), 4);
  for (std::int32_t g = 0; g < groups; ++g) {
    f.add(static_cast<std::uint32_t>(orders[g]), 4);
    for (std::int32_t i = 0; i < orders[g]; ++i) f.add(static_cast<std::uint32_t>(ws.coef[g][i]), 4);
  }
  return f.value();
}

// Bits of a coefficient set or table in the header, as the writer would
// choose its form.
double side_values_bits(const std::int32_t* values, std::int32_t count, std::int32_t kind, std::uint8_t coded,
                        std::int32_t plain_width) {
  if (coded != 0) {
    std::int32_t method = 0;
    std::int32_t rice = 0;
    const std::int32_t bits = dst_enc_cc_choose(values, count, kind, &method, &rice);
    if (bits >= 0) return bits;
  }
  return static_cast<double>(plain_width) * count;
}

struct Estimate {
  double data = 0;
  double side = 0;
};

// The entropy of one group's residuals under its own table, and its side
// information.
Estimate estimate_group(const EncoderWorkspace& ws, std::uint32_t ch, const std::int32_t* map, std::int32_t g,
                        std::int32_t order, std::uint8_t coded) {
  double t0[64];
  double t1[64];
  const std::int32_t len = ws.ptable_len[g];
  for (std::int32_t i = 0; i < 64; ++i) {
    // Classes past the table's end use its last entry. Entries are error probabilities in 256ths:
    // 64 makes an error cost 2 bits and a correct prediction about 0.42.
    const double q = ws.ptable[g][i < len ? i : len - 1] / 256.0;
    t1[i] = -std::log2(q);
    t0[i] = -std::log2(1 - q);
  }
  Estimate e;
  for (std::uint32_t c = 0; c < ch; ++c) {
    if (map[c] != g) continue;
    e.data += order;
    for (std::uint32_t i = 0; i < 64; ++i) {
      e.data += static_cast<double>(ws.hist[c][i * 2]) * t0[i] + static_cast<double>(ws.hist[c][i * 2 + 1]) * t1[i];
    }
  }
  // This figure matters for comparing and mixing group filters; a candidate's own estimate uses
  // its real header length instead.
  e.side = 14 + side_values_bits(ws.coef[g], order, kKindCoefs, coded, 9);
  if (len > 1) {
    std::int32_t entries[64];
    for (std::int32_t i = 0; i < len; ++i) entries[i] = ws.ptable[g][i];
    e.side += 1 + side_values_bits(entries, len, kKindTable, coded, 7);
  }
  return e;
}

struct Candidate {
  std::int32_t map[kEncChannels];
  std::int32_t groups = 0;
  std::int32_t orders[kEncChannels] = {};
};

// The coefficients stay behind in ws.coef and are replaced by the next design; the returned value
// holds just the map, the group count and the orders.
Candidate design(const std::uint8_t* planes, std::uint32_t ch, const EncParams& c, std::uint32_t reweight) {
  Candidate d;
  d.groups = enc_sharing_map(ch, c.sharing, d.map);
  batch_design_from_cache(planes, ch, &c, d.map, d.groups, d.orders, reweight);
  return d;
}

// Marks the `keep` candidates with the fewest prediction errors on the
// prefix, ties to the lower index.
void rank(const std::uint8_t* planes, std::uint32_t ch, const EncParams* cands, std::int32_t n,
          const SearchConfig& config, std::uint8_t* selected) {
  EncoderWorkspace& ws = encoder_workspace();
  std::uint64_t errors[64] = {};
  for (std::int32_t k = 0; k < n; ++k) {
    const Candidate d = design(planes, ch, cands[k], static_cast<std::uint32_t>(config.reweight_threshold));
    enc_run_group_filters(planes, ch, d.map, d.orders);
    for (std::uint32_t c = 0; c < ch; ++c) {
      for (std::int32_t i = 0; i < config.prefix_bits; ++i) errors[k] += ws.residual[c][i];
    }
  }
  for (std::int32_t k = 0; k < n; ++k) {
    std::int32_t place = 0;
    for (std::int32_t j = 0; j < n; ++j) {
      // Errors 5, 3, 5 give places 1, 0, 2, so keep = 2 selects the first two. No two candidates
      // share a place, hence exactly keep of them pass.
      if (errors[j] < errors[k] || (j < k && errors[j] == errors[k])) ++place;
    }
    selected[k] = place < config.keep ? 1 : 0;
  }
}

// Offers an estimate to the two kept slots: it replaces the dearer one
// (slot 0 on a tie) when strictly cheaper.
void offer(EncoderWorkspace& ws, double est, std::int32_t k, std::uint32_t ch, const Candidate& d) {
  // When 900, 800 and 850 are offered in turn, the first two fill the slots and 850 replaces 900.
  EncoderWorkspace::Kept& slot = ws.kept[ws.kept[1].cost > ws.kept[0].cost ? 1 : 0];
  if (!(slot.cost > est)) return;
  slot.cost = est;
  slot.candidate = k;
  for (std::int32_t g = 0; g < d.groups; ++g) {
    slot.orders[g] = d.orders[g];
    std::memcpy(slot.coef[g], ws.coef[g], sizeof(std::int32_t) * static_cast<std::size_t>(d.orders[g]));
  }
  for (std::uint32_t c = 0; c < ch; ++c) {
    // Saved along with the filter so that step 5 can code this pick without running the filter
    // again.
    std::memcpy(slot.residual[c], ws.residual[c], kPlaneBits);
    std::memcpy(slot.cls[c], ws.cls[c], kPlaneBits);
  }
}

}  // namespace

// Expects arguments already checked: n from 1 to 64, since the local arrays hold 64 entries, and
// cap no smaller than the plain size. Returns the length in bytes, or a value below 1 on failure.
std::int32_t enc_search(const std::uint8_t* planes, std::uint32_t ch, const EncParams* cands, std::int32_t n,
                        std::uint8_t* out, std::uint32_t cap, std::uint8_t* flag_out, const SearchConfig& config) {
  EncoderWorkspace& ws = encoder_workspace();
  EncProfileCounters& counters = enc_profile_counters();
  const std::uint32_t plain = ch * kPlaneBytes + 1;
  const double plain_bits = 8.0 * plain;
  const auto reweight = static_cast<std::uint32_t>(config.reweight_threshold);

  // Step 0: a fresh frame.
  std::memset(ws.acf_computed, 0, sizeof ws.acf_computed);
  std::memset(ws.mode_seen, 0, sizeof ws.mode_seen);
  std::memset(ws.acf_needed, 0, sizeof ws.acf_needed);
  // All windows are marked before the first design, so that fill_cache can compute a channel's
  // slots together.
  for (std::int32_t k = 0; k < n; ++k) ws.acf_needed[slot_of(cands[k].window)] = 1;
  for (auto& slot : ws.kept) {
    slot.cost = kEmptySlot;
    slot.candidate = -1;
  }

  // Step 1: selection.
  std::uint8_t selected[64];
  // Ranking is skipped when it would drop nothing or has no prefix to look at; keep = 0 means all.
  if (config.keep == 0 || config.keep >= n || config.prefix_bits == 0) {
    std::memset(selected, 1, sizeof selected);
  } else {
    rank(planes, ch, cands, n, config, selected);
  }
  ws.last_evaluated = 0;
  for (std::int32_t k = 0; k < n; ++k) ws.last_evaluated += selected[k];

  // Step 2: evaluation.
  double cost[64];
  std::uint64_t hash[64];
  for (std::int32_t k = 0; k < n; ++k) {
    cost[k] = kNotConsidered;
    if (selected[k] == 0) continue;
    counters.slot[7].fetch_add(1);
    const EncParams& cand = cands[k];
    const Candidate d = design(planes, ch, cand, reweight);
    hash[k] = design_fingerprint(ws, cand, d.groups, d.orders);
    bool duplicate = false;
    // hash[j] is set for selected candidates alone, so selected[j] is tested first. A duplicate
    // stays at kNotConsidered and its earlier twin stands for both.
    for (std::int32_t j = 0; j < k && !duplicate; ++j) duplicate = selected[j] != 0 && hash[j] == hash[k];
    if (duplicate) continue;

    // With more than half the samples mispredicted, the candidate is charged the plain size and
    // its filters stay out of ws.best and ws.kept.
    if (enc_run_group_filters(planes, ch, d.map, d.orders) > std::uint64_t{ch} * (kPlaneBits / 2)) {
      cost[k] = plain_bits;
      continue;
    }
    if (!enc_group_ptables(ch, d.map, d.groups, cand.trim_ptables)) return -4;
    DstBitWriter w{ws.scratch, 8 * plain, 0, 0};
    if (enc_emit_group_header(w, ch, d.map, d.groups, d.orders, cand.coded_side_info) != 0 || w.overflow != 0) {
      return -4;
    }
    const double header = w.position;

    const std::uint8_t m = cand.sharing;
    double data = 0;
    double side = 0;
    for (std::int32_t g = 0; g < d.groups; ++g) {
      const Estimate e = estimate_group(ws, ch, d.map, g, d.orders[g], cand.coded_side_info);
      data += e.data;
      side += e.side;
      EncoderWorkspace::GroupBest& best = ws.best[m][g];
      const double group_cost = e.data + e.side;
      // mode_seen stays 0 through all groups of a mode's first candidate, so each entry is seeded
      // before it is compared. Setting it inside this loop would let costs from an earlier frame
      // compete.
      if (ws.mode_seen[m] == 0 || group_cost < best.cost) {
        best.cost = group_cost;
        best.candidate = k;
        best.order = d.orders[g];
        std::memcpy(best.coef, ws.coef[g], sizeof(std::int32_t) * static_cast<std::size_t>(d.orders[g]));
      }
    }
    // Header bits that belong to no group: a header of 1500 with 1400 of side information leaves
    // 100. The mode's last candidate to get this far decides the value.
    ws.overhead[m] = header - side;
    ws.mode_seen[m] = 1;

    const double est = header + data;
    if (est > plain_bits) {
      cost[k] = plain_bits;
    } else {
      cost[k] = est;
      if (est < plain_bits) offer(ws, est, k, ch, d);
    }
  }

  // Step 3: mixes of the cheapest group filters, for modes 0 and 2.
  bool mix_available[3] = {false, false, false};
  double mix_cost[3] = {};
  for (std::uint8_t m : {0, 2}) {
    if (ws.mode_seen[m] == 0 || (m == 2 && ch == 2)) continue;
    std::int32_t map[kEncChannels];
    const std::int32_t groups = enc_sharing_map(ch, m, map);
    double sum = ws.overhead[m];
    // Each group's best may come from a different candidate. With an overhead of 100 and bests of
    // 700 and 800, the mix costs 1600.
    for (std::int32_t g = 0; g < groups; ++g) sum += ws.best[m][g].cost;
    mix_available[m] = true;
    mix_cost[m] = sum < plain_bits ? sum : plain_bits;
  }

  // Step 4: up to two picks; indices n + m stand for the mix of mode m.
  std::int32_t picks[2] = {-1, -1};
  std::int32_t pick_count = 0;
  for (std::int32_t pass = 0; pass < 2; ++pass) {
    std::int32_t choice = -1;
    double choice_cost = 0;
    for (std::int32_t k = 0; k < n; ++k) {
      if (cost[k] >= kNotConsidered || (pass == 1 && picks[0] == k)) continue;
      if (choice < 0 || cost[k] < choice_cost) {
        choice = k;
        choice_cost = cost[k];
      }
    }
    for (std::int32_t m = 0; m < 3; ++m) {
      if (!mix_available[m] || (pass == 1 && picks[0] == n + m)) continue;
      if (choice < 0 || mix_cost[m] < choice_cost) {
        choice = n + m;
        choice_cost = mix_cost[m];
      }
    }
    if (choice < 0) break;
    picks[pick_count++] = choice;
  }
  if (pick_count == 0) {
    *flag_out = 0;
    return -1;
  }

  // Step 5: the picks coded in full; the second stands only when shorter.
  std::int32_t kept_len = 0;
  std::uint8_t kept_flag = 0;
  for (std::int32_t i = 0; i < pick_count; ++i) {
    // The first pick goes straight to out and the second to scratch, so a longer second result
    // cannot overwrite a better first one.
    std::uint8_t* target = i == 0 ? out : ws.scratch;
    const std::uint32_t target_cap = i == 0 ? cap : plain;
    counters.slot[7].fetch_add(1);
    const std::int32_t pick = picks[i];
    std::uint8_t flag = 0;
    std::int32_t len = 0;
    if (pick < n) {
      const EncParams& cand = cands[pick];
      const EncoderWorkspace::Kept* slot = nullptr;
      for (const auto& s : ws.kept) {
        if (s.candidate == pick) slot = &s;
      }
      if (slot != nullptr) {
        Candidate d;
        d.groups = enc_sharing_map(ch, cand.sharing, d.map);
        for (std::int32_t g = 0; g < d.groups; ++g) {
          d.orders[g] = slot->orders[g];
          std::memcpy(ws.coef[g], slot->coef[g], sizeof(std::int32_t) * static_cast<std::size_t>(d.orders[g]));
        }
        // Residuals and classes must match the restored coefficients, because this path passes 1
        // to the coder where the others pass 0.
        for (std::uint32_t c = 0; c < ch; ++c) {
          std::memcpy(ws.residual[c], slot->residual[c], kPlaneBits);
          std::memcpy(ws.cls[c], slot->cls[c], kPlaneBits);
        }
        len = enc_code_with_designs(planes, ch, d.map, d.groups, d.orders, cand.coded_side_info, cand.trim_ptables,
                                    1, target, target_cap, &flag);
      } else {
        // Reached by picks at the plain cost and by some ties: estimates 900, 900, 800 leave the
        // last two in the slots, while the picks are the third and the first.
        const Candidate d = design(planes, ch, cand, reweight);
        len = enc_code_with_designs(planes, ch, d.map, d.groups, d.orders, cand.coded_side_info, cand.trim_ptables,
                                    0, target, target_cap, &flag);
      }
    } else {
      const std::int32_t m = pick - n;
      Candidate d;
      d.groups = enc_sharing_map(ch, static_cast<std::uint32_t>(m), d.map);
      for (std::int32_t g = 0; g < d.groups; ++g) {
        const EncoderWorkspace::GroupBest& best = ws.best[m][g];
        d.orders[g] = best.order;
        std::memcpy(ws.coef[g], best.coef, sizeof(std::int32_t) * static_cast<std::size_t>(best.order));
      }
      // Filters saved for group 0 already had this bit set by batch_design_from_cache, so their
      // estimates still hold.
      ws.coef[0][0] |= 1;
      // cands[0] can speak for all, as dst_encode_frame_best refuses sets in which these two
      // settings differ.
      len = enc_code_with_designs(planes, ch, d.map, d.groups, d.orders, cands[0].coded_side_info,
                                  cands[0].trim_ptables, 0, target, target_cap, &flag);
    }
    // A failure of either pick ends the search, even when the first is already in out.
    if (len < 1) return len;
    if (i == 0 || len < kept_len) {
      if (i != 0) std::memcpy(out, ws.scratch, static_cast<std::size_t>(len));
      kept_len = len;
      kept_flag = flag;
    }
  }
  *flag_out = kept_flag;
  return kept_len;
}

std::int32_t dst_enc_last_batch_evaluated() { return encoder_workspace().last_evaluated; }

std::int32_t dst_enc_cand_census(std::uint64_t* counts, std::int32_t len) {
  if (counts == nullptr || len <= 64) return -1;
  std::memset(counts, 0, sizeof(std::uint64_t) * 65);
  return 65;
}

void dst_enc_prune_ceiling(std::uint64_t* record) {
  if (record != nullptr) std::memset(record, 0, sizeof(std::uint64_t) * 8);
}

// Keeps the list ordered from most to least recent and returns 1 for a hit, 0 for a miss, -1 for
// bad arguments. With capacity 3 and keys 7, 5, 9, probing 9 gives 9, 7, 5; probing 4 then gives
// 4, 9, 7 and drops 5.
std::int32_t dst_enc_lru_probe(std::uintptr_t* list, std::int32_t* count, std::int32_t capacity,
                               std::uintptr_t key) {
  if (list == nullptr || count == nullptr || capacity <= 0 || *count < 0 || *count > capacity) return -1;
  std::int32_t found = -1;
  for (std::int32_t i = 0; i < *count && found < 0; ++i) {
    if (list[i] == key) found = i;
  }
  // Entries before the key's place (or all that stay) move one back.
  std::int32_t moved = found;
  if (found < 0) {
    // In a full list the last place is reused and its key is lost; otherwise the count grows by
    // one to make room.
    moved = *count < capacity ? *count : capacity - 1;
    if (*count < capacity) ++*count;
  }
  for (std::int32_t i = moved; i > 0; --i) list[i] = list[i - 1];
  list[0] = key;
  return found >= 0 ? 1 : 0;
}

}  // namespace sacd_core::audio::dst::core
