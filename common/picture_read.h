// Pictures read for engraving: the orientation the file stores applied, as
// large as this computer's memory allows, a large one decoded off the GUI
// thread while the window keeps painting.
#pragma once

#include <QImage>
#include <QString>

struct PictureRead {
    QImage image;   // null when the file could not be read
    QString error;  // the reader's text, or the limit the picture passes
};

// GUI thread only.
PictureRead readPicture(const QString& path);

// The most memory one decoded picture may take here, in megabytes: a quarter
// of the computer's memory, leaving room for the grey copies the page makes
// of it, the program text and everything else running.
int pictureMemoryLimitMb();
