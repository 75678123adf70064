/*
 * Builds SACD_ACC and SACD_Ind blocks byte by byte and probes the limits of their parsers. Access
 * list parsing yields the offsets of the address fields, and differing_intervals compares two
 * blocks, naming entries only when the differences lie inside such fields. Index list parsing
 * follows one pointer per track to a count byte and its time codes. The two builders supply a
 * plain block, which the tests then fill in or damage.
 */
#include <gtest/gtest.h>

#include "record_test_util.hpp"
#include "sacd_core/records/access_list.hpp"
#include "sacd_core/records/index_list.hpp"

using namespace record_test;
using namespace sacd_core::access_list;
using sacd_core::index_list::IndexList;
using sacd_core::timecode::TimeCode;

namespace {
// Entries are 5 bytes long from offset 16, with a flag byte first and a 3-byte address at +2. The
// top flag bit makes the parser expect a 27-byte detailed record for that entry; these records
// start at 32768.
std::vector<std::uint8_t> access_block(unsigned n, const std::vector<unsigned>& detailed = {}) {
  auto b = with_signature(std::vector<std::uint8_t>(65536, 0), "SACD_ACC");
  put_be16(b, 8, n);
  b[10] = 30;
  for (unsigned i = 0; i < n; ++i) {
    b[18 + 5 * i + 2] = static_cast<std::uint8_t>(i);  // an address per entry
  }
  for (auto i : detailed) b[16 + 5 * i] |= 0x80;
  return b;
}
}  // namespace

TEST(AccessList, ParseLimits) {
  EXPECT_FALSE(AccessList::parse(std::vector<std::uint8_t>(65535, 0)));
  auto big = access_block(1);
  big.push_back(0);
  EXPECT_FALSE(AccessList::parse(big));
  auto sig = access_block(1);
  sig[7] = 'c';
  EXPECT_FALSE(AccessList::parse(sig));
  // The entries must end by 32768: 16 + 5 * 6550 = 32766 fits, while 6551 entries would reach
  // 32771.
  EXPECT_FALSE(AccessList::parse(access_block(6551)));

  auto full = AccessList::parse(access_block(6550)).value();
  ASSERT_EQ(full.address_field_offsets.size(), 6550u);
  EXPECT_EQ(full.address_field_offsets.front(), 18u);
  EXPECT_EQ(full.address_field_offsets[1], 23u);
  EXPECT_EQ(full.address_field_offsets.back(), 32763u);

  auto empty = AccessList::parse(access_block(0)).value();
  EXPECT_TRUE(empty.address_field_offsets.empty());
  EXPECT_EQ(AccessList::first_entry_lsn(access_block(0)), std::nullopt);
  auto one = access_block(1);
  one[18] = 0x12, one[19] = 0x34, one[20] = 0x56;
  EXPECT_EQ(AccessList::first_entry_lsn(one), 0x123456u);
}

TEST(AccessList, DetailedRecordsLimit) {
  std::vector<unsigned> d1213, d1214;
  // For 1213 both pushes go to d1214, so that value lands there twice and the pop_back below
  // removes the extra one.
  for (unsigned i = 0; i < 1214; ++i) (i < 1213 ? d1213 : d1214).push_back(i), d1214.push_back(i);
  d1214.pop_back();
  ASSERT_EQ(d1214.size(), 1214u);
  // Offset 32768 leaves 32768 bytes for records: 27 * 1213 = 32751 fits, but 1214 records would
  // need 32778.
  EXPECT_FALSE(AccessList::parse(access_block(2000, d1214)));
  auto ok = AccessList::parse(access_block(2000, d1213)).value();
  EXPECT_EQ(ok.address_field_offsets.size(), 2000u + 9u * 1213u);
  // entry 0 then the nine fields of record 0, then entry 1
  EXPECT_EQ(ok.address_field_offsets[1], 32768u);
  // The nine fields are 3 bytes apart, so the last one lies 8 * 3 = 24 bytes into the record.
  EXPECT_EQ(ok.address_field_offsets[9], 32768u + 24u);
  EXPECT_EQ(ok.address_field_offsets[10], 23u);
}

TEST(AccessList, DifferingIntervals) {
  const auto a = access_block(10, {2, 7});
  auto b = a;
  // Byte 18 + 15 = 33 is the first address byte of entry 3. Detailed records follow the order of
  // the flagged entries, 2 and then 7, so the second record counts for entry 7.
  b[18 + 5 * 3] ^= 1;
  b[32768 + 27 + 5] ^= 1;  // record 1 belongs to entry 7
  EXPECT_EQ(differing_intervals(a, b), (std::vector<std::size_t>{3, 7}));
  EXPECT_EQ(differing_intervals(a, a), std::vector<std::size_t>{});
  auto step = a;
  // A difference outside the address fields gives no list at all. Here it is byte 10, and below it
  // is the unused space between the end of the entries at 16 + 5 * 10 = 66 and offset 32768.
  step[10] = 40;
  EXPECT_EQ(differing_intervals(a, step), std::nullopt);
  auto gap = a;
  gap[20000] = 1;
  EXPECT_EQ(differing_intervals(a, gap), std::nullopt);
  auto past_records = a;
  past_records[32768 + 2 * 27] = 1;  // only two detailed records exist
  EXPECT_EQ(differing_intervals(a, past_records), std::nullopt);
  EXPECT_EQ(differing_intervals(a, std::vector<std::uint8_t>(10, 0)), std::nullopt);
}

