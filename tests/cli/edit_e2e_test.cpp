// End-to-end rows for text edits: a plan applied to an imported kit image,
// the result compiled, validated, assembled into a new image and imported
// again, then compared with the source byte by byte and read back through
// the library, `orvisk-cli describe --json` and iconv.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "run_cli.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/validate.hpp"

namespace edit_e2e_test {

namespace {

namespace edit = sacd_core::edit;
namespace edits = sacd_core::edit::edits;
namespace read = sacd_core::read;
using TF = sacd_core::track_text::TrackField;
using AF = sacd_core::area_toc::AreaTextField;
using MF = sacd_core::master_text::MasterField;
using sacd_core::text::CharSet;

kit::TextChannels table(std::vector<kit::TextChannel> e) {
  kit::TextChannels t;
  t.entries = std::move(e);
  return t;
}

std::vector<std::uint8_t> sector(const std::vector<std::uint8_t>& image, std::uint64_t lsn, std::uint64_t count = 1) {
  const auto at = static_cast<std::ptrdiff_t>(lsn * kit::kSector);
  return {image.begin() + at, image.begin() + at + static_cast<std::ptrdiff_t>(count * kit::kSector)};
}

template <class T>
const T* first_in(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<T>()) return t;
  return nullptr;
}

// Applies the plan to the image at `src`, lays the result out, checks the
// layout and writes it to `dest`; returns the re-imported disc.
read::Disc edit_and_assemble(const std::filesystem::path& src, const edit::EditPlan& plan,
                             const std::filesystem::path& dest) {
  auto source = read::import_iso(src);
  EXPECT_TRUE(source.has_value());
  auto edited = edit::apply_plan_with_grow(*source, plan);
  EXPECT_TRUE(edited.has_value()) << (edited ? "" : edited.error().display());
  if (!edited) return {};
  const auto image = sacd_core::layout::compile_layout(*edited);
  const auto issues = sacd_core::layout::validate_layout(image.regions);
  EXPECT_TRUE(issues.empty()) << (issues.empty() ? "" : issues.front().text);
  auto written = sacd_core::layout::assemble_leaving_no_partial(image, dest);
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().display());
  auto again = read::import_iso(dest);
  EXPECT_TRUE(again.has_value());
  return again ? std::move(*again) : read::Disc{};
}

// Every string value of a JSON document.
void strings_of(const nlohmann::json& j, std::set<std::string>& out) {
  if (j.is_string()) out.insert(j.get<std::string>());
  if (j.is_array() || j.is_object())
    for (const auto& v : j) strings_of(v, out);
}

// The sectors `cmp -l` reports a difference in.
std::set<std::uint64_t> differing_sectors(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto r = kit::run_command("cmp -l " + kit::shell_quote(a.string()) + " " + kit::shell_quote(b.string()));
  EXPECT_NE(r.exit_code, 2) << r.output;
  std::set<std::uint64_t> out;
  std::istringstream lines(r.output);
  std::uint64_t offset = 0;
  unsigned old_byte = 0, new_byte = 0;
  while (lines >> offset >> old_byte >> new_byte) out.insert((offset - 1) / kit::kSector);
  return out;
}

struct Fixture {
  const char* what;
  kit::DiscSpec spec;
  std::uint8_t locale;  // the disc channel the plan writes
  std::string album, title, description;
};

