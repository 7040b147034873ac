#include "engine/core/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quenmo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// For a literal the conversion reports out of range: true when it is too large
// (the C library then gives infinity), false when too small (it gives zero).
// `p` is past the sign and, for hexadecimal, past "0x".
bool overflows(const char* p, const char* end, bool hex)
{
    auto isMantissaDigit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
    long lead = 0;  // position of the first significant digit relative to the point
    bool significant = false;
    for (; p < end && isMantissaDigit(*p); ++p) {
        if (significant || *p != '0') {
            significant = true;
            ++lead;
        }
    }
    if (p < end && *p == '.') {
        for (++p; p < end && isMantissaDigit(*p); ++p) {
            if (!significant) {
                if (*p == '0')
                    --lead;
                else
                    significant = true;
            }
        }
    }
    long exponent = 0;
    if (p < end && (hex ? (*p == 'p' || *p == 'P') : (*p == 'e' || *p == 'E'))) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        for (; p < end && isDigit(*p); ++p)
            if (exponent < 1000000000L)
                exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    return (hex ? lead * 4 : lead) + exponent > 0;
}

}  // namespace

const char* parseCDouble(const char* begin, const char* end, double& value)
{
    value = 0.0;
    const char* body = begin;
    bool negative = false;
    if (body < end && (*body == '+' || *body == '-'))
        negative = *body++ == '-';
    if (body < end && (*body == '+' || *body == '-'))
        return begin;
    const bool hex = end - body > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X') &&
                     (isHexDigit(body[2]) || (body[2] == '.' && end - body > 3 && isHexDigit(body[3])));
    const char* digits = hex ? body + 2 : body;
    double v = 0.0;
    const std::from_chars_result r =
        std::from_chars(digits, end, v, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = overflows(digits, r.ptr, hex) ? HUGE_VAL : 0.0;
    else if (r.ec != std::errc())
        return begin;
    value = negative ? -v : v;
    return r.ptr;
}

}  // namespace quenmo
