/*
 * Takes a message that is either fixed text or a translation key with named arguments, and follows
 * it two ways: rendered into a language the caller passes, and written to JSON and read back. The
 * reader has two entrances, from_json for a parsed value and parse_json for text, and both are
 * held to the same nesting limit. A refusal comes back as error text in the result, so those cases
 * look for a fragment of it. The active language is the one piece of global state touched, and it
 * is put back afterwards.
 */
#include "orvisk/loc_msg.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "orvisk/i18n.hpp"

namespace {

using orvisk::loc_msg::from_json;
using orvisk::loc_msg::LocMsg;
using orvisk::loc_msg::MAX_DEPTH;
using orvisk::loc_msg::parse_json;
using orvisk::loc_msg::render;
using orvisk::loc_msg::to_json;

TEST(LocMsg, RawRendersVerbatimInEveryLanguage) {
  const LocMsg msg = LocMsg::raw("D:\\music {n} {x:a|b}");
  EXPECT_EQ(render(msg, "en"), "D:\\music {n} {x:a|b}");
  EXPECT_EQ(render(msg, "ru"), "D:\\music {n} {x:a|b}");
}

// The active language is en while ru is asked for, so a renderer that consulted ACTIVE would fail
// the first check. The argument "{ss}" must come out as it is: text put in for a placeholder is
// not searched for placeholders again. A request for de gives the English wording.
TEST(LocMsg, KeyedRendersInTheGivenLanguageNotTheActiveOne) {
  const std::string saved = orvisk::i18n::ACTIVE.get();
  orvisk::i18n::ACTIVE.set("en");
  const LocMsg msg = LocMsg::keyed("cli.extract_done", {{"total_files", LocMsg::raw("21")},
                                                        {"mm", LocMsg::raw("00")},
                                                        {"ss", LocMsg::raw("{ss}")}});
  EXPECT_EQ(render(msg, "ru"), "Готово: всего 21 файл за 00:{ss}.");
  EXPECT_EQ(render(msg, "en"), "Done: 21 files total in 00:{ss}.");
  EXPECT_EQ(render(msg, "de"), "Done: 21 files total in 00:{ss}.");
  orvisk::i18n::ACTIVE.set(saved);
}

// The language passes down into arguments that are keyed themselves, so one message gives "папку"
// or "folder" inside the matching sentence.
TEST(LocMsg, NestedKeyedValueRendersInTheSameLanguage) {
  const LocMsg msg = LocMsg::keyed("cli.flag_value_empty", {{"flag", LocMsg::raw("-o")},
                                                            {"what", LocMsg::keyed("cli.what.folder")}});
  EXPECT_EQ(render(msg, "ru"), "у -o пустое значение - укажите папку");
  EXPECT_EQ(render(msg, "en"), "-o has an empty value - give a folder");
}

TEST(LocMsg, UnknownKeyRendersAsTheKey) {
  EXPECT_EQ(render(LocMsg::keyed("cli.no_such_key", {{"a", LocMsg::raw("1")}}), "ru"), "cli.no_such_key");
}

TEST(LocMsg, JsonFormAndRoundTrip) {
  const LocMsg msg = LocMsg::keyed(
      "cli.flag_value_empty",
      {{"flag", LocMsg::raw("-o")}, {"what", LocMsg::keyed("cli.what.folder")}});
  const nlohmann::json j = to_json(msg);
  // Arguments are an array of [name, message] pairs, so their order counts in the comparison,
  // while the order of object keys does not. A message without arguments still writes an empty
  // array, which the reader requires.
  EXPECT_EQ(j, nlohmann::json::parse(R"({"t":"keyed","c":{"key":"cli.flag_value_empty","args":[
      ["flag",{"t":"raw","c":"-o"}],
      ["what",{"t":"keyed","c":{"key":"cli.what.folder","args":[]}}]]}})"));
  const auto back = from_json(j);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, msg);
  const auto parsed = parse_json(j.dump());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, msg);
}

// With "c" ahead of "t" the reader meets the content before it knows which variant it belongs to.
TEST(LocMsg, ReaderAcceptsKeysInAnyOrderAndSkipsExtraContentKeys) {
  const auto msg = parse_json(R"({"c":{"args":[],"extra":5,"key":"k"},"t":"keyed"})");
  ASSERT_TRUE(msg.has_value()) << msg.error();
  EXPECT_EQ(*msg, LocMsg::keyed("k"));
}

struct BadJson {
  const char* text;
  const char* error;  // a part of the expected refusal
};

// Shown by its JSON text, which names the row in the test list; the default
// printer shows the raw bytes, pointers included, which would give the test a
// new name on every discovery.
void PrintTo(const BadJson& b, std::ostream* os) { *os << b.text; }

class LocMsgRefuses : public testing::TestWithParam<BadJson> {};

TEST_P(LocMsgRefuses, WrongShapes) {
  const auto msg = parse_json(GetParam().text);
  ASSERT_FALSE(msg.has_value()) << GetParam().text;
  EXPECT_NE(msg.error().find(GetParam().error), std::string::npos) << msg.error();
}

