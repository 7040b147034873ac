// Small helpers shared by the engine tests.
#pragma once

#include <fstream>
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

// A file's whole text; empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
