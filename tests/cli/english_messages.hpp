#pragma once
// Puts the messages in English for the life of the value, then back.
#include <string>

#include "orvisk/i18n.hpp"

namespace cli_test {

struct EnglishMessages {
  std::string saved = orvisk::i18n::ACTIVE.get();
  EnglishMessages() { orvisk::i18n::ACTIVE.set("en"); }
  ~EnglishMessages() { orvisk::i18n::ACTIVE.set(saved); }
  EnglishMessages(const EnglishMessages&) = delete;
  EnglishMessages& operator=(const EnglishMessages&) = delete;
};

}  // namespace cli_test
