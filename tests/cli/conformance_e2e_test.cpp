// End-to-end rows for `orvisk-cli conformance`.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../sacd_core/conformance/extracted_fixture.hpp"
#include "kit/image.hpp"
#include "kit/raw_frames.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/cli.hpp"
#include "orvisk_cli/reports.hpp"
#include "run_cli.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/image/read.hpp"

using cli_test::file_hash;
using cli_test::lines_of;
using cli_test::run_cli;

namespace {

namespace registry = sacd_core::conformance::registry;

// Two files from the same sample disc: a plain image, and the same bytes passed through wrap_2064,
// which the command must not recognise. The directory is declared first because members are
// initialised in order and both paths are built from it.
struct Fixture {
  kit::TempDir dir{"conformance-e2e"};
  std::string image = (dir / "disc.iso").string();
  std::string raw2064 = (dir / "raw2064.iso").string();
  Fixture() {
    kit::write(kit::sample_disc(), image);
    kit::save(kit::wrap_2064(kit::build(kit::sample_disc()).bytes, 3), raw2064);
  }
};

// Built on the first call and kept until the program ends, so the tests share one pair of files. A
// test must therefore leave them unchanged; one that needs a damaged image has to make its own.
Fixture& fx() {
  static Fixture f;
  return f;
}

// count_if returns a signed number; the cast makes it a size_t like the sizes and unsigned
// literals it is compared with.
std::size_t count_prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// None of these images is created here, so a message about the arguments shows that they were
// checked before any file was opened.
TEST(ConformanceE2e, ArgumentsAreRefusedBeforeTheImageIsRead) {
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"conformance", "disc.iso", "--bogus"}, "conformance: unknown flag: --bogus\n"},
      {{"conformance", "a.iso", "b.iso"}, "conformance: extra argument: b.iso\n"},
      {{"conformance", "a.iso", "--dsf", "x.dsf", "--dsf", "y.dsf"}, "conformance: --dsf is given twice - give it once\n"},
      {{"conformance", "a.iso", "--dsf"}, "conformance: key --dsf requires a value\n"},
  };
  for (const auto& row : rows) {
    const auto r = run_cli(row.args);
    EXPECT_EQ(r.code, 2) << row.err;
    // Only the beginning is compared, so text after the expected line is allowed. The rows without
    // a path, below, compare all of standard error.
    EXPECT_TRUE(r.err.starts_with(row.err)) << r.err;
    EXPECT_EQ(r.out, "") << row.err;
  }
  // An option alone does not stand in for the path: "--all" by itself is refused just like an
  // empty command line, with the usage text on standard output.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"conformance"},
                                                std::vector<std::string>{"conformance", "--all"}}) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "conformance: no path to the .iso image given\n\n");
    EXPECT_EQ(r.out, orvisk_cli::usage());
  }
}

// The expected numbers come from calling the library on the same image in this process, and the
// program's report must agree with them. The test thus survives a change in the catalogue's size
// or in the verdicts on the sample disc, as long as the disc still fails some check.
TEST(ConformanceE2e, CountsHintsAndCatalogueLines) {
  orvisk::i18n::ACTIVE.set("en");
  const auto before = file_hash(fx().image);
  const auto disc = sacd_core::read::import_iso(fx().image);
  ASSERT_TRUE(disc.has_value());
  const auto results = registry::validate_targets(*disc, std::filesystem::path(fx().image), {});
  const auto counts = orvisk_cli::reports::conformance_counts(results, registry::CATALOGUE_SIZE);
  const auto findings = sacd_core::conformance::scan_path(fx().image);

  const auto plain = run_cli({"conformance", fx().image});
  const auto all = run_cli({"conformance", "--all", fx().image});
  // What must hold with and without --all: the heading, the line of counts, the closing line, and
  // one line each for failed, unreadable and undecided checks. Problems are never hidden by the
  // short form.
  for (const auto* r : {&plain, &all}) {
    EXPECT_EQ(r->code, orvisk_cli::reports::conformance_code(counts, std::nullopt));
    EXPECT_EQ(r->err, "");
    const auto lines = lines_of(r->out);
    // Keeps the heading, the counts and the closing line three separate lines, so that
    // lines.back() cannot be one of the first two.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Conformance report for " + fx().image);
    EXPECT_EQ(lines[1], std::to_string(counts.total) + " checks: " + std::to_string(counts.pass) + " pass, " +
                            std::to_string(counts.fail) + " fail, " + std::to_string(counts.na) + " n/a, " +
                            std::to_string(counts.undec) + " undecided, " + std::to_string(counts.io) +
                            " unreadable");
    EXPECT_EQ(lines.back(), "The audio was checked only at the start of each area.");
    EXPECT_EQ(count_prefixed(lines, "      Technical detail: "), counts.fail);
    EXPECT_EQ(count_prefixed(lines, "I/O   "), counts.io);
    EXPECT_EQ(count_prefixed(lines, "UNDEC "), counts.undec);
  }
  // Fixes the code as a number, because the comparison in the loop takes it from the program's own
  // conformance_code and would agree with a mistake made there.
  EXPECT_EQ(plain.code, 1) << "the sample disc breaks structural rules";
  const auto plain_lines = lines_of(plain.out);
  const auto all_lines = lines_of(all.out);
  // Both counts are unsigned, so their sum is zero only when neither kind of line appears. Passed
  // checks and findings are shown by --all alone.
  EXPECT_EQ(count_prefixed(plain_lines, "PASS  ") + count_prefixed(plain_lines, "  finding "), 0u);
  EXPECT_EQ(count_prefixed(all_lines, "PASS  "), counts.pass);
  EXPECT_EQ(count_prefixed(all_lines, "N/A   "), counts.na);
  EXPECT_EQ(count_prefixed(all_lines, "  finding "), findings.size());
  // Neither reading the image in this process nor the two runs may change it; the other tests use
  // the same file.
  EXPECT_EQ(file_hash(fx().image), before);
}

