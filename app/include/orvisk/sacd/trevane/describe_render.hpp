#pragma once
// sacd/trevane (orvisk::sacd::trevane) is the product library's save pipeline
// and extraction part; the disc-description report it shows lives here too.
//
// Label/value reports: rows collected in order and laid out in one pass with a
// common value column, plus one line kind per line so a viewer can style the
// report without parsing it. The disc description renders into such a report,
// or into its fixed-form JSON document.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "sacd_core/describe/describe.hpp"

namespace orvisk::sacd::trevane::describe_render {

// ---- Rows and lay-out -------------------------------------------------------

struct Blank {};
struct Text {
  std::string text;
};
struct Heading {
  std::size_t indent = 0;
  std::string text;
};
struct LabelValue {
  std::size_t indent = 0;
  std::optional<std::string> value;  // absent: shown as the "report.empty" text
  std::string label;
};
struct LabelOnly {
  std::size_t indent = 0;
  std::string text;
};
struct LocaleValue {
  std::size_t indent = 0;
  std::string label;  // a text-channel label
  std::string value;
};
struct Continuation {
  std::string text;  // a further value line of the row before
};
struct FoldHeading {
  std::size_t indent = 0;
  std::string text;
};

using Row = std::variant<Blank, Text, Heading, LabelValue, LabelOnly, LocaleValue, Continuation, FoldHeading>;

enum class LineKind : std::uint8_t { Plain = 0, Header = 1, Value = 2, Empty = 3, Locale = 4, Fold = 5 };

std::string_view line_kind_name(LineKind kind);

struct Report {
  std::string text;              // every line ends with a line feed
  std::vector<LineKind> kinds;   // one per line
  std::size_t column = 0;        // value column, in Unicode scalar values
  bool operator==(const Report&) const = default;
};

// Unicode scalar values in a UTF-8 text (bytes that are not continuation bytes).
std::size_t char_width(std::string_view text);

// Appends `indent` spaces, the label, padding up to `column` (at least one
// space) and the value, then a line feed.
void write_at_column(std::string& out, std::size_t column, std::size_t indent, std::string_view label,
                     std::string_view value);

// Lays the rows out with one value column, three characters after the widest
// counted label. A value (and a text-channel label) holding a line feed shows
// it as "[LF]" and stays on its line; another label or a text row holding one
// gives further lines, each of the kind of its row, so kinds and lines stay in
// step.
Report lay_out(const std::vector<Row>& rows);

// {"text": ..., "kinds": [...], "column": n}, as the window receives it.
nlohmann::ordered_json report_json(const Report& report);

// ---- The description report -------------------------------------------------

struct ReportSections {
  bool tracks = false;  // per-track times, ISRC, genre, index marks, item counts
  bool text = false;    // master text, area text, track texts
  bool flags = false;   // raw flag fields
  bool links = false;   // web links and playlists
};

// The description laid out as a report in the active language. `ms` writes
// times with milliseconds instead of frames.
Report render(const sacd_core::describe::DiscDescription& desc, std::string_view title,
              const ReportSections& sections, bool ms);

// Frames (75 a second) as "M:SS:FF", or "M:SS.mmm" with `ms`; minutes are not
// wrapped, every number has at least two digits.
std::string format_time(std::uint64_t frames, bool ms);

// "charsetShort.<code>" text for a known wire name, the name itself otherwise.
std::string charset_display(std::string_view char_set);

// One genre's name: the general genre name, or "report.genre_numeric".
std::string genre_name(const sacd_core::describe::GenreRef& genre);

// The names of the genres that are not (0, 0), joined with ", "; absent when
// none is left.
std::optional<std::string> genre_list(const std::vector<sacd_core::describe::GenreRef>& genres);

// The layout word, ", " and "DST" or "DSD".
std::string sound_label(const sacd_core::describe::DescArea& area);

// Four characters "1"/"0".
std::string fmt_flags(const std::array<bool, 4>& flags);

// One label per locale: its language, with the character set in brackets when
// another locale of the list has the same language.
std::vector<std::string> locale_labels(const std::vector<sacd_core::describe::DescLocale>& locales);

// ---- The description as JSON -------------------------------------------------

struct JsonError {
  std::string message;
  bool operator==(const JsonError&) const = default;
};

// The description as one pretty-printed JSON document in fixed key order, with
// no newline after the closing brace.
std::expected<std::string, JsonError> render_json(const sacd_core::describe::DiscDescription& desc);

}  // namespace orvisk::sacd::trevane::describe_render
