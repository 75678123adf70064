/*
 * Renders the error as debug text: its kName, then the numbers `need` and `have`.
 */
#include "sacd_core/audio/dst/plain_dsd.hpp"

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::dst::plain_dsd {

std::string PlainDsdError::debug() const {
  return debug_text::Fields(value.kName).num("need", value.need).num("have", value.have).str();
}

}  // namespace sacd_core::audio::dst::plain_dsd
