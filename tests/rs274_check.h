// Runs a G-code program through LinuxCNC's standalone interpreter, which
// rejects malformed words and arcs whose end radius differs from the start
// radius. A missing interpreter is a failure, not a skip: test.sh installs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace rs274 {

struct Result {
    bool ok = false;
    std::string messages;   // the interpreter's diagnostics (its stderr)
    std::string canonical;  // the canonical machine calls it made (its stdout)
};

// The controller's own small-feature flag on "M3" is unknown to the
// interpreter, so it is dropped before the check; every other word is checked
// as written.
inline std::string withoutControllerWords(std::string program)
{
    for (size_t at = program.find("\nM3 P1\n"); at != std::string::npos; at = program.find("\nM3 P1\n", at))
        program.replace(at, 7, "\nM3\n");
    return program;
}

inline Result check(const std::string& program)
{
    Result result;
    // Each run gets its own folder, also as HOME: the interpreter keeps a
    // tool-table map file in HOME that parallel runs would otherwise share.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnivox_rs274_XXXXXX";
    if (!mkdtemp(dir.data())) {
        result.messages = "cannot create a temporary folder";
        return result;
    }
    const std::string input = dir + "/program.ngc";
    const std::string errors = dir + "/messages.txt";
    const std::string calls = dir + "/canonical.txt";
    const std::string text = withoutControllerWords(program);
    bool written = false;
    if (FILE* f = std::fopen(input.c_str(), "wb")) {
        written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        written = std::fclose(f) == 0 && written;
    }
    int status = -1;
    if (written) {
        const std::string command =
            "HOME='" + dir + "' rs274 -g '" + input + "' >'" + calls + "' 2>'" + errors + "' </dev/null";
        status = std::system(command.c_str());
        auto readInto = [](const std::string& file, std::string& text) {
            if (FILE* f = std::fopen(file.c_str(), "rb")) {
                char buffer[4096];
                size_t got;
                while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                    text.append(buffer, got);
                std::fclose(f);
            }
        };
        readInto(errors, result.messages);
        readInto(calls, result.canonical);
    } else {
        result.messages = "cannot write the temporary program file";
    }
    for (const char* name : {"/program.ngc", "/messages.txt", "/canonical.txt", "/.tool.mmap"})
        std::remove((dir + name).c_str());
    rmdir(dir.c_str());
    const int code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    if (code == 127)
        result.messages += "rs274 is not installed (it comes with linuxcnc-uspace)";
    result.ok = written && code == 0;
    return result;
}

// Fails the test when the interpreter refuses `program`, with its words and
// the program's start (a raster program can run to megabytes).
inline void expectAccepted(const std::string& program)
{
    const Result r = check(program);
    EXPECT_TRUE(r.ok) << r.messages << "\n" << program.substr(0, 2000);
}

}  // namespace rs274