TEST(AccessList, RefusalDebugForms) {
  EXPECT_EQ(debug(EntryCountMismatch{812, 813}), "EntryCountMismatch { block: 812, computed: 813 }");
  EXPECT_EQ(debug(DetailedOnLastInterval{4}), "DetailedOnLastInterval { n: 4 }");
  EXPECT_EQ(debug(SubEntriesUndefined{5}), "SubEntriesUndefined { n: 5 }");
  EXPECT_EQ(debug(DetailedListOutsideBlock{6}), "DetailedListOutsideBlock { n: 6 }");
  // 16777216 is 2^24, the first value that a 3-byte address cannot hold.
  EXPECT_EQ(debug(AddressOutOfField{16777216}), "AddressOutOfField { value: 16777216 }");
}

namespace {
// Writes only the pointer table, two bytes per track from offset 8; the caller places the entries
// the pointers lead to.
std::vector<std::uint8_t> index_block(const std::vector<unsigned>& ptrs, std::size_t len = 2048) {
  auto b = with_signature(std::vector<std::uint8_t>(len, 0), "SACD_Ind");
  for (std::size_t t = 0; t < ptrs.size(); ++t) put_be16(b, 8 + 2 * t, ptrs[t]);
  return b;
}
}  // namespace

TEST(IndexList, ParsesEntries) {
  // Track 0 has pointer 0 and therefore no indexes. The entry of track 1 takes a count byte and 2
  // * 3 time code bytes, which puts track 2 at 524 + 7 = 531.
  auto b = index_block({0, 524, 531});
  b[524] = 2;
  b[525] = 1, b[526] = 2, b[527] = 3;
  b[528] = 4, b[529] = 5, b[530] = 6;
  b[531] = 1;
  b[532] = 7, b[533] = 8, b[534] = 99;
  auto r = IndexList::parse(b, 3).value();
  EXPECT_EQ(r.tracks, (std::vector<std::vector<TimeCode>>{{}, {{1, 2, 3}, {4, 5, 6}}, {{7, 8, 99}}}));
  EXPECT_EQ(IndexList::parse(index_block({}), 0).value().tracks.size(), 0u);
}

TEST(IndexList, Refusals) {
  auto ok_entry = [](std::vector<std::uint8_t> b) {
    b[524] = 1;
    return b;
  };
  auto count_255 = index_block({524});
  count_255[524] = 255;
  // A count of 254 needs 1 + 254 * 3 = 763 bytes, so 762 is one byte short and 763 just fits.
  auto count_254_short = index_block({524}, 524 + 762);
  count_254_short[524] = 254;
  auto count_254_fits = index_block({524}, 524 + 763);
  count_254_fits[524] = 254;
  // Only the first non-zero pointer has to be 524; a later one may lie lower, here at 100.
  auto second_low = ok_entry(index_block({524, 100}));
  second_low[100] = 1;
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::size_t n;
    std::string want;  // empty: parses
  };
  // Two tracks need a pointer table up to 8 + 2 * 2 = 12, so 10 bytes are too few, whereas 0
  // tracks get by with the 8 signature bytes. In the 526 case the zero pointer of track 0 is
  // passed over before the check.
  const std::vector<Case> cases = {
      {{'S', 'A', 'C', 'D'}, 0, "missing SACD_Ind magic"},
      {with_signature(std::vector<std::uint8_t>(2048, 0), "SACD_IND"), 0, "missing SACD_Ind magic"},
      {index_block({}), 256, "Index_List track_count 256 exceeds maximum 255"},
      {index_block({}, 10), 2, "Index_List: short pointer table"},
      {ok_entry(index_block({0, 526})), 2, "Index_List: first non-zero Index_Ptr is 526, must be 524"},
      {index_block({524}, 524), 1, "Index_List: N_Stored_Indexes past end"},
      {index_block({524}), 1, "Index_List: N_Stored_Indexes 0 outside 1..=254"},
      {count_255, 1, "Index_List: N_Stored_Indexes 255 outside 1..=254"},
      {count_254_short, 1, "Index_List: Index_Start_TC past end"},
      {count_254_fits, 1, ""},
      {second_low, 2, ""},
      {index_block({}, 8), 0, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = IndexList::parse(cases[i].bytes, cases[i].n);
    if (cases[i].want.empty()) {
      EXPECT_TRUE(r) << i;
    } else {
      ASSERT_FALSE(r) << i;
      EXPECT_EQ(malformed_text(r.error()), cases[i].want) << i;
    }
  }
}
