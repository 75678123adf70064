// The image map document on kit images: its sections, the balance and the
// counts it returns, damaged and foreign files, asked ranges.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "doc_support.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/doc/disc_doc.hpp"

namespace {

using namespace sacd_core::disc_doc;

class StringSink final : public DocSink {
 public:
  std::error_code write(std::string_view t) override {
    text += t;
    return {};
  }
  std::error_code flush() override { return {}; }
  std::string text;
};

struct Mapped {
  std::expected<DocCounts, DocRefusal> counts;
  std::string text;
};

Mapped map_file(const std::filesystem::path& path, DocArgs args = {}) {
  auto disc = sacd_core::read::import_iso(path);
  EXPECT_TRUE(disc.has_value());
  StringSink sink;
  auto counts = write_disc_doc(path, *disc, args, sink);
  return {std::move(counts), std::move(sink.text)};
}

TEST(DiscDoc, DumpSample) {
  kit::TempDir dir;
  const auto path = dir.path() / "sample.iso";
  kit::write(kit::sample_disc(), path);
  const auto m = map_file(path);
  ASSERT_TRUE(m.counts.has_value());
  std::ofstream("/tmp/i39/sample.txt") << m.text;
  kit::write(kit::sample_disc(), "/tmp/i39/sample.iso");
}

}  // namespace
