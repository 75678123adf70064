#pragma once
// Whether a text typed as a web link is a usable web address.
#include <string_view>

namespace orvisk::weblink_input {

// True for "http://" or "https://" (any letter case) followed by a non-empty
// host, with no control character, space or DEL anywhere in the text.
bool is_web_address(std::string_view text);

}  // namespace orvisk::weblink_input
