// The engine's own JSON reader: the engine links no user-interface library,
// and its only JSON input is the text of a cut-chart library. Read only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quenmo {

// Containers nested deeper than this fail the parse: the reader recurses once
// per level, and a file from outside must not be able to exhaust the stack.
constexpr int kJsonMaxDepth = 128;
// Values (containers included) one parse may build: each costs over a hundred
// bytes, so a small hostile text of "0," pairs could otherwise claim gigabytes.
// A large maker's chart holds well under a tenth of this.
constexpr size_t kJsonMaxValues = 1000000;

struct JsonValue {
    enum class Kind : int32_t { Object = 0, Array = 1, String = 2, Number = 3, Bool = 4, Null = 5 };

    Kind kind = Kind::Null;
    std::map<std::string, JsonValue> members;  // byte-wise key order
    std::vector<JsonValue> items;
    std::string text;
    double number = 0.0;
    bool boolean = false;

    // Null when this is not an object or has no such key.
    const JsonValue* member(const char* name) const;
    std::string memberString(const char* name, const char* fallback) const;
    double memberNumber(const char* name) const;
    bool memberBool(const char* name, bool fallback) const;
};

// Reads one value at pos (white space and comments skipped first) and leaves
// pos just past it; what follows is not examined. On false, pos and out hold
// whatever the failure left and are to be discarded, as with every reader
// (engine/core/read_error.h); the caller words the error.
bool parseJsonValue(const std::string& text, size_t& pos, JsonValue& out);

// Reads a quoted string that starts exactly at pos.
bool parseJsonString(const std::string& text, size_t& pos, std::string& out);

// Skips every byte up to 0x20 and "//" line comments.
void skipJsonSpace(const std::string& text, size_t& pos);

}  // namespace quenmo
