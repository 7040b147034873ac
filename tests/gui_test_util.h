// Small helpers shared by the GUI tests.
#pragma once

#include "common/dialogs.h"
#include "common/units.h"
#include "engine/core/geometry.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QMatrix4x4>
#include <QVector4D>
#include <QJsonObject>
#include <QSettings>
#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

// Readable failures: texts print as texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << "\n  " << list.join("\n  ").toStdString(); }

// Pixels of the area within `tolerance` of colour c in each channel.
inline int countColour(const QImage& image, QRect area, QColor c, int tolerance)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p(image.pixel(x, y));
            n += std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance &&
                 std::abs(p.blue() - c.blue()) <= tolerance;
        }
    return n;
}

// Switches the display unit the way the Options dialog does: write the
// setting, then tell every unit-aware widget.
inline void setInches(bool inches)
{
    QSettings().setValue("units/outputInches", inches);
    emit units::Notifier::instance()->changed();
}

// A whole file's bytes (empty when it cannot be read).
inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes bytes over the file at path; false when any of it failed.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The contours as a DXF of LWPOLYLINE entities, closed as each contour is:
// the form CAD programs export outlines in.
inline QByteArray dxfOf(const std::vector<quenmo::Contour>& contours)
{
    QByteArray text = "0\nSECTION\n2\nENTITIES\n";
    for (const quenmo::Contour& c : contours) {
        text += "0\nLWPOLYLINE\n8\n0\n90\n" + QByteArray::number(qsizetype(c.points.size())) + "\n70\n" +
                (c.closed ? "1" : "0") + "\n";
        for (const quenmo::Vec2& p : c.points)
            text += "10\n" + QByteArray::number(p.x, 'g', 17) + "\n20\n" + QByteArray::number(p.y, 'g', 17) + "\n";
    }
    return text + "0\nENDSEC\n0\nEOF\n";
}

// A wheel turn of dy (eighths of a degree) a third of the way into the view.
inline void wheelNotch(QWidget* view, int dy)
{
    const QPointF at(view->width() / 3.0, view->height() / 3.0);
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
}

// Saves a picture of the widget as `name` in the folder TARNIVOX_SCREENSHOT_DIR
// names, when it names one.
inline void saveScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("TARNIVOX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(50);
    EXPECT_TRUE(widget.grab().save(folder + "/" + name));
}

// How far from the view's centre the farthest corner of a box lands through a
// view-projection matrix, in normalised device units: 1 is the view's edge.
// A corner behind the eye or clipped by depth gives infinity.
inline double boxReach(const QMatrix4x4& mvp, const std::array<double, 3>& low, const std::array<double, 3>& high)
{
    double reach = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        const QVector4D clip = mvp * QVector4D(float(corner & 1 ? high[0] : low[0]), float(corner & 2 ? high[1] : low[1]),
                                               float(corner & 4 ? high[2] : low[2]), 1.0f);
        if (!(clip.w() > 0.0f) || std::fabs(clip.z() / clip.w()) > 1.0f)
            return std::numeric_limits<double>::infinity();
        reach = std::max({reach, std::fabs(double(clip.x() / clip.w())), std::fabs(double(clip.y() / clip.w()))});
    }
    return reach;
}

// A section as one line of text: a failed comparison prints it readably.
inline QString compactJson(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

// The first `W` inside `owner` whose text reads `text` (a button, a check box).
template <typename W>
W* byText(QWidget& owner, const QString& text)
{
    for (W* w : owner.findChildren<W*>())
        if (w->text() == text)
            return w;
    return nullptr;
}

// The field widget of the form row whose label reads `label` (or the first
// such widget inside that row's field, for rows that hold a note beside it).
template <typename W>
W* formField(QWidget& owner, const QString& label)
{
    for (QFormLayout* form : owner.findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
            auto* text = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
            if (!text || text->text() != label || !fieldItem || !fieldItem->widget())
                continue;
            if (auto* w = qobject_cast<W*>(fieldItem->widget()))
                return w;
            return fieldItem->widget()->findChild<W*>();
        }
    }
    return nullptr;
}

// One number field as the form should show it.
struct NumberField {
    const char* label;
    double lo, hi, step;
    int decimals;  // -1: an integer field
    double value;
    const char* suffix;
    const char* special;
};

inline void expectNumberFields(QWidget& owner, const std::vector<NumberField>& fields)
{
    for (const NumberField& c : fields) {
        SCOPED_TRACE(c.label);
        if (c.decimals < 0) {
            auto* spin = formField<QSpinBox>(owner, c.label);
            ASSERT_NE(spin, nullptr);
            EXPECT_EQ(spin->minimum(), c.lo);
            EXPECT_EQ(spin->maximum(), c.hi);
            EXPECT_EQ(spin->singleStep(), c.step);
            EXPECT_EQ(spin->value(), c.value);
            EXPECT_EQ(spin->suffix(), c.suffix);
            EXPECT_EQ(spin->specialValueText(), c.special);
            continue;
        }
        auto* spin = formField<QDoubleSpinBox>(owner, c.label);
        ASSERT_NE(spin, nullptr);
        EXPECT_DOUBLE_EQ(spin->minimum(), c.lo);
        EXPECT_DOUBLE_EQ(spin->maximum(), c.hi);
        EXPECT_DOUBLE_EQ(spin->singleStep(), c.step);
        EXPECT_EQ(spin->decimals(), c.decimals);
        EXPECT_DOUBLE_EQ(spin->value(), c.value);
        EXPECT_EQ(spin->suffix(), c.suffix);
        EXPECT_EQ(spin->specialValueText(), c.special);
    }
}

// The Save G-code answers a page test's dialog seam gives: the question's
// title and filter are checked, its suggestion kept and `saveAnswer` chosen;
// every message is kept as "title: text".
struct SaveSeam {
    QString saveAnswer;
    QStringList saveSuggestions;
    QStringList messages;  // "title: text"

    void answerSaves(dialogs::Responder& r)
    {
        r.saveFile = [this](const QString& title, const QString& suggested, const QString& filter) {
            EXPECT_EQ(title, "Save G-code");
            EXPECT_EQ(filter, "G-code (*.ngc *.nc *.gcode)");
            saveSuggestions << suggested;
            return saveAnswer;
        };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
    }
};

#include <QIcon>
#include <QImage>

// The playback mark an icon shows ("play", "pause", "stop", or "" for none),
// read from two pixels of its 16 px picture: the middle, where the pause
// mark has its gap, and a point high on the right, which the play mark's
// point leaves bare.
inline QString playbackMarkOf(const QIcon& icon)
{
    const QImage picture = icon.pixmap(16, 16).toImage().scaled(16, 16);
    const bool middle = qAlpha(picture.pixel(8, 8)) > 200;
    const bool highRight = qAlpha(picture.pixel(11, 4)) > 200;
    if (middle)
        return highRight ? "stop" : "play";
    return highRight ? "pause" : "";
}
