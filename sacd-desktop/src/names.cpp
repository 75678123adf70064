/*
 * Turns a naming mask and a set of tag values into one path component. The mask is cut into
 * literal and variable pieces, brackets around absent values are removed, the pieces are joined,
 * doubled separators are merged and the ends are trimmed. Sanitizing comes after the joining, so
 * it covers characters from the values as well as from the mask. A result without a letter or
 * digit gives way to the caller's fallback. The preview takes the same path with fixed sample
 * values.
 */
#include "sacd_desktop/names.hpp"
#include "sacd_core/text/terminal_safe.hpp"
#include "sacd_core/text/utf8.hpp"

#include <variant>
#include <vector>

#include "sacd_desktop/unicode.hpp"

namespace sacd_desktop::names {

// One piece of a parsed mask: a literal text, or a variable with its value
// (absent when it renders empty).
struct Literal {
  std::string text;
};
struct Variable {
  std::optional<std::string> value;
};
using Piece = std::variant<Literal, Variable>;

// parse_mask passes in a position found in VARIABLES, so these cases must keep the order of that
// list. Index 15 and anything above it falls to the default.
const std::optional<std::string>& MaskValues::at(std::size_t index) const {
  switch (index) {
    case 0: return albumartist;
    case 1: return album;
    case 2: return year;
    case 3: return catalog;
    case 4: return disc;
    case 5: return genre;
    case 6: return publisher;
    case 7: return area;
    case 8: return format;
    case 9: return track;
    case 10: return totaltracks;
    case 11: return title;
    case 12: return artist;
    case 13: return composer;
    case 14: return lyricist;
    default: return isrc;
  }
}

namespace {

using unicode::decode_at;

std::vector<Piece> parse_mask(std::string_view mask, const MaskValues& values, MaskScope scope) {
  std::vector<Piece> pieces;
  auto literal = [&](std::string_view text) {
    if (!text.empty()) pieces.emplace_back(Literal{std::string(text)});
  };
  std::size_t pos = 0;
  while (pos < mask.size()) {
    const std::size_t open = mask.find('%', pos);
    if (open == std::string_view::npos) {
      literal(mask.substr(pos));
      break;
    }
    literal(mask.substr(pos, open - pos));
    const std::size_t close = mask.find('%', open + 1);
    if (close == std::string_view::npos) {
      // A percent sign without a partner is plain text, so "100%" keeps its sign.
      literal(mask.substr(open));
      break;
    }
    const std::string_view token = mask.substr(open, close - open + 1);
    std::size_t index = 0;
    while (index < VARIABLES.size() && VARIABLES[index] != token) ++index;
    if (index == VARIABLES.size()) {
      // An unknown token such as "%foo%" stays as written, as a literal piece of its own.
      literal(token);
    } else {
      const auto& value = values.at(index);
      // A per-track variable in a scope without track values counts as absent, so the brackets
      // around it can collapse like those around an empty tag.
      const bool allowed = index < FIRST_PER_TRACK_VARIABLE || has_track_values(scope);
      pieces.emplace_back(Variable{allowed && value && !value->empty() ? value : std::nullopt});
    }
    pos = close + 1;
  }
  return pieces;
}

// Removes the brackets around a variable that renders empty, with the
// whitespace that separated the opening bracket from the text before it:
// "Album (%year%)" without a year becomes "Album".
void collapse_empty_brackets(std::vector<Piece>& pieces) {
  static constexpr std::pair<char, char> BRACKETS[] = {{'(', ')'}, {'[', ']'}, {'{', '}'}};
  // Only a variable with a literal on both sides qualifies, hence the bounds. The literals are
  // edited in place: in "(%year%) [%disc%]" with both absent, the middle text ") [" is first cut
  // to " [" and then serves as the opening side for the second variable.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const auto* var = std::get_if<Variable>(&pieces[i]);
    auto* before = std::get_if<Literal>(&pieces[i - 1]);
    auto* after = std::get_if<Literal>(&pieces[i + 1]);
    if (var == nullptr || var->value || before == nullptr || after == nullptr) continue;
    const std::string_view l = unicode::trim_white_space_end(before->text);
    const std::string_view r = unicode::trim_white_space_start(after->text);
    if (l.empty() || r.empty()) continue;
    for (const auto& [o, c] : BRACKETS) {
      if (l.back() == o && r.front() == c) {
        // Both new texts are built before either assignment, because l and r are views into the
        // strings being replaced.
        std::string new_before(unicode::trim_white_space_end(l.substr(0, l.size() - 1)));
        std::string new_after(r.substr(1));
        before->text = std::move(new_before);
        after->text = std::move(new_after);
        break;
      }
    }
  }
}

std::string collapse_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

// Merges the separators left around an absent value: "A - %year% - B" without a year joins to "A -
// - B", collapse_spaces makes that "A - - B", and this makes it "A - B". Spaces must therefore be
// collapsed first. The outer loop repeats because one pass can leave a new match: " - - - "
// becomes " - - " and only then " - ".
std::string collapse_spaced_hyphens(std::string text) {
  static constexpr std::string_view DOUBLE = " - - ";
  while (text.find(DOUBLE) != std::string::npos) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(DOUBLE, pos)) != std::string::npos; pos = hit + DOUBLE.size()) {
      out.append(text, pos, hit - pos);
      out.append(" - ");
    }
    out.append(text, pos);
    text = std::move(out);
  }
  return text;
}

