// Patched kit images through the real `orvisk-cli conformance` and `verify`:
// each fault fails the check that owns it, with its text, and changes no
// other check beyond those that needed what the fault took away; the clean
// disc (the demo's) conforms, with a read of the whole audio too.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "run_cli.hpp"

namespace conformance_verdicts_e2e_test {

using cli_test::lines_of;
using cli_test::run_cli;

namespace {

constexpr std::uint64_t S = kit::kSector;

// Each check's verdict in a `conformance --all` run: PASS, N/A, UNDEC, I/O,
// or FAIL with the failure's text after a colon.
using Verdicts = std::map<std::string, std::string>;

Verdicts verdicts_of(const std::string& out) {
  Verdicts v;
  for (const auto& line : lines_of(out)) {
    for (const std::string word : {"PASS  ", "N/A   ", "UNDEC ", "I/O   "}) {
      if (!line.starts_with(word)) continue;
      const std::string rest = line.substr(word.size());
      v[rest.substr(0, rest.find(' '))] = word.substr(0, word.find(' '));
    }
    const std::string detail = "      Technical detail: ";
    if (line.starts_with(detail)) {
      const std::string rest = line.substr(detail.size());
      const auto colon = rest.find(": ");
      v[rest.substr(0, colon)] = "FAIL: " + rest.substr(colon + 2);
    }
  }
  return v;
}

// The checks whose verdict differs from the control's, with the new verdict.
Verdicts changed(const Verdicts& control, const Verdicts& got) {
  Verdicts out;
  for (const auto& [id, verdict] : got)
    if (!control.contains(id) || control.at(id) != verdict) out[id] = verdict;
  for (const auto& [id, verdict] : control)
    if (!got.contains(id)) out[id] = "(gone)";
  return out;
}

struct Disc {
  kit::TempDir dir{"conformance-verdicts"};
  std::string path = (dir / "disc.iso").string();
  kit::Layout layout;
  explicit Disc(const kit::DiscSpec& spec, const std::function<void(kit::Bytes&, const kit::Layout&)>& spoil = {}) {
    kit::Image img = kit::build(spec);
    if (spoil) spoil(img.bytes, img.layout);
    kit::save(img.bytes, path);
    layout = img.layout;
  }
};

// Both copies of a sector of an area's TOC blocks, `at` sectors into them.
void patch_both(kit::Bytes& b, const kit::AreaLayout& a, std::uint64_t at, std::string_view bytes) {
  kit::patch(b, (a.toc1 + at) * S, bytes);
  kit::patch(b, (a.toc2 + at) * S, bytes);
}

std::uint32_t get24(const kit::Bytes& b, std::uint64_t at) {
  return std::uint32_t{b[at]} << 16 | std::uint32_t{b[at + 1]} << 8 | b[at + 2];
}

// The first main entry whose address the even spread puts elsewhere than the
// frame start, as the failure names it.
std::string first_even_entry_text() {
  kit::DiscSpec even = kit::conformant_disc();
  even.multichannel->access_entries = kit::AccessEntries::Even;
  const kit::Image right = kit::build(kit::conformant_disc());
  const kit::Image wrong = kit::build(even);
  const auto& mc = right.layout.area(true);
  const std::uint64_t list = (mc.toc1 + mc.block.acc) * S;
  const auto& starts = even.multichannel->frame_starts;
  for (std::uint32_t k = 0;; ++k) {
    const std::uint64_t at = list + 18 + 5 * std::uint64_t{k};
    // The structural run names the first address where no frame starts.
    if (std::ranges::find(starts, get24(wrong.bytes, at) - mc.audio_start) != starts.end()) continue;
    const std::uint32_t frame = k * 10;
    return fmt::format(
        "Entry[{}] LSN {} is not where its interval starts: no frame with Time Code {}:{:02}:{:02} starts in that "
        "Sector",
        k, get24(wrong.bytes, at), frame / 4500, frame / 75 % 60, frame % 75);
  }
}

struct Row {
  std::string name;
  std::function<Disc()> disc;
  Verdicts changes;  // every check whose verdict moves, and where to
  int exit;
};

TEST(ConformanceVerdicts, EachFaultFailsTheCheckThatOwnsIt) {
  const Disc control(kit::conformant_disc());
  const auto clean = run_cli({"conformance", "--all", control.path});
  ASSERT_EQ(clean.code, 0) << clean.out;
  EXPECT_EQ(run_cli({"verify", control.path}).code, 0);
  const Verdicts base = verdicts_of(clean.out);
  ASSERT_EQ(base.size(), 318u);

  const kit::AreaLayout& st = control.layout.area(false);
  const kit::AreaLayout& mc = control.layout.area(true);
  const std::vector<std::string> access_list = {
      "access_list.signature",          "access_list.size_32_sectors",         "access_list.n_entries_range",
      "access_list.n_entries_formula",  "access_list.main_step_size_range",    "access_list.reserved_zero",
      "access_list.last_interval_detailed_zero", "access_list.first_detailed_list_ptr_zero",
      "access_list.max_1213_detailed",  "access_list.entry_lsn_in_area"};
  Verdicts no_list;
  for (const auto& id : access_list) no_list[id] = "N/A";
  no_list["list_pointers.access_list_ptr_values"] =
      "FAIL: area 2, Area TOC-1: Access_List_Ptr = 5 names a Sector that does not open with \"SACD_ACC\"";

  // A Track_List_1 that does not parse leaves the rules that read it without
  // a verdict; Track_List_2, the ISRC and genre list and the Track_Text after
  // it are still where the Area TOC places them.
  const std::string trl1_undecided =
      "UNDEC";
  Verdicts broken_trl1 = {
      {"trl1.signature", fmt::format("FAIL: SACDTRL1 sector at LSN {} does not start with the \"SACDTRL1\" signature",
                                     st.toc1 + st.block.trl1)},
      {"trl1.always_present_one_sector", "FAIL: an Area TOC carries no Track_List_1, which must always be present"},
  };
  for (const char* id : {"trl1.track_start_address_in_area", "trl1.track_length_nonzero", "trl1.track_ordering",
                         "trl1.reserved_zero", "area_data.track_area_end_relation", "trl2.start_time_code_in_audio_header",
                         "trl1.start_address_first_frame"})
    broken_trl1[id] = trl1_undecided;

  const std::vector<Row> rows = {
      {"the Access_List's sectors zeroed, its pointer left",
       [&] {
         return Disc(kit::conformant_disc(), [](kit::Bytes& b, const kit::Layout& l) {
           const auto& a = l.area(true);
           for (std::uint32_t toc : {a.toc1, a.toc2})
             kit::patch(b, (toc + a.block.acc) * S, kit::Bytes(32 * S, 0));
         });
       },
       no_list, 1},
      {"seek entries spread evenly instead of at the frame starts",
       [] {
         kit::DiscSpec d = kit::conformant_disc();
         d.multichannel->access_entries = kit::AccessEntries::Even;
         return Disc(d);
       },
       {{"access_list.entry_lsn_in_area", "FAIL: " + first_even_entry_text()}}, 1},
      {"\"TWOCHTOC\" at MC_TOC_1_Address",
       [] {
         return Disc(kit::conformant_disc(), [](kit::Bytes& b, const kit::Layout& l) {
           patch_both(b, l.area(true), 0, "TWOCHTOC");
         });
       },
       // The sector's claim makes the area a stereo one to the checks that
       // go by the kind: its five channels and its Track_Text, looked for
       // from the stereo TOC's address, fail as they did before.
       {{"area_toc.signature",
         fmt::format("FAIL: area TOC at LSN {} does not start with the \"MULCHTOC\" signature", mc.toc1)},
        {"area_data.n_channels_stereo", "FAIL: stereo area N_Channels = 5 is not 2"},
        {"area_data.n_channels_mch", "N/A"},
        {"track_text.signature",
         fmt::format("FAIL: Track_Text block at LSN {} does not start with the \"SACDTTxt\" signature",
                     st.toc1 + mc.block.track_text)},
        {"track_text.item_reserved_zero", "FAIL: Track_Text ptr-zone Reserved (bytes 16..4096) is non-zero"}},
       1},
      {"a broken \"SACDTRL1\"",
       [] {
         return Disc(kit::conformant_disc(), [](kit::Bytes& b, const kit::Layout& l) {
           patch_both(b, l.area(false), l.area(false).block.trl1, "SACDTRLX");
         });
       },
       broken_trl1, 1},
  };
  for (const Row& row : rows) {
    const Disc d = row.disc();
    const auto r = run_cli({"conformance", "--all", d.path});
    EXPECT_EQ(changed(base, verdicts_of(r.out)), row.changes) << row.name << "\n" << r.out;
    EXPECT_EQ(r.code, row.exit) << row.name;
    const auto v = run_cli({"verify", d.path});
    EXPECT_EQ(v.code, row.exit) << row.name;
    for (const auto& [id, verdict] : row.changes) {
      if (verdict.starts_with("FAIL: ")) {
        EXPECT_NE(v.out.find("Technical detail: " + id + ": " + verdict.substr(6) + "\n"), std::string::npos)
            << row.name << "\n" << v.out;
      }
    }
  }
}

}  // namespace

namespace {

// A read of the whole audio holds the seek tables to the frames: the demo's
// disc conforms with it too, and an entry that differs from what the audio
// gives is a failed check - an address the structural run already sees, a
// margin only the full read can.
TEST(ConformanceVerdicts, AReadOfTheWholeAudioHoldsTheSeekTables) {
  const std::string clean_line = "All the audio was read; no damaged places.\n";
  const Disc demo(kit::conformant_disc());
  for (const std::string command : {"verify", "conformance"}) {
    const auto r = run_cli({command, demo.path, "--audio"});
    EXPECT_EQ(r.code, 0) << command << "\n" << r.out;
    EXPECT_NE(r.out.find(clean_line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("seek table"), std::string::npos) << r.out;
  }

  kit::DiscSpec even = kit::conformant_disc();
  even.multichannel->access_entries = kit::AccessEntries::Even;
  const Disc misaligned(even);
  // One entry's margin one sector more than its frames call for; the
  // addresses stay where the frames start.
  const Disc margin(kit::conformant_disc(), [](kit::Bytes& b, const kit::Layout& l) {
    const auto& a = l.area(true);
    for (std::uint32_t toc : {a.toc1, a.toc2}) {
      const std::uint64_t flags = (toc + a.block.acc) * S + 16 + 5 * 3;
      b[flags + 1] = static_cast<std::uint8_t>(b[flags + 1] + 1);
    }
  });
  const std::string margin_text =
      "access_list.entry_lsn_in_area: 1 of the Access_List's 30 entries differ from the ones a read of the whole "
      "audio gives - each entry names the Sector where its interval's first frame starts, with the margin its "
      "frames call for\n";
  EXPECT_EQ(run_cli({"conformance", margin.path}).code, 0) << "a margin is seen only by reading the frames";
  for (const std::string command : {"verify", "conformance"}) {
    const auto m = run_cli({command, margin.path, "--audio"});
    EXPECT_EQ(m.code, 1) << command << "\n" << m.out;
    EXPECT_NE(m.out.find("Technical detail: " + margin_text), std::string::npos) << m.out;
    EXPECT_NE(m.out.find("Multichannel area: the seek table points to the wrong place in 1 of 30 places."),
              std::string::npos)
        << m.out;

    const auto e = run_cli({command, misaligned.path, "--audio"});
    EXPECT_EQ(e.code, 1) << command << "\n" << e.out;
    EXPECT_NE(e.out.find("Technical detail: access_list.entry_lsn_in_area: " + first_even_entry_text() + "\n"),
              std::string::npos)
        << e.out;
    EXPECT_NE(e.out.find("It can be repaired with the edit command and the --repair-standard flag.\n"),
              std::string::npos);
  }
  // The issue scan sees the misplaced entries too: the repair is offered.
  const auto hint = run_cli({"conformance", misaligned.path});
  EXPECT_NE(hint.out.find("This disc can be brought to the standard with one command:\n  orvisk-cli edit "
                          "<image.iso> --repair-standard\n"),
            std::string::npos)
      << hint.out;
}

}  // namespace

}  // namespace conformance_verdicts_e2e_test
