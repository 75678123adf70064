#pragma once
// Shared helpers of the documentation tests: looking rows up by name and
// checking that a described block covers every byte once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sacd_core/doc/field.hpp"
#include "sacd_core/doc/print.hpp"

namespace doc_test {

using sacd_core::sector_desc::FieldInstance;
using sacd_core::sector_desc::TiledFields;
using Sector = std::vector<std::uint8_t>;

// The first row named `name`; a failed expectation and an empty row when
// there is none.
inline FieldInstance find(const TiledFields& t, const std::string& name) {
  for (const auto& f : t.fields) {
    if (f.name == name) return f;
  }
  ADD_FAILURE() << "no row " << name;
  return {};
}
// The last row named `name` (a descriptor's own Reserved after the tag's).
inline FieldInstance last(const TiledFields& t, const std::string& name) {
  for (auto it = t.fields.rbegin(); it != t.fields.rend(); ++it) {
    if (it->name == name) return *it;
  }
  ADD_FAILURE() << "no row " << name;
  return {};
}
inline bool has(const TiledFields& t, const std::string& name) {
  for (const auto& f : t.fields) {
    if (f.name == name) return true;
  }
  return false;
}
inline std::string value(const TiledFields& t, const std::string& name) { return find(t, name).value; }

// [offset, offset + length) of a row.
inline std::pair<std::uint32_t, std::uint32_t> span_of(const TiledFields& t, const std::string& name) {
  const auto f = find(t, name);
  return {f.offset, f.offset + f.length};
}

// Non-alias rows cover [0, total) exactly once, in order, and the counts
// equal the filler rows' lengths.
inline void expect_tiles(const TiledFields& t, std::uint32_t total = 2048) {
  std::uint64_t cursor = 0, unclaimed = 0, undefined = 0;
  for (const auto& f : t.fields) {
    if (f.alias) continue;
    ASSERT_EQ(f.offset, cursor) << f.name;
    cursor += f.length;
    if (f.name == "(unclaimed)") unclaimed += f.length;
    if (f.name == "(spec defines no content)") undefined += f.length;
  }
  EXPECT_EQ(cursor, total);
  EXPECT_EQ(t.unclaimed_bytes, unclaimed);
  EXPECT_EQ(t.undefined_bytes, undefined);
}

inline void put_le(Sector& s, std::size_t at, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) s[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_be(Sector& s, std::size_t at, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) s[at + i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}
inline void put_text(Sector& s, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) s[at + i] = static_cast<std::uint8_t>(text[i]);
}
// A UDF tag at `at` with its checksum right (CRC left as given).
inline void put_tag(Sector& s, std::uint16_t id, std::uint32_t location, std::size_t at = 0) {
  put_le(s, at, id, 2);
  put_le(s, at + 2, 2, 2);
  put_le(s, at + 12, location, 4);
  unsigned sum = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i != 4) sum += s[at + i];
  }
  s[at + 4] = static_cast<std::uint8_t>(sum);
}

// A document sink that keeps everything written to it.
class TextSink final : public sacd_core::disc_doc::DocSink {
 public:
  std::error_code write(std::string_view t) override {
    text += t;
    return {};
  }
  std::error_code flush() override { return {}; }
  std::string text;
};

}  // namespace doc_test
