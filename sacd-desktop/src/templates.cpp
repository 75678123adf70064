/*
 * Fills "{...}" constructs in a text in two passes over the same scanner. The first resolves
 * plural choices, the second inserts argument values: with n as "3", "{n} {n:file|files}" becomes
 * "{n} files" and then "3 files". Values go in last and are not scanned again, so braces inside a
 * value stay plain text. A construct that can't be resolved is kept as written.
 */
#include "sacd_desktop/templates.hpp"

namespace sacd_desktop::templates {
namespace {

// When a name occurs twice, the first entry wins.
const std::string* find_arg(const Args& args, std::string_view name) {
  for (const auto& [n, v] : args) {
    if (n == name) return &v;
  }
  return nullptr;
}

// The form a plural choice selects, or nothing when the construct must stay
// as written. `content` is what lies between the braces and holds a colon.
std::optional<std::string_view> choose_form(std::string_view content, const Args& args) {
  const auto colon = content.find(':');
  const std::string* value = find_arg(args, content.substr(0, colon));
  if (value == nullptr) return std::nullopt;
  const auto count = parse_count(*value);
  if (!count) return std::nullopt;

  std::vector<std::string_view> forms;
  std::string_view rest = content.substr(colon + 1);
  for (;;) {
    const auto bar = rest.find('|');
    // Empty forms count: "{n:|s}" has two, nothing for one and "s" otherwise.
    forms.push_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  const auto index = plural_form(*count, forms.size());
  if (!index) return std::nullopt;
  return forms[*index];
}

// One pass over `text`: every "{...}" construct is handed to `fill`, which
// returns its replacement or nothing to keep it as written.
template <typename Fill>
std::string scan(std::string_view text, Fill fill) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const auto open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    // The first closing brace ends the construct, so a plural form can't contain one.
    const auto close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::string_view content = text.substr(open + 1, close - open - 1);
    if (const auto replacement = fill(content)) {
      out.append(*replacement);
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

// Accepts ASCII digits after at most one plus sign; an empty text or a lone "+" gives nothing.
std::optional<std::uint64_t> parse_count(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so n can't wrap: 18446744073709551615 is accepted, and the same
    // number ending in 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// With three forms, 1 and 21 select the first, 2 and 22 the second, and 0, 5, 11 and 12 the third.
// Any number of forms other than two or three gives nothing, which leaves the construct in the
// text.
std::optional<std::size_t> plural_form(std::uint64_t n, std::size_t forms) {
  if (forms == 2) return n == 1 ? 0 : 1;
  if (forms == 3) {
    const auto mod10 = n % 10;
    const auto mod100 = n % 100;
    if (mod10 == 1 && mod100 != 11) return 0;
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return 1;
    return 2;
  }
  return std::nullopt;
}

std::string interpolate(std::string_view text, const Args& args) {
  if (text.find('{') == std::string_view::npos) return std::string(text);
  const std::string chosen = scan(text, [&](std::string_view content) -> std::optional<std::string_view> {
    if (content.find(':') == std::string_view::npos) return std::nullopt;
    return choose_form(content, args);
  });
  return scan(chosen, [&](std::string_view content) -> std::optional<std::string_view> {
    if (const std::string* value = find_arg(args, content)) return *value;
    return std::nullopt;
  });
}

}  // namespace sacd_desktop::templates
