/*
 * Records which texts the JSON reader takes and what it makes of them, including where it is
 * looser than standard JSON: line comments, hexadecimal numbers and raw control bytes in strings.
 * Parsing starts at a caller's position and moves it just past the value, so the text after a
 * value is the caller's concern. Tables cover acceptance, strings and numbers separately, and
 * further tests cover the limits on depth and value count. The last test reads members back
 * through accessors that return a fallback when the key is missing or the kind does not match.
 */
#include "engine/core/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

using namespace quenmo;

namespace {

// Drops the final position, so a true result says that a value was read from the start, not that
// the whole text was used up. Tests that care about the end call parseJsonValue themselves.
bool parse(const std::string& text, JsonValue& out)
{
    size_t pos = 0;
    return parseJsonValue(text, pos, out);
}

// Arrays inside arrays with an empty one in the middle: nested(3) is "[[[]]]".
std::string nested(int levels)
{
    return std::string(size_t(levels), '[') + std::string(size_t(levels), ']');
}

}  // namespace

TEST(Json, DefaultValueIsEmptyNull)
{
    JsonValue v;
    EXPECT_EQ(v.kind, JsonValue::Kind::Null);
    EXPECT_TRUE(v.members.empty());
    EXPECT_TRUE(v.items.empty());
    EXPECT_TRUE(v.text.empty());
    EXPECT_EQ(v.number, 0.0);
    EXPECT_FALSE(v.boolean);
}

TEST(Json, AcceptsAndRefuses)
{
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"empty object", "{}", true},
        {"empty array", "[ ]", true},
        {"object holding only a line comment", "{ // nothing yet\n}", true},
        {"comments between every token", "// head\n{ // a\n\"a\" // b\n: // c\n[1 // d\n, // e\n2] // f\n}", true},
        {"nested objects and arrays", R"({"a": {"b": [1, {"c": null}, [true, false]]}})", true},
        {"comment running to the end of the text", "{} // end", true},
        {"control bytes between tokens", std::string("{\f\"a\"\0:\x01 1}", 11), true},
        {"comma before closing brace", R"({"a": 1,})", false},
        {"comma before closing bracket", "[1, 2,]", false},
        {"unquoted key", "{a: 1}", false},
        {"key in single quotes", "{'a': 1}", false},
        {"block comment", "/* c */ {}", false},
        {"single slash", "/ {}", false},
        {"unclosed object", R"({"a": 1)", false},
        {"unclosed array after comment", "[1 // no end", false},
        {"missing colon", R"({"a" 1})", false},
        {"literal cut short", "[tru]", false},
        {"literal followed by a letter", R"({"a": truex})", false},
        {"number with leading point", "[.5]", false},
        {"number with plus sign", "[+1]", false},
        {"lone minus", "[-]", false},
        {"infinity word without a minus", "[inf]", false},
        {"not-a-number word without a minus", "[nan]", false},
        {"empty text", "", false},
        {"only white space and a comment", "  // nothing\n", false},
        {"unterminated string", R"(["abc)", false},
        {"backslash as the last byte", "[\"abc\\", false},
        {"escape eating the closing quote and brace", R"({"a": "\u12"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue v;
        EXPECT_EQ(parse(c.text, v), c.ok);
    }
}

