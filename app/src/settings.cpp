#include "orvisk/settings.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "sacd_desktop/atomic_write.hpp"
#include "sacd_desktop/config_dir.hpp"
#include "sacd_desktop/platform.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::settings {
namespace {

// The file holds a few hundred bytes; anything far larger is not ours.
constexpr std::size_t MAX_FILE_BYTES = 1 << 20;

enum class Kind { Text, Flag };

struct Key {
  std::string_view name;
  Kind kind;
  std::string Settings::* text;
  bool Settings::* flag;
};

constexpr std::array<Key, 8> KEYS = {{
    {"discogsToken", Kind::Text, &Settings::discogsToken, nullptr},
    {"blockTrackMismatch", Kind::Flag, nullptr, &Settings::blockTrackMismatch},
    {"language", Kind::Text, &Settings::language, nullptr},
    {"checkUpdates", Kind::Flag, nullptr, &Settings::checkUpdates},
    {"albumFolderMask", Kind::Text, &Settings::albumFolderMask, nullptr},
    {"trackFileMask", Kind::Text, &Settings::trackFileMask, nullptr},
    {"editMasterFileMask", Kind::Text, &Settings::editMasterFileMask, nullptr},
    {"replaceUnsupportedChars", Kind::Flag, nullptr, &Settings::replaceUnsupportedChars},
}};

// Strict reader over the JSON parser's event stream: accepts one object,
// takes the known keys at its top level and refuses the first event that
// makes the file damaged. Returning false stops the parse.
class Reader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Settings settings;

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool v) override { return depth_ == 1 ? take_flag(v) : scalar(std::nullopt); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt); }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
  bool string(string_t& v) override { return depth_ == 1 ? take_text(v) : scalar(std::nullopt); }
  bool binary(binary_t&) override { return false; }  // not produced by the JSON text reader

  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return depth_ == 0 ? false : open(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    current_ = nullptr;
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
      if (KEYS[i].name != k) continue;
      if (seen_[i]) return false;  // a known key given twice
      seen_[i] = true;
      current_ = &KEYS[i];
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  const Key* current_ = nullptr;
  std::array<bool, KEYS.size()> seen_{};

  bool open() {
    // A container as the value of a known key is the wrong type.
    if (depth_ == 1 && current_ != nullptr) return false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  // A value other than a text or flag: fine inside unknown members, refused
  // at the top (a bare scalar) and as the value of a known key.
  bool scalar(std::nullopt_t) const { return depth_ > 1 || (depth_ == 1 && current_ == nullptr); }
  bool take_text(const std::string& v) {
    if (current_ == nullptr) return true;
    if (current_->kind != Kind::Text) return false;
    settings.*(current_->text) = v;
    return true;
  }
  bool take_flag(bool v) {
    if (current_ == nullptr) return true;
    if (current_->kind != Kind::Flag) return false;
    settings.*(current_->flag) = v;
    return true;
  }
};

}  // namespace

std::filesystem::path settings_path() {
  const std::filesystem::path folder = sacd_desktop::config_dir();
  if (folder.empty()) return {};
  return folder / "settings.json";
}

std::optional<Settings> parse(std::string_view text) {
  if (!sacd_desktop::unicode::is_valid_utf8(text)) return std::nullopt;
  // The JSON parser would skip a byte-order mark; it is not JSON whitespace.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Reader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return reader.settings;
}

Settings load() {
  const std::filesystem::path path = settings_path();
  if (path.empty()) return {};
  auto text = sacd_desktop::platform::read_small_file(path, MAX_FILE_BYTES);
  if (!text) return {};
  return parse(*text).value_or(Settings{});
}

nlohmann::ordered_json to_document(const Settings& settings) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const Key& key : KEYS) {
    if (key.kind == Kind::Text) {
      doc[std::string(key.name)] = settings.*(key.text);
    } else {
      doc[std::string(key.name)] = settings.*(key.flag);
    }
  }
  return doc;
}

std::string to_json(const Settings& settings) {
  return to_document(settings).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<loc_msg::LocMsg> SaveReport::notice() const {
  if (!kept_damaged) return std::nullopt;
  return loc_msg::LocMsg::keyed("main.settings_damaged_kept", {{"path", loc_msg::LocMsg::raw(kept_damaged->string())}});
}

std::expected<SaveReport, std::error_code> save(const Settings& settings) {
  const std::filesystem::path path = settings_path();
  if (path.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  sacd_desktop::AtomicWriteOptions options;
  options.file_mode = 0600;
  options.folder_mode = sacd_desktop::CONFIG_FOLDER_MODE;

  // A file that load() reads as the defaults, though it is there, was most
  // likely edited by hand with a slip; replacing it silently would lose it.
  SaveReport report;
  std::filesystem::path kept = path;
  kept += ".damaged";
  if (auto old = sacd_desktop::platform::read_small_file(path, MAX_FILE_BYTES); old && !parse(*old)) {
    if (auto copied = sacd_desktop::atomic_write(kept, *old, options); !copied) return std::unexpected(copied.error());
    report.kept_damaged = kept;
  } else if (!old && old.error() == std::errc::file_too_large) {
    // Far too large to be ours or to copy: moved aside whole instead.
    if (auto moved = sacd_desktop::platform::rename_replace(path, kept); !moved) return std::unexpected(moved.error());
    report.kept_damaged = kept;
  }
  if (auto written = sacd_desktop::atomic_write(path, to_json(settings), options); !written) {
    return std::unexpected(written.error());
  }
  return report;
}

}  // namespace orvisk::settings
