// One point of a 3D toolpath. Heights are those of the ball centre (tool tip
// plus radius), in the toolpath, the check and the written Z words alike.
#pragma once

#include <cstdint>

namespace quenmo {

struct Move3D {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    uint8_t kind = 0;  // 0 rapid, 1 cut, 2 plunge
};

}  // namespace quenmo
