/*
 * Turns a DST error into text and defines the error type's copy, move, destruction and comparison.
 * The error holds one of several alternatives in a variant, and name(), display() and debug() each
 * visit it. display() gives a sentence for people, while debug() gives the alternative's name with
 * its fields. Both visitors need an overload for every alternative, so adding one without
 * extending them stops the build.
 */
#include "sacd_core/audio/dst/error.hpp"

#include <fmt/format.h>

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::dst::error {
namespace {

using E = DstError;
using debug_text::Fields;

// Read errors pass on the text of the bit reader's own error behind a prefix; the other overloads
// format their own fields.
struct DisplayVisitor {
  std::string operator()(const E::Bits& e) const { return "DST frame read error: " + e.error.display(); }
  std::string operator()(const E::BadChannels& e) const {
    return fmt::format("N_Channels {} outside 1..=6", e.value);
  }
  std::string operator()(const E::BadFrameLength& e) const {
    return fmt::format("Frame_Length {} outside 1..=4704 bytes per channel", e.value);
  }
  std::string operator()(const E::ReservedNonZero& e) const {
    return fmt::format("reserved field {} was not zero (refusing to guess)", e.field);
  }
  std::string operator()(const E::RawDsdLengthMismatch& e) const {
    // The arguments go in as `have` then `need`, the reverse of the debug form. Two channels of
    // 4704 bytes need 1 + 2 * 4704 = 9409.
    return fmt::format("raw-DSD frame is {} bytes, expected {} (1 + N_Channels * Frame_Length)", e.have, e.need);
  }
  std::string operator()(const E::BadSegmentation& e) const {
    return fmt::format("bad DST Segmentation (refusing to guess): {}", e.reason);
  }
  std::string operator()(const E::BadMapping& e) const {
    return fmt::format("bad DST Mapping (refusing to guess): {}", e.reason);
  }
  std::string operator()(const E::BadFilterCoef& e) const {
    return fmt::format("bad DST Filter_Coef_Sets (refusing to guess): {}", e.reason);
  }
  std::string operator()(const E::BadPtable& e) const {
    return fmt::format("bad DST Probability_Tables (refusing to guess): {}", e.reason);
  }
  std::string operator()(const E::BadHeader& e) const {
    return fmt::format("bad DST frame header (refusing to guess): {}", e.reason);
  }
  std::string operator()(const E::DecodeWorkerPanicked&) const { return "a parallel decode worker thread panicked"; }
};

// Labels come from each alternative's `kName`, the same constant name() returns, so the two cannot
// disagree.
struct DebugVisitor {
  std::string operator()(const E::Bits& e) const { return debug_text::wrapped(e.kName, e.error.debug()); }
  std::string operator()(const E::BadChannels& e) const { return Fields(e.kName).num("value", e.value).str(); }
  std::string operator()(const E::BadFrameLength& e) const { return Fields(e.kName).num("value", e.value).str(); }
  std::string operator()(const E::ReservedNonZero& e) const { return Fields(e.kName).text("field", e.field).str(); }
  std::string operator()(const E::RawDsdLengthMismatch& e) const {
    return Fields(e.kName).num("need", e.need).num("have", e.have).str();
  }
  std::string operator()(const E::BadSegmentation& e) const { return Fields(e.kName).text("reason", e.reason).str(); }
  std::string operator()(const E::BadMapping& e) const { return Fields(e.kName).text("reason", e.reason).str(); }
  std::string operator()(const E::BadFilterCoef& e) const { return Fields(e.kName).text("reason", e.reason).str(); }
  std::string operator()(const E::BadPtable& e) const { return Fields(e.kName).text("reason", e.reason).str(); }
  std::string operator()(const E::BadHeader& e) const { return Fields(e.kName).text("reason", e.reason).str(); }
  std::string operator()(const E::DecodeWorkerPanicked& e) const { return Fields(e.kName).str(); }
};

}  // namespace

std::string_view DstError::name() const {
  // `e` is a const reference, and a reference type has no members to name, hence the decay before
  // `::kName`.
  return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::kName; }, value_);
}
std::string DstError::display() const { return std::visit(DisplayVisitor{}, value_); }
std::string DstError::debug() const { return std::visit(DebugVisitor{}, value_); }

// The move operations below are declared noexcept, so a move that threw would call std::terminate.
// Checking the held value here makes that a build error instead.
static_assert(std::is_nothrow_move_constructible_v<DstError::Value>);
// Defaulting these outside the class gives them one definition here, rather than inline code in
// every user of the header.
DstError::DstError(const DstError&) = default;
DstError::DstError(DstError&&) noexcept = default;
DstError& DstError::operator=(const DstError&) = default;
DstError& DstError::operator=(DstError&&) noexcept = default;
DstError::~DstError() = default;
bool DstError::operator==(const DstError&) const = default;

}  // namespace sacd_core::audio::dst::error