TEST(Json, ObjectsAndArraysHoldTheirValues)
{
    JsonValue v;
    // -0.5e1 is -5. Writing "b" before "a" shows that members are ordered by key and not by their
    // place in the text.
    ASSERT_TRUE(parse(R"({"b": [1, "two", true, null, {"c": false}], "a": -0.5e1})", v));
    ASSERT_EQ(v.kind, JsonValue::Kind::Object);
    ASSERT_EQ(v.members.size(), 2u);
    EXPECT_EQ(v.members.begin()->first, "a");  // keys in byte order, not text order
    EXPECT_EQ(v.memberNumber("a"), -5.0);
    const JsonValue* b = v.member("b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->kind, JsonValue::Kind::Array);
    ASSERT_EQ(b->items.size(), 5u);
    EXPECT_EQ(b->items[0].number, 1.0);
    EXPECT_EQ(b->items[1].text, "two");
    EXPECT_TRUE(b->items[2].boolean);
    EXPECT_EQ(b->items[3].kind, JsonValue::Kind::Null);
    // The fallback is true, so a false result can come from nothing but the stored value.
    EXPECT_FALSE(b->items[4].memberBool("c", true));
}

TEST(Json, DuplicateKeyKeepsTheLastValue)
{
    JsonValue v;
    ASSERT_TRUE(parse(R"({"a": 1, "b": 0, "a": 2})", v));
    EXPECT_EQ(v.members.size(), 2u);
    EXPECT_EQ(v.memberNumber("a"), 2.0);
}

TEST(Json, StopsJustPastTheValue)
{
    const std::string text = "  {\"a\": 1}  trailing words";
    size_t pos = 0;
    JsonValue v;
    ASSERT_TRUE(parseJsonValue(text, pos, v));
    // Two leading blanks and the eight bytes of the object make 10. The blanks after the closing
    // brace are left unread.
    EXPECT_EQ(pos, 10u);
}

TEST(Json, Strings)
{
    struct Case {
        const char* name;
        std::string text;  // the quoted string as it stands in the file
        std::string expected;
    };
    const Case cases[] = {
        {"plain", R"("plain")", "plain"},
        {"line feed, carriage return, tab", R"("a\nb\rc\td")", "a\nb\rc\td"},
        {"quote, backslash and slash stand for themselves", R"("\"\\\/")", "\"\\/"},
        {"b and f give the letters", R"("\b\f")", "bf"},
        {"ASCII code point then one above 127", R"("\u0041\u00E9")", "A?"},
        {"surrogate pair gives one mark per escape", R"("\uD83D\uDE00")", "??"},
        {"lower-case hexadecimal", R"("\u006a")", "j"},
        {"hex digits stop at the first other byte", R"("\u4zzz!")", std::string("\x04", 1) + "!"},
        {"no hex digit reads as NUL", R"("\uzzzz")", std::string(1, '\0')},
        {"white space before the digits", R"("\u 041")", "A"},
        {"fewer than four bytes drop the u", R"("\u12")", "12"},
        {"raw UTF-8 passes through", "\"Stahl \xC3\xBC \xE2\x80\x94\"", "Stahl \xC3\xBC \xE2\x80\x94"},
        {"raw control bytes are kept", std::string("\"a\x01\tb\"", 6), std::string("a\x01\tb", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t pos = 0;
        // Filled beforehand to show that the result replaces the old content instead of being
        // appended to it.
        std::string out = "stale";
        ASSERT_TRUE(parseJsonString(c.text, pos, out));
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(pos, c.text.size());
    }
}

TEST(Json, StringMustStartExactlyAtPosition)
{
    size_t pos = 0;
    std::string out;
    // parseJsonValue skips leading blanks, but parseJsonString expects the opening quote at the
    // given position, so its caller has to skip them first.
    EXPECT_FALSE(parseJsonString(" \"a\"", pos, out));
}

TEST(Json, Numbers)
{
    struct Case {
        const char* name;
        std::string text;
        double expected;
        size_t consumed;
    };
    // The last column is how far the reader moved. It takes the longest start that forms a number:
    // "3e" has no exponent digits, so it gives 3 and stops after one byte, and "0xg" gives the
    // zero alone. 0x1p4 is 1 times 2 to the 4th, 16. Values too small for a double become zero and
    // are still consumed in full.
    const Case cases[] = {
        {"exponent and sign", "-0.5e1", -5.0, 6},
        {"leading zeros", "007", 7.0, 3},
        {"trailing decimal point", "1.", 1.0, 2},
        {"minus then point", "-.25", -0.25, 4},
        {"exponent without digits stops before the e", "3e", 3.0, 1},
        {"hexadecimal form", "0x1A", 26.0, 4},
        {"hexadecimal with binary exponent", "0x1p4", 16.0, 5},
        {"0x without digits reads the zero", "0xg", 0.0, 1},
        {"too small becomes zero", "1e-999", 0.0, 6},
        {"long fraction of zeros becomes zero", "0." + std::string(400, '0') + "1", 0.0, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t pos = 0;
        JsonValue v;
        ASSERT_TRUE(parseJsonValue(c.text, pos, v));
        EXPECT_EQ(v.kind, JsonValue::Kind::Number);
        EXPECT_EQ(v.number, c.expected);
        EXPECT_EQ(pos, c.consumed);
    }
}

// The reader passes infinity and not-a-number on; the library reader refuses them.
TEST(Json, NonFiniteNumbersReachTheValue)
{
    struct Case {
        const char* name;
        std::string text;
        double sign;  // 0 for not-a-number
    };
    // A word such as inf is taken after a minus but refused on its own, as the earlier table
    // shows: a number has to begin with a digit or a minus. The sign of not-a-number is not
    // checked.
    const Case cases[] = {
        {"overflow", "1e999", 1.0},
        {"negative overflow", "-1e999", -1.0},
        {"long integer overflow", std::string(400, '9'), 1.0},
        {"hexadecimal overflow", "0x1p99999", 1.0},
        {"word after a minus", "-inf", -1.0},
        {"not-a-number after a minus", "-nan", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue v;
        ASSERT_TRUE(parse(c.text, v));
        if (c.sign == 0.0) {
            EXPECT_TRUE(std::isnan(v.number));
        } else {
            EXPECT_TRUE(std::isinf(v.number));
            EXPECT_EQ(std::signbit(v.number), c.sign < 0);
        }
    }
}

TEST(Json, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    JsonValue v;
    // The text tells the two readings apart. With a decimal point it holds three numbers, 0.5, 1
    // and 5; a reader that followed the German locale would take "1,5" as one number and stumble
    // over "0.5".
    bool ok = parse("[0.5, 1,5]", v);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // hand the German locale to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(ok);
    ASSERT_EQ(v.items.size(), 3u);
    EXPECT_EQ(v.items[0].number, 0.5);
    EXPECT_EQ(v.items[1].number, 1.0);
}

TEST(Json, NestingDepthIsBounded)
{
    JsonValue atLimit;
    // The limit itself is still accepted; one level more is refused.
    EXPECT_TRUE(parse(nested(kJsonMaxDepth), atLimit));
    JsonValue beyond;
    EXPECT_FALSE(parse(nested(kJsonMaxDepth + 1), beyond));

    std::string deepObjects;
    // The loop includes its upper bound, so it opens kJsonMaxDepth + 1 objects, one too many.
    // Objects have to count towards the same limit as arrays.
    for (int i = 0; i <= kJsonMaxDepth; ++i) deepObjects += "{\"a\":";
    JsonValue objects;
    EXPECT_FALSE(parse(deepObjects + "1" + std::string(size_t(kJsonMaxDepth) + 1, '}'), objects));

    // Far deeper than any stack would survive by recursion.
    JsonValue hostile;
    // The text is never closed, so it would be refused in any case. What matters is that the call
    // returns at all instead of exhausting the stack.
    EXPECT_FALSE(parse(std::string(2000000, '['), hostile));
}

TEST(Json, ValueCountIsBounded)
{
    // Builds an array of the given number of zeros: zeros(3) is "[0,0,0]".
    auto zeros = [](size_t count) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
        return text + "]";
    };
    JsonValue atLimit;
    ASSERT_TRUE(parse(zeros(kJsonMaxValues - 1), atLimit));  // the array itself is a value
    EXPECT_EQ(atLimit.items.size(), kJsonMaxValues - 1);
    JsonValue beyond;
    EXPECT_FALSE(parse(zeros(kJsonMaxValues), beyond));
}

TEST(Json, Accessors)
{
    JsonValue v;
    ASSERT_TRUE(parse(R"({"s": "text", "n": 2.5, "b": true, "one": 1, "nul": null, "arr": []})", v));
    struct Case {
        const char* name;
        const char* key;
        std::string text;
        double number;
        bool boolean;
    };
    // Kinds are not converted into one another: the number 1 gives the boolean fallback, and a
    // number read as a string gives "fallback". memberNumber is called without a fallback here and
    // answers 0 when there is no number.
    const Case cases[] = {
        {"string member", "s", "text", 0.0, false},
        {"number member", "n", "fallback", 2.5, false},
        {"boolean member", "b", "fallback", 0.0, true},
        {"the number 1 is not a boolean", "one", "fallback", 1.0, false},
        {"null gives the fallbacks", "nul", "fallback", 0.0, false},
        {"missing key gives the fallbacks", "absent", "fallback", 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v.memberString(c.key, "fallback"), c.text);
        EXPECT_EQ(v.memberNumber(c.key), c.number);
        EXPECT_EQ(v.memberBool(c.key, false), c.boolean);
    }
    // Asking an array for a member gives a null pointer, so lookups can be tried without checking
    // the kind first. The outer call may be dereferenced because "arr" is in the text parsed
    // above.
    EXPECT_EQ(v.member("arr")->member("s"), nullptr);  // not an object
    EXPECT_EQ(v.member("absent"), nullptr);
}