TEST(EditEndToEnd, TextEditsReachANewImage) {
  kit::DiscSpec one = kit::sample_disc();
  one.multichannel.reset();
  const Fixture fixtures[] = {
      {"one area, set 2", one, 0, "New Album \u00c9t\u00e9", "New Title", "New Description"},
      {"two areas, Shift JIS channel", kit::sample_disc(), 1, "\u65b0\u8b5c", "\u65b0\u66f2", "\u89e3\u8aac"},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.what);
    kit::TempDir dir{"edit-e2e"};
    const auto src = dir / "src.iso";
    const auto dest = dir / "out.iso";
    const kit::Layout layout = kit::write(f.spec, src);
    const edit::EditPlan plan{{edits::SetMasterTextField{f.locale, MF::AlbumTitle, f.album},
                               edits::SetTrackField{0, 2, f.locale, TF::Title, f.title},
                               edits::SetAreaTextField{0, f.locale, AF::Description, f.description}}};
    const read::Disc d = edit_and_assemble(src, plan, dest);
    ASSERT_EQ(d.areas.size(), f.spec.multichannel ? 2U : 1U);

    // The library reads the new texts back.
    const CharSet cs = f.locale == 0 ? CharSet::Iso8859_1 : CharSet::RisShiftJis;
    const auto* mt = d.master_text(f.locale);
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->read_field_decoded(MF::AlbumTitle, cs).value().value(), f.album);
    const auto* tt = first_in<sacd_core::track_text::TrackText>(d.areas[0].toc_1);
    ASSERT_NE(tt, nullptr);
    EXPECT_EQ(tt->read_entry_field_decoded(f.locale, 1, TF::Title, cs, 0).value().value(), f.title);
    const auto* toc = first_in<sacd_core::area_toc::AreaToc>(d.areas[0].toc_1);
    EXPECT_EQ(toc->area_text_decoded().at(f.locale)[AF::Description], f.description);

    // So does the command line.
    const auto r = cli_test::run_cli({"describe", "--json", dest.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::string> shown;
    strings_of(nlohmann::json::parse(r.out), shown);
    for (const auto& text : {f.album, f.title, f.description}) EXPECT_TRUE(shown.contains(text)) << text;

    // Mirrors agree: three Master Text copies, TOC-1 and TOC-2 Track_Text.
    const auto out = kit::read_bytes(dest);
    EXPECT_EQ(sector(out, 511 + f.locale), sector(out, 521 + f.locale));
    EXPECT_EQ(sector(out, 511 + f.locale), sector(out, 531 + f.locale));
    const kit::AreaLayout& area = layout.areas[0];
    const std::uint32_t tt_at = area.block.track_text, tt_n = area.block.track_text_sectors;
    EXPECT_EQ(sector(out, area.toc1 + tt_at, tt_n), sector(out, area.toc2 + tt_at, tt_n));

    // Only the channel's Master Text sectors and the area's Area TOC and
    // Track_Text sectors of both blocks changed.
    std::set<std::uint64_t> allowed = {511U + f.locale, 521U + f.locale, 531U + f.locale, std::uint64_t{area.toc1},
                                       std::uint64_t{area.toc2}};
    for (std::uint32_t s = 0; s < tt_n; ++s) {
      allowed.insert(area.toc1 + tt_at + s);
      allowed.insert(area.toc2 + tt_at + s);
    }
    const auto changed = differing_sectors(src, dest);
    for (auto s : changed) EXPECT_TRUE(allowed.contains(s)) << "sector " << s << " changed";
    const std::vector<std::uint64_t> edited = {511U + f.locale, 521U + f.locale, 531U + f.locale, area.toc1,
                                               area.toc2};
    for (auto s : edited) EXPECT_TRUE(changed.contains(s)) << "sector " << s << " unchanged";
    for (std::uint64_t block : {area.toc1, area.toc2}) {
      const auto first = changed.lower_bound(block + tt_at);
      EXPECT_TRUE(first != changed.end() && *first < block + tt_at + tt_n) << "Track_Text of block " << block;
    }
  }
}

