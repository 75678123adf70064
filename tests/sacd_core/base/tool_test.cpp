/*
 * The version text reads unknown until set; the first value stays and later ones are refused.
 */
#include "sacd_core/base/tool.hpp"

#include <gtest/gtest.h>

TEST(ToolVersion, SetOnceThenKept) {
  sacd_core::tool::OnceText v;
  EXPECT_EQ(v.get_or_unknown(), "unknown");
  EXPECT_TRUE(v.set("2.12.0"));
  EXPECT_FALSE(v.set("9.9.9"));
  EXPECT_EQ(v.get_or_unknown(), "2.12.0");
}
