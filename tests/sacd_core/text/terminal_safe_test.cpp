/*
 * Checks how control characters, direction overrides and invalid bytes are made visible before
 * text reaches a terminal. terminal_safe handles a whole string and borrows it when nothing has to
 * change. TerminalSafeWriter applies the same rule to a stream, so it has to hold back an
 * unfinished character between writes and settle it on flush or destruction.
 */
#include "sacd_core/text/terminal_safe.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using sacd_core::text::TerminalSafeWriter;
using sacd_core::text::terminal_safe;

TEST(TerminalSafe, ReplacementTable) {
  struct Case {
    std::string in, out;
  };
  // Tab and line feed pass unchanged. The last literal is split because the A would otherwise be
  // read as a further hex digit of \x82.
  const Case cases[] = {
      {"", ""},
      {"a\tb\nc", "a\tb\nc"},
      {"a\rb", "a[CR]b"},
      {"\x1b[31m", "[ESC][31m"},
      {std::string("\0", 1), "[U+0000]"},
      {"\x1f", "[U+001F]"},
      {"\x07", "[U+0007]"},
      {"\x7f", "[U+007F]"},
      {"\u0085", "[U+0085]"},
      {"\u009B", "[U+009B]"},
      {"\u00A0caf\u00E9 \u0416 \u65E5\u672C", "\u00A0caf\u00E9 \u0416 \u65E5\u672C"},
      {"title\x1b", "title[ESC]"},
      {"abc\u202Eevil", "abc[U+202E]evil"},
      {"\u2066x\u2069", "[U+2066]x[U+2069]"},
      {"ok\xff", "ok[0xFF]"},
      {"\xe2\x82", "[0xE2][0x82]"},
      {"\xe2\x82" "A", "[0xE2][0x82]A"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_safe(c.in).view(), c.out) << c.in;
}

TEST(TerminalSafe, CleanTextIsNotCopied) {
  std::string s = "plain text \u00E9";
  auto r = terminal_safe(s);
  EXPECT_TRUE(r.borrowed());
  // Equal pointers prove that the view refers to s itself, so s has to outlive r.
  EXPECT_EQ(r.view().data(), s.data());
  EXPECT_FALSE(terminal_safe("a\rb").borrowed());
}

namespace {
// Collects stream output in memory. data and size come before f because its initializer takes
// their addresses, and the stream keeps writing to them, so a Capture must not be copied.
struct Capture {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  ~Capture() {
    // Closing comes first, since the stream still uses the buffer until then.
    if (f) std::fclose(f);
    std::free(data);
  }
  std::string text() {
    // data and size are only brought up to date by a flush or close.
    std::fflush(f);
    return std::string(data, size);
  }
};
}  // namespace

TEST(TerminalSafeWriter, StreamsPiecesThroughTheSameRule) {
  struct Case {
    std::vector<std::string> pieces;
    std::string out;
  };
  const Case cases[] = {
      {{"\xc3", "\xa9"}, "\u00E9"},                // one character split across writes
      {{"\xff"}, "[0xFF]"},                        // never valid: shown at once
      {{"\xe2\x82"}, "[0xE2][0x82]"},              // incomplete at the end: flushed as bytes
      {{"a\r\n", "b\x1b", "[0m"}, "a[CR]\nb[ESC][0m"},
      {{"\xe6\x97", "\xa5\xe6", "\x9c\xac"}, "\u65E5\u672C"},
      {{"x\xc3", "(y"}, "x[0xC3](y"},              // the continuation never came
  };
  for (const auto& c : cases) {
    Capture cap;
    {
      TerminalSafeWriter w(cap.f);
      // A false result means the write succeeded.
      for (const auto& p : c.pieces) ASSERT_FALSE(w.write_all(p));
      ASSERT_FALSE(w.flush());
    }
    EXPECT_EQ(cap.text(), c.out);
  }
}

TEST(TerminalSafeWriter, DropFlushesAndLargeDocumentsPassWhole) {
  Capture cap;
  std::string doc;
  // Each line is 11 bytes, so pieces of 7 shift against it; the cut at byte 28 splits the first
  // accented letter of the third line.
  for (int i = 0; i < 5000; ++i) doc += "line \u00E9\u00E9\r\n";
  std::string want;
  for (int i = 0; i < 5000; ++i) want += "line \u00E9\u00E9[CR]\n";
  {
    // There is no explicit flush here, so the closing brace must deliver whatever the writer still
    // holds before the text is read.
    TerminalSafeWriter w(cap.f);
    // Uneven pieces that cut characters in the middle.
    for (size_t p = 0; p < doc.size(); p += 7) ASSERT_FALSE(w.write_all(std::string_view(doc).substr(p, 7)));
    ASSERT_FALSE(w.write_fmt("{}-{}", 1, "\x07"));
  }
  EXPECT_EQ(cap.text(), want + "1-[U+0007]");
}
