// The style sheets of the panels' result and note lines: neutral for what is
// said, success for a check passed, warning for what wants a look.
#pragma once

namespace label_style {

inline constexpr char kNeutral[] = "color: #9aa0a8;";
inline constexpr char kSuccess[] = "color: #7fc97f;";
inline constexpr char kWarning[] = "color: #e0a040;";
// The warning's colour for what takes a colour, not a style sheet (a list row's text).
inline constexpr char kWarningColour[] = "#e0a040";

}  // namespace label_style
