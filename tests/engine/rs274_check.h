// Runs a G-code program through LinuxCNC's standalone interpreter, which
// rejects malformed words and arcs whose end radius differs from the start
// radius. A missing interpreter is a failure, not a skip: test.sh installs it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace rs274 {

struct Result {
    bool ok = false;
    std::string messages;  // the interpreter's diagnostics (its stderr)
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
    const char* dir = std::getenv("TMPDIR");
    std::string base = std::string(dir && *dir ? dir : "/tmp") + "/tarnivox_rs274_XXXXXX";
    std::string input = base + ".ngc";
    int fd = mkstemps(input.data(), 4);
    if (fd < 0) {
        result.messages = "cannot create a temporary program file";
        return result;
    }
    const std::string text = withoutControllerWords(program);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    std::string errors = input.substr(0, input.size() - 4) + ".err";
    if (!written) {
        std::remove(input.c_str());
        result.messages = "cannot write the temporary program file";
        return result;
    }
    // Canonical calls go to /dev/null; diagnostics are kept.
    const std::string command = "rs274 -g '" + input + "' >/dev/null 2>'" + errors + "' </dev/null";
    const int status = std::system(command.c_str());
    if (FILE* f = std::fopen(errors.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            result.messages.append(buffer, got);
        std::fclose(f);
    }
    std::remove(input.c_str());
    std::remove(errors.c_str());
    const int code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    if (code == 127)
        result.messages += "rs274 is not installed (it comes with linuxcnc-uspace)";
    result.ok = code == 0;
    return result;
}

}  // namespace rs274
