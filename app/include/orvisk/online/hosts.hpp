#pragma once
// The hosts the online lookups may reach and the contact address the
// programs name in their User-Agent: fixed here and nowhere else.
#include <string_view>

namespace orvisk::online {

inline constexpr std::string_view MUSICBRAINZ_HOST = "musicbrainz.org";
inline constexpr std::string_view COVERARTARCHIVE_HOST = "coverartarchive.org";
// Where the Cover Art Archive redirects its image requests.
inline constexpr std::string_view ARCHIVE_IMAGE_HOST = "archive.org";
// Discogs: the domain whose hosts the Discogs client may reach, the API
// host (the only one that is sent the user's token) and the web page host.
inline constexpr std::string_view DISCOGS_DOMAIN = "discogs.com";
inline constexpr std::string_view DISCOGS_API_HOST = "api.discogs.com";
inline constexpr std::string_view DISCOGS_WEB_HOST = "www.discogs.com";
// The project's own web site: its front page is the project page the
// window links to, and "version.txt" at its root names the newest release.
inline constexpr std::string_view PROJECT_HOST = "orvisk.tamberlo.org";
// Services ask clients to name a way to reach their maintainers.
inline constexpr std::string_view CONTACT_ADDRESS = "orvisk-maintainers@example.org";

}  // namespace orvisk::online
