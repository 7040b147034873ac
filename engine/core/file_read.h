// Opening a file named from outside for one whole read. Only a regular file is
// opened: a FIFO would wait for a writer that never comes, a folder or a device
// would read as nothing or without end.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace quenmo {

// Opens the regular file at path (UTF-8) in the given mode and gives its size
// in bytes, so the caller can refuse what it could not hold before reading.
// Fails as every reader does (engine/core/read_error.h): "cannot open file: "
// + path when it is missing or will not open, "not a regular file: " + path
// for a folder, FIFO or device (never opened), "cannot size file: " + path.
bool openRegularFile(const std::string& path, std::ios::openmode mode, std::ifstream& in, std::uintmax_t& size,
                     std::string* error);

}  // namespace quenmo
