#pragma once
// Console output that a terminal shows literally: disc titles, file names and
// service texts are outside data, and an escape sequence in them must not be
// able to recolour, clear or rewrite the user's terminal.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace sacd_core::text {

// Either the input itself (nothing needed replacing) or a new text.
class SafeText {
 public:
  explicit SafeText(std::string_view borrowed) : v_(borrowed) {}
  explicit SafeText(std::string owned) : v_(std::move(owned)) {}
  std::string_view view() const {
    return std::holds_alternative<std::string>(v_) ? std::string_view(std::get<std::string>(v_))
                                                   : std::get<std::string_view>(v_);
  }
  bool borrowed() const { return std::holds_alternative<std::string_view>(v_); }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }

 private:
  std::variant<std::string_view, std::string> v_;
};

// The bidirectional embedding, override and isolate controls (U+202A to
// U+202E, U+2066 to U+2069): stored in a name they make it read in another
// order than it is stored in.
bool is_bidi_control(char32_t c);

// Replaces CR by "[CR]", ESC by "[ESC]", every other C0 control but tab and
// line feed, DEL and the C1 controls by "[U+XXXX]", and the bidirectional
// embedding, override and isolate controls by "[U+XXXX]" too, so that text
// cannot be shown in an order other than the order it is stored in.
SafeText terminal_safe(std::string_view text);

// A value (a title, a name, a path) as it goes into one line of output: its
// line feeds shown as "[LF]", as terminal_safe shows the other controls, so
// that the value cannot break the line it stands in. terminal_safe leaves
// line feeds alone, since the lines of a report are separated by them.
std::string one_line(std::string_view value);

// A byte stream writer over a FILE (standard output by default) that applies
// terminal_safe to bytes arriving in arbitrary pieces, possibly not UTF-8.
// Invalid bytes are shown as "[0xNN]". Holds the FILE's lock for its life.
class TerminalSafeWriter {
 public:
  explicit TerminalSafeWriter(std::FILE* out = stdout);
  ~TerminalSafeWriter();
  TerminalSafeWriter(const TerminalSafeWriter&) = delete;
  TerminalSafeWriter& operator=(const TerminalSafeWriter&) = delete;

  // Takes all bytes; returns the count taken or the output's error.
  std::error_code write(std::span<const unsigned char> bytes, size_t* written = nullptr);
  std::error_code write_all(std::string_view bytes);
  template <typename... Args>
  std::error_code write_fmt(fmt::format_string<Args...> f, Args&&... args) {
    return write_all(fmt::format(f, std::forward<Args>(args)...));
  }
  std::error_code flush();

 private:
  std::error_code drain(bool final);
  std::error_code put(std::string_view text);
  std::error_code flush_buffer();

  std::FILE* out_;
  std::vector<unsigned char> pending_;
  std::string buf_;  // at most kBufferSize bytes before it goes out
  static constexpr size_t kBufferSize = 8192;
};

}  // namespace sacd_core::text
