#pragma once
// The hosts the online lookups may reach and the contact address the
// programs name in their User-Agent: fixed here and nowhere else.
#include <string_view>

namespace orvisk::online {

inline constexpr std::string_view MUSICBRAINZ_HOST = "musicbrainz.org";
inline constexpr std::string_view COVERARTARCHIVE_HOST = "coverartarchive.org";
// Where the Cover Art Archive redirects its image requests.
inline constexpr std::string_view ARCHIVE_IMAGE_HOST = "archive.org";
// Services ask clients to name a way to reach their maintainers.
inline constexpr std::string_view CONTACT_ADDRESS = "orvisk-maintainers@example.org";

}  // namespace orvisk::online
