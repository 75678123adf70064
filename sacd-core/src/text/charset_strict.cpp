/*
 * Decides whether a two-byte code is listed in the strict table of a double-byte character set.
 * The first query for a set parses that set's list text into a bitmap; later queries from any
 * thread only test one bit of it. A list that fails to parse leaves its set without a table, so
 * every code of that set is refused.
 */
#include "sacd_core/text/charset_strict.hpp"

#include <atomic>
#include <mutex>

#include "text/generated/charset_strict_lists.hpp"

namespace sacd_core::charset_strict {
namespace {

// Lower-case digits give -1 too, and one such digit makes build_table reject the whole list.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One process-wide table: built at most once, then only read.
struct LazyTable {
  // The table is written inside call_once and read only after it returns, so it needs no lock; the
  // counter is atomic because times_built reads it without passing through the flag.
  std::once_flag once;
  std::optional<CodeTable> table;
  std::atomic<std::size_t> builds{0};
};

LazyTable SET_3, SET_4, SET_5, SET_6;

LazyTable* lazy_table(text::CharSet set) {
  switch (set.kind()) {
    case text::CharSet::Kind::RisShiftJis: return &SET_3;
    case text::CharSet::Kind::KscKorean: return &SET_4;
    case text::CharSet::Kind::GbChinese: return &SET_5;
    case text::CharSet::Kind::Big5: return &SET_6;
    default: return nullptr;
  }
}

}  // namespace

std::optional<CodeTable> build_table(std::string_view list) {
  CodeTable table{};
  bool any = false;
  int previous = -1;
  // Every LF ends a line; text after the last LF, if any, is one more line.
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t lf = list.find('\n', pos);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = list.substr(pos);
      pos = list.size();
    } else {
      line = list.substr(pos, lf - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = lf + 1;
    }
    // An empty line rejects the list, but a final LF does not create one, since the loop ends at
    // the end of the text.
    if (line.empty()) return std::nullopt;
    if (line.front() == '#') continue;
    if (line.size() != 4) return std::nullopt;
    int code = 0;
    for (char c : line) {
      const int d = hex_digit(c);
      if (d < 0) return std::nullopt;
      code = code * 16 + d;
    }
    const int lead = code >> 8, trail = code & 0xFF;
    // Codes must rise strictly, so a duplicate fails like a misplaced one.
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || code <= previous) return std::nullopt;
    previous = code;
    // Code 0x8140 is 33088, which is bit 0 of word 517.
    table[static_cast<std::size_t>(code) / 64] |= std::uint64_t{1} << (code % 64);
    any = true;
  }
  if (!any) return std::nullopt;
  return table;
}

std::string_view code_list(text::CharSet set) {
  switch (set.kind()) {
    case text::CharSet::Kind::RisShiftJis: return SET_3_LIST;
    case text::CharSet::Kind::KscKorean: return SET_4_LIST;
    case text::CharSet::Kind::GbChinese: return SET_5_LIST;
    case text::CharSet::Kind::Big5: return SET_6_LIST;
    default: return {};
  }
}

bool two_byte_code_allowed(text::CharSet set, std::uint16_t code) {
  LazyTable* lazy = lazy_table(set);
  if (lazy == nullptr) return false;
  // A failed parse counts as done and is not repeated.
  std::call_once(lazy->once, [&] {
    lazy->table = build_table(code_list(set));
    lazy->builds.fetch_add(1, std::memory_order_relaxed);
  });
  if (!lazy->table) return false;
  return ((*lazy->table)[code / 64] >> (code % 64)) & 1U;
}

std::size_t times_built(text::CharSet set) {
  const LazyTable* lazy = lazy_table(set);
  return lazy == nullptr ? 0 : lazy->builds.load(std::memory_order_relaxed);
}

}  // namespace sacd_core::charset_strict
