#include "orvisk/settings.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "orvisk/i18n.hpp"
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
  // Why the file is damaged, once a check refused it.
  std::optional<loc_msg::LocMsg> damage;

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool v) override { return depth_ == 1 ? take_flag(v) : scalar(std::nullopt); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt); }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
  bool string(string_t& v) override { return depth_ == 1 ? take_text(v) : scalar(std::nullopt); }
  bool binary(binary_t&) override { return false; }  // not produced by the JSON text reader

  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return depth_ == 0 ? refuse("main.settings_damaged_not_object") : open(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    current_ = nullptr;
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
      if (KEYS[i].name != k) continue;
      if (seen_[i]) return refuse("main.settings_damaged_key_twice", k);
      seen_[i] = true;
      current_ = &KEYS[i];
    }
    return true;
  }

  bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception&) override {
    if (!damage) {
      damage = loc_msg::LocMsg::keyed("main.settings_damaged_syntax",
                                      {{"position", loc_msg::LocMsg::raw(std::to_string(at))}});
    }
    return false;
  }

 private:
  int depth_ = 0;
  const Key* current_ = nullptr;
  std::array<bool, KEYS.size()> seen_{};

  bool refuse(std::string key, std::string_view name = {}) {
    if (!damage) {
      std::vector<std::pair<std::string, loc_msg::LocMsg>> args;
      if (!name.empty()) args.emplace_back("key", loc_msg::LocMsg::raw(std::string(name)));
      damage = loc_msg::LocMsg::keyed(std::move(key), std::move(args));
    }
    return false;
  }
  bool wrong_type() { return refuse("main.settings_damaged_wrong_type", current_->name); }

  bool open() {
    // A container as the value of a known key is the wrong type.
    if (depth_ == 1 && current_ != nullptr) return wrong_type();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  // A value other than a text or flag: fine inside unknown members, refused
  // at the top (a bare scalar) and as the value of a known key.
  bool scalar(std::nullopt_t) {
    if (depth_ > 1 || (depth_ == 1 && current_ == nullptr)) return true;
    return depth_ == 0 ? refuse("main.settings_damaged_not_object") : wrong_type();
  }
  bool take_text(const std::string& v) {
    if (current_ == nullptr) return true;
    if (current_->kind != Kind::Text) return wrong_type();
    settings.*(current_->text) = v;
    return true;
  }
  bool take_flag(bool v) {
    if (current_ == nullptr) return true;
    if (current_->kind != Kind::Flag) return wrong_type();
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

std::expected<Settings, loc_msg::LocMsg> read(std::string_view text) {
  using loc_msg::LocMsg;
  if (!sacd_desktop::unicode::is_valid_utf8(text)) return std::unexpected(LocMsg::keyed("main.settings_damaged_utf8"));
  // The JSON parser would skip a byte-order mark; it is not JSON whitespace.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(LocMsg::keyed("main.settings_damaged_bom"));
  Reader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::unexpected(reader.damage.value_or(LocMsg::keyed("main.settings_damaged_syntax", {{"position", LocMsg::raw("0")}})));
  return reader.settings;
}

std::optional<Settings> parse(std::string_view text) {
  auto read_back = read(text);
  if (!read_back) return std::nullopt;
  return *read_back;
}

namespace {

// A damaged file falls back to the defaults, which changes what the program
// does (no token, English); the person is told once per run which file was
// set aside and why, rather than left to guess.
void tell_damaged_once(const Damage& damage) {
  static std::atomic_flag told = ATOMIC_FLAG_INIT;
  if (told.test_and_set()) return;
  const auto sentence = loc_msg::LocMsg::keyed(
      "main.settings_damaged_ignored", {{"path", loc_msg::LocMsg::raw(damage.path.string())}, {"reason", damage.reason}});
  std::cerr << loc_msg::render(sentence, i18n::active_code()) << '\n';
}

Loaded damaged(const std::filesystem::path& path, loc_msg::LocMsg why) {
  Loaded out;
  out.settings.checkUpdates = false;
  out.damage = Damage{path, std::move(why)};
  return out;
}

}  // namespace

Loaded read_file() {
  const std::filesystem::path path = settings_path();
  if (path.empty()) return {};
  auto text = sacd_desktop::platform::read_small_file(path, MAX_FILE_BYTES);
  if (!text) {
    if (text.error() == std::errc::file_too_large) return damaged(path, loc_msg::LocMsg::keyed("main.settings_damaged_too_large"));
    return {};
  }
  auto settings = read(*text);
  if (!settings) return damaged(path, settings.error());
  return Loaded{*settings, std::nullopt};
}

Settings load() {
  Loaded loaded = read_file();
  if (loaded.damage) tell_damaged_once(*loaded.damage);
  return loaded.settings;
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

std::filesystem::path damaged_copy_path(const std::filesystem::path& path) {
  // Each damaged file keeps its own copy: an older copy may be the only
  // record of what the person once typed.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp_text[32] = {};
  std::strftime(stamp_text, sizeof stamp_text, "%Y%m%dT%H%M%SZ", &utc);
  const std::string stamp = stamp_text;
  std::filesystem::path kept = path;
  kept += ".damaged-" + stamp;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(kept, ec); ++n) {
    kept = path;
    kept += ".damaged-" + stamp + "-" + std::to_string(n);
  }
  return kept;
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
  const std::filesystem::path kept = damaged_copy_path(path);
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
