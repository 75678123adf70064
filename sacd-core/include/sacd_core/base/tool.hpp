#pragma once
// The program's version text, set once at start and recorded by backups and
// unfinished-write markers.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sacd_core::tool {

class OnceText {
 public:
  // Stores `value` unless a value is already stored; true when it was stored.
  bool set(std::string_view value) {
    std::lock_guard lock(mu_);
    if (value_) return false;
    value_ = std::string(value);
    return true;
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  // The stored text, or "unknown" when it was never set.
  std::string get_or_unknown() const { return get().value_or("unknown"); }

 private:
  mutable std::mutex mu_;
  std::optional<std::string> value_;
};

inline OnceText TOOL_VERSION;

// The version both programs store into TOOL_VERSION at start.
inline constexpr std::string_view PROGRAM_VERSION = "2.12.0";

}  // namespace sacd_core::tool
