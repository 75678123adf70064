#pragma once
// The check-text command's pieces: which character set a text calls for, or
// which of its characters a given set would not store, laid out as a table of
// labels and values that wraps long values under the value column.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd_core/text/charset_detect.hpp"
#include "sacd_core/text/text.hpp"

namespace orvisk_cli::check_text {

// Where values start: the largest indent plus the width, in characters, of
// the label (a catalog key, shown in the active language), plus 2.
std::size_t value_column(std::span<const std::pair<std::size_t, std::string_view>> labels);

// One table row: `indent` spaces, the label, spaces up to `column` (one at
// least) and the value, filled word by word into lines of 78 - column
// characters (16 at least); further lines start at the column. A word longer
// than a line stands alone on its line, unbroken.
std::vector<std::string> label_row(std::size_t indent, std::string_view label, std::string_view value,
                                   std::size_t column);

// The refusal of a detection hint that --charset makes pointless.
std::string changes_nothing_beside_charset_line(std::string_view flag);

// The table of a detection's answer, heading first.
std::vector<std::string> detect_lines(const sacd_core::charset_detect::CharsetDetection& detection);

// Each text against `set`: written in full, or the characters it would lose.
std::vector<std::string> charset_check_lines(std::span<const std::string> texts, sacd_core::text::CharSet set);

}  // namespace orvisk_cli::check_text
