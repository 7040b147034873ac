// The camera of the flat 2D views: `centre` is the world point (mm, y up) at
// the widget's centre, `scale` its pixels per mm.
#pragma once

#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace plane_camera {

inline QPointF toScreen(const QPointF& world, const QPointF& centre, double scale, const QSizeF& size)
{
    return {size.width() / 2.0 + (world.x() - centre.x()) * scale,
            size.height() / 2.0 - (world.y() - centre.y()) * scale};
}

inline QPointF toWorld(const QPointF& screen, const QPointF& centre, double scale, const QSizeF& size)
{
    return {centre.x() + (screen.x() - size.width() / 2.0) / scale,
            centre.y() - (screen.y() - size.height() / 2.0) / scale};
}

// Zooms by a wheel turn of `wheelDelta` eighths of a degree about `pointer`:
// the world point under the pointer stays under it.
inline void zoomAbout(QPointF& centre, double& scale, const QPointF& pointer, int wheelDelta, const QSizeF& size,
                      double minScale, double maxScale)
{
    const QPointF before = toWorld(pointer, centre, scale, size);
    scale = std::clamp(scale * std::pow(1.0015, wheelDelta), minScale, maxScale);
    centre += before - toWorld(pointer, centre, scale, size);
}

// Drags the picture by `delta` pixels.
inline void pan(QPointF& centre, double scale, const QPointF& delta)
{
    centre += QPointF(-delta.x() / scale, delta.y() / scale);
}

}  // namespace plane_camera
