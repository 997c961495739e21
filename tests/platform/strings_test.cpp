// The toolkit integer syntax and the text helpers.
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/strings.h"

using namespace vorlix;

// Text is refused whole, not read up to the first bad character: "1 2" and "1.5" fail instead of
// giving 1. The bounds are those of int32_t, so -2147483648 passes while 2147483648 does not.
TEST(Strings, IntegerSyntax) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Cases in columns, as they are read.
    // clang-format off
    const Case cases[] = {
        {"100", true, 100},        {"  7", true, 7},          {"+5", true, 5},         {"-12", true, -12},
        {"$1F", true, 31},         {"x10", true, 16},         {"0X10", true, 16},      {"-0x10", true, -16},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},  {"", false, 0},            {"abc", false, 0},       {"12 ", false, 0},
        {"1 2", false, 0},         {"0x", false, 0},          {"$", false, 0},         {"- 1", false, 0},
        {"1.5", false, 0},         {"99999999999", false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        // The value is compared only for accepted text; what a refused call leaves in v is not
        // fixed here.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    try {
        StrToInt("12 ");
        // Reached only when no exception came; it marks the test failed and returns from it.
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12 ' is not a valid integer value");
    }
}

TEST(Strings, CaseInsensitiveComparisonAndLowerCase) {
    EXPECT_LT(CompareTextCI("abc", "ABD"), 0);
    EXPECT_EQ(CompareTextCI("ABC", "abc"), 0);
    EXPECT_EQ(LowerAscii("A.JPG"), "a.jpg");
}
