// Damaged extracted files through the real `orvisk-cli verify-extracted` and
// `conformance --dsf/--dff/--edit-master`: each damage fails the check that
// owns the field, never a pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "../sacd_core/conformance/extracted_fixture.hpp"
#include "run_cli.hpp"

using cli_test::run_cli;

namespace {

namespace fs = std::filesystem;
using xf::Bytes;

// DSDIFF stores sizes and counts big-endian, so its patches go through this helper; the DSF patch
// in damaged() is little-endian and uses xf::le_bytes.
Bytes be(std::uint64_t v, int n) { return container_test::be_bytes(v, n); }

// A two-channel Edited Master as the writer makes it.
Bytes master() {
  container_test::EmSpec s;
  // The markers must agree with this length: starts at 0 and 80 and a stop at 160 give two tracks
  // of 80 frames that fill the file exactly.
  s.frames = 160;
  s.markers = {xf::marker_at(0, xf::MarkType::ProgramStart), xf::marker_at(0, xf::MarkType::TrackStart),
               xf::marker_at(80, xf::MarkType::TrackStart), xf::marker_at(160, xf::MarkType::TrackStop)};
  return container_test::em_bytes(s);
}

// A plain DSDIFF file whose PROP chunk holds FS and more than 1 MiB of an
// unknown chunk, and neither CHNL nor CMPR.
Bytes huge_prop() {
  using container_test::chunk;
  // The unknown chunk alone takes PROP past 1 MiB (1,048,576 bytes). With the 4-byte property
  // type, 16 bytes of FS and 12 of JUNK header, ckDataSize comes to 1,100,032.
  const Bytes prop = container_test::cat({container_test::ascii("SND "), chunk("FS  ", be(2822400, 4)),
                                          chunk("JUNK", Bytes(1'100'000, 0))});
  // At 2822400 Hz one channel takes 2822400 / 8 / 75 = 4704 bytes per frame, so the sound data is
  // one whole two-channel frame.
  const Bytes body = container_test::cat({container_test::ascii("DSD "), chunk("FVER", {1, 5, 0, 0}),
                                          chunk("PROP", prop), chunk("DSD ", Bytes(2 * 4704, 0x69))});
  // The FRM8 size counts from the form type on, without its own 12 bytes of ID and size, which is
  // why the checks expect the file length minus 12.
  return container_test::cat({container_test::ascii("FRM8"), be(body.size(), 8), body});
}

// One damaged file and what both commands must say about it. The patches are laid over the bytes
// when the file is saved; a row whose bytes are already built wrong has none.
struct Damaged {
  std::string name;
  std::string file;        // its name, which says how it is read
  std::string flag;        // the conformance option that names it
  Bytes bytes;
  std::vector<xf::Patch> patches;
  std::vector<std::string> failures;  // "id: text" of the owning checks
};

std::vector<Damaged> damaged() {
  std::vector<Damaged> rows;
  {
    // The data chunk follows the 28-byte DSD chunk and the 52-byte fmt chunk, so it starts at 80
    // and its size field is at 84. That size includes the chunk's 12-byte header, which is taken
    // off to get the sample data.
    const Bytes dsf = xf::dsf_bytes(xf::tagged(2));
    const std::uint64_t data = container_test::le(dsf, 84, 8) - 12;
    // Sample-count sits at 28 + 36 = 64. The largest value tests the rounding up: 2^64 - 1 one-bit
    // samples need 2^64 / 8 / 4096 = 2^49 blocks per channel, and two channels of those make 2^62
    // bytes. Arithmetic that wrapped at 64 bits would report a tiny need instead.
    rows.push_back({"a DSF Sample-count of 2^64 - 1", "a.dsf", "--dsf", dsf, {{64, xf::le_bytes(~0ULL, 8)}},
                    {"dsf.data_chunk_size: Sample-count = 18446744073709551615 needs 562949953421312 block(s) of 4096 "
                     "bytes per channel, 4611686018427387904 bytes of sample data for 2 channel(s), but the data chunk "
                     "holds " +
                     std::to_string(data) + " (DSF spec p.4)"}});
  }
  {
    const Bytes dst = container_test::track_bytes(xf::tagged(2), true, 3, std::nullopt);
    // numFrames is the first field after the 12-byte chunk header. Writing 7 over it in the same
    // four bytes moves nothing else, so only the count disagrees with the three frames.
    rows.push_back({"a DSDIFF-DST FRTE numFrames that is not the frames present", "b.dff", "--dff", dst,
                    {{xf::find(dst, "FRTE") + 12, be(7, 4)}},
                    {"dff.frte_shape: FRTE numFrames = 7, but the DST sound chunk holds 3 DSTF frame(s) (DSDIFF "
                     "§3.4.1, p.20)"}});
  }
  {
    const Bytes big = huge_prop();
    const std::uint64_t size = container_test::be(big, xf::find(big, "PROP") + 4, 8);
    std::vector<std::string> failures;
    // All three checks fail with the same reason, FS included although it is there: a PROP that is
    // not read cannot show that any chunk occurs exactly once.
    for (const auto& [id, name, section] :
         {std::tuple{"fs_ckid_size", "FS", "§3.2.1, p.15"}, std::tuple{"chnl_ckid_shape", "CHNL", "§3.2.2, p.15"},
          std::tuple{"cmpr_ckid_shape", "CMPR", "§3.2.3, p.16"}})
      failures.push_back(std::string("dff.") + id + ": " + name +
                         " is not present exactly once in PROP: the PROP chunk (ckDataSize " + std::to_string(size) +
                         ") is too large to read (DSDIFF " + section + ")");
    rows.push_back({"a PROP chunk too large to read, without CHNL or CMPR", "c.dff", "--dff", big, {}, failures});
  }
  const Bytes em = master();
  // Both ends are tried: a size smaller than any content, and one with the top bit set, which
  // would turn negative in a signed 64-bit number.
  for (const std::uint64_t size : {0ULL, 1ULL << 63}) {
    rows.push_back({"an Edited Master whose FRM8 ckDataSize is " + std::to_string(size), "Edit Master.dff",
                    "--edit-master", em, {{4, be(size, 8)}},
                    {"dff.frm8_ckdatasize: FRM8 ckDataSize = " + std::to_string(size) +
                     ", expected file length - 12 = " + std::to_string(em.size() - 12) + " (DSDIFF §3, p.12)"}});
  }
  return rows;
}

TEST(ExtractedVerdicts, EachDamageFailsTheCheckThatOwnsTheField) {
  kit::TempDir dir{"extracted-verdicts"};
  const std::string image = (dir / "disc.iso").string();
  // One image serves every row, so the runs differ only in the damaged file they are given.
  kit::write(kit::conformant_disc(), image);
  int n = 0;
  for (const Damaged& row : damaged()) {
    // One folder per file, so that each run sees that file alone.
    const std::string folder = "files" + std::to_string(++n);
    fs::create_directories(dir / folder);
    const std::string path = xf::saved(dir, row.bytes, row.patches, folder + "/" + row.file).string();

    // This command gets the folder and has to find the file in it, while conformance below is
    // given the path and the kind of file directly.
    const auto checked = run_cli({"verify-extracted", image, (dir / folder).string()});
    EXPECT_EQ(checked.code, 1) << row.name << "\n" << checked.out;
    const auto conf = run_cli({"conformance", image, row.flag, path});
    EXPECT_EQ(conf.code, 1) << row.name << "\n" << conf.err << conf.out;
    for (const auto& failure : row.failures) {
      // The prefix and the line break are part of the match, so the failure must be a whole line;
      // a longer message with the same beginning does not count.
      EXPECT_NE(checked.out.find("  * " + failure + "\n"), std::string::npos) << row.name << "\n" << checked.out;
      EXPECT_NE(conf.out.find("Technical detail: " + failure + "\n"), std::string::npos) << row.name << "\n" << conf.out;
    }
  }
}

}  // namespace