std::string_view trim_spaces_and_hyphens(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" -");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" -");
  return text.substr(first, last - first + 1);
}

bool has_letter_or_digit(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = decode_at(text, pos);
    if (unicode::is_alphanumeric(d.cp)) return true;
    pos += d.len;
  }
  return false;
}

// Compares without regard to ASCII case. "com1" matches, while "COM0" and "COM10" do not. The
// caller passes the part before the first dot, since Windows reserves "CON.txt" as well as "CON".
bool is_reserved_device_name(std::string_view stem) {
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

// Makes the text usable as a single name: path separators become underscores, so a value can't add
// a folder level. "AC/DC: Live." becomes "AC_DC_ Live".
std::string sanitize_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = decode_at(text, pos);
    switch (d.cp) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        out.push_back('_');
        break;
      default:
        if (d.cp < 0x20) {
          out.push_back('_');
        } else if ((d.cp >= 0x7F && d.cp <= 0x9F) || sacd_core::text::is_bidi_control(d.cp)) {
          // Left out: DEL and the C1 controls show as nothing or garble a
          // listing, and a direction control makes "Kind of Blue <RLO>osi.txt"
          // read as "Kind of Blue txt.iso".
        } else {
          sacd_core::utf8::append(out, d.cp);
        }
    }
    pos += d.len;
  }
  // Windows drops trailing dots and spaces from a name, so they are cut here. At the start only
  // spaces go; a leading dot stays.
  const std::size_t end = out.find_last_not_of(" .");
  out.erase(end == std::string::npos ? 0 : end + 1);
  const std::size_t start = out.find_first_not_of(' ');
  out.erase(0, start == std::string::npos ? out.size() : start);
  // Text that was empty, or held only spaces, dots or left-out characters, ends here, so the
  // result is never empty.
  if (out.empty()) return "_";
  // One character inserted as a character: inserting the text "_" makes
  // GCC 12 warn (-Wrestrict, a false positive) in optimised builds.
  if (is_reserved_device_name(std::string_view(out).substr(0, out.find('.')))) out.insert(out.begin(), '_');
  return out;
}

std::string render_mask_or(std::string_view mask, const MaskValues& values, MaskScope scope,
                           std::string_view fallback) {
  std::vector<Piece> pieces = parse_mask(mask, values, scope);
  collapse_empty_brackets(pieces);

  std::string joined;
  for (const Piece& piece : pieces) {
    if (const auto* lit = std::get_if<Literal>(&piece)) {
      joined += lit->text;
    } else if (const auto& value = std::get<Variable>(piece).value) {
      joined += *value;
    }
  }
  std::string text = collapse_spaced_hyphens(collapse_spaces(joined));
  // White space is trimmed again at the end because removing a hyphen can expose a tab or another
  // space character that the middle step does not remove.
  const std::string_view trimmed = unicode::trim_white_space(trim_spaces_and_hyphens(unicode::trim_white_space(text)));
  std::string name = sanitize_component(trimmed);
  // Tested after sanitizing, so a name of replaced characters such as "___" is refused too. The
  // fallback is sanitized but not tested for letters or digits.
  if (!has_letter_or_digit(name)) return sanitize_component(fallback);
  return name;
}

MaskValues sample_values() {
  MaskValues v;
  v.albumartist = "Example Artist";
  v.album = "Example Album";
  v.year = "1985";
  v.catalog = "EX-001";
  v.disc = "1";
  v.genre = "Rock";
  v.publisher = "Example Records";
  v.area = "Stereo";
  v.format = "DSF";
  v.track = "01";
  v.totaltracks = "09";
  v.title = "Example Title";
  v.artist = "Example Artist";
  v.composer = "Example Writer";
  v.lyricist = "Example Writer";
  v.isrc = "ZZX992600001";
  return v;
}

std::string mask_preview(std::string_view mask, MaskScope scope, std::string_view fallback) {
  return render_mask_or(mask, sample_values(), scope, fallback);
}

}  // namespace sacd_desktop::names
