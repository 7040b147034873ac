/*
 * Paints a mark into two transparent pixmaps, one per size, and puts both into one QIcon, which
 * chooses between them when it is shown.
 */
#include "views/playback_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace {

// Drawn on a 16-unit square, scaled to the pixmap.
QPixmap drawMark(PlaybackMark mark, const QColor& colour, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Must precede the shapes, whose coordinates are in 16ths of the side: at size 32 the factor
    // is 2 and the 9-unit stop square covers 18 px.
    painter.scale(size / 16.0, size / 16.0);
    switch (mark) {
    case PlaybackMark::Play:
        painter.drawPolygon(QPolygonF({{4, 2.5}, {13.5, 8}, {4, 13.5}}));
        break;
    case PlaybackMark::Pause:
        painter.drawRect(QRectF(3.5, 3, 3.5, 10));
        painter.drawRect(QRectF(9, 3, 3.5, 10));
        break;
    case PlaybackMark::Stop:
        painter.drawRect(QRectF(3.5, 3.5, 9, 9));
        break;
    }
    return pixmap;
}

}  // namespace

QIcon playbackIcon(PlaybackMark mark, const QColor& colour)
{
    QIcon icon;
    for (int size : {16, 32})
        icon.addPixmap(drawMark(mark, colour, size));
    return icon;
}
