// Reading numbers the way the C library does in the C locale, whatever the
// process locale is: the DXF and JSON readers share this one conversion.
#pragma once

namespace quenmo {

// strtod in the C locale, without its leading white-space skip: an optional
// sign, decimal or hexadecimal digits with an optional exponent, or the words
// "inf", "infinity" and "nan"; infinity on overflow, zero on underflow.
// Returns the end of the number read, or `begin` (and 0) when there is none.
const char* parseCDouble(const char* begin, const char* end, double& value);

}  // namespace quenmo
