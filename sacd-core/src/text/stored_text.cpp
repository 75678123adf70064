#include "sacd_core/text/stored_text.hpp"

#include "sacd_core/text/utf8.hpp"
#include "text/whatwg_codec.hpp"

namespace sacd_core::detail {

StoredText decode_stored(std::span<const std::uint8_t> bytes, text::CharSet cs) {
  StoredText out;
  if (!cs.is_double_byte()) {
    for (auto b : bytes) utf8::append(out.text, b);
    return out;
  }
  whatwg::DoubleByte codec = whatwg::DoubleByte::ShiftJis;
  switch (cs.kind()) {
    case text::CharSet::Kind::KscKorean: codec = whatwg::DoubleByte::EucKr; break;
    case text::CharSet::Kind::GbChinese: codec = whatwg::DoubleByte::Gbk; break;
    case text::CharSet::Kind::Big5: codec = whatwg::DoubleByte::Big5; break;
    default: break;
  }
  // A text of single-byte characters that ends on an odd byte is padded to
  // a whole two-byte unit with a NUL, which is no character of the text.
  while (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
  const std::u32string chars = whatwg::decode(codec, bytes);
  // None of the four encodings maps a code to U+FFFD, so one in the output
  // can only stand for an invalid sequence.
  out.replaced = chars.find(U'\uFFFD') != std::u32string::npos;
  out.text = utf8::encode(chars);
  return out;
}

}  // namespace sacd_core::detail
