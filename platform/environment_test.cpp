/*
 * Checks that a lookup tells a variable set to nothing from one that is absent, and that a failed
 * lookup leaves the output alone.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(EnvironmentTest, PresentEmptyAndAbsent) {
    ASSERT_EQ(::setenv("TM_ENV_TEST_SET", "C:\\vc\\include;/usr/include", 1), 0);
    ASSERT_EQ(::setenv("TM_ENV_TEST_EMPTY", "", 1), 0);
    ASSERT_EQ(::unsetenv("TM_ENV_TEST_UNSET"), 0);

    std::string value = "before";
    EXPECT_TRUE(platform::GetEnvironmentVariable("TM_ENV_TEST_SET", value));
    EXPECT_EQ(value, "C:\\vc\\include;/usr/include");
    EXPECT_TRUE(platform::GetEnvironmentVariable("TM_ENV_TEST_EMPTY", value));
    EXPECT_EQ(value, "");

    // The last lookup left value empty; a nonempty text makes a stray write by the failing lookups
    // visible.
    value = "before";
    for (const char* name : {"TM_ENV_TEST_UNSET", "", "TM_ENV_TEST_SET=x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(platform::GetEnvironmentVariable(name, value));
        EXPECT_EQ(value, "before");
    }
    ::unsetenv("TM_ENV_TEST_SET");
    ::unsetenv("TM_ENV_TEST_EMPTY");
}

}  // namespace
