// How every reader of outside input (drawings, meshes, cut charts, NC1 files)
// reports a failure: it returns false and, when the caller passed an error
// text, sets it to one line naming the fault; the output is then not to be
// used, whatever it holds. On success the error text is left as it was.
#pragma once

#include <string>
#include <utility>

namespace quenmo {

// `return readFailed(error, "...");` in a reader.
inline bool readFailed(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// The same for readers whose error text is always given.
inline bool readFailed(std::string& error, std::string message)
{
    return readFailed(&error, std::move(message));
}

}  // namespace quenmo
