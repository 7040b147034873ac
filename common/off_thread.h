// Work the window waits for, done on a thread of its own: the window keeps
// painting meanwhile, and what the user does arrives once the work is done,
// as it would after a busy spell (a large photo being decoded).
//
//   QImage picture;
//   runOffGuiThread([&] { picture = reader.read(); });   // returns when done
//
// `work` must touch no widget. GUI thread only. A window closed meanwhile
// closes once the work is done, so nothing the work returns to is gone.
#pragma once

#include <functional>

void runOffGuiThread(const std::function<void()>& work);
