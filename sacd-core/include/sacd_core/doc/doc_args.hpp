#pragma once
// What crosses between the command line's disc-doc command and the image
// map: the arguments, the argument errors the command line detects with
// their messages, and the reasons not to map an image at all. The messages
// are English only and begin "disc-doc: ".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/doc/doc_text.hpp"

namespace sacd_core::disc_doc {

enum class Lang { En, Ru };

struct DocArgs {
  // The asked range of LSNs, both ends inclusive; it counts only with both.
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  Lang lang = Lang::En;
};

// The text table of a document in `lang`.
const text::DocText& doc_text(Lang lang);

// First and last LSN of one audio region.
using LsnSpan = std::pair<std::uint64_t, std::uint64_t>;

// The reasons not to map an image.
struct DocRefusal {
  struct Image2064 {
    bool operator==(const Image2064&) const = default;
  };
  struct Io {
    error::SacdError::Io error;
    bool operator==(const Io&) const = default;
  };
  struct RangeOutsideAudio {
    std::vector<LsnSpan> spans;  // the image's audio regions, in image order
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool operator==(const RangeOutsideAudio&) const = default;
  };
  std::variant<Image2064, Io, RangeOutsideAudio> value;
};

// Whether the file at `path` is an image of 2064-byte sectors (a multiple
// of 2064 bytes, "SACDMTOC" in the user data of sector 510). A file that
// cannot be opened or read is not refused here.
std::optional<DocRefusal> image_2064_refusal(const std::filesystem::path& path);

// The refusal of an asked range that touches none of the audio spans; none
// when the range is incomplete or touches one (both ends inclusive).
std::optional<DocRefusal> range_refusal(const DocArgs& args, const std::vector<LsnSpan>& audio_spans);

}  // namespace sacd_core::disc_doc

namespace sacd_core::disc_doc::args {

// The argument errors of the disc-doc command, in the command line's order
// of detection.
struct DocArgError {
  struct UnknownFlag {
    std::string word;
  };
  struct MissingValue {
    std::string flag;
  };
  struct EmptyValue {
    std::string flag;
  };
  struct NotANumber {
    std::string flag;
    std::string value;
  };
  struct GivenTwice {
    std::string flag;
  };
  struct ExtraArgument {
    std::string word;
  };
  struct NoImage {};
  struct RangeOneEnd {};
  struct RangeReversed {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
  };
  std::variant<UnknownFlag, MissingValue, EmptyValue, NotANumber, GivenTwice, ExtraArgument, NoImage, RangeOneEnd,
               RangeReversed>
      value;

  // The message the command line prints on standard error.
  std::string text() const;
};

}  // namespace sacd_core::disc_doc::args

namespace sacd_core::disc_doc::text {

// The message of an asked range that touches no audio sector.
std::string refuse_range_outside_audio(std::uint64_t from, std::uint64_t to, const std::vector<LsnSpan>& spans);

}  // namespace sacd_core::disc_doc::text
