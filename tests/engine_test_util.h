// Small helpers shared by the engine tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// A written program, one entry a line.
inline std::vector<std::string> programLines(const std::string& program)
{
    std::vector<std::string> out;
    std::istringstream in(program);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
