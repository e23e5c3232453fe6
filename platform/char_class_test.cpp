/*
 * Checks the hexadecimal digit values at both ends of each digit range and at the characters just
 * outside, plus 'x', a null character and a byte above 127.
 */
#include "platform/char_class.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HexDigitValueTest, DigitsOfEitherCaseAndTheirNeighbours) {
    struct {
        char c;
        int expected;
    } const cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'/', -1},    {':', -1},
        {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {'x', -1}, {'\0', -1}, {'\xB0', -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.c));
        EXPECT_EQ(platform::HexDigitValue(c.c), c.expected);
    }
}

}  // namespace
