/*
 * Tells whether texts can be written in a disc character set, in two modes. With --charset it
 * lists, text by text, the characters that set lacks; otherwise the detector picks one set for all
 * the texts together, and the report explains its choice or its refusal. The lines functions build
 * a whole report as strings and print nothing; run parses the words, picks the mode, prints the
 * lines and sets the exit status. Labelled rows of both reports go through label_row, which wraps
 * values at one column measured from the translated labels.
 */
#include "orvisk_cli/check_text.hpp"

#include <algorithm>
#include <cstdint>

#include "commands.hpp"
#include "orvisk/detect_charset.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/describe_render.hpp"

namespace orvisk_cli {

namespace check_text {

namespace {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
using orvisk::sacd::trevane::describe_render::char_width;
namespace cd = sacd_core::charset_detect;
using sacd_core::text::CharSet;

// Wrapped lines end at or before this column, as long as the value column leaves at least
// NARROWEST for the value.
constexpr std::size_t LINE_END = 78;
// The least room a value gets. At value column 62 the room is 78 - 62 = 16; from column 63 on it
// stays 16 and lines may run past LINE_END.
constexpr std::size_t NARROWEST = 16;

std::string set_name(CharSet set) {
  const std::uint8_t code = set.disc_code();
  return t_args("cli.check_text.table_name", {{"name", orvisk::diag_render::charset_code_name_in(code, "charset")},
                                              {"code", std::to_string(code)}});
}

// The single spaces between the characters are also the places where label_row may break a long
// list. No characters give an empty string.
std::string char_list(std::span<const char32_t> chars) {
  std::string out;
  for (const char32_t c : chars) {
    if (!out.empty()) out += ' ';
    out += orvisk::diag_render::visible_char(c);
  }
  return out;
}

// The rows of one table, all at one value column.
struct Table {
  std::size_t column;
  std::vector<std::string> lines;
  // An empty key leaves the label blank, so the value reads as a continuation of the row above.
  // One call adds several lines when the value wraps.
  void row(std::size_t indent, std::string_view key, std::string_view value) {
    for (auto& line : label_row(indent, key.empty() ? std::string() : t(key), value, column))
      lines.push_back(std::move(line));
  }
};

// Holds the indent and key of each labelled row in detect_lines. A row added there needs its entry
// here too, or a longer label could reach past the value column. The order does not matter, since
// only the widest entry counts.
constexpr std::pair<std::size_t, std::string_view> DETECT_LABELS[] = {
    {2, "cli.check_text.table"},        {2, "cli.check_text.confidence"}, {2, "cli.check_text.reason"},
    {2, "cli.check_text.why_this_one"}, {2, "cli.check_text.also_fit"},   {2, "cli.check_text.chars"},
    {2, "cli.check_text.what_to_do"},
};
constexpr std::pair<std::size_t, std::string_view> FIT_LABELS[] = {
    {2, "cli.check_text.table"},
    {4, "cli.check_text.wont_fit"},
};

}  // namespace

// Measures the labels as translated now, so the column follows the language in use. With indents 2
// and 4 and label widths 5 and 9, the widest ends at 13 and values start at 15, which leaves a gap
// of two spaces.
std::size_t value_column(std::span<const std::pair<std::size_t, std::string_view>> labels) {
  std::size_t widest = 0;
  for (const auto& [indent, key] : labels) widest = std::max(widest, indent + char_width(t(key)));
  return widest + 2;
}

// Splits the value at single spaces and packs the words greedily into chunks, then puts the label
// before the first chunk and blank space before the others. Widths are counted with char_width,
// not in bytes. Two spaces in a row make an empty word between them, so they survive unless the
// line breaks there.
std::vector<std::string> label_row(std::size_t indent, std::string_view label, std::string_view value,
                                   std::size_t column) {
  const std::size_t width = column + NARROWEST > LINE_END ? NARROWEST : LINE_END - column;
  std::vector<std::string> chunks;
  std::string chunk;
  std::size_t chunk_width = 0;
  bool started = false;  // the chunk holds a word, even an empty one
  std::size_t from = 0;
  while (true) {
    const std::size_t space = value.find(' ', from);
    const std::string_view word = value.substr(from, space == std::string_view::npos ? value.npos : space - from);
    const std::size_t w = char_width(word);
    if (!started) {
      chunk = std::string(word);
      chunk_width = w;
      started = true;
    } else if (chunk_width + 1 + w <= width) {
      chunk += ' ';
      chunk += word;
      chunk_width += 1 + w;
    } else {
      // The word does not fit, so it opens the next line and the space before it is dropped. A
      // word wider than the room is never cut; it overruns the line.
      chunks.push_back(std::move(chunk));
      chunk = std::string(word);
      chunk_width = w;
    }
    if (space == std::string_view::npos) break;
    from = space + 1;
  }
  // The last chunk is still open when the loop ends. Even an empty value leaves one empty chunk,
  // so chunks.front() below has something to read.
  chunks.push_back(std::move(chunk));

  std::vector<std::string> lines;
  std::string first(indent, ' ');
  first += label;
  const std::size_t used = indent + char_width(label);
  // A label that reaches the column still gets one space after it. Its first value line then
  // starts further right than the lines that follow.
  first.append(used < column ? column - used : 1, ' ');
  first += chunks.front();
  lines.push_back(std::move(first));
  for (std::size_t i = 1; i < chunks.size(); ++i) lines.push_back(std::string(column, ' ') + chunks[i]);
  return lines;
}

std::string changes_nothing_beside_charset_line(std::string_view flag) {
  return t_args("cli.changes_nothing_beside_charset", {{"flag", std::string(flag)}});
}

// Turns each outcome of the detection into a headline and its rows; nothing is printed here.
std::vector<std::string> detect_lines(const cd::CharsetDetection& detection) {
  Table table{value_column(DETECT_LABELS), {}};
  if (const auto* chosen = std::get_if<cd::Chosen>(&detection)) {
    // An ambiguous choice is still a choice: it gets the low confidence text and one more row
    // saying why this set was taken.
    const bool low = chosen->confidence == cd::Confidence::Ambiguous;
    table.lines.push_back(t("cli.check_text.head_one"));
    table.row(2, "cli.check_text.table", set_name(chosen->charset));
    table.row(2, "cli.check_text.confidence",
              t(low ? "cli.check_text.confidence_low" : "cli.check_text.confidence_high"));
    table.row(2, "cli.check_text.reason", orvisk::diag_render::detect_reason_localized(chosen->reason));
    if (low) table.row(2, "cli.check_text.why_this_one", t("cli.check_text.why_first_in_order"));
    // Only the first alternative carries the label; the others sit below it in the value column.
    for (std::size_t i = 0; i < chosen->alternatives.size(); ++i)
      table.row(2, i == 0 ? "cli.check_text.also_fit" : "", set_name(chosen->alternatives[i]));
  } else if (const auto* refused = std::get_if<cd::Refused>(&detection)) {
    switch (refused->kind) {
      case cd::Refused::Kind::ScriptTableLacks:
        table.lines.push_back(t("cli.check_text.head_none_suitable"));
        // The script set is optional, and without one the reason row is printed with an empty
        // value.
        table.row(2, "cli.check_text.reason",
                  refused->script_set ? orvisk::diag_render::script_table_lacks_localized(*refused->script_set) : "");
        table.row(2, "cli.check_text.chars", char_list(refused->chars));
        table.row(2, "cli.check_text.what_to_do", t("cli.check_text.remove_or_replace"));
        break;
      case cd::Refused::Kind::BadChars: {
        std::vector<char32_t> escapes, others;
        // The escape character has a reason of its own, so it is split from the rest. For 0x1B
        // alone the headline is the "none suitable" one; for 0x1B and 0x07 together it is the
        // general one, followed by two pairs of reason and characters.
        for (const char32_t c : refused->chars) (c == 0x1B ? escapes : others).push_back(c);
        table.lines.push_back(
            t(!escapes.empty() && others.empty() ? "cli.check_text.head_none_suitable" : "cli.check_text.head_none"));
        if (!others.empty()) {
          table.row(2, "cli.check_text.reason", t("cli.check_text.none_bad"));
          table.row(2, "cli.check_text.chars", char_list(others));
        }
        if (!escapes.empty()) {
          table.row(2, "cli.check_text.reason", t("cli.check_text.escape_not_written"));
          table.row(2, "cli.check_text.chars", char_list(escapes));
        }
        break;
      }
      case cd::Refused::Kind::MixedScripts:
        table.lines.push_back(t("cli.check_text.head_none"));
        table.row(2, "cli.check_text.reason", t("cli.check_text.none_mixed"));
        break;
    }
  } else {
    // std::get throws if the variant holds something else, so a new kind of detection needs its
    // own branch above.
    const auto& unsupported = std::get<cd::UnsupportedScript>(detection);
    table.lines.push_back(t("cli.check_text.head_unsupported"));
    table.row(2, "cli.check_text.reason", t("cli.check_text.unsupported_reason"));
    table.row(2, "cli.check_text.chars", char_list(unsupported.chars));
    table.row(2, "cli.check_text.what_to_do", t("cli.check_text.unsupported_fix"));
  }
  // The move is spelled out because a member of a local object is not moved by a plain return.
  return std::move(table.lines);
}

// Each text is shown whole and unwrapped under a blank line, followed by either the fitting note
// or the characters the set lacks.
std::vector<std::string> charset_check_lines(std::span<const std::string> texts, CharSet set) {
  Table table{value_column(FIT_LABELS), {}};
  table.lines.push_back(t("cli.check_text.head_against"));
  table.row(2, "cli.check_text.table", set_name(set));
  for (const auto& text : texts) {
    table.lines.push_back("");
    table.lines.push_back("  " + text);
    const auto lost = set.unencodable_chars(text);
    if (lost.empty()) {
      table.lines.push_back("    " + t("cli.check_text.fits"));
    } else {
      table.row(4, "cli.check_text.wont_fit", char_list(lost));
    }
  }
  return std::move(table.lines);
}

}  // namespace check_text

namespace commands::check_text {

namespace {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
using namespace orvisk_cli::check_text;
namespace cd = sacd_core::charset_detect;

// For command lines that cannot be carried out: status 2, where texts that do not fit end with 1.
[[noreturn]] void refuse(const std::string& text) {
  err_line("check-text: " + text);
  exit_with(2);
}

[[noreturn]] void no_text() {
  refuse_with_usage("check-text: " + t("cli.check_text.no_text"));
}

}  // namespace

void run(const Args& args) {
  refuse_repeated_flags("check-text", args);
  if (args.empty()) no_text();
  std::vector<std::string> texts;
  std::optional<std::string> charset, iso, country;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--iso") {
      iso = flag_value(args, i, "check-text", a);
    } else if (a == "--charset") {
      charset = flag_value(args, i, "check-text", a);
    } else if (a == "--country") {
      country = flag_value(args, i, "check-text", a);
    } else if (a.size() > 1 && a.starts_with("--")) {
      // Only two dashes mark a flag here, so a word such as "-5" is taken as a text to check.
      refuse(t("cli.check_text.unknown_flag") + ": " + a);
    } else {
      texts.push_back(a);
    }
  }
  // Flags alone get this far with a filled argument list, so the test on args above is not enough.
  if (texts.empty()) no_text();