// Exit code 2 means that nothing could be checked, unlike 1 for a disc that breaks rules. The
// refusal and the hint about converting are two lines on standard error, each with the command's
// name in front.
TEST(ConformanceE2e, AFileThatIsNoSacdImage) {
  const auto r = run_cli({"conformance", fx().raw2064});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "conformance: file not recognised as a SACD image\nconformance: " +
                       orvisk::i18n::t_in("en", "cli.hint_2064_convert") + "\n");
}

}  // namespace

// ---- extracted files beside the disc -----------------------------------------

namespace {

// The lines of a `conformance --all` run whose check id starts with `family`
// ("id3."), each reduced to its first word: PASS, N/A, I/O or UNDEC; a failing
// check shows as FAIL.
std::vector<std::string> family_verdicts(const std::string& out, const std::string& family) {
  // Keeps the order of the report, one entry per matching line, and stays empty when the family
  // does not appear.
  std::vector<std::string> verdicts;
  for (const auto& line : lines_of(out)) {
    // The words are padded to six characters because the check id follows directly: with the
    // family "id3.", a line starting "PASS  id3." gives "PASS".
    for (const std::string word : {"PASS  ", "N/A   ", "I/O   ", "UNDEC "})
      if (line.starts_with(word + family)) verdicts.push_back(word.substr(0, word.find(' ')));
    // A failing check is recognised by its detail line, which carries the id, so it counts once.
    if (line.starts_with("      Technical detail: " + family)) verdicts.push_back("FAIL");
  }
  return verdicts;
}

// all_of is true for an empty list, so without the first test a family missing from the report
// would pass as "all N/A".
bool all_are(const std::vector<std::string>& verdicts, const std::string& word) {
  return !verdicts.empty() && std::ranges::all_of(verdicts, [&](const std::string& v) { return v == word; });
}

// One match is enough and other verdicts may stand beside it: for PASS and FAIL together this is
// true, while all_are is false.
bool has(const std::vector<std::string>& verdicts, const std::string& word) {
  return std::ranges::find(verdicts, word) != verdicts.end();
}

// The same DSF file with a 64-byte fmt chunk: twelve zero bytes after the
// usual 52, and the file size and tag pointer moved along.
xf::Bytes with_long_fmt_chunk(xf::Bytes dsf) {
  // Both values are read before the insertion. Offset 12 holds the file size and offset 20 the tag
  // pointer, each 8 bytes, little-endian.
  const std::uint64_t total = container_test::le(dsf, 12, 8);
  const std::uint64_t tag = container_test::le(dsf, 20, 8);
  // The fmt chunk starts at 28, after the DSD chunk, and is 52 bytes long, so 80 is its end. The
  // fields patched below lie before that point and keep their offsets.
  dsf.insert(dsf.begin() + 80, 12, 0);
  auto put = [&](std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) dsf[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(12, total + 12);
  // Zero means the file has no tag; adding 12 would turn that into a pointer to audio or header
  // bytes.
  if (tag != 0) put(20, tag + 12);
  // The chunk's own size field, 52 + 12. Without it a reader would look for the next chunk among
  // the inserted zeros.
  put(32, 64);
  return dsf;
}

// Created anew by each test that needs it, unlike fx(). The directory again comes first, since the
// files are saved into it while the members are initialised.
struct Files {
  kit::TempDir dir{"conformance-files"};
  std::string tagged_dsf = xf::saved(dir, xf::dsf_bytes(xf::tagged(2)), {}, "tagged.dsf").string();
  std::string plain_dsf = xf::saved(dir, xf::dsf_bytes(container_test::meta_with(2)), {}, "plain.dsf").string();
  std::string long_fmt_dsf =
      xf::saved(dir, with_long_fmt_chunk(xf::dsf_bytes(xf::tagged(2))), {}, "long_fmt.dsf").string();
  std::string tagged_dff =
      xf::saved(dir, container_test::track_bytes(xf::tagged(2), false, 2, std::nullopt), {}, "tagged.dff").string();
  // Sixty-four bytes of "x" exist and can be read, but carry no DSDIFF header, so opening them
  // fails on content and not on a missing file.
  std::string not_dff = xf::saved(dir, xf::Bytes(64, 'x'), {}, "not.dff").string();
  std::string conformant = (dir / "conformant.iso").string();
  Files() { kit::write(kit::conformant_disc(), conformant); }
};

}  // namespace

TEST(ConformanceE2e, ExtractedFilesReachTheCatalogue) {
  Files f;
  const auto plain = sacd_core::audio::container::dsf_read::DsfFile::open(f.plain_dsf);
  ASSERT_TRUE(plain.has_value());
  // The last case below rests on this file having no tag, so it is checked first. The size is
  // tested before the first byte is looked at, since the tag may be empty.
  ASSERT_FALSE(plain->tag_bytes.size() >= 3 && plain->tag_bytes[0] == 'I') << "the plain DSF file carries no tag";

  // The baseline: without extracted files the three families are still listed, but as not
  // applicable, so a PASS further down must come from the file that was added.
  const auto bare = run_cli({"conformance", "--all", fx().image});
  for (const std::string family : {"dsf.", "dff.", "id3."})
    EXPECT_TRUE(all_are(family_verdicts(bare.out, family), "N/A")) << family << " without files";

  const auto dsf = run_cli({"conformance", "--all", fx().image, "--dsf", f.tagged_dsf});
  EXPECT_EQ(dsf.err, "");
  EXPECT_TRUE(has(family_verdicts(dsf.out, "dsf."), "PASS")) << dsf.out;
  EXPECT_TRUE(has(family_verdicts(dsf.out, "id3."), "PASS")) << "the DSF file's tag is checked";

  const auto dff = run_cli({"conformance", "--all", "--dff", f.tagged_dff, fx().image});
  EXPECT_EQ(dff.err, "");
  EXPECT_TRUE(has(family_verdicts(dff.out, "dff."), "PASS")) << dff.out;
  EXPECT_TRUE(has(family_verdicts(dff.out, "id3."), "PASS")) << "the DSDIFF file's ID3 chunk is checked";

  // With a DSF file given, its tag (here none) is the one: the DSDIFF tag is not used.
  const auto both = run_cli({"conformance", "--all", fx().image, "--dsf", f.plain_dsf, "--dff", f.tagged_dff});
  EXPECT_EQ(both.err, "");
  EXPECT_TRUE(has(family_verdicts(both.out, "dsf."), "PASS"));
  EXPECT_TRUE(has(family_verdicts(both.out, "dff."), "PASS"));
  // The same DSDIFF file gave PASS in this family when it was given alone, so N/A here shows that
  // the untagged DSF file took precedence.
  EXPECT_TRUE(all_are(family_verdicts(both.out, "id3."), "N/A")) << both.out;
}

TEST(ConformanceE2e, ALongFmtChunkIsANoteAndChangesNothingElse) {
  Files f;
  // On a disc that passes every check, so that any change shows in the exit code.
  const auto disc_alone = run_cli({"conformance", f.conformant});
  // If the disc failed by itself, the exit code would be 1 in every run and could not show a
  // change caused by the file.
  ASSERT_EQ(disc_alone.code, 0) << disc_alone.out;
  const auto usual = run_cli({"conformance", f.conformant, "--dsf", f.tagged_dsf});
  const auto long_fmt = run_cli({"conformance", f.conformant, "--dsf", f.long_fmt_dsf});
  EXPECT_EQ(usual.err, "");
  // The note goes to standard error and is compared in full, while the counts in the report must
  // match those for the usual 52-byte chunk.
  EXPECT_EQ(long_fmt.err,
            "Note: this .dsf has a 64-byte fmt chunk instead of the usual 52. The DSF specification allows it and "
            "this program reads the file correctly, but some programs do not accept such a chunk - they will not "
            "open this file.\n");
  EXPECT_EQ(long_fmt.code, usual.code);
  ASSERT_GE(lines_of(long_fmt.out).size(), 2u);
  EXPECT_EQ(lines_of(long_fmt.out)[1], lines_of(usual.out)[1]) << "the same counts";
}

TEST(ConformanceE2e, ANamedFileThatCannotBeReadIsARefusal) {
  Files f;
  const std::string missing = (f.dir / "missing.dsf").string();
  struct Row {
    std::vector<std::string> args;
    std::string err_start;
  };
  // For a missing file the reason after the last colon is left open. The last row pairs a good DSF
  // file with a bad edit master: one readable file does not lead to a partial report.
  const std::vector<Row> rows{
      {{"--dsf", missing}, "conformance: --dsf " + missing + ": could not read the file: "},
      {{"--dff", missing}, "conformance: --dff " + missing + ": could not read the file: "},
      {{"--edit-master", f.not_dff}, "conformance: --edit-master " + f.not_dff + ": could not read the file: NotDsdiff"},
      {{"--dsf", f.tagged_dsf, "--edit-master", f.not_dff},
       "conformance: --edit-master " + f.not_dff + ": could not read the file: NotDsdiff"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args{"conformance", fx().image};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 2) << row.err_start;
    EXPECT_EQ(r.out, "") << row.err_start;
    EXPECT_TRUE(r.err.starts_with(row.err_start)) << r.err;
    // A single line: the run stops at the bad file and prints no usage text after the message.
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
}
