// The catalog generator runs at build time; a malformed table must stop the
// build with a message that names the file and the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include "kit/temp.hpp"

namespace {

struct Generated {
  int status;
  std::string errors;
  std::string output;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the generator over a folder holding `name` with `content`.
Generated generate(const std::string& name, const std::string& content) {
  kit::TempDir dir("gen_catalog");
  const auto tables = dir / "catalog";
  std::filesystem::create_directory(tables);
  std::ofstream(tables / name, std::ios::binary) << content;
  const auto out = dir / "out.cpp";
  const auto err = dir / "err.txt";
  const std::string command = "python3 '" ORVISK_SOURCE_DIR "/tools/gen_catalog.py' --catalog-dir '" +
                              tables.string() + "' --out '" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  return {status, read_file(err), read_file(out)};
}

struct Bad {
  const char* name;
  const char* file;
  const char* content;
  const char* message;  // a part of the expected refusal
};

// Shown by its row name: the default printer shows the raw bytes, pointers
// included, which would give the test a new name on every discovery.
void PrintTo(const Bad& b, std::ostream* os) { *os << b.name; }

class GenCatalogRefuses : public testing::TestWithParam<Bad> {};

TEST_P(GenCatalogRefuses, MalformedTable) {
  const Generated run = generate(GetParam().file, GetParam().content);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
  EXPECT_TRUE(run.output.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GenCatalogRefuses,
    testing::Values(Bad{"two_columns", "cli.tsv", "# ok\ncli.a\tA\n", "cli.tsv:2: 2 tab-separated columns"},
                    Bad{"four_columns", "cli.tsv", "cli.a\tA\tА\tmore\n", "cli.tsv:1: 4 tab-separated columns"},
                    Bad{"unknown_escape", "cli.tsv", "cli.a\tA\\x\tА\n", "unknown escape \\x"},
                    Bad{"trailing_backslash", "cli.tsv", "cli.a\tA\tА\\\n", "a backslash ends the text"},
                    Bad{"wrong_family", "cli.tsv", "scan.a\tA\tА\n", "does not belong to the family 'cli'"},
                    Bad{"carriage_return", "cli.tsv", "cli.a\tA\tА\r\n", "carriage return"},
                    Bad{"not_utf8", "cli.tsv", "cli.a\t\xff\tА\n", "not valid UTF-8"}),
    [](const testing::TestParamInfo<Bad>& info) { return std::string(info.param.name); });

TEST(GenCatalog, WritesEscapedSortedRows) {
  const Generated run = generate("cli.tsv", "# comment\n\ncli.b\t b \\\\ \\t\\n\"q\"\tб\ncli.a\tA\tА\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto a = run.output.find("\"cli.a\"sv");
  const auto b = run.output.find("\"cli.b\"sv");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_NE(run.output.find(R"(" b \\ \t\n")"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(R"(\"q\")"), std::string::npos) << run.output;
}

}  // namespace