  if (charset) {
    // A named set leaves nothing to detect, so the hints are refused rather than ignored. When
    // both are given, the message names --iso.
    if (iso || country) refuse(changes_nothing_beside_charset_line(iso ? "--iso" : "--country"));
    const auto set = sacd_core::text::CharSet::from_wire_name(*charset);
    if (!set) refuse(t_args("cli.check_text.bad_charset", {{"name", *charset}}));
    for (const auto& line : charset_check_lines(texts, *set)) out_line(line);
    // Asked again here because the report lines are plain text and carry no verdict. One text that
    // does not fit is enough for status 1.
    const bool all_fit =
        std::ranges::all_of(texts, [&](const std::string& text) { return set->unencodable_chars(text).empty(); });
    if (!all_fit) exit_with(1);
    return;
  }

  std::optional<std::string> release;
  if (country) {
    release = orvisk::detect_charset::release_country_code(*country);
    if (!release) refuse(t_args("cli.check_text.bad_country", {{"v", *country}}));
  }
  // The view passed as a hint points into release, which therefore has to stay alive and unchanged
  // through the call.
  const auto detection = orvisk::detect_charset::detect(
      texts, orvisk::detect_charset::hints(iso ? std::optional<std::filesystem::path>(*iso) : std::nullopt,
                                           release ? std::optional<std::string_view>(*release) : std::nullopt));
  for (const auto& line : detect_lines(detection)) out_line(line);
  // An ambiguous choice counts as success; only a refusal or an unsupported script ends with 1.
  if (!std::holds_alternative<cd::Chosen>(detection)) exit_with(1);
}

}  // namespace commands::check_text

}  // namespace orvisk_cli
