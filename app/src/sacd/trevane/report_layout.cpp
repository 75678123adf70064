// Rows to laid-out text: one common value column, one line kind per line.
#include <algorithm>

#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/describe_render.hpp"
#include "sacd_core/text/terminal_safe.hpp"

namespace orvisk::sacd::trevane::describe_render {
namespace {

using sacd_core::text::one_line;

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out: not every compiler deduces an aggregate's bases yet.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Width of the part of a row that must end before the value column, when the
// row has one.
std::optional<std::size_t> counted_label_width(const Row& row) {
  return std::visit(
      Overloaded{[](const LabelValue& r) -> std::optional<std::size_t> { return r.indent + char_width(r.label); },
                 [](const LabelOnly& r) -> std::optional<std::size_t> { return r.indent + char_width(r.text); },
                 [](const LocaleValue& r) -> std::optional<std::size_t> {
                   return r.indent + char_width(one_line(r.label));
                 },
                 [](const auto&) -> std::optional<std::size_t> { return std::nullopt; }},
      row);
}

}  // namespace

std::string_view line_kind_name(LineKind kind) {
  switch (kind) {
    case LineKind::Plain: return "Plain";
    case LineKind::Header: return "Header";
    case LineKind::Value: return "Value";
    case LineKind::Empty: return "Empty";
    case LineKind::Locale: return "Locale";
    case LineKind::Fold: return "Fold";
  }
  return "Plain";
}

std::size_t char_width(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void write_at_column(std::string& out, std::size_t column, std::size_t indent, std::string_view label,
                     std::string_view value) {
  const std::size_t used = indent + char_width(label);
  const std::size_t pad = used < column ? column - used : 1;
  out.append(indent, ' ');
  out += label;
  out.append(pad, ' ');
  out += value;
  out.push_back('\n');
}

Report lay_out(const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, counted_label_width(row).value_or(0));

  Report report;
  report.column = width + 3;
  const std::string empty = i18n::t("report.empty");
  std::string& out = report.text;
  const std::size_t column = report.column;

  auto line = [&out](std::size_t indent, std::string_view text) {
    out.append(indent, ' ');
    out += text;
    out.push_back('\n');
  };
  for (const Row& row : rows) {
    const std::size_t start = out.size();
    const LineKind kind = std::visit(
        Overloaded{
            [&](const Blank&) {
              line(0, "");
              return LineKind::Plain;
            },
            [&](const Text& r) {
              line(0, r.text);
              return LineKind::Plain;
            },
            [&](const Heading& r) {
              line(r.indent, r.text);
              return LineKind::Header;
            },
            [&](const LabelValue& r) {
              write_at_column(out, column, r.indent, r.label, r.value ? one_line(*r.value) : empty);
              return r.value ? LineKind::Value : LineKind::Empty;
            },
            [&](const LabelOnly& r) {
              line(r.indent, r.text);
              return LineKind::Value;
            },
            [&](const LocaleValue& r) {
              write_at_column(out, column, r.indent, one_line(r.label), one_line(r.value));
              return LineKind::Locale;
            },
            [&](const Continuation& r) {
              line(column, one_line(r.text));
              return LineKind::Value;
            },
            [&](const FoldHeading& r) {
              line(r.indent, r.text);
              return LineKind::Fold;
            }},
        row);
    // Values come from the disc, files and services: a line feed inside one
    // is shown as "[LF]" and keeps it on its line. One inside a label or a
    // text row starts a further physical line, which carries the kind of its
    // row.
    const auto lines = static_cast<std::size_t>(std::count(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\n'));
    report.kinds.insert(report.kinds.end(), lines, kind);
  }
  return report;
}

nlohmann::ordered_json report_json(const Report& report) {
  nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
  for (const LineKind kind : report.kinds) kinds.push_back(std::string(line_kind_name(kind)));
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["text"] = report.text;
  doc["kinds"] = std::move(kinds);
  doc["column"] = report.column;
  return doc;
}

}  // namespace orvisk::sacd::trevane::describe_render
