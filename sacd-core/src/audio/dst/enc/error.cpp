/*
 * Gives the encoder's error type its name, its debug text and its copy, move and compare
 * operations, all through the variant it holds; name needs only the type of the alternative, debug
 * its fields as well.
 */
#include "sacd_core/audio/dst/enc/error.hpp"

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::dst::enc::error {
namespace {

using E = EncodeError;
using debug_text::Fields;

// Each alternative needs an overload here; std::visit does not compile when a newly added error
// has none.
struct DebugVisitor {
  std::string operator()(const E::BadChannels& e) const { return Fields(e.kName).num("value", e.value).str(); }
  std::string operator()(const E::BadFrameLength& e) const { return Fields(e.kName).num("value", e.value).str(); }
  std::string operator()(const E::ChannelLengthMismatch& e) const {
    return Fields(e.kName).num("channel", e.channel).num("need", e.need).num("have", e.have).str();
  }
  std::string operator()(const E::ChannelCountMismatch& e) const {
    return Fields(e.kName).num("need", e.need).num("have", e.have).str();
  }
  std::string operator()(const E::InternalEncodeError& e) const {
    return Fields(e.kName).text("reason", e.reason).str();
  }
  std::string operator()(const E::EncodeWorkerPanicked& e) const { return Fields(e.kName).str(); }
  std::string operator()(const E::SelfCheckFailed& e) const {
    return Fields(e.kName).num("frame_index", e.frame_index).str();
  }
  std::string operator()(const E::CEncoderContract& e) const { return Fields(e.kName).num("code", e.code).str(); }
};

}  // namespace

std::string_view EncodeError::name() const {
  // decltype(e) is a reference, so decay_t strips it before kName can be looked up on the type.
  return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::kName; }, value_);
}
std::string EncodeError::debug() const { return std::visit(DebugVisitor{}, value_); }

// The move constructor below promises noexcept; if the variant's own move could throw, that
// promise would end the program, so this stops the build instead.
static_assert(std::is_nothrow_move_constructible_v<EncodeError::Value>);
EncodeError::EncodeError(const EncodeError&) = default;
EncodeError::EncodeError(EncodeError&&) noexcept = default;
EncodeError& EncodeError::operator=(const EncodeError&) = default;
EncodeError& EncodeError::operator=(EncodeError&&) noexcept = default;
EncodeError::~EncodeError() = default;
bool EncodeError::operator==(const EncodeError&) const = default;

}  // namespace sacd_core::audio::dst::enc::error
