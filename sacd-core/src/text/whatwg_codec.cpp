/*
 * Converts text to and from four double-byte encodings, and decodes single bytes of ISO 8859
 * parts, using generated tables. encode tries a one-byte form, then a table lookup, and flags what
 * has neither. decode copies its input into a queue so that a byte read too far can be put back.
 * Three decoders pass their byte ranges and pointer arithmetic to decode_two_byte; the GBK one
 * keeps its own state because its codes reach four bytes. A zero table entry means no character.
 */
#include "text/whatwg_codec.hpp"

#include <algorithm>
#include <deque>
#include <optional>

#include "text/generated/whatwg_tables.hpp"

namespace sacd_core::whatwg {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A binary search, so code_points must be sorted ascending, with codes in the same order. The
// shared N makes tables of different lengths fail to compile.
template <std::size_t N>
std::optional<std::uint16_t> lookup(const std::uint32_t (&code_points)[N], const std::uint16_t (&codes)[N],
                                    char32_t cp) {
  const auto* end = code_points + N;
  const auto* it = std::lower_bound(code_points, end, static_cast<std::uint32_t>(cp));
  if (it == end || *it != cp) return std::nullopt;
  return codes[it - code_points];
}

std::optional<std::uint16_t> two_byte_code(DoubleByte codec, char32_t cp) {
  switch (codec) {
    case DoubleByte::ShiftJis:
      return lookup(SHIFT_JIS_ENC_CODE_POINTS, SHIFT_JIS_ENC_CODES, cp);
    case DoubleByte::EucKr:
      return lookup(EUC_KR_ENC_CODE_POINTS, EUC_KR_ENC_CODES, cp);
    case DoubleByte::Gbk:
      return lookup(GBK_ENC_CODE_POINTS, GBK_ENC_CODES, cp);
    case DoubleByte::Big5:
      return lookup(BIG5_ENC_CODE_POINTS, BIG5_ENC_CODES, cp);
  }
  return std::nullopt;
}

// The single byte the encoder writes for `cp`, if it writes one.
std::optional<std::uint8_t> single_byte(DoubleByte codec, char32_t& cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  switch (codec) {
    case DoubleByte::ShiftJis:
      if (cp == 0x80) return 0x80;
      // These two share bytes with ASCII, so they do not survive a round trip: decode_shift_jis
      // reads 5C and 7E as the ASCII characters.
      if (cp == 0xA5) return 0x5C;
      if (cp == 0x203E) return 0x7E;
      if (cp >= 0xFF61 && cp <= 0xFF9F) return static_cast<std::uint8_t>(cp - 0xFF61 + 0xA1);
      // cp is a reference so that this change reaches the caller: no byte is returned, and
      // two_byte_code then looks up U+FF0D.
      if (cp == 0x2212) cp = 0xFF0D;
      break;
    case DoubleByte::Gbk:
      if (cp == 0x20AC) return 0x80;
      break;
    case DoubleByte::EucKr:
    case DoubleByte::Big5:
      break;
  }
  return std::nullopt;
}

bool is_ascii(std::uint8_t b) { return b < 0x80; }

// Each decoder consumes the next bytes of `in` (a queue, so that a byte the
// standard "prepends" is read again) and appends to `out`.
using Queue = std::deque<std::uint8_t>;

// The shared shape of the Shift_JIS, EUC-KR and Big5 decoders. `single(b)`
// gives the character of a byte that is not a lead byte (U+FFFD when none);
// `pair(lead, trail, out)` appends the characters of a two-byte code and
// returns false when the code has none, in which case an ASCII trail byte is
// read again.
template <class IsLead, class Single, class Pair>
void decode_two_byte(Queue& in, std::u32string& out, IsLead is_lead, Single single, Pair pair) {
  while (!in.empty()) {
    const std::uint8_t b = in.front();
    in.pop_front();
    if (!is_lead(b)) {
      out.push_back(single(b));
      continue;
    }
    if (in.empty()) {
      out.push_back(kReplacement);
      break;
    }
    const std::uint8_t t = in.front();
    in.pop_front();
    if (!pair(b, t, out)) {
      // A trail byte that is not ASCII is dropped with its lead, so one U+FFFD covers both. An
      // ASCII one is kept, so a broken lead cannot swallow a line break or quote.
      if (is_ascii(t)) in.push_front(t);
      out.push_back(kReplacement);
    }
  }
}

bool append_if(std::u32string& out, char32_t cp) {
  if (cp == 0) return false;
  out.push_back(cp);
  return true;
}

void decode_shift_jis(Queue& in, std::u32string& out) {
  decode_two_byte(
      in, out, [](std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); },
      [](std::uint8_t b) -> char32_t {
        if (is_ascii(b) || b == 0x80) return b;
        if (b >= 0xA1 && b <= 0xDF) return 0xFF61 - 0xA1 + b;
        return kReplacement;
      },
      [](std::uint8_t lead, std::uint8_t t, std::u32string& o) {
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) return false;
        // Trail bytes skip 7F, so those above it shift down by one to leave no hole: 63 + 125 =
        // 188 values per lead.
        const unsigned offset = t < 0x7F ? 0x40 : 0x41;
        // Leads skip A0 to DF in the same way: 9F gives row 30 and E0 gives row 31.
        const unsigned lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
        // For 82 A0 this is 1 * 188 + 0xA0 - 0x41 = 283.
        const unsigned pointer = (lead - lead_offset) * 188 + t - offset;
        // Leads F0 to F9 map by arithmetic onto U+E000 to U+E757, without consulting the table.
        if (pointer >= 8836 && pointer <= 10715) return append_if(o, 0xE000 - 8836 + pointer);
        return pointer < std::size(JIS0208_INDEX) && append_if(o, JIS0208_INDEX[pointer]);
      });
}

