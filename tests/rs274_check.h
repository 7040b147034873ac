// Runs a G-code program through LinuxCNC's standalone interpreter, which
// rejects malformed words and arcs whose end radius differs from the start
// radius. A missing interpreter is a failure, not a skip: test.sh installs it.
#pragma once

#include "engine/core/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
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

// One XY move the interpreter made, in mm whatever units the program used.
struct Move {
    enum class Kind { Traverse, Straight, Arc };
    Kind kind = Kind::Traverse;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double z0 = 0, z1 = 0;   // mm
    double a0 = 0, a1 = 0;   // the rotary axis, degrees
    double cx = 0, cy = 0;   // arcs: the centre
    double sweep = 0;        // arcs: the angle turned, counter-clockwise positive
    bool on = false;         // the spindle (torch, beam, cutter) runs
};

// Where the spindle was started (a pierce), and the index of the move after.
struct Start {
    double x = 0, y = 0;
    size_t nextMove = 0;
};

// The interpreter's moves and spindle starts, in order.
struct Trace {
    std::vector<Move> moves;
    std::vector<Start> starts;
};

// Reads the canonical calls of a check: traverses, feeds and arcs in the XY
// plane, with the spindle state, scaled to mm when the program is in inches.
inline Trace traceOf(const std::string& canonical)
{
    Trace trace;
    std::istringstream in(canonical);
    double x = 0, y = 0, z = 0, a = 0, unit = 1.0;
    // The Z and A words of a move: Z scaled like X and Y, A in degrees whatever the unit.
    auto takeZA = [&](Move& m, const std::vector<double>& v, size_t zAt) {
        m.z0 = z, m.a0 = a;
        if (v.size() > zAt + 1) {
            z = v[zAt];
            a = v[zAt + 1] / unit;
        }
        m.z1 = z, m.a1 = a;
    };
    bool on = false;
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.find('(');
        auto args = [&] {
            std::vector<double> v;
            std::istringstream a(line.substr(open + 1));
            for (std::string word; std::getline(a, word, ',');)
                v.push_back(std::atof(word.c_str()) * unit);
            return v;
        };
        const bool straight = line.find("STRAIGHT_FEED(") != std::string::npos;
        if (line.find("USE_LENGTH_UNITS(") != std::string::npos) {
            unit = line.find("CANON_UNITS_INCHES") != std::string::npos ? 25.4 : 1.0;
        } else if (line.find("START_SPINDLE_") != std::string::npos) {
            on = true;
            trace.starts.push_back({x, y, trace.moves.size()});
        } else if (line.find("STOP_SPINDLE_TURNING") != std::string::npos) {
            on = false;
        } else if (straight || line.find("STRAIGHT_TRAVERSE(") != std::string::npos) {
            const std::vector<double> v = args();
            Move m;
            m.kind = straight ? Move::Kind::Straight : Move::Kind::Traverse;
            m.x0 = x, m.y0 = y, m.x1 = v[0], m.y1 = v[1];
            takeZA(m, v, 2);
            m.on = on;
            trace.moves.push_back(m);
            x = v[0];
            y = v[1];
        } else if (line.find("ARC_FEED(") != std::string::npos) {
            const std::vector<double> v = args();
            Move m;
            m.kind = Move::Kind::Arc;
            m.x0 = x, m.y0 = y, m.x1 = v[0], m.y1 = v[1], m.cx = v[2], m.cy = v[3];
            takeZA(m, v, 5);
            // The rotation word is a count, not a length: undo the unit scale.
            const bool ccw = v[4] / unit > 0;
            double sweep = std::atan2(m.y1 - m.cy, m.x1 - m.cx) - std::atan2(m.y0 - m.cy, m.x0 - m.cx);
            if (ccw)
                while (sweep <= 0)
                    sweep += 2 * quenmo::kPi;
            else
                while (sweep >= 0)
                    sweep -= 2 * quenmo::kPi;
            m.sweep = sweep;
            m.on = on;
            trace.moves.push_back(m);
            x = v[0];
            y = v[1];
        }
    }
    return trace;
}

// Points along a move at most `step` mm apart, its ends included, appended to `out`.
inline void appendPointsAlong(const Move& m, double step, std::vector<quenmo::Vec2>& out)
{
    const double a0 = std::atan2(m.y0 - m.cy, m.x0 - m.cx);
    const double r = std::hypot(m.x0 - m.cx, m.y0 - m.cy);
    const bool arc = m.kind == Move::Kind::Arc;
    const double run = arc ? r * std::fabs(m.sweep) : std::hypot(m.x1 - m.x0, m.y1 - m.y0);
    const int steps = std::max(1, static_cast<int>(std::ceil(run / step)));
    for (int k = 0; k <= steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        out.push_back(arc ? quenmo::Vec2{m.cx + r * std::cos(a0 + t * m.sweep), m.cy + r * std::sin(a0 + t * m.sweep)}
                          : quenmo::Vec2{m.x0 + (m.x1 - m.x0) * t, m.y0 + (m.y1 - m.y0) * t});
    }
}

// Fails the test when the interpreter refuses `program`, with its words and
// the program's start (a raster program can run to megabytes).
inline void expectAccepted(const std::string& program)
{
    const Result r = check(program);
    EXPECT_TRUE(r.ok) << r.messages << "\n" << program.substr(0, 2000);
}

// A program of comments alone (a guard program that says why it has no
// toolpath): the interpreter reads each comment, makes no move, and refuses
// the program for its missing end.
inline void expectOnlyComments(const std::string& program, const std::vector<std::string>& comments)
{
    const Result r = check(program);
    EXPECT_FALSE(r.ok) << "a program without its end";
    EXPECT_NE(r.messages.find("File ended with no percent sign or program end"), std::string::npos) << r.messages;
    EXPECT_TRUE(traceOf(r.canonical).moves.empty()) << r.canonical;
    for (const std::string& comment : comments)
        EXPECT_NE(r.canonical.find("COMMENT(\"" + comment), std::string::npos) << comment << "\n" << r.canonical;
}

}  // namespace rs274