// A track's ISRC and another track's index marks reach a new image: the
// command line reads them back exactly as given, every other track as it
// was, and only the ISRC and genre list, Track_List_2 and Index_List sectors
// of both blocks differ.
TEST(EditEndToEnd, IsrcAndIndexMarksReachANewImage) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  // Track 2 starts at 0:20; its marks sit 375 and 750 frames in.
  spec.stereo->tracks[1].indexes = {{0, 25, 0}, {0, 30, 0}};
  kit::TempDir dir{"edit-lists"};
  const auto src = dir / "src.iso";
  const auto dest = dir / "out.iso";
  const kit::Layout layout = kit::write(spec, src);
  const std::vector<std::vector<std::uint32_t>> marks{{}, {375, 750}, {150, 1200}};
  const edit::EditPlan plan{{edits::SetTrackIsrc{0, 1, " us-abc-12-00001 "}, edits::SetAreaIndexMarks{0, marks}}};
  const read::Disc d = edit_and_assemble(src, plan, dest);
  ASSERT_EQ(d.areas.size(), 1U);

  const auto described = [](const std::filesystem::path& p) {
    const auto r = cli_test::run_cli({"describe", "--json", p.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    return nlohmann::json::parse(r.out).at("areas").at(0).at("tracks");
  };
  auto want = described(src);
  ASSERT_EQ(want.size(), 3U);
  EXPECT_EQ(want[1]["index_marks"], nlohmann::json({375, 750}));
  want[0]["isrc"] = "USABC1200001";
  want[0]["isrc_components"] = {
      {"country_code", "US"}, {"owner_code", "ABC"}, {"recording_year", "12"}, {"designation_code", "00001"}};
  want[2]["index_list_present"] = true;
  want[2]["index_marks"] = {150, 1200};
  EXPECT_EQ(described(dest), want);

  const kit::AreaLayout& area = layout.areas[0];
  std::uint32_t index_at = 0;
  for (const auto& l : area.block.lists)
    if (l.which == kit::PointerList::Index) index_at = l.offset;
  ASSERT_NE(index_at, 0U);
  std::set<std::uint64_t> allowed;
  for (std::uint64_t block : {area.toc1, area.toc2})
    for (std::uint32_t s : {area.block.igl, area.block.igl + 1, area.block.trl2, index_at}) allowed.insert(block + s);
  const auto changed = differing_sectors(src, dest);
  for (auto s : changed) EXPECT_TRUE(allowed.contains(s)) << "sector " << s << " changed";
  for (std::uint64_t block : {area.toc1, area.toc2}) {
    EXPECT_TRUE(changed.contains(block + area.block.igl)) << "ISRC of block " << block;
    EXPECT_TRUE(changed.contains(block + area.block.trl2)) << "Track_List_2 of block " << block;
    EXPECT_TRUE(changed.contains(block + index_at)) << "Index_List of block " << block;
  }
}

// For each character set: a title survives assembly and re-import, and iconv
// reads its stored bytes as the same text; a character outside the set is
// refused naming it and the disc channel.
TEST(EditEndToEnd, EveryCharacterSet) {
  struct Row {
    std::uint8_t code;
    const char* language;
    std::string title;
    const char* iconv_name;
    std::string outside;  // a character the set does not have
  };
  const Row rows[] = {
      {1, "en", "Plain Title", "ASCII", "\u00e9"},
      {2, "fr", "Caf\u00e9 No\u00ebl", "ISO-8859-1", "\u03a9"},
      {3, "ja", "\u97f3\u697d", "SHIFT_JIS", "\u0e01"},
      {4, "ko", "\uc74c\uc545", "EUC-KR", "\u0e01"},
      {5, "zh", "\u97f3\u4e50", "GB2312", "\u0e01"},
      {6, "zh", "\u97f3\u6a02", "BIG5", "\u0e01"},
      {7, "de", "Gr\u00fc\u00dfe", "ISO-8859-1", "\u03a9"},
  };
  ASSERT_TRUE(kit::has_tool("iconv"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.iconv_name);
    kit::DiscSpec spec;
    spec.master.channels = table({{row.language, row.code}});
    spec.master.texts = {kit::MasterStrings{"Album"}};
    spec.stereo->channels = table({{row.language, row.code}});
    spec.stereo->tracks[0].text = {{{1, "T"}}};
    kit::TempDir dir{"edit-sets"};
    kit::write(spec, dir / "src.iso");
    const read::Disc d = edit_and_assemble(
        dir / "src.iso", edit::EditPlan{{edits::SetTrackField{0, 1, 0, TF::Title, row.title}}}, dir / "out.iso");
    const auto* tt = first_in<sacd_core::track_text::TrackText>(d.areas.at(0).toc_1);
    ASSERT_NE(tt, nullptr);
    const auto& items = tt->entries.at(0).at(0)->entry.fields;
    ASSERT_EQ(items.size(), 1U);
    const auto bytes_path = dir / "title.bin";
    {
      std::ofstream o(bytes_path, std::ios::binary);
      o.write(reinterpret_cast<const char*>(items[0].text.data()), static_cast<std::streamsize>(items[0].text.size()));
    }
    const auto decoded = kit::run_command(std::string("iconv -f ") + row.iconv_name + " -t UTF-8 " +
                                          kit::shell_quote(bytes_path.string()));
    EXPECT_EQ(decoded.exit_code, 0) << decoded.output;
    EXPECT_EQ(decoded.output, row.title);

    auto source = read::import_iso(dir / "src.iso");
    ASSERT_TRUE(source.has_value());
    auto refused =
        edit::apply_plan_with_grow(*source, edit::EditPlan{{edits::SetTrackField{0, 1, 0, TF::Title, "a" + row.outside}}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "edit #1 in plan failed: character '" + row.outside +
                                             "' cannot be encoded in charset code " + std::to_string(row.code) +
                                             " (field TrackText.Title) (language 0)");
  }
}

// The number describe shows before a language is the one --locale takes:
// the title goes into that language, and the report names the language it
// wrote, with its set, in either language of the program.
TEST(EditEndToEnd, TheLanguageDescribeNumbersIsTheOneLocaleWrites) {
  kit::TempDir dir;
  kit::DiscSpec spec;
  const std::vector<kit::TextChannel> channels{{"ja", 3}, {"es", 2}, {"en", 1}, {"de", 2}};
  spec.master.channels.entries = channels;
  spec.master.texts.clear();
  for (const char* album : {"星", "Estrella", "Star", "Stern"}) {
    kit::MasterStrings m{};
    m[0] = album;
    spec.master.texts.push_back(m);
  }
  spec.stereo->channels.entries = channels;
  for (auto& track : spec.stereo->tracks) track.text = {{{1, "歌"}}, {{1, "Canto"}}, {{1, "Song"}}, {{1, "Lied"}}};
  for (const std::string lang : {"en", "ru"}) {
    SCOPED_TRACE(lang);
    const auto image = dir / (lang + ".iso");
    kit::write(spec, image);
    const auto shown = cli_test::run_cli({"describe", image.string()});
    ASSERT_EQ(shown.code, 0) << shown.err;
    const std::size_t at = shown.out.find(": es, ISO 8859-1");
    ASSERT_NE(at, std::string::npos) << shown.out;
    const std::string number = shown.out.substr(at - 1, 1);
    const auto r = cli_test::run_cli({"--lang", lang, "edit", image.string(), "--locale", number, "--set", "album-title",
                                      "Estrella nueva"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string says = lang == "en" ? "  Text written in language 1 (es, ISO 8859-1): 1 text\n"
                                          : "  Текст записан в язык 1 (es, ISO 8859-1): 1 текст\n";
    EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
    const auto d = nlohmann::json::parse(cli_test::run_cli({"describe", "--json", image.string()}).out);
    EXPECT_EQ(d["master_text"][1]["album_title"], "Estrella nueva");
    EXPECT_EQ(d["master_text"][2]["album_title"], "Star");
  }
}

}  // namespace

}  // namespace edit_e2e_test
