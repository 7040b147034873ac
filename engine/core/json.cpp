/*
 * Parses JSON text by recursive descent into a tree of JsonValue, then answers lookups by member
 * name. One position is passed by reference through the functions and moves forward as bytes are
 * consumed, so each reader starts where the last one stopped. Failure is a plain false that
 * travels straight up through the recursion, leaving a partly built tree. Nesting depth and the
 * total number of values are both capped during the parse.
 */
#include "engine/core/json.h"

#include "engine/core/number_text.h"

#include <cstring>

namespace quenmo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four bytes after "\u", read the way strtol reads them in base 16:
// leading white space, a sign and a "0x" prefix are allowed, and reading
// stops at the first byte that is not a hexadecimal digit.
long unicodeEscapeValue(const char* four)
{
    int i = 0;
    while (i < 4 && (four[i] == ' ' || (four[i] >= '\t' && four[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < 4 && (four[i] == '+' || four[i] == '-')) negative = four[i++] == '-';
    // The prefix is skipped only when a hexadecimal digit follows within the four bytes: "0x1F"
    // gives 31, while "0xZZ" stops at the x and gives 0.
    if (i + 2 < 4 && four[i] == '0' && (four[i + 1] == 'x' || four[i + 1] == 'X') && hexDigit(four[i + 2]) >= 0)
        i += 2;
    long value = 0;
    for (; i < 4 && hexDigit(four[i]) >= 0; ++i) value = value * 16 + hexDigit(four[i]);
    return negative ? -value : value;
}

// The extent and value strtod would give in the C locale. A number must start
// with "-" or a digit.
bool parseNumber(const std::string& text, size_t& pos, double& out)
{
    const char* begin = text.data() + pos;
    double value = 0.0;
    const char* stop = parseCDouble(begin, text.data() + text.size(), value);
    if (stop == begin) return false;
    out = value;
    pos = size_t(stop - text.data());
    return true;
}

// Needs pos <= text.size(), since the subtraction is unsigned and would wrap.
bool startsWith(const std::string& text, size_t pos, const char* word)
{
    size_t n = std::strlen(word);
    return text.size() - pos >= n && text.compare(pos, n, word) == 0;
}

// Passed by reference through the whole recursion, so it limits the total for one parse, not the
// count in each container.
struct ParseBudget {
    size_t valuesLeft = kJsonMaxValues;
};

// The first byte after white space picks the kind. Members and items are added to out without
// clearing it, so out should be a fresh value.
bool parseValue(const std::string& text, size_t& pos, JsonValue& out, int depth, ParseBudget& budget)
{
    skipJsonSpace(text, pos);
    if (pos >= text.size() || budget.valuesLeft == 0) return false;
    --budget.valuesLeft;
    char c = text[pos];
    // The outermost value has depth 0, so 128 nested containers pass and the 129th fails; a plain
    // value inside the deepest one is still read.
    if ((c == '{' || c == '[') && depth >= kJsonMaxDepth) return false;
    if (c == '{') {
        out.kind = JsonValue::Kind::Object;
        ++pos;
        skipJsonSpace(text, pos);
        // The empty object is settled before the loop, which insists on a key. A comma before the
        // closing brace therefore fails, because no quote follows it.
        if (pos < text.size() && text[pos] == '}') {
            ++pos;
            return true;
        }
        for (;;) {
            skipJsonSpace(text, pos);
            std::string key;
            if (!parseJsonString(text, pos, key)) return false;
            skipJsonSpace(text, pos);
            if (pos >= text.size() || text[pos] != ':') return false;
            ++pos;
            JsonValue value;
            if (!parseValue(text, pos, value, depth + 1, budget)) return false;
            // A repeated key replaces the earlier value, so the last one wins.
            out.members[key] = std::move(value);
            skipJsonSpace(text, pos);
            if (pos >= text.size()) return false;
            if (text[pos] == ',') {
                ++pos;
                continue;
            }
            if (text[pos] == '}') {
                ++pos;
                return true;
            }
            return false;
        }
    }
    if (c == '[') {
        out.kind = JsonValue::Kind::Array;
        ++pos;
        skipJsonSpace(text, pos);
        if (pos < text.size() && text[pos] == ']') {
            ++pos;
            return true;
        }
        for (;;) {
            // The item is added first and parsed in place. The reference stays valid because
            // deeper calls grow only their own lists.
            out.items.emplace_back();
            if (!parseValue(text, pos, out.items.back(), depth + 1, budget)) return false;
            skipJsonSpace(text, pos);
            if (pos >= text.size()) return false;
            if (text[pos] == ',') {
                ++pos;
                skipJsonSpace(text, pos);
                continue;
            }
            if (text[pos] == ']') {
                ++pos;
                return true;
            }
            return false;
        }
    }
    if (c == '"') {
        out.kind = JsonValue::Kind::String;
        return parseJsonString(text, pos, out.text);
    }
    // Only the prefix is matched: "truex" reads as true and leaves pos at the x, which an
    // enclosing container then rejects.
    if (startsWith(text, pos, "true")) {
        out.kind = JsonValue::Kind::Bool;
        out.boolean = true;
        pos += 4;
        return true;
    }
    if (startsWith(text, pos, "false")) {
        out.kind = JsonValue::Kind::Bool;
        out.boolean = false;
        pos += 5;
        return true;
    }
    if (startsWith(text, pos, "null")) {
        out.kind = JsonValue::Kind::Null;
        pos += 4;
        return true;
    }
    // Keeps out forms that parseCDouble would accept at this point, such as "+1", ".5" and "inf".
    if (c != '-' && !isDigit(c)) return false;
    if (!parseNumber(text, pos, out.number)) return false;
    out.kind = JsonValue::Kind::Number;
    return true;
}

}  // namespace

void skipJsonSpace(const std::string& text, size_t& pos)
{
    for (;;) {
        while (pos < text.size() && static_cast<unsigned char>(text[pos]) <= 0x20) ++pos;
        if (pos + 1 < text.size() && text[pos] == '/' && text[pos + 1] == '/') {
            size_t lineEnd = text.find('\n', pos + 2);
            // Stops on the newline itself, which the next pass skips as white space. The outer
            // loop repeats because another comment may follow.
            pos = lineEnd == std::string::npos ? text.size() : lineEnd;
            continue;
        }
        return;
    }
}

// Decodes into out, which is cleared first. Raw control bytes, newlines included, are kept as they
// are; text that ends before the closing quote returns false.
bool parseJsonString(const std::string& text, size_t& pos, std::string& out)
{
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        // A backslash that is the last byte of the text is copied like any other; the loop then
        // ends and the string fails as unclosed.
        if (c != '\\' || pos + 1 >= text.size()) {
            out.push_back(c);
            ++pos;
            continue;
        }
        char e = text[pos + 1];
        pos += 2;
        switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u':
            if (text.size() - pos >= 4) {
                long code = unicodeEscapeValue(text.data() + pos);
                // Escapes are not turned into UTF-8: anything beyond ASCII reads as "?".
                out.push_back(code < 128 ? static_cast<char>(code & 0xFF) : '?');
                pos += 4;
            }
            break;
        // The byte after the backslash stands for itself, as an escaped quote, backslash or slash
        // requires.
        default: out.push_back(e); break;
        }
    }
    return false;
}

