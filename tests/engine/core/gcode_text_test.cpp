/*
 * Pins down G-code text character by character: numbers, dwell times, header, comment and
 * directive lines. The number rules are fixed first by a hand-written table, then compared in bulk
 * with a reference built on the C library's printf, and then checked again under a locale with a
 * decimal comma. The line tests append to one growing string and compare it whole, so spacing,
 * newlines and order count as much as the words. The locale test changes process-wide state and
 * puts it back, because the printf reference depends on the numeric locale being "C".
 */
#include "engine/core/gcode_text.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace quenmo;

TEST(GcodeText, NumberAndDwellText)
{
    struct Case {
        const char* name;
        double value;
        const char* number;
        const char* dwell;
    };
    // Both text columns come from the same value. In these rows the dwell text is the number text
    // with ".0" added when it has no decimal point: 2.9996 gives "3" as a number and "3.0" as a
    // dwell, while 1.5 reads the same in both.
    const Case cases[] = {
        {"one decimal kept", 1.5, "1.5", "1.5"},
        {"whole number has no point", 2, "2", "2.0"},
        {"trailing zeros of an integer stay", 100, "100", "100.0"},
        {"rounded to three decimals", 2.0 / 3.0, "0.667", "0.667"},
        {"below the threshold is zero", 4e-4, "0", "0.0"},
        {"negative below the threshold is zero, not -0", -4e-4, "0", "0.0"},
        {"tiny negative is zero", -1e-4, "0", "0.0"},
        {"negative zero is zero", -0.0, "0", "0.0"},
        {"threshold is strict", 5e-4, "0.001", "0.001"},
        {"negative keeps an ASCII minus", -3.25, "-3.25", "-3.25"},
        {"zero", 0, "0", "0.0"},
        {"one second dwell", 1, "1", "1.0"},
        {"half second dwell", 0.5, "0.5", "0.5"},
        {"rounds to a whole number", 2.9996, "3", "3.0"},
        {"rounds from the binary value: 1.0005 is stored below the tie", 1.0005, "1", "1.0"},
        {"an exact binary tie rounds to even", 0.0625, "0.062", "0.062"},
        {"an exact binary tie rounds to even, upwards", 0.1875, "0.188", "0.188"},
        {"inch scaling of 25.4 mm", 25.4 * kInchPerMm, "1", "1.0"},
        {"large value", 123456789.0, "123456789", "123456789.0"},
        {"negative with rounding", -0.0006, "-0.001", "-0.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatNumber(c.value), c.number);
        EXPECT_EQ(formatDwell(c.value), c.dwell);
    }
}

TEST(GcodeText, NumberTextMatchesThreeDecimalPrintfEverywhere)
{
    // The rule itself, applied through the C library in the C locale, against
    // values that stress the rounding: near and on halves of a thousandth,
    // inch conversions, large and tiny magnitudes.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    auto reference = [](double x) {
        // Zeroing before printing keeps the sign of tiny negatives out of the reference: -4e-4
        // would otherwise print as "-0.000" and be trimmed to "-0".
        if (std::fabs(x) < 5e-4)
            x = 0;
        // "%.3f" writes out the whole integer part, 301 digits for 1e300, so the buffer has to be
        // far larger than everyday values need.
        char text[400];
        std::snprintf(text, sizeof text, "%.3f", x);
        std::string s = text;
        // Trimming ends at the decimal point, so zeros of the integer part survive: "100.000"
        // becomes "100." and then "100", while "2.500" becomes "2.5".
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.')
                s.pop_back();
        }
        return s;
    };
    // A fixed seed repeats the same values on each run with the same standard library, so a
    // reported mismatch can be reproduced.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-6, 16);
    std::vector<double> values;
    for (int k = -5000; k <= 5000; ++k) {
        const double tie = (2 * k + 1) / 2000.0;  // halves of a thousandth
        values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e9), k / 1000.0, k / 25.4});
    }
    for (int n = 0; n < 200000; ++n)
        values.push_back(unit(random) * std::pow(10.0, exponent(random)));
    values.insert(values.end(), {1e15, -1e15, 9.999999999999e14, 1e300, -1e300, 5e-4, -5e-4,
                                 std::nextafter(5e-4, 0.0), 0.0005000000000000001});
    // Counts all mismatches but reports just the first nine, so a broken rule does not flood the
    // log with messages for some 250,000 values.
    size_t mismatches = 0;
    for (const double x : values)
        if (formatNumber(x) != reference(x) && ++mismatches < 10)
            ADD_FAILURE() << "value " << x << ": " << formatNumber(x) << " instead of " << reference(x);
    EXPECT_EQ(mismatches, 0u);
}

