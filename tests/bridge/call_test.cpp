/*
 * Parses argument text with Call::read, takes one value out with a typed getter, and compares
 * either the value or the refusal. Refusals arise at two stages: read rejects broken JSON,
 * repeated keys, deep nesting and anything but an object, while the getter rejects a missing key
 * or a wrong type. read_one folds both stages into one string so that a table row can state any
 * outcome. The plain tests after the table cover faults that read itself must place in an
 * argument, and optional text.
 */
#include "orvisk_bridge/call.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvisk::bridge::Call;

// One table row. The arguments are kept as raw text because a repeated key or a bare list could
// not be expressed as an already parsed object.
struct ArgRow {
  std::string args;
  std::string key;
  std::string type;  // text, u64, bool, number, list
  // The whole expected outcome, which for a successful row is "ok " and the value.
  std::string error;
};

// A refusal from read ends it at once; otherwise row.type picks the getter and either its value or
// its error becomes the text.
std::string read_one(const ArgRow& row, const std::string& command) {
  auto call = Call::read(command, row.args);
  if (!call) return call.error();
  if (row.type == "text") {
    auto v = call->text(row.key);
    return v ? "ok " + *v : v.error();
  }
  if (row.type == "u64") {
    auto v = call->u64(row.key);
    return v ? "ok " + std::to_string(*v) : v.error();
  }
  if (row.type == "bool") {
    auto v = call->boolean(row.key);
    // std::string is needed here: "ok " and the chosen word are both plain character pointers,
    // which cannot be added.
    return v ? std::string("ok ") + (*v ? "true" : "false") : v.error();
  }
  if (row.type == "number") {
    auto v = call->number(row.key);
    // std::to_string prints a double with six decimals, so 420 becomes "ok 420.000000".
    return v ? "ok " + std::to_string(*v) : v.error();
  }
  // Every type not matched above ends up here, a misspelt one included. Only the number of items
  // is reported.
  auto v = call->text_list(row.key);
  return v ? "ok " + std::to_string(v->size()) : v.error();
}

// The table registers this suite under the prefix "Table/", so the plain tests named
// ArgumentErrors below form a suite of their own and need not use this fixture.
class ArgumentErrors : public testing::TestWithParam<ArgRow> {};

// Every refusal names the argument, the command and what was wrong, in the
// bridge's one form; the command is "cmd" throughout.
TEST_P(ArgumentErrors, NameTheArgumentTheCommandAndTheFault) { EXPECT_EQ(read_one(GetParam(), "cmd"), GetParam().error); }