// Each call starts with a full budget and depth 0, so the limits apply per top-level value.
bool parseJsonValue(const std::string& text, size_t& pos, JsonValue& out)
{
    ParseBudget budget;
    return parseValue(text, pos, out, 0, budget);
}

// The pointer leads into this object's own map, so it lasts only as long as that entry does.
const JsonValue* JsonValue::member(const char* name) const
{
    if (kind != Kind::Object) return nullptr;
    auto it = members.find(name);
    return it == members.end() ? nullptr : &it->second;
}

// A missing key and a value of another kind both give the fallback; a null fallback gives an empty
// string.
std::string JsonValue::memberString(const char* name, const char* fallback) const
{
    const JsonValue* m = member(name);
    if (m && m->kind == Kind::String) return m->text;
    return fallback ? std::string(fallback) : std::string();
}

// Returns 0 for a missing or non-number member as well as for a stored 0; use member() where the
// difference matters.
double JsonValue::memberNumber(const char* name) const
{
    const JsonValue* m = member(name);
    return m && m->kind == Kind::Number ? m->number : 0.0;
}

bool JsonValue::memberBool(const char* name, bool fallback) const
{
    const JsonValue* m = member(name);
    return m && m->kind == Kind::Bool ? m->boolean : fallback;
}

}  // namespace quenmo
