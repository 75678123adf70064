/*
 * Checks the shape of an access list block, notes where its address fields lie and finds which
 * intervals differ between two blocks. Main entries of 5 bytes start at byte 16, and an entry with
 * its top bit set also owns a detailed record. Those records carry no owner number: they belong to
 * the flagged entries in order, and both parse and the comparison rely on that.
 */
#include "sacd_core/records/access_list.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "sacd_core/base/endian.hpp"

namespace sacd_core::access_list {

namespace {
constexpr char kSig[9] = "SACD_ACC";

std::size_t n_entries(std::span<const std::uint8_t> b) { return detail::be16(b, 8); }
bool detailed(std::span<const std::uint8_t> b, std::size_t i) { return (b[16 + 5 * i] & 0x80) != 0; }

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out: not every compiler deduces an aggregate's bases yet.
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

std::optional<AccessList> AccessList::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kAccessListBytes || !detail::has_signature(bytes, kSig)) return std::nullopt;
  const std::size_t n = n_entries(bytes);
  if (n > kMaxEntries) return std::nullopt;
  AccessList r;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The address sits 2 bytes into the entry, so entry 2 has it at byte 28.
    r.address_field_offsets.push_back(18 + 5 * i);
    if (!detailed(bytes, i)) continue;
    // Only flagged entries use up a record: if entries 0 and 3 are flagged, they own records 0 and
    // 1.
    const std::size_t rec = kDetailedAt + kDetailedRecord * k;
    if (rec + kDetailedRecord > kAccessListBytes) return std::nullopt;
    for (std::size_t j = 0; j < 9; ++j) r.address_field_offsets.push_back(rec + 3 * j);
    ++k;
  }
  r.bytes.assign(bytes.begin(), bytes.end());
  return r;
}

// Needs 21 bytes, the end of the first 3-byte address at 18, and a count other than zero; the
// signature isn't checked.
std::optional<std::uint32_t> AccessList::first_entry_lsn(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 21) return std::nullopt;
  if (bytes[8] == 0 && bytes[9] == 0) return std::nullopt;
  return detail::be24(bytes, 18);
}

// Gives the sorted, distinct entry indices whose bytes differ, or nullopt if either block doesn't
// parse or a difference belongs to no entry. Differing counts fall in the header and so give
// nullopt too.
std::optional<std::vector<std::size_t>> differing_intervals(std::span<const std::uint8_t> a,
                                                            std::span<const std::uint8_t> b) {
  if (!AccessList::parse(a) || !AccessList::parse(b)) return std::nullopt;
  const std::size_t n = n_entries(a);
  const std::size_t main_end = 16 + 5 * n;
  std::vector<std::size_t> owners;
  for (std::size_t i = 0; i < n; ++i)
    if (detailed(a, i)) owners.push_back(i);
  std::vector<std::size_t> out;
  const std::size_t len = std::min(a.size(), b.size());
  for (std::size_t m = 0; m < len; ++m) {
    if (a[m] == b[m]) continue;
    if (m >= 16 && m < main_end) {
      // Byte 27 gives (27 - 16) / 5 = 2, the third entry.
      out.push_back((m - 16) / 5);
    } else if (m >= kDetailedAt && (m - kDetailedAt) / kDetailedRecord < owners.size()) {
      out.push_back(owners[(m - kDetailedAt) / kDetailedRecord]);
    } else {
      return std::nullopt;
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// std::visit needs a case for each alternative, so a new refusal type won't compile until it is
// handled here.
std::string debug(const AccessRewriteRefusal& r) {
  return std::visit(
      Overload{
          [](const EntryCountMismatch& v) {
            return fmt::format("EntryCountMismatch {{ block: {}, computed: {} }}", v.block, v.computed);
          },
          [](const DetailedOnLastInterval& v) { return fmt::format("DetailedOnLastInterval {{ n: {} }}", v.n); },
          [](const SubEntriesUndefined& v) { return fmt::format("SubEntriesUndefined {{ n: {} }}", v.n); },
          [](const DetailedListOutsideBlock& v) {
            return fmt::format("DetailedListOutsideBlock {{ n: {} }}", v.n);
          },
          [](const AddressOutOfField& v) { return fmt::format("AddressOutOfField {{ value: {} }}", v.value); },
      },
      r);
}

}  // namespace sacd_core::access_list