// Rows compare the complete message, so a change of wording breaks them. For u64, -1 is an invalid
// value but 1.5 an invalid type. The largest value, 18446744073709551615, is read exactly; one
// more no longer fits an integer, is parsed as floating point and is refused as such. The two
// repeated-key rows fail in read, and the second names the outer `cfg`, not the `language` inside
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    testing::Values(
        ArgRow{"{}", "path", "text", "invalid args `path` for command `cmd`: command cmd missing required key path"},
        ArgRow{"", "path", "text", "invalid args `path` for command `cmd`: command cmd missing required key path"},
        ArgRow{R"({"path":null})", "path", "text",
               "invalid args `path` for command `cmd`: invalid type: null, expected a string"},
        ArgRow{R"({"path":5})", "path", "text",
               "invalid args `path` for command `cmd`: invalid type: integer `5`, expected a string"},
        ArgRow{R"({"path":["a"]})", "path", "text",
               "invalid args `path` for command `cmd`: invalid type: sequence, expected a string"},
        ArgRow{R"({"expectedSize":"12"})", "expectedSize", "u64",
               R"(invalid args `expectedSize` for command `cmd`: invalid type: string "12", expected u64)"},
        ArgRow{R"({"n":-1})", "n", "u64", "invalid args `n` for command `cmd`: invalid value: integer `-1`, expected u64"},
        ArgRow{R"({"n":1.5})", "n", "u64",
               "invalid args `n` for command `cmd`: invalid type: floating point `1.5`, expected u64"},
        // One past the largest 64-bit number does not wrap round.
        ArgRow{R"({"n":18446744073709551616})", "n", "u64",
               "invalid args `n` for command `cmd`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        ArgRow{R"({"n":18446744073709551615})", "n", "u64", "ok 18446744073709551615"},
        ArgRow{R"({"b":"true"})", "b", "bool",
               R"(invalid args `b` for command `cmd`: invalid type: string "true", expected a boolean)"},
        ArgRow{R"({"b":1})", "b", "bool", "invalid args `b` for command `cmd`: invalid type: integer `1`, expected a boolean"},
        ArgRow{R"({"w":"420"})", "w", "number",
               R"(invalid args `w` for command `cmd`: invalid type: string "420", expected f64)"},
        ArgRow{R"({"w":420})", "w", "number", "ok 420.000000"},
        ArgRow{R"({"texts":["a",2]})", "texts", "list",
               "invalid args `texts` for command `cmd`: invalid type: integer `2`, expected a string"},
        ArgRow{R"({"texts":"a"})", "texts", "list",
               R"(invalid args `texts` for command `cmd`: invalid type: string "a", expected a sequence)"},
        // Keys the command does not read are ignored.
        ArgRow{R"({"path":"/x","extra":{"y":1}})", "path", "text", "ok /x"},
        // A repeated key is refused, not silently taken from one side,
        // naming the argument it lies in.
        ArgRow{R"({"path":"/a","path":"/b"})", "path", "text",
               "invalid args `path` for command `cmd`: duplicate field `path`"},
        ArgRow{R"({"other":1,"cfg":{"language":"ru","language":"en"}})", "cfg", "text",
               "invalid args `cfg` for command `cmd`: duplicate field `language`"},
        // Not an object, or not JSON at all: no argument to name.
        ArgRow{"[1]", "path", "text",
               "invalid args for command `cmd`: invalid type: sequence, expected a map of arguments"},
        ArgRow{"null", "path", "text", "invalid args for command `cmd`: invalid type: null, expected a map of arguments"}));

TEST(ArgumentErrors, NestingPastTheBoundIsRefusedInTheArgumentItLiesIn) {
  // 200 nested lists inside the outer object. `path` comes first and is sound, so naming `specs`
  // shows that the refusal follows the place of the fault.
  const std::string deep = R"({"path":"x","specs":)" + std::string(200, '[') + std::string(200, ']') + "}";
  auto call = Call::read("render_specs", deep);
  ASSERT_FALSE(call.has_value());
  EXPECT_TRUE(call.error().starts_with("invalid args `specs` for command `render_specs`: recursion limit exceeded"))
      << call.error();
  // Within the bound it reads.
  const std::string fine = R"({"specs":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(Call::read("render_specs", fine).has_value());
}

TEST(ArgumentErrors, BrokenJsonIsRefusedBeforeAnyArgumentIsRead) {
  // The closing brace is missing. The fault is placed in `path`, the last argument begun, and only
  // the start is compared because the parser's own words follow.
  auto call = Call::read("open_iso", R"({"path":"/a")");
  ASSERT_FALSE(call.has_value());
  EXPECT_TRUE(call.error().starts_with("invalid args `path` for command `open_iso`: ")) << call.error();
  // Here the object is complete and the stray text comes after it, so no argument is named.
  auto trailing = Call::read("open_iso", R"({"path":"/a"} x)");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_TRUE(trailing.error().starts_with("invalid args for command `open_iso`: ")) << trailing.error();
}

TEST(ArgumentErrors, OptionalTextTakesMissingAndNullAsAbsent) {
  auto call = Call::read("detect_charset", R"({"releaseCountry":null,"other":"DE"})");
  ASSERT_TRUE(call.has_value());
  // Null and a missing key both succeed with an empty optional, which keeps absence apart from a
  // refusal.
  EXPECT_EQ(call->optional_text("releaseCountry").value(), std::nullopt);
  EXPECT_EQ(call->optional_text("missing").value(), std::nullopt);
  EXPECT_EQ(call->optional_text("other").value(), std::optional<std::string>("DE"));
  // read accepts the number, since types are checked only when a getter asks. Optional covers
  // absence, not a wrong type.
  auto wrong = Call::read("detect_charset", R"({"releaseCountry":7})");
  ASSERT_TRUE(wrong.has_value());
  EXPECT_EQ(wrong->optional_text("releaseCountry").error(),
            "invalid args `releaseCountry` for command `detect_charset`: invalid type: integer `7`, expected a string");
}

}  // namespace
