#include "orvisk/weblink_input.hpp"

#include <gtest/gtest.h>

using orvisk::weblink_input::is_web_address;

TEST(WeblinkInput, IsWebAddress) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"http://a", true},
      {"HTTPS://A", true},
      {"https://example.org/path?q=1#x", true},
      {"http://", false},
      {"https://", false},
      {"http://a b", false},
      {"http://a\tb", false},
      {std::string("http://a\x7f"), false},
      {"http://@:80", false},
      {"http://user@:80/x", false},
      {"http://user@host:80", true},
      {"http://a\\b", true},
      {"http:///path", false},
      {"http://?q", false},
      {"ftp://example.org", false},
      {"example.org", false},
      {"https://пример.рф", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_web_address(c.text), c.want) << c.text;
}
