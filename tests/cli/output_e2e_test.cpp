// Output that cannot be written is a failure: one line on standard error and
// a non-zero exit, never a silent success.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/cli.hpp"
#include "run_cli.hpp"

using cli_test::run_cli_to;
using orvisk::i18n::t_in;

namespace {

const std::string FULL_EN = "orvisk-cli: could not write the output: No space left on device\n";

std::string full_in(const char* lang) {
  std::string text = t_in(lang, "cli.output_write_failed");
  text.replace(text.find("{why}"), 5, "No space left on device");
  return "orvisk-cli: " + text + "\n";
}

}  // namespace

TEST(CliOutput, FailedWritesToStandardOutputAreReported) {
  kit::TempDir dir{"output-e2e"};
  const auto image = (dir / "two.iso").string();
  kit::write(kit::sample_disc(), image);
  struct Row {
    std::vector<std::string> args;
    std::string err;
    int code;
  };
  const Row rows[] = {
      {{"describe", image, "--json"}, FULL_EN, 1},
      {{"describe", image, "--full"}, FULL_EN, 1},
      {{"describe", image}, FULL_EN, 1},
      {{"masks"}, FULL_EN, 1},
      {{"--help"}, FULL_EN, 1},
      {{}, FULL_EN, 1},
      {{"--version"}, FULL_EN, 1},
      {{"--lang", "ru", "masks"}, full_in("ru"), 1},
      // A command that already failed keeps its own exit code.
      {{"describe"}, "describe: " + t_in("en", "cli.describe_no_path") + "\n\n" + FULL_EN, 2},
  };
  for (const auto& row : rows) {
    auto r = run_cli_to(row.args, "/dev/full");
    const std::string name = row.args.empty() ? "(none)" : row.args.back();
    EXPECT_EQ(r.code, row.code) << name;
    EXPECT_EQ(r.err, row.err) << name;
  }
  EXPECT_EQ(full_in("en"), FULL_EN);

  // Output that arrives is no failure.
  const auto file = dir / "out.txt";
  kit::write_file(file, "");
  auto ok = run_cli_to({"describe", image, "--json"}, file.string());
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.err, "");
  EXPECT_TRUE(kit::read_file(file).ends_with("}\n"));
}

TEST(CliOutput, ClosedPipeFailsQuietly) {
  // `orvisk-cli masks | head -0`: the reader left on purpose, so no sentence,
  // but no success either.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  char* err_buf = nullptr;
  size_t err_len = 0;
  auto saved = orvisk_cli::streams();
  orvisk_cli::streams() = {};
  orvisk_cli::streams().out = ::fdopen(fds[1], "w");
  orvisk_cli::streams().err = open_memstream(&err_buf, &err_len);
  const int code = orvisk_cli::run({"orvisk-cli", "masks"});
  std::fclose(orvisk_cli::streams().out);
  std::fclose(orvisk_cli::streams().err);
  orvisk_cli::streams() = saved;
  const std::string err(err_buf, err_len);
  std::free(err_buf);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "");
}
