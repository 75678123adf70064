// The JSON texts the programs read from outside, over any text: the first
// byte picks the reader (the settings file, a backup's manifest, the
// unfinished-write marker, the four online replies, a window's message and
// a window's edit plan), the rest is the text. Each reader is followed by
// what the program then does with what it read.
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "input_file.hpp"
#include "orvisk/loc_msg.hpp"
#include "orvisk/online/discogs.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "orvisk/online/strict_json.hpp"
#include "orvisk/settings.hpp"
#include "orvisk_bridge/plan_wire.hpp"
#include "sacd_core/safety/manifest.hpp"
#include "sacd_core/safety/marker.hpp"

using namespace orvisk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 9) {
    case 0:
      if (auto s = settings::parse(text)) (void)settings::to_json(*s);
      break;
    case 1:
      if (auto m = sacd_core::backup::parse_manifest_text(text)) {
        (void)sacd_core::backup::manifest_text(*m);
        (void)sacd_core::backup::readme_text(*m);
      }
      break;
    case 2: {
      const fuzz::InputFile file(data + 1, size - 1);
      (void)sacd_core::marker::read_marker(file.path());
      break;
    }
    case 3:
      (void)musicbrainz::parse_search_response(text);
      break;
    case 4:
      if (auto r = musicbrainz::parse_release_reply(text)) {
        for (const auto& medium : r->media)
          for (const auto& track : medium.tracks)
            if (track.recording) (void)musicbrainz::credit_calls(*track.recording);
        (void)model::to_json(musicbrainz::build_release(*r, "mbid"));
      }
      break;
    case 5:
      (void)discogs::parse_search_response(text);
      break;
    case 6:
      if (auto r = discogs::parse_release_response(text)) (void)model::to_json(*r);
      break;
    case 7:
      if (auto m = loc_msg::parse_json(text)) {
        (void)loc_msg::render(*m, "en");
        (void)loc_msg::render(*m, "ru");
        (void)loc_msg::to_json(*m);
      }
      break;
    case 8:
      if (auto v = strict_json::parse(text)) (void)bridge::read_plan(*v);
      break;
  }
  return 0;
}