TEST(GcodeText, NumbersIgnoreTheProcessLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    // Nothing has to be restored on this path: a setlocale call that fails leaves the locale as it
    // was.
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // EXPECT rather than ASSERT, so that a failure still reaches the line that restores the locale
    // for the tests after this one.
    EXPECT_EQ(formatNumber(1.5), "1.5");
    EXPECT_EQ(formatNumber(0.0625), "0.062");
    EXPECT_EQ(formatDwell(0.25), "0.25");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(GcodeText, DirectiveTokens)
{
    struct Case {
        const char* name;
        std::string text;
        bool token;
    };
    // The control byte's literal is split because "\x01ee" would be read as one long hexadecimal
    // escape. The NUL case passes its length, 6, since a plain C string would end at the NUL and
    // leave the harmless token "st".
    const Case cases[] = {
        {"plain id", "mild-steel_10mm", true},
        {"punctuation without blanks", "lib#1.v2=x", true},
        {"empty", "", false},
        {"blank", "mild steel", false},
        {"tab", "mild\tsteel", false},
        {"opening parenthesis", "steel(", false},
        {"closing parenthesis ends the comment", "steel)", false},
        {"line feed starts a line of its own", "steel\nG0 X0", false},
        {"carriage return", "steel\rG0", false},
        {"other control byte", std::string("st\x01" "eel"), false},
        {"nul byte", std::string("st\0eel", 6), false},
        {"delete byte", "steel\x7f", false},
        {"semicolon starts a comment", "a;b", false},
        {"non-ASCII UTF-8", "Stahl\xc3\xa4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDirectiveToken(c.text), c.token);
    }
}

TEST(GcodeText, LineForms)
{
    std::string out;
    appendHeaderLine(out);
    appendUnitsLine(out, false);
    appendUnitsLine(out, true);
    // A directive is built in steps: begin opens the comment, the appended fields follow in call
    // order as KEY=value, and end closes the parenthesis and the line. appendStateMarker writes a
    // complete line in one call.
    beginDirective(out, "LASER");
    appendDirectiveNumber(out, "FREQ", 5000);
    appendDirectiveText(out, "GAS", "N2");
    appendDirectiveInteger(out, "PROC", 12);
    endDirective(out);
    appendStateMarker(out, "PLASMA", true);
    appendStateMarker(out, "PLASMA", false);
    appendStateMarker(out, "THC", true);
    appendStateMarker(out, "THC", false);
    appendCommentLine(out, "plate 10 mm");
    appendEndLine(out);
    EXPECT_EQ(out,
              "( Generated by Tarnivox 0.1.0 )\n"
              "G21 G90 G17 G94\n"
              "G20 G90 G17 G94\n"
              "( @KX#-LASER FREQ=5000 GAS=N2 PROC=12 )\n"
              "( @KX#-PLASMA STATE=ON )\n"
              "( @KX#-PLASMA STATE=OFF )\n"
              "( @KX#-THC STATE=ON )\n"
              "( @KX#-THC STATE=OFF )\n"
              "( plate 10 mm )\n"
              "M30\n");
}

TEST(GcodeText, CommentTextCannotCloseTheCommentOrStartALine)
{
    std::string out;
    // Each parenthesis or line break turns into one space, so the length is kept: ")" and the line
    // feed after "a" become two spaces. The G0 stays visible but remains inside the comment.
    appendCommentLine(out, "part (a)\nG0 X0\r");
    EXPECT_EQ(out, "( part  a  G0 X0  )\n");
}
