// Shared by the Engrave page tests: the dialog seam, waiting for the page's
// background work, form widgets by label and small picture fixtures.
#pragma once

#include "pages/engrave/engrave_page.h"
#include "tests/gui_test_util.h"

#include "common/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <gtest/gtest.h>

// What the page asked and said through the dialog seam.
struct EngraveSeam : SaveSeam {
    QString openAnswer;
    QStringList openTitles;
    QStringList openDirs;
    QStringList questions;  // answered as a user letting the work go: Discard, else Yes
    std::function<int(QDialog&)> dialog;

    void install()
    {
        dialogs::Responder r;
        r.openFile = [this](const QString& title, const QString& dir, const QString&) {
            openTitles << title;
            openDirs << dir;
            return openAnswer;
        };
        answerSaves(r);
        r.question = [this](const QString& title, const QString&, QMessageBox::StandardButtons buttons) {
            questions << title;
            return buttons.testFlag(QMessageBox::Discard) ? QMessageBox::Discard : QMessageBox::Yes;
        };
        r.exec = [this](QDialog& d) { return dialog ? dialog(d) : int(QDialog::Rejected); };
        dialogs::setResponder(r);
    }
    ~EngraveSeam() { dialogs::setResponder({}); }
};

// Runs the event loop until the page's preview and save have arrived.
inline bool settle(EngravePage& page, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while ((page.previewPending() || page.savePending()) && clock.elapsed() < timeoutMs);
    QCoreApplication::processEvents();
    return !page.previewPending() && !page.savePending();
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A closed square LWPOLYLINE, the way CAD programs export outlines.
inline QByteArray squareDxf(double x, double y, double side)
{
    QByteArray text = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n";
    const double pts[4][2] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
    for (const auto& p : pts)
        text += "10\n" + QByteArray::number(p[0]) + "\n20\n" + QByteArray::number(p[1]) + "\n";
    return text + "0\nENDSEC\n0\nEOF\n";
}

// Left half black, right half white, with a grey gradient down the middle.
inline QImage testPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int g = x < w / 3 ? 0 : x < 2 * w / 3 ? 255 * y / std::max(1, h - 1) : 255;
            image.setPixel(x, y, qRgb(g, g, g));
        }
    return image;
}

inline size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
