/*
 * Prints a described block as aligned text: a title line, one row for each field, a row for each
 * of its bit fields, and a closing line with the unclaimed and undefined byte counts. Rows are
 * built by padding each column to a fixed width, and a mark after the value tells whether the
 * format requires the field.
 */
#include "sacd_core/doc/print.hpp"

#include <fmt/format.h>

#include "sacd_core/text/utf8.hpp"

namespace sacd_core::disc_doc {

std::string pad(std::string_view text, std::size_t width, Align align) {
  // Width is counted in decoded characters, because the section sign takes two bytes in UTF-8:
  // "§3.2.7" is 7 bytes but 6 characters, so width 12 adds 6 spaces.
  const std::size_t chars = utf8::decode(text).size();
  // Text that is too long is returned whole, never cut; it pushes the later columns to the right.
  if (chars >= width) return std::string(text);
  const std::string fill(width - chars, ' ');
  return align == Align::Left ? std::string(text) + fill : fill + std::string(text);
}

}  // namespace sacd_core::disc_doc

namespace sacd_core::disc_doc::describe {

namespace {

// `base` is a field name without its index suffix, so one row serves all tracks or channels.
struct Optional {
  std::string_view base;
  std::string_view section;
};

// Fields the format allows to be absent, with the section whose text allows it.
constexpr Optional OPTIONAL_FIELDS[] = {
    {"Genre_Table", "§1.7.2.2"},
    {"Genre_Index", "§1.7.2.2"},
    {"Disc_Catalog_Number", "§3.1.1.3.8"},
    {"Disc_Date", "§3.1.1.3.10"},
    {"Album_Title", "§3.1.2.2"},
    {"Album_Artist", "§3.1.2.3"},
    {"Album_Publisher", "§3.1.2.4"},
    {"Album_Copyright", "§3.1.2.5"},
    {"Album_Title_Phonetic", "§3.1.2.6"},
    {"Album_Artist_Phonetic", "§3.1.2.7"},
    {"Album_Publisher_Phonetic", "§3.1.2.8"},
    {"Album_Copyright_Phonetic", "§3.1.2.9"},
    {"Disc_Title", "§3.1.2.10"},
    {"Disc_Artist", "§3.1.2.11"},
    {"Disc_Publisher", "§3.1.2.12"},
    {"Disc_Copyright", "§3.1.2.13"},
    {"Disc_Title_Phonetic", "§3.1.2.14"},
    {"Disc_Artist_Phonetic", "§3.1.2.15"},
    {"Disc_Publisher_Phonetic", "§3.1.2.16"},
    {"Disc_Copyright_Phonetic", "§3.1.2.17"},
    {"Area_Description", "§3.2.1.4.1"},
    {"Area_Copyright", "§3.2.1.4.2"},
    {"Area_Description_Phonetic", "§3.2.1.4.3"},
    {"Area_Copyright_Phonetic", "§3.2.1.4.4"},
    {"PlayList_Name", "§3.2.10.3"},
};

std::string mark(const sector_desc::FieldInstance& f, const text::DocText& text) {
  const std::string_view name = f.name;
  // "Genre_Table[3]" becomes "Genre_Table". Without a bracket, find gives npos and substr keeps
  // the whole name.
  const std::string_view base = name.substr(0, name.find('['));
  for (const auto& o : OPTIONAL_FIELDS) {
    // The closing bracket is added here, after the section, so `mark_optional` has to supply the
    // opening part.
    if (o.base == base) return fmt::format("{}{}]", text.mark_optional, o.section);
  }
  // Bytes that no field claimed, and fields without a section, get no mark. Whatever remains
  // counts as mandatory.
  if (name == sector_desc::UNCLAIMED || f.spec.empty()) return {};
  return std::string(text.mark_mandatory);
}

// A single bit gives "b15", a range gives "b14..b0".
std::string bit_label(const sector_desc::BitField& b) {
  return b.high_bit == b.low_bit ? fmt::format("b{}", b.high_bit) : fmt::format("b{}..b{}", b.high_bit, b.low_bit);
}

}  // namespace

// Writes line by line and returns the first sink error at once, so the lines before it may already
// be out.
std::error_code print_described(const DescribedBlock& block, std::uint64_t lsn, std::string_view indent,
                                const text::DocText& text, DocSink& out) {
  if (auto e = out.write(fmt::format("{}{}\n", indent, text.block_title(lsn, block.name)))) return e;
  for (const auto& f : block.tiled.fields) {
    const std::string row = fmt::format(
        "{}  +{} {} B  {} {} {} {}{}{}\n", indent, pad(fmt::format("{}", f.offset), 5, Align::Left),
        pad(fmt::format("{}", f.length), 5, Align::Right), pad(f.name, 28, Align::Left),
        pad(f.type_text, 22, Align::Left), pad(f.spec, 12, Align::Left), f.value, f.alias ? " (alias)" : "",
        mark(f, text));
    if (auto e = out.write(row)) return e;
    for (const auto& b : f.bits) {
      const std::string bit_row =
          fmt::format("{}  {} {}  {} {} {} {}\n", indent, pad("", 7, Align::Left), pad(bit_label(b), 7, Align::Right),
                      pad(b.name, 28, Align::Left), pad("", 22, Align::Left), pad(b.spec, 12, Align::Left), b.value);
      if (auto e = out.write(bit_row)) return e;
    }
  }
  return out.write(
      fmt::format("{}{}\n", indent, text.block_counts(block.tiled.unclaimed_bytes, block.tiled.undefined_bytes)));
}

}  // namespace sacd_core::disc_doc::describe
