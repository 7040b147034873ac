/*
 * Checks a path's type, opens it and measures it, in that order, handing each failure to
 * readFailed and returning its result.
 */
#include "engine/core/file_read.h"

#include "engine/core/read_error.h"

#include <filesystem>
#include <system_error>

namespace quenmo {

bool openRegularFile(const std::string& path, std::ios::openmode mode, std::ifstream& in, std::uintmax_t& size,
                     std::string* error)
{
    std::error_code failure;
    // status() follows symbolic links, so a link is judged by its target and one to a regular file
    // passes.
    const std::filesystem::file_status status = std::filesystem::status(path, failure);
    if (failure || !std::filesystem::exists(status))
        return readFailed(error, "cannot open file: " + path);
    // The type is asked before opening: opening a FIFO already waits.
    if (!std::filesystem::is_regular_file(status))
        return readFailed(error, "not a regular file: " + path);
    in.open(path, mode | std::ios::in);
    if (!in)
        return readFailed(error, "cannot open file: " + path);
    // By now the stream is open, and it stays open in `in` even if sizing fails.
    size = std::filesystem::file_size(path, failure);
    if (failure)
        return readFailed(error, "cannot size file: " + path);
    return true;
}

}  // namespace quenmo
