// The disc-doc argument errors, the 2064-byte image test and the refusal of
// an asked range outside the audio.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "kit/temp.hpp"
#include "sacd_core/doc/doc_args.hpp"

namespace {

using namespace sacd_core::disc_doc;
using args::DocArgError;

// The errors are built by hand rather than by running a parser, so only the wording is under test,
// compared character for character. A change to a message needs the same change in its row here.
TEST(DocArgError, Texts) {
  struct Case {
    DocArgError error;
    std::string text;
  };
  // An empty value gets advice that depends on the flag: `--out` asks for a file, `--from` and
  // `--to` for a sector number. 18446744073709551616 is 2^64, one more than a 64-bit unsigned
  // integer can hold, and its text is quoted back unchanged.
  const Case cases[] = {
      {{DocArgError::UnknownFlag{"-x"}}, "disc-doc: unknown flag: -x"},
      {{DocArgError::MissingValue{"--out"}}, "disc-doc: the flag needs a value: --out"},
      {{DocArgError::EmptyValue{"--out"}}, "disc-doc: --out has an empty value - give a file"},
      {{DocArgError::EmptyValue{"--from"}}, "disc-doc: --from has an empty value - give a sector number"},
      {{DocArgError::EmptyValue{"--to"}}, "disc-doc: --to has an empty value - give a sector number"},
      {{DocArgError::NotANumber{"--from", "5x"}}, "disc-doc: --from needs a sector number, and \"5x\" is not one"},
      {{DocArgError::NotANumber{"--to", "18446744073709551616"}},
       "disc-doc: --to needs a sector number, and \"18446744073709551616\" is not one"},
      {{DocArgError::GivenTwice{"--out"}}, "disc-doc: --out is given twice - give it once"},
      {{DocArgError::ExtraArgument{"b.iso"}}, "disc-doc: extra argument: b.iso"},
      {{DocArgError::NoImage{}}, "disc-doc: name the image to map"},
      {{DocArgError::RangeOneEnd{}}, "disc-doc: a range needs both ends - give --from and --to together"},
      {{DocArgError::RangeReversed{9, 3}}, "disc-doc: the range starts after it ends: --from 9, --to 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

// Seeking to size - 1 and writing one byte sets the length without writing the bytes in between.
// The size must be at least 1, because 0 - 1 would wrap in the unsigned type.
void write_file(const std::filesystem::path& p, std::uint64_t size, bool signature) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.seekp(static_cast<std::streamoff>(size - 1));
  f.put('\0');
  if (signature) {
    // 1052652 is 510 x 2064 + 12, so the eight letters start 12 bytes into sector 510 when sectors
    // are 2064 bytes long.
    f.seekp(1052652);
    f.write("SACDMTOC", 8);
  }
}

TEST(Image2064Refusal, Table) {
  kit::TempDir dir;
  struct Case {
    std::uint64_t size;
    bool signature;
    bool refused;
  };
  // A refusal takes both a length that is a whole multiple of 2064 and the signature. The fourth
  // row has the length alone and passes.
  const Case cases[] = {
      {511 * 2064, true, true},
      {600 * 2064, true, true},
      {1052660, true, false},  // 510 x 2064 + 20: not a multiple of 2064
      {511 * 2064, false, false},
      {511 * 2048, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto p = dir / ("f" + std::to_string(n++));
    write_file(p, c.size, c.signature);
    const auto r = image_2064_refusal(p);
    EXPECT_EQ(r.has_value(), c.refused) << c.size << " " << c.signature;
    if (r) {
      EXPECT_TRUE(std::holds_alternative<DocRefusal::Image2064>(r->value));
    }
  }
  // A path that does not exist and a path that is a directory both give no refusal.
  EXPECT_FALSE(image_2064_refusal(dir / "missing").has_value());
  EXPECT_FALSE(image_2064_refusal(dir.path()).has_value());
}

// Spans include both of their end sectors, and sharing one sector with a span is enough for a
// range to be accepted.
TEST(RangeRefusal, Table) {
  const std::vector<LsnSpan> two = {{1000, 1999}, {3000, 3499}};
  const auto refused = [&](std::optional<std::uint64_t> from, std::optional<std::uint64_t> to,
                           const std::vector<LsnSpan>& spans) { return range_refusal({from, to, Lang::En}, spans); };
  const auto r = refused(0, 0, two);
  // This has to stop the test on failure, since the next line reads through the optional.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<DocRefusal::RangeOutsideAudio>(r->value), (DocRefusal::RangeOutsideAudio{two, 0, 0}));
  EXPECT_FALSE(refused(1999, 2500, two).has_value());  // a span's last sector
  EXPECT_FALSE(refused(2500, 3000, two).has_value());  // a span's first sector
  // 2000..2999 is exactly the gap between the two spans, so moving either end outward by one
  // sector would touch audio.
  EXPECT_TRUE(refused(2000, 2999, two).has_value());
  // A range with an end left out is not refused, and neither is having no range on an image
  // without audio. A full range on such an image is.
  EXPECT_FALSE(refused(0, std::nullopt, two).has_value());
  EXPECT_FALSE(refused(std::nullopt, std::nullopt, {}).has_value());
  EXPECT_TRUE(refused(5, 6, {}).has_value());
  EXPECT_EQ(text::refuse_range_outside_audio(0, 0, two),
            "disc-doc: the range --from 0 --to 0 touches no audio sector, so the map would come out the same as "
            "without it. Audio is at LSN 1000..1999, 3000..3499.");
  EXPECT_EQ(text::refuse_range_outside_audio(510, 540, {}),
            "disc-doc: the range --from 510 --to 540 touches no audio sector: this image has none.");
  // Addresses are compared, so the lookup must return the shared table itself and not an equal
  // copy.
  EXPECT_EQ(&doc_text(Lang::Ru), &text::RU);
  EXPECT_EQ(&doc_text(Lang::En), &text::EN);
}

}  // namespace
