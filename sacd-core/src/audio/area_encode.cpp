#include "sacd_core/audio/area_encode.hpp"

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::area_encode {
namespace {

using A = AreaEncodeError;
using debug_text::Fields;
using debug_text::wrapped;

constexpr std::string_view kNames[] = {
    "EmptyArea",        "EmptyTrack",        "BadFrameShape",           "UnsupportedFrameFormat",
    "TooFewFrames",     "SelfCheckMismatch", "Overflow",                "Io",
    "EmptyDstBlob",     "DstBlobTooLarge",   "DstFrameExceedsNSectors", "UnsupportedChannelCount",
    "DstFrameCountMismatch", "ZeroMainStepSize", "IllegalMainStepSize", "Sector",
    "AccessListTooManyEntries", "DstMaxByteRateExceeded",
};
static_assert(std::size(kNames) == std::variant_size_v<A::Value>);

struct DebugVisitor {
  std::string_view name;
  std::string operator()(const A::EmptyArea&) const { return std::string(name); }
  std::string operator()(const A::EmptyTrack& e) const { return Fields(name).num("track_index", e.track_index).str(); }
  std::string operator()(const A::BadFrameShape& e) const {
    return Fields(name).num("expected_bytes", e.expected_bytes).num("got_bytes", e.got_bytes).str();
  }
  std::string operator()(const A::UnsupportedFrameFormat& e) const {
    return wrapped(name, std::to_string(e.value));
  }
  std::string operator()(const A::TooFewFrames& e) const {
    return Fields(name).num("expected", e.expected).num("got", e.got).str();
  }
  std::string operator()(const A::SelfCheckMismatch& e) const { return Fields(name).text("detail", e.detail).str(); }
  std::string operator()(const A::Overflow& e) const { return Fields(name).text("what", e.what).str(); }
  std::string operator()(const A::Io& e) const { return wrapped(name, diag::name(e.kind)); }
  std::string operator()(const A::EmptyDstBlob& e) const { return Fields(name).num("frame_index", e.frame_index).str(); }
  std::string operator()(const A::DstBlobTooLarge& e) const {
    return Fields(name).num("frame_index", e.frame_index).num("len", e.len).num("max", e.max).str();
  }
  std::string operator()(const A::DstFrameExceedsNSectors& e) const {
    return Fields(name).num("frame_index", e.frame_index).num("n_sectors", e.n_sectors).num("max", e.max).str();
  }
  std::string operator()(const A::UnsupportedChannelCount& e) const { return wrapped(name, std::to_string(e.value)); }
  std::string operator()(const A::DstFrameCountMismatch& e) const {
    return Fields(name).num("expected", e.expected).num("got", e.got).str();
  }
  std::string operator()(const A::ZeroMainStepSize&) const { return std::string(name); }
  std::string operator()(const A::IllegalMainStepSize& e) const { return Fields(name).num("got", e.got).str(); }
  std::string operator()(const A::Sector& e) const { return wrapped(name, e.error.debug()); }
  std::string operator()(const A::AccessListTooManyEntries& e) const {
    return Fields(name).num("n_entries", e.n_entries).num("step", e.step).num("max", e.max).str();
  }
  std::string operator()(const A::DstMaxByteRateExceeded& e) const {
    return Fields(name).num("rate", e.rate).num("max", e.max).str();
  }
};

}  // namespace

std::string_view AreaEncodeError::name() const { return kNames[value_.index()]; }
std::string AreaEncodeError::debug() const { return std::visit(DebugVisitor{name()}, value_); }

}  // namespace sacd_core::audio::area_encode
