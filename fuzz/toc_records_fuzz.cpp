// Every table-of-contents record parser over any bytes, with the counts a
// disc would declare taken from the first bytes: parse, decode every text
// the record holds, then emit again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/records/master_field.hpp"
#include "sacd_core/records/master_text.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/records/track_field.hpp"
#include "sacd_core/records/track_text.hpp"
#include "sacd_core/records/trl1.hpp"
#include "sacd_core/records/trl2.hpp"
#include "sacd_core/text/text.hpp"

using namespace sacd_core;

// Splits each input into four selector bytes, giving a track count, channel count, channel index
// and character set, and a body that starts at the fifth byte. The parsers run one after another
// over that same body and don't depend on each other: one that refuses it skips only its own
// block. Results are cast to void because only reaching the code matters, not what it returns.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The selectors need four bytes, and a smaller size would make size - 4 wrap to a huge length;
  // exactly four leaves an empty body.
  if (size < 4) return 0;
  const std::uint8_t tracks = data[0];
  const std::uint8_t channels = data[1] & 0x0F;
  // Not held below the channel count: bytes 0x02 and 0x19 ask for channel 9 of 2.
  const std::uint8_t channel = data[2] & 0x0F;
  const text::CharSet cs = text::CharSet::from_disc_code(data[3] & 0x07);
  const std::span<const std::uint8_t> body(data + 4, size - 4);

  if (auto m = master_toc::MasterToc::parse(body)) {
    (void)m->emit();
    (void)m->debug();
  }
  if (auto t = master_text::MasterText::parse(body, channels, channel)) {
    for (std::size_t f = 0; f < master_text::kMasterFieldCount; ++f)
      (void)t->read_field_decoded(static_cast<master_text::MasterField>(f), cs);
    (void)t->malformed_slots();
    (void)t->emit();
    (void)t->emit_from_fields();
  }
  if (auto a = area_toc::AreaToc::parse(body)) {
    (void)a->area_text_decoded();
    (void)a->area_text_shown();
    (void)a->area_text_stored();
    (void)a->debug();
    (void)a->emit();
  }
  if (auto t = trl1::Trl1::parse(body, tracks)) {
    (void)t->emit();
    (void)t->debug();
  }
  if (auto t = trl2::Trl2::parse(body, tracks)) {
    (void)t->emit();
    (void)t->debug();
  }
  if (auto l = igl::IsrcGenreList::parse(body, tracks)) {
    for (std::size_t i = 0; i < tracks; ++i) (void)l->read_isrc(i);
    (void)l->emit();
    (void)l->debug();
  }
  // One entry per channel, all the same set; zero channels give an empty vector.
  std::vector<text::CharSet> charsets(channels, cs);
  if (auto t = track_text::TrackText::parse(body, channels, tracks, charsets)) {
    // At most 15 channels by 255 tracks, so 3825 entries, each read for every field.
    for (std::uint8_t c = 0; c < channels; ++c)
      for (std::size_t k = 0; k < tracks; ++k)
        for (std::size_t f = 0; f < track_text::kTrackFieldCount; ++f)
          (void)t->read_entry_field_decoded(c, k, static_cast<track_text::TrackField>(f), cs, 0);
    (void)t->toc_text_items();
    (void)t->debug();
    (void)t->emit();
  }
  return 0;
}
