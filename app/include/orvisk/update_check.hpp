#pragma once
// The quiet check for a newer published version of the program.
#include <optional>
#include <string>

#include "orvisk/online/http.hpp"

namespace orvisk {

// The newest version the project's web site names, as "2.13.0", when it is
// newer than `running`; nothing otherwise. Nothing too for every failure:
// the check is a courtesy and never bothers the person. One GET of
// "https://<project host>/version.txt" through `transport`, no redirect
// followed, at most 1024 body bytes read.
std::optional<std::string> newer_version(net::HttpTransport& transport, std::string_view running);

// The window's check: nothing, and no request at all, when the settings turn
// it off; otherwise newer_version over a client that gives up after 3
// seconds, compared with this program's version.
std::optional<std::string> check_update();

}  // namespace orvisk
