/*
 * Rewrites text so that control characters, bidi controls and invalid UTF-8 appear as bracketed
 * ASCII instead of reaching the terminal. valid_prefix splits the input at the first bad sequence,
 * safe_valid rewrites the valid part, and append_bytes spells out the rest in hex. terminal_safe
 * does this for a complete string. TerminalSafeWriter does it for a stream, where a character may
 * be split between writes: pending_ holds the unfinished input and buf_ the finished output.
 */
#include "sacd_core/text/terminal_safe.hpp"

#include <cerrno>
#include <cstdint>

namespace sacd_core::text {

bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

namespace {

// Length of the valid UTF-8 prefix of `s`; on stopping, `bad` is the length of
// an invalid sequence (0 when the input ends inside an incomplete one).
size_t valid_prefix(std::string_view s, size_t& bad) {
  size_t i = 0;
  bad = 0;
  while (i < s.size()) {
    auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF, so
    // all of them end up in the last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      // The narrower second-byte ranges shut out overlong forms after 0xE0 and 0xF0, surrogates
      // after 0xED (U+D800 would be ED A0 80) and values above U+10FFFF after 0xF4.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      bad = 1;
      return i;
    }
    // Maximal-subpart rule: an invalid continuation ends the bad sequence
    // before it, so the next character is not swallowed.
    for (size_t k = 1; k <= need; ++k) {
      if (i + k >= s.size()) return i;  // incomplete: more input may complete it
      auto b = static_cast<uint8_t>(s[i + k]);
      uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      // For E2 82 41 the check fails at k = 2, so two bytes are bad and the 41 is read again as
      // "A".
      if (b < l || b > h) {
        bad = k;
        return i;
      }
    }
    i += need + 1;
  }
  return i;
}

bool needs_replacing(char32_t c) {
  if (c == U'\t' || c == U'\n') return false;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_bidi_control(c);
}

void append_replacement(std::string& out, char32_t c) {
  if (c == U'\r') {
    out += "[CR]";
  } else if (c == 0x1B) {
    out += "[ESC]";
  } else {
    out += fmt::format("[U+{:04X}]", static_cast<uint32_t>(c));
  }
}

// Decodes one character of valid UTF-8 at s[i]; returns its length.
size_t decode_at(std::string_view s, size_t i, char32_t& c) {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The mask keeps the payload bits of the lead byte: for E2 82 AC, n is 3, the mask is 0x0F, and
  // the result is 0x20AC.
  c = b0 & (0xFF >> (n + 1));
  for (size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  return n;
}

// Valid UTF-8 in, safe text out.
SafeText safe_valid(std::string_view text) {
  size_t i = 0;
  char32_t c = 0;
  for (; i < text.size();) {
    size_t n = decode_at(text, i, c);
    if (needs_replacing(c)) break;
    i += n;
  }
  if (i >= text.size()) return SafeText(text);
  std::string out;
  out.reserve(text.size() + 16);
  out.append(text.substr(0, i));
  while (i < text.size()) {
    size_t n = decode_at(text, i, c);
    if (needs_replacing(c))
      append_replacement(out, c);
    else
      out.append(text.substr(i, n));
    i += n;
  }
  return SafeText(std::move(out));
}

void append_bytes(std::string& out, std::string_view bytes) {
  for (unsigned char b : bytes) out += fmt::format("[0x{:02X}]", b);
}

}  // namespace

SafeText terminal_safe(std::string_view text) {
  size_t bad = 0;
  if (valid_prefix(text, bad) == text.size()) return safe_valid(text);
  // Not valid UTF-8 (a std::string can hold anything): show the bad bytes.
  std::string out;
  size_t p = 0;
  while (p < text.size()) {
    std::string_view rest = text.substr(p);
    size_t v = valid_prefix(rest, bad);
    out += safe_valid(rest.substr(0, v)).view();
    // With bad at 0 the text ends inside a character, and no more input can come, so the whole
    // tail is shown as bytes.
    size_t n = bad != 0 ? bad : rest.size() - v;
    append_bytes(out, rest.substr(v, n));
    p += v + n;
  }
  return SafeText(std::move(out));
}

// Only LF is replaced. No byte of a multi-byte UTF-8 character equals LF, so characters stay
// whole.
std::string one_line(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\n')
      out += "[LF]";
    else
      out.push_back(c);
  }
  return out;
}

TerminalSafeWriter::TerminalSafeWriter(std::FILE* out) : out_(out) {
  // The stream stays locked for the writer's lifetime, which the unlocked stdio calls below depend
  // on.
  flockfile(out_);
  buf_.reserve(kBufferSize);
}

// An error from this last flush is lost; call flush() beforehand to learn of it. The flush has to
// come before the unlock.
TerminalSafeWriter::~TerminalSafeWriter() {
  (void)flush();
  funlockfile(out_);
}

std::error_code TerminalSafeWriter::write(std::span<const unsigned char> bytes, size_t* written) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  if (auto ec = drain(false)) return ec;
  // The count covers all bytes taken over, including an incomplete tail still waiting in pending_.
  if (written != nullptr) *written = bytes.size();
  return {};
}

std::error_code TerminalSafeWriter::write_all(std::string_view bytes) {
  auto span = std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return write(span);
}

// Flushing in the middle of a character shows its first bytes in hex, and the bytes that follow in
// a later write then count as invalid too.
std::error_code TerminalSafeWriter::flush() {
  if (auto ec = drain(true)) return ec;
  if (auto ec = flush_buffer()) return ec;
  if (fflush_unlocked(out_) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code TerminalSafeWriter::drain(bool final) {
  if (pending_.empty()) return {};
  std::string_view all(reinterpret_cast<const char*>(pending_.data()), pending_.size());
  size_t p = 0;
  std::error_code ec;
  while (p < all.size() && !ec) {
    std::string_view rest = all.substr(p);
    size_t bad = 0;
    size_t v = valid_prefix(rest, bad);
    ec = put(safe_valid(rest.substr(0, v)).view());
    if (ec) break;
    if (v == rest.size()) {
      p = all.size();
    } else if (bad != 0) {
      std::string shown;
      append_bytes(shown, rest.substr(v, bad));
      ec = put(shown);
      p += v + bad;
    } else if (!final) {
      p += v;  // keep the incomplete tail for the next write
      break;
    } else {
      std::string shown;
      append_bytes(shown, rest.substr(v));
      ec = put(shown);
      p = all.size();
    }
  }
  // The view `all` points into pending_, so the consumed bytes may be erased only after the loop.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(p));
  return ec;
}

std::error_code TerminalSafeWriter::put(std::string_view text) {
  if (buf_.size() + text.size() <= kBufferSize) {
    buf_.append(text);
    return {};
  }
  // Earlier output must leave first to keep the order, also when the new text is too large for the
  // buffer and goes straight to the stream.
  if (auto ec = flush_buffer()) return ec;
  if (text.size() <= kBufferSize) {
    buf_.append(text);
    return {};
  }
  if (fwrite_unlocked(text.data(), 1, text.size(), out_) != text.size()) return {errno ? errno : EIO, std::generic_category()};
  return {};
}

std::error_code TerminalSafeWriter::flush_buffer() {
  if (buf_.empty()) return {};
  size_t n = fwrite_unlocked(buf_.data(), 1, buf_.size(), out_);
  bool ok = n == buf_.size();
  // Cleared on failure as well, so a later flush does not write the same bytes twice.
  buf_.clear();
  if (!ok) return {errno ? errno : EIO, std::generic_category()};
  return {};
}

}  // namespace sacd_core::text
