// Text tables read from JSON: texts, numbers and booleans kept as text, and each malformed shape
// refused with its reason.
#include <gtest/gtest.h>

#include "engine/platform/text_table.h"

namespace zp {
namespace {

TEST(TextTableTest, KeepsTextsNumbersAndBooleansAndRefusesEverythingElse) {
  TextTable t = TextTable::Parse(R"({"a": "Ä ü 日本", "n": 3, "f": 1.5, "b": true, "e": ""})");
  ASSERT_TRUE(t.Ok()) << t.detail;
  EXPECT_EQ(t.texts, (std::unordered_map<std::string, std::string>{
                         {"a", "Ä ü 日本"}, {"n", "3"}, {"f", "1.5"}, {"b", "true"}, {"e", ""}}));
  EXPECT_TRUE(TextTable::Parse("{}").Ok());

  struct Case {
    const char* json;
    TextTable::Error error;
    const char* detail;  // the key, for a value that is not a text
  } cases[] = {
      {"", TextTable::Error::kNotJson, nullptr},
      {R"({"a": "x")", TextTable::Error::kNotJson, nullptr},
      {R"(["a", "x"])", TextTable::Error::kNotAnObject, nullptr},
      {R"("a")", TextTable::Error::kNotAnObject, nullptr},
      {R"({"a": "x", "b": {"c": "d"}})", TextTable::Error::kNotAText, "b"},
      {R"({"a": null})", TextTable::Error::kNotAText, "a"},
      {R"({"a": ["x"]})", TextTable::Error::kNotAText, "a"},
  };
  for (const Case& c : cases) {
    TextTable r = TextTable::Parse(c.json);
    EXPECT_EQ(r.error, c.error) << c.json;
    EXPECT_FALSE(r.Ok()) << c.json;
    EXPECT_TRUE(r.texts.empty()) << c.json;
    if (c.detail) {
      EXPECT_EQ(r.detail, c.detail) << c.json;
    }
    if (c.error == TextTable::Error::kNotJson) {
      EXPECT_FALSE(r.detail.empty()) << c.json;  // the parser's reason
    }
  }
}

}  // namespace
}  // namespace zp
