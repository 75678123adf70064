#pragma once
// Access_List ("SACD_ACC", 32 sectors): the area's seek index. Kept as raw
// bytes in the disc model; parsed here to locate every address field.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace sacd_core::access_list {

inline constexpr std::size_t kAccessListBytes = 65536;
inline constexpr std::size_t kMaxEntries = 6550;
inline constexpr std::size_t kDetailedAt = 32768;
inline constexpr std::size_t kDetailedRecord = 27;

struct AccessList {
  std::vector<std::uint8_t> bytes;
  // Offset of every 3-byte address field: each entry's (18 + 5i), followed by
  // the nine fields of its detailed record when its Detailed bit is set.
  std::vector<std::size_t> address_field_offsets;

  // Nothing unless `bytes` is a whole, well-formed Access_List.
  static std::optional<AccessList> parse(std::span<const std::uint8_t> bytes);
  // First entry's 24-bit address; nothing with no entries or a short input.
  static std::optional<std::uint32_t> first_entry_lsn(std::span<const std::uint8_t> bytes);
};

// Entry indexes whose main entry or detailed record differ between `a` and
// `b`, ascending; nothing when either does not parse or the header or a
// reserved byte differs.
std::optional<std::vector<std::size_t>> differing_intervals(std::span<const std::uint8_t> a,
                                                            std::span<const std::uint8_t> b);

// Why an Access_List cannot be rebuilt from an area's audio.
struct EntryCountMismatch {
  std::uint64_t block = 0;
  std::uint64_t computed = 0;
  bool operator==(const EntryCountMismatch&) const = default;
};
struct DetailedOnLastInterval {
  std::uint64_t n = 0;
  bool operator==(const DetailedOnLastInterval&) const = default;
};
struct SubEntriesUndefined {
  std::uint64_t n = 0;
  bool operator==(const SubEntriesUndefined&) const = default;
};
struct DetailedListOutsideBlock {
  std::uint64_t n = 0;
  bool operator==(const DetailedListOutsideBlock&) const = default;
};
struct AddressOutOfField {
  std::uint64_t value = 0;
  bool operator==(const AddressOutOfField&) const = default;
};
using AccessRewriteRefusal = std::variant<EntryCountMismatch, DetailedOnLastInterval, SubEntriesUndefined,
                                          DetailedListOutsideBlock, AddressOutOfField>;

// "EntryCountMismatch { block: 812, computed: 813 }" and the like.
std::string debug(const AccessRewriteRefusal& r);

}  // namespace sacd_core::access_list
