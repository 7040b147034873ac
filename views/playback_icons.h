// The play, pause and stop marks of the playback buttons, drawn rather than
// typed: many desktops' fonts lack the pause symbol (U+23F8), and a missing
// glyph shows as an empty box.
#pragma once

#include <QColor>
#include <QIcon>

enum class PlaybackMark { Play, Pause, Stop };

// The mark filled in `colour` on a transparent ground, at 16 px and at 32 px
// for high-density screens.
QIcon playbackIcon(PlaybackMark mark, const QColor& colour);
