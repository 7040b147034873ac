#include "engine/core/gcode_text.h"

#include <charconv>
#include <cmath>

namespace quenmo {

namespace {

// "%.3f" through to_chars, which prints exactly what printf prints in the C
// locale (correctly rounded from the binary value) whatever the process
// locale is, then the trailing zeros and point removed.
void appendNumberExact(std::string& out, double x)
{
    char buffer[320];  // the largest finite double with three decimals
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 3);
    const char* end = r.ptr;
    const char* point = nullptr;
    for (const char* p = buffer; p != end; ++p)
        if (*p == '.') {
            point = p;
            break;
        }
    if (point) {
        while (end > point + 1 && end[-1] == '0')
            --end;
        if (end == point + 1)
            end = point;
    }
    out.append(buffer, static_cast<size_t>(end - buffer));
}

}  // namespace

void appendNumber(std::string& out, double x)
{
    if (std::fabs(x) < 5e-4)
        x = 0.0;  // also turns -0 into 0, so no "-0" is written
    // Fast path: thousandths as an integer. x * 1000 is off the exact product
    // by at most half an ulp, so the rounding is certain unless the product
    // lies that close to a half; those cases (and huge or non-finite values)
    // take the exact path.
    const double scaled = std::fabs(x) * 1000.0;
    if (scaled < 1e15) {
        const double whole = std::floor(scaled);
        const double frac = scaled - whole;
        if (std::fabs(frac - 0.5) > scaled * 4.5e-16) {
            uint64_t k = static_cast<uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
            char buffer[24];
            char* p = buffer + sizeof buffer;
            unsigned decimals = static_cast<unsigned>(k % 1000);
            k /= 1000;
            if (decimals != 0) {
                int digits = 3;
                while (decimals % 10 == 0) {
                    decimals /= 10;
                    --digits;
                }
                for (int d = 0; d < digits; ++d) {
                    *--p = static_cast<char>('0' + decimals % 10);
                    decimals /= 10;
                }
                *--p = '.';
            }
            do {
                *--p = static_cast<char>('0' + k % 10);
                k /= 10;
            } while (k != 0);
            if (x < 0)
                *--p = '-';
            out.append(p, static_cast<size_t>(buffer + sizeof buffer - p));
            return;
        }
    }
    appendNumberExact(out, x);
}

std::string formatNumber(double x)
{
    std::string text;
    appendNumber(text, x);
    return text;
}

void appendDwell(std::string& out, double seconds)
{
    const size_t start = out.size();
    appendNumber(out, seconds);
    if (out.find('.', start) == std::string::npos)
        out += ".0";
}

std::string formatDwell(double seconds)
{
    std::string text;
    appendDwell(text, seconds);
    return text;
}

void appendInteger(std::string& out, int64_t value)
{
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<size_t>(r.ptr - buffer));
}

bool isDirectiveToken(const std::string& text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Printable ASCII runs from '!' to '~'; blanks, control bytes and
        // non-ASCII bytes fall outside it.
        if (b < 0x21 || b > 0x7e || c == '(' || c == ')' || c == ';')
            return false;
    }
    return true;
}

void appendLine(std::string& out, const char* text)
{
    out += text;
    out += '\n';
}

void appendHeaderLine(std::string& out) { appendLine(out, kGcodeHeaderLine); }

void appendCommentLine(std::string& out, const std::string& text)
{
    out += "( ";
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        out += (b < 0x20 || b == 0x7f || c == '(' || c == ')') ? ' ' : c;
    }
    out += " )\n";
}

void appendUnitsLine(std::string& out, bool inches) { appendLine(out, inches ? "G20 G90 G17 G94" : "G21 G90 G17 G94"); }

void appendEndLine(std::string& out) { appendLine(out, kGcodeEndLine); }

void beginDirective(std::string& out, const char* kind)
{
    out += "( @KX#-";
    out += kind;
}

void appendDirectiveNumber(std::string& out, const char* key, double value)
{
    out += ' ';
    out += key;
    out += '=';
    appendNumber(out, value);
}

void appendDirectiveInteger(std::string& out, const char* key, int64_t value)
{
    out += ' ';
    out += key;
    out += '=';
    appendInteger(out, value);
}

void appendDirectiveText(std::string& out, const char* key, const std::string& value)
{
    out += ' ';
    out += key;
    out += '=';
    out += value;
}

void endDirective(std::string& out) { out += " )\n"; }

void appendStateMarker(std::string& out, const char* kind, bool on)
{
    beginDirective(out, kind);
    out += on ? " STATE=ON )\n" : " STATE=OFF )\n";
}

}  // namespace quenmo
