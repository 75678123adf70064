/*
 * Carries the page's catalogue searches, release fetches and cover requests to the lookup and
 * cover_file functions and words their results as replies. A failed search, fetch or save becomes
 * a rejection, while reading a cover or asking whether its target exists answers with success
 * either way. A cover is saved to the folder that holds the image.
 */
#include <filesystem>

#include "orvisk/cover_file.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/lookup.hpp"
#include "orvisk/path_text.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/commands.hpp"

namespace orvisk::bridge::commands {
namespace {

namespace fs = std::filesystem;

}  // namespace

Reply meta_search(const std::string& source, const std::string& artist, const std::string& album,
                  const std::vector<std::string>& catalogs) {
  auto hits = lookup::meta_search(source, artist, album, catalogs);
  if (!hits) return rejection(hits.error());
  return success(lookup::hits_json(*hits));
}

Reply meta_fetch(const std::string& source, const std::string& id) {
  auto release = lookup::meta_fetch(source, id);
  if (!release) return rejection(release.error());
  return success(model::to_json(*release));
}

Reply meta_cover(const std::string& source, const std::string& cover_ref, const std::string& iso_path,
                 bool overwrite) {
  const fs::path image(iso_path);
  // A bare name such as disc.iso has no parent path and is refused before save_cover is called;
  // music/disc.iso gives music.
  if (!image.has_parent_path()) return rejection(i18n::t("main.iso_no_parent"));
  // A source that is_musicbrainz does not accept goes to Discogs; no name is refused here.
  auto saved = lookup::save_cover(lookup::is_musicbrainz(source) ? lookup::Source::MusicBrainz : lookup::Source::Discogs,
                                  cover_ref, image.parent_path(),
                                  overwrite ? cover_file::Existing::Replace : cover_file::Existing::Refuse);
  if (!saved) return rejection(saved.error());
  return success(wire::dump(wire::Json(path_text(*saved))));
}

Reply read_cover(const std::string& iso_path) {
  return success(wire::dump(wire::Json(cover_file::shown_data_url(iso_path))));
}

Reply cover_target_exists(const std::string& iso_path) {
  const bool there = cover_file::target_exists(iso_path);
  return success(there ? "true" : "false");
}

}  // namespace orvisk::bridge::commands