// The rows go from the outer shape through the tag and content to single arguments, and end with
// text cut off before its last brace. Rows with a repeated key need the text reader: a parsed JSON
// object holds one value per key, so the repeat would be gone by then.
INSTANTIATE_TEST_SUITE_P(
    Table, LocMsgRefuses,
    testing::Values(BadJson{R"("text")", "adjacently tagged enum LocMsg"},
                    BadJson{R"([1,2])", "adjacently tagged enum LocMsg"},
                    BadJson{R"({"t":"other","c":"x"})", "unknown variant `other`"},
                    BadJson{R"({"t":5,"c":"x"})", "invalid type"},
                    BadJson{R"({"c":"x"})", "missing field `t`"},
                    BadJson{R"({"t":"raw"})", "missing field `c`"},
                    BadJson{R"({"t":"raw","c":5})", "expected a string"},
                    BadJson{R"({"t":"keyed","c":["k",[]]})", "struct variant LocMsg::Keyed"},
                    BadJson{R"({"t":"keyed","c":"k"})", "struct variant LocMsg::Keyed"},
                    BadJson{R"({"t":"keyed","c":{"args":[]}})", "missing field `key`"},
                    BadJson{R"({"t":"keyed","c":{"key":"k"}})", "missing field `args`"},
                    BadJson{R"({"t":"keyed","c":{"key":"k","args":{}}})", "expected a sequence"},
                    BadJson{R"({"t":"keyed","c":{"key":"k","key":"j","args":[]}})", "duplicate field `key`"},
                    BadJson{R"({"t":"keyed","c":{"key":"k","args":[],"args":[]}})", "duplicate field `args`"},
                    BadJson{R"({"t":"raw","t":"raw","c":"x"})", "duplicate field `t`"},
                    BadJson{R"({"t":"keyed","c":{"key":"k","args":[["a"]]}})", "a tuple of size 2"},
                    BadJson{R"({"t":"keyed","c":{"key":"k","args":[["a",{"t":"raw","c":"1"},3]]}})",
                            "a tuple of size 2"},
                    BadJson{R"({"t":"keyed","c":{"key":"k","args":["a"]}})", "a tuple of size 2"},
                    BadJson{R"({"t":"keyed","c":{"key":"k","args":[[1,{"t":"raw","c":"1"}]]}})", "expected a string"},
                    BadJson{R"({"t":"keyed","c":{"key":"k","args":[["a",{"t":"bad","c":"1"}]]}})",
                            "unknown variant `bad`"},
                    BadJson{R"({"t":"raw","c":"x")", "parse error"}));

// Messages `levels` deep: each keyed message holds the next as its argument.
LocMsg nested(int levels) {
  LocMsg msg = LocMsg::raw("x");
  // Starts at 1 because the raw core is itself a level: nested(1) is raw, nested(3) is two keyed
  // messages around it. The moved-from msg is given its new value by the same statement.
  for (int i = 1; i < levels; ++i) msg = LocMsg::keyed("k", {{"a", std::move(msg)}});
  return msg;
}

TEST(LocMsg, NestingUpToTheLimitIsRead) {
  const LocMsg msg = nested(MAX_DEPTH);
  const auto back = parse_json(to_json(msg).dump());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, msg);
}

TEST(LocMsg, NestingBeyondTheLimitIsRefusedAsDamaged) {
  // to_json writes the level too many without complaint; the limit is applied on reading, through
  // both entrances.
  const nlohmann::json deep = to_json(nested(MAX_DEPTH + 1));
  const auto from_value = from_json(deep);
  ASSERT_FALSE(from_value.has_value());
  EXPECT_NE(from_value.error().find("damaged"), std::string::npos);
  const auto from_text = parse_json(deep.dump());
  ASSERT_FALSE(from_text.has_value());
  EXPECT_NE(from_text.error().find("damaged"), std::string::npos);
}

TEST(LocMsg, HugeNestingIsRefusedWithoutBuildingIt) {
  // A million levels would exhaust the stack of a naive reader.
  std::string text;
  // One pass opens two objects and two arrays and closes none, so the text ends four million
  // openings deep. The answer must be the depth refusal, not a complaint about the missing end.
  for (int i = 0; i < 1000000; ++i) text += R"({"t":"keyed","c":{"key":"k","args":[["a",)";
  const auto msg = parse_json(text);
  ASSERT_FALSE(msg.has_value());
  EXPECT_NE(msg.error().find("damaged"), std::string::npos);
}

TEST(LocMsg, BracesInsideStringsDoNotCountAsNesting) {
  // The escaped quote does not end the string, so the two braces after it are still text, like the
  // thousand brackets before it.
  const std::string text = R"({"t":"raw","c":")" + std::string(1000, '[') + R"(\"{{"})";
  const auto msg = parse_json(text);
  ASSERT_TRUE(msg.has_value()) << msg.error();
  EXPECT_EQ(*msg, LocMsg::raw(std::string(1000, '[') + "\"{{"));
}

}  // namespace