char32_t ascii_or_error(std::uint8_t b) { return is_ascii(b) ? b : kReplacement; }

void decode_euc_kr(Queue& in, std::u32string& out) {
  decode_two_byte(
      in, out, [](std::uint8_t b) { return b >= 0x81 && b <= 0xFE; }, ascii_or_error,
      [](std::uint8_t lead, std::uint8_t t, std::u32string& o) {
        if (t < 0x41 || t > 0xFE) return false;
        // Trail bytes 41 to FE are taken without a gap, hence 190 per lead.
        const unsigned pointer = (lead - 0x81u) * 190 + (t - 0x41u);
        return pointer < std::size(EUC_KR_INDEX) && append_if(o, EUC_KR_INDEX[pointer]);
      });
}

char32_t gb18030_ranges_code_point(unsigned pointer) {
  // Zero tells the caller that the pointer has no character.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const auto* begin = GB18030_RANGE_POINTERS;
  const auto* end = begin + std::size(GB18030_RANGE_POINTERS);
  // Stepping back one from the first range beyond gives the range holding the pointer. Code points
  // run consecutively within it, so the distance from its start is simply added.
  const auto* it = std::upper_bound(begin, end, pointer);  // first range beyond pointer
  const std::size_t i = static_cast<std::size_t>(it - begin) - 1;  // ranges start at pointer 0
  return GB18030_RANGE_CODE_POINTS[i] + (pointer - GB18030_RANGE_POINTERS[i]);
}

// first, second and third hold the pending bytes of an unfinished code, with zero meaning none;
// that works because the values stored are 81 to FE or 30 to 39. The tests run from third down to
// first, so the longest pending prefix decides how the next byte is read.
void decode_gb18030(Queue& in, std::u32string& out) {
  std::uint8_t first = 0, second = 0, third = 0;
  while (!in.empty()) {
    const std::uint8_t b = in.front();
    in.pop_front();
    if (third != 0) {
      if (b < 0x30 || b > 0x39) {
        // Pushed in reverse, so they are read again in their original order and only the first
        // byte is lost. 81 30 81 41 gives U+FFFD, then "0", then the two-byte code 81 41.
        in.push_front(b);
        in.push_front(third);
        in.push_front(second);
        first = second = third = 0;
        out.push_back(kReplacement);
        continue;
      }
      // A mixed-radix number with places of 126, 10, 126 and 10 values. 84 31 A4 39 gives 37800 +
      // 1260 + 350 + 9 = 39419, the last pointer before the gap that gb18030_ranges_code_point
      // refuses.
      const unsigned pointer =
          ((first - 0x81u) * 10 * 126 * 10) + ((second - 0x30u) * 10 * 126) + ((third - 0x81u) * 10) + b - 0x30u;
      first = second = third = 0;
      const char32_t cp = gb18030_ranges_code_point(pointer);
      out.push_back(cp != 0 ? cp : kReplacement);
      continue;
    }
    if (second != 0) {
      if (b >= 0x81 && b <= 0xFE) {
        third = b;
        continue;
      }
      in.push_front(b);
      // Here too only the first byte is given up; the digit and b are read again.
      in.push_front(second);
      first = second = 0;
      out.push_back(kReplacement);
      continue;
    }
    if (first != 0) {
      if (b >= 0x30 && b <= 0x39) {
        second = b;
        continue;
      }
      // The state is cleared before the lookup, so each outcome below starts the next code afresh.
      const std::uint8_t lead = first;
      first = 0;
      char32_t cp = 0;
      const unsigned offset = b < 0x7F ? 0x40 : 0x41;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
        const unsigned pointer = (lead - 0x81u) * 190 + b - offset;
        if (pointer < std::size(GB18030_INDEX)) cp = GB18030_INDEX[pointer];
      }
      if (cp != 0) {
        out.push_back(cp);
      } else {
        if (is_ascii(b)) in.push_front(b);
        out.push_back(kReplacement);
      }
      continue;
    }
    if (is_ascii(b)) {
      out.push_back(b);
    } else if (b == 0x80) {
      out.push_back(0x20AC);
    } else if (b >= 0x81 && b <= 0xFE) {
      first = b;
    } else {
      out.push_back(kReplacement);
    }
  }
  // Input that ends inside a code gives one U+FFFD, however many bytes were pending.
  if (first != 0 || second != 0 || third != 0) out.push_back(kReplacement);
}

