#pragma once
// Sets the user-interface language for the life of the value.
#include <string>

#include "orvisk/i18n.hpp"

namespace app_test {

struct Lang {
  std::string saved = orvisk::i18n::ACTIVE.get();
  explicit Lang(const char* code) { orvisk::i18n::ACTIVE.set(code); }
  ~Lang() { orvisk::i18n::ACTIVE.set(saved); }
  Lang(const Lang&) = delete;
  Lang& operator=(const Lang&) = delete;
};

}  // namespace app_test
