// The rotary tube program: X, Y, Z and A, fed moves in inverse time where the
// builder supplied a rate and in feed per minute elsewhere.
#pragma once

#include "engine/cut2d/cut_job.h"
#include "engine/tube/tube_toolpath.h"

#include <string>

namespace quenmo {

// What the writer last wrote on each axis: a word is written when its text
// would differ from that, so slow drifts add up and are never lost, and no
// word repeats its axis's position.
struct TubeAxisState {
    std::string x = "0";
    std::string y = "0";
    std::string z = "0";
    std::string a = "0";
    bool inches = false;
    bool useZ = false;
};

// The axis words of one move (" X.. Y.. Z.. A.."), all of them when first;
// the state takes the values of the words written.
std::string formatTubeAxisWords(const TubeMove& move, bool first, TubeAxisState& state);

std::string writeTubeGcode(const TubeToolpath& toolpath, const CutJobOptions& options);

}  // namespace quenmo