void decode_big5(Queue& in, std::u32string& out) {
  decode_two_byte(
      in, out, [](std::uint8_t b) { return b >= 0x81 && b <= 0xFE; }, ascii_or_error,
      [](std::uint8_t lead, std::uint8_t t, std::u32string& o) {
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) return false;
        // 63 low trail bytes and 94 high ones make 157 per lead; 0x62 places A1 at 63, right after
        // 7E at 62.
        const unsigned offset = t < 0x7F ? 0x40 : 0x62;
        const unsigned pointer = (lead - 0x81u) * 157 + (t - offset);
        // Four pointers stand for a letter followed by a combining mark.
        switch (pointer) {
          // Handled apart from the table, whose entries give one code point each. 88 62 is 7 * 157
          // + 34 = 1133.
          case 1133: o.append({0x00CA, 0x0304}); return true;
          case 1135: o.append({0x00CA, 0x030C}); return true;
          case 1164: o.append({0x00EA, 0x0304}); return true;
          case 1166: o.append({0x00EA, 0x030C}); return true;
          default: break;
        }
        return pointer < std::size(BIG5_INDEX) && append_if(o, BIG5_INDEX[pointer]);
      });
}

}  // namespace

Encoded encode(DoubleByte codec, std::u32string_view text) {
  Encoded out;
  // An upper bound, as no code point yields more than two bytes.
  out.bytes.reserve(text.size() * 2);
  for (char32_t cp : text) {
    // Refused before any lookup, so it is reported as unmappable whatever the table holds.
    if (codec == DoubleByte::Gbk && cp == 0xE5E5) {
      out.unmappable = true;
      continue;
    }
    // This must run before two_byte_code because it may rewrite cp, which is the loop's own copy.
    if (auto b = single_byte(codec, cp)) {
      out.bytes.push_back(*b);
    } else if (auto code = two_byte_code(codec, cp)) {
      out.bytes.push_back(static_cast<std::uint8_t>(*code >> 8));
      out.bytes.push_back(static_cast<std::uint8_t>(*code & 0xFF));
    } else {
      out.unmappable = true;
    }
  }
  return out;
}

std::u32string decode(DoubleByte codec, std::span<const std::uint8_t> bytes) {
  Queue in(bytes.begin(), bytes.end());
  std::u32string out;
  out.reserve(bytes.size());
  switch (codec) {
    case DoubleByte::ShiftJis: decode_shift_jis(in, out); break;
    case DoubleByte::EucKr: decode_euc_kr(in, out); break;
    // The decoder accepts more than encode writes: four-byte codes are read here, but encode
    // produces at most two bytes per character.
    case DoubleByte::Gbk: decode_gb18030(in, out); break;
    case DoubleByte::Big5: decode_big5(in, out); break;
  }
  return out;
}

char32_t decode_iso8859(int part, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  const std::uint16_t* index = nullptr;
  switch (part) {
    case 2: index = ISO8859_2_INDEX; break;
    case 3: index = ISO8859_3_INDEX; break;
    case 4: index = ISO8859_4_INDEX; break;
    case 5: index = ISO8859_5_INDEX; break;
    // Parts without a table pass the byte through as the code point of the same value.
    default: return byte;
  }
  // The tables cover only the upper half, so byte A1 reads entry 0x21.
  const char32_t cp = index[byte - 0x80];
  return cp != 0 ? cp : kReplacement;
}

}  // namespace sacd_core::whatwg
