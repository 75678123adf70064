#include <cstdio>

#include "orvisk_cli/cli.hpp"
#include "sacd_core/terminal_safe.hpp"

namespace orvisk_cli {

[[noreturn]] void exit_with(int code) { throw Exit{code}; }

Streams& streams() {
  static Streams s;
  return s;
}

namespace {
void put(std::FILE* f, std::string_view text, bool line_end) {
  auto safe = sacd_core::text::terminal_safe(text);
  std::string_view v = safe.view();
  std::fwrite(v.data(), 1, v.size(), f);
  if (line_end) std::fputc('\n', f);
}
}  // namespace

void out_line(std::string_view text) { put(streams().out, text, true); }
void err_line(std::string_view text) {
  std::fflush(streams().out);  // keep the two streams in order on a terminal
  put(streams().err, text, true);
}
void out_text(std::string_view text) { put(streams().out, text, false); }
void out_line_as_is(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), streams().out);
  std::fputc('\n', streams().out);
}

}  // namespace orvisk_cli
