/*
 * Accepts text as a web address when it starts with the http or https scheme in any case, holds no
 * blank or control byte, and names a host.
 */
#include "orvisk/weblink_input.hpp"

namespace orvisk::weblink_input {

namespace {

// The prefix must be given in lower case, since just the text is folded.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_web_address(std::string_view text) {
  std::string_view rest;
  if (starts_with_nocase(text, "https://"))
    rest = text.substr(8);
  else if (starts_with_nocase(text, "http://"))
    rest = text.substr(7);
  else
    return false;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b <= 32 || b == 127) return false;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // What stands before the last @ is not the host, so "a@:80" leaves an empty host and is refused.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority.substr(0, authority.find(':'));
  return !host.empty();
}

}  // namespace orvisk::weblink_input
