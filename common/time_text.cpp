#include "common/time_text.h"

#include <algorithm>

QString formatMinSec(double seconds)
{
    // Keeps the integer conversion defined for whatever an estimate produces.
    if (!(seconds > 0.0))
        seconds = 0.0;
    const long long s = static_cast<long long>(std::min(seconds, 1e15));
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}
