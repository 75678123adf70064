#include <cerrno>
#include <cstdio>

#include "orvisk_cli/cli.hpp"
#include "sacd_core/text/terminal_safe.hpp"

namespace orvisk_cli {

[[noreturn]] void exit_with(int code) { throw Exit{code}; }

Streams& streams() {
  static Streams s;
  return s;
}

namespace {

// Remembers the first failed write of standard output; errno may be stale
// once later calls succeed, so it is taken at the failure.
void note_out_failure(std::FILE* f) {
  Streams& s = streams();
  if (f == s.out && s.out_error == 0) s.out_error = errno != 0 ? errno : EIO;
}

void write_bytes(std::FILE* f, std::string_view v, bool line_end) {
  errno = 0;
  bool ok = std::fwrite(v.data(), 1, v.size(), f) == v.size();
  if (ok && line_end) ok = std::fputc('\n', f) != EOF;
  if (!ok) note_out_failure(f);
}

void put(std::FILE* f, std::string_view text, bool line_end) {
  auto safe = sacd_core::text::terminal_safe(text);
  write_bytes(f, safe.view(), line_end);
}

void flush_out() {
  errno = 0;
  if (std::fflush(streams().out) != 0) note_out_failure(streams().out);
}

}  // namespace

void out_line(std::string_view text) { put(streams().out, text, true); }
void err_line(std::string_view text) {
  flush_out();  // keep the two streams in order on a terminal
  put(streams().err, text, true);
}
void out_text(std::string_view text) { put(streams().out, text, false); }
void out_line_as_is(std::string_view text) { write_bytes(streams().out, text, true); }
void err_progress(std::string_view text) {
  flush_out();
  // The carriage return is the program's own; the text still goes through
  // the filter.
  write_bytes(streams().err, "\r", false);
  put(streams().err, text, false);
  std::fflush(streams().err);
}

int finish_output() {
  flush_out();
  Streams& s = streams();
  if (s.out_error == 0 && std::ferror(s.out)) s.out_error = EIO;
  return s.out_error;
}

}  // namespace orvisk_cli
