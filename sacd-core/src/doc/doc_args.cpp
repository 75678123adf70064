/*
 * Decides whether an image and an asked sector range can be mapped, and words the errors for bad
 * arguments. The two refusal checks return nothing when the map may go ahead, and a DocRefusal
 * otherwise; the rest turns error values into one-line messages.
 */
#include "sacd_core/doc/doc_args.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "sacd_core/io/file.hpp"

namespace sacd_core::disc_doc {

namespace {

constexpr std::uint64_t RAW_SECTOR = 2064;
// The user data of sector 510 in an image of 2064-byte sectors: 12 bytes of
// sector header come first.
constexpr std::uint64_t MASTER_TOC_AT_2064 = 510 * RAW_SECTOR + 12;
// Up to and including the Master TOC signature and the rest of that sector.
constexpr std::uint64_t SMALLEST_2064_IMAGE = 510 * RAW_SECTOR + 20;

// Gathers several lambdas into one callable for std::visit; an error kind without a matching
// lambda does not compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out: not every compiler deduces an aggregate's bases yet.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// Any value other than Ru gets English. The result refers to a global table, so it may be kept.
const text::DocText& doc_text(Lang lang) { return lang == Lang::Ru ? text::RU : text::EN; }

// An image that cannot be opened or read is not refused here; that error surfaces when the map
// opens it.
std::optional<DocRefusal> image_2064_refusal(const std::filesystem::path& path) {
  const auto info = file::path_info(path);
  // Size alone proves nothing: 128 sectors of 2064 bytes and 129 of 2048 are both 264192 bytes. It
  // only spares most files the signature read.
  if (!info || info->size < SMALLEST_2064_IMAGE || info->size % RAW_SECTOR != 0) return std::nullopt;
  auto f = file::ReadFile::open(path);
  if (!f || !f->seek(MASTER_TOC_AT_2064)) return std::nullopt;
  std::array<std::uint8_t, 8> signature{};
  if (!f->read_exact(signature)) return std::nullopt;
  if (std::memcmp(signature.data(), "SACDMTOC", signature.size()) != 0) return std::nullopt;
  return DocRefusal{DocRefusal::Image2064{}};
}

std::optional<DocRefusal> range_refusal(const DocArgs& args, const std::vector<LsnSpan>& audio_spans) {
  if (!args.from || !args.to) return std::nullopt;
  for (const auto& [first, last] : audio_spans) {
    // Both ends are inclusive and one shared sector is enough: against audio 600..999, a request
    // for 999..1200 passes and 1000..1200 does not.
    if (last >= *args.from && first <= *args.to) return std::nullopt;
  }
  return DocRefusal{DocRefusal::RangeOutsideAudio{audio_spans, *args.from, *args.to}};
}

}  // namespace sacd_core::disc_doc

namespace sacd_core::disc_doc::args {

std::string DocArgError::text() const {
  return std::visit(
      Overload{
          [](const UnknownFlag& e) { return fmt::format("disc-doc: unknown flag: {}", e.word); },
          [](const MissingValue& e) { return fmt::format("disc-doc: the flag needs a value: {}", e.flag); },
          [](const EmptyValue& e) {
            // Of the flags that take a value, --out is the one named as taking a file; the others
            // are told to give a sector number.
            return fmt::format("disc-doc: {} has an empty value - give {}", e.flag,
                               e.flag == "--out" ? "a file" : "a sector number");
          },
          [](const NotANumber& e) {
            return fmt::format("disc-doc: {} needs a sector number, and \"{}\" is not one", e.flag, e.value);
          },
          [](const GivenTwice& e) { return fmt::format("disc-doc: {} is given twice - give it once", e.flag); },
          [](const ExtraArgument& e) { return fmt::format("disc-doc: extra argument: {}", e.word); },
          [](const NoImage&) { return std::string("disc-doc: name the image to map"); },
          [](const RangeOneEnd&) {
            return std::string("disc-doc: a range needs both ends - give --from and --to together");
          },
          [](const RangeReversed& e) {
            return fmt::format("disc-doc: the range starts after it ends: --from {}, --to {}", e.from, e.to);
          },
      },
      value);
}

}  // namespace sacd_core::disc_doc::args

namespace sacd_core::disc_doc::text {

std::string refuse_range_outside_audio(std::uint64_t from, std::uint64_t to, const std::vector<LsnSpan>& spans) {
  // With no spans the longer message would end in an empty list, so this case has its own
  // sentence.
  if (spans.empty()) {
    return fmt::format("disc-doc: the range --from {} --to {} touches no audio sector: this image has none.", from, to);
  }
  std::string at;
  for (const auto& [first, last] : spans) {
    // The separator goes in front of all but the first span, giving 600..999, 2000..2999.
    if (!at.empty()) at += ", ";
    at += fmt::format("{}..{}", first, last);
  }
  return fmt::format(
      "disc-doc: the range --from {} --to {} touches no audio sector, so the map would come out the same as without "
      "it. Audio is at LSN {}.",
      from, to, at);
}

}  // namespace sacd_core::disc_doc::text
