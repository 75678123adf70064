/*
 * Exercises the command line's option helpers in isolation: taking a flag's value, wording an
 * empty one, spotting repeats, demanding a required option, judging an output path and hinting at
 * raw 2064-byte-sector images. A refusal leaves a helper as a thrown Exit, which exit_code_of
 * turns into a number, while its sentence goes to the shared streams. Captured swaps those streams
 * for memory, so it has to be alive before the call whose text is compared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "orvisk/i18n.hpp"
#include "orvisk_cli/cli.hpp"

using namespace orvisk_cli;

namespace {
// Points the program's streams at memory for the life of the object.
struct Captured {
  char *out_buf = nullptr, *err_buf = nullptr;
  size_t out_len = 0, err_len = 0;
  // Initialised before the constructor body runs, so it holds the streams as they were before the
  // swap.
  Streams saved = streams();
  Captured() {
    streams().out = open_memstream(&out_buf, &out_len);
    streams().err = open_memstream(&err_buf, &err_len);
    // The expected sentences are English. The destructor puts the streams back but not the
    // language.
    orvisk::i18n::ACTIVE.set("en");
  }
  ~Captured() {
    // Closing comes first: a memory stream may still move its buffer until it is closed, and
    // afterwards the buffer is the caller's to free.
    std::fclose(streams().out);
    std::fclose(streams().err);
    streams() = saved;
    std::free(out_buf);
    std::free(err_buf);
  }
  std::string err() {
    // The buffer pointer and length are brought up to date by a flush or close. Nothing is cleared
    // here, so the text accumulates across calls.
    std::fflush(streams().err);
    return std::string(err_buf, err_len);
  }
  std::string out() {
    std::fflush(streams().out);
    return std::string(out_buf, out_len);
  }
};

// Runs `f`, which must end the command; returns the exit code.
template <class F>
int exit_code_of(F&& f) {
  try {
    f();
  } catch (const Exit& e) {
    return e.code;
  }
  // A non-fatal failure, because the fatal form cannot be used in a function that returns a value;
  // -1 then matches no expected code.
  ADD_FAILURE() << "the command did not end";
  return -1;
}
}  // namespace

TEST(CliOptions, FlagValue) {
  // Index 2 is followed by another flag, index 5 by an empty string, and index 6 is the end: the
  // three ways a value can be absent.
  Args a = {"--format", "dsf", "--area", "-o", "", "--album-name", ""};
  Captured c;
  size_t i = 0;
  EXPECT_EQ(flag_value(a, i, "extract", "--format"), "dsf");
  // The index is taken by reference and now stands on the value, not on the flag.
  EXPECT_EQ(i, 1u);
  i = 2;
  EXPECT_EQ(exit_code_of([&] { flag_value(a, i, "extract", "--area"); }), 2);
  EXPECT_EQ(c.err(), "extract: key --area requires a value\n");
  i = 5;
  EXPECT_EQ(exit_code_of([&] { flag_value(a, i, "extract", "--album-name"); }), 2);
  EXPECT_EQ(c.err(), "extract: key --area requires a value\nextract: --album-name has an empty value - give a name\n");
  i = 6;
  EXPECT_EQ(exit_code_of([&] { flag_value(a, i, "extract", "--x"); }), 2);
  EXPECT_TRUE(c.err().ends_with("extract: key --x requires a value\n"));
}

TEST(CliOptions, EmptyValueLines) {
  orvisk::i18n::ACTIVE.set("en");
  EXPECT_EQ(empty_value_line("edit", "--output"), "edit: --output has an empty value - give a file");
  EXPECT_EQ(empty_value_line("edit", "--backup"), "edit: --backup has an empty value - give a folder");
  EXPECT_EQ(empty_value_line("extract", "--output"), "extract: --output has an empty value - give a folder");
  EXPECT_EQ(empty_value_line("extract", "--compression"), "extract: --compression has an empty value - give a compression level");
  EXPECT_EQ(empty_value_line("lookup", "--source"), "lookup: --source has an empty value - give a value");
}

TEST(CliOptions, RepeatedFlags) {
  struct Case {
    std::string command;
    Args args;
    std::optional<std::string> want;
  };
  // Both spellings of an option count together, as does the --dsf=a.dsf form. Repeating
  // --overwrite or --json is harmless, and verify accepts several --iso.
  const Case cases[] = {
      {"extract", {"-o", "a", "--output", "b"}, "--output"},
      {"extract", {"--overwrite", "--overwrite"}, std::nullopt},
      {"extract", {"--format", "dsf", "--area", "all"}, std::nullopt},
      {"conformance", {"--dsf=a.dsf", "--dsf", "b.dsf"}, "--dsf"},
      {"restore", {"--iso=a", "--iso=b"}, "--iso"},
      {"describe", {"--json", "--json"}, std::nullopt},
      {"verify", {"--iso", "a", "--iso", "b"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(repeated_flag(c.args, single_use_groups(c.command)), c.want) << c.command;

  Captured cap;
  EXPECT_EQ(exit_code_of([&] { refuse_repeated_flags("extract", {"--format", "a", "--format", "b"}); }), 2);
  EXPECT_EQ(cap.err(), "extract: --format is given twice - give it once\n");
  // lookup words its own refusal: refuse_repeated_flags leaves it alone.
  refuse_repeated_flags("lookup", {"--source", "a", "--source", "b"});
}

TEST(CliOptions, RequirePrintsUsage) {
  Captured c;
  EXPECT_EQ(require(std::optional<std::string>("x"), "-o <dir>"), "x");
  EXPECT_EQ(exit_code_of([&] { require(std::nullopt, "-o <dir>"); }), 2);
  // The refusal goes to standard error and the usage text to standard output.
  EXPECT_EQ(c.err(), "extract: specify -o <dir>\n\n");
  EXPECT_EQ(c.out(), usage());
}

TEST(CliOptions, OutputRefusal) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(testing::TempDir()) / "out_refusal";
  fs::create_directories(dir);
  fs::path file = dir / "exists.iso";
  std::ofstream(file) << "x";
  EXPECT_EQ(output_refusal(dir.string(), false), OutputRefusal::IsAFolder);
  // Permission to overwrite lifts the refusal for a file, never for a folder.
  EXPECT_EQ(output_refusal(dir.string(), true), OutputRefusal::IsAFolder);
  EXPECT_EQ(output_refusal(file.string(), false), OutputRefusal::Exists);
  EXPECT_EQ(output_refusal(file.string(), true), OutputRefusal::None);
  EXPECT_EQ(output_refusal((dir / "new.iso").string(), false), OutputRefusal::None);
}

TEST(CliOptions, Hint2064OnlyForRawSectorImages) {
  namespace fs = std::filesystem;
  Captured c;
  hint_if_2064((fs::path(testing::TempDir()) / "no-such.iso").string(), "describe");
  EXPECT_EQ(c.err(), "");
  fs::path raw = fs::path(testing::TempDir()) / "raw2064.iso";
  {
    std::ofstream o(raw, std::ios::binary);
    // Puts the signature 12 bytes into sector 510, at byte 1,052,652.
    o.seekp(510 * 2064 + 12);
    o.write("SACDMTOC", 8);
  }
  // The inner block has closed the stream by now, so the signature is on disk before the file
  // grows to 600 whole sectors.
  fs::resize_file(raw, 600 * 2064);
  hint_if_2064(raw.string(), "describe");
  EXPECT_EQ(c.err(), "describe: " + orvisk::i18n::t("cli.hint_2064_convert") + "\n");
}
