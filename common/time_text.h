// The time text of the pages' statistics lines.
#pragma once

#include <QString>

// Whole minutes unpadded, seconds truncated and filled to two digits ("12:05").
QString formatMinSec(double seconds);
