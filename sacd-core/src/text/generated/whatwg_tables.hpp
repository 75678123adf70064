#pragma once
// Index tables of the WHATWG Encoding Standard, generated into tables.cpp by
// tools/gen_charset_tables.py. A decoder index maps a pointer to a code point
// (0: no code point); an encoder table is two parallel arrays sorted by code
// point, giving the two-byte code (lead byte high) the standard's encoder writes.
#include <cstdint>

namespace sacd_core::whatwg {

extern const std::uint16_t JIS0208_INDEX[11280];
extern const std::uint16_t EUC_KR_INDEX[23940];
extern const std::uint16_t GB18030_INDEX[23940];
extern const std::uint32_t BIG5_INDEX[19782];
extern const std::uint16_t ISO8859_2_INDEX[128];
extern const std::uint16_t ISO8859_3_INDEX[128];
extern const std::uint16_t ISO8859_4_INDEX[128];
extern const std::uint16_t ISO8859_5_INDEX[128];
extern const std::uint32_t GB18030_RANGE_POINTERS[207];
extern const std::uint32_t GB18030_RANGE_CODE_POINTS[207];

extern const std::uint32_t SHIFT_JIS_ENC_CODE_POINTS[7326];
extern const std::uint16_t SHIFT_JIS_ENC_CODES[7326];
extern const std::uint32_t EUC_KR_ENC_CODE_POINTS[17048];
extern const std::uint16_t EUC_KR_ENC_CODES[17048];
extern const std::uint32_t GBK_ENC_CODE_POINTS[23939];
extern const std::uint16_t GBK_ENC_CODES[23939];
extern const std::uint32_t BIG5_ENC_CODE_POINTS[14653];
extern const std::uint16_t BIG5_ENC_CODES[14653];

}  // namespace sacd_core::whatwg
