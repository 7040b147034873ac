// What the Engrave page does with its form, apart from the widgets: the
// picture adjustments, the raster grid, the raster and cut options, the border,
// the text block and its glyph outlines, and the whole program. Every function
// here is a pure function of copies, so the page runs the heavy ones on its
// background worker.
#pragma once

#include "engine/core/geometry.h"
#include "engine/cut2d/cut_job.h"
#include "engine/engrave/raster_gcode.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Every value of the form that shapes the picture, the grid and the program;
// lengths in mm, the feed in mm/min. The initialisers are the form's defaults.
struct EngraveSettings {
    int source = 0;  // 0 image, 1 text
    double brightness = 0;
    double contrast = 0;
    double gamma = 1;
    bool invert = false;
    double rotate = 0;  // degrees, positive turns the picture clockwise
    double width = 100;
    double height = 100;
    bool lockAspect = true;
    double originX = 0;
    double originY = 0;
    double pxPerMm = 10;
    double lineMm = 0.1;
    int mode = 0;  // 0 grayscale, 1 dither
    double powerMin = 0;
    double powerMax = 100;
    double sMax = 1000;
    double feed = 3000;
    double overscan = 2;
    bool bidir = true;
    double skipBelow = 2;
    bool cutBorder = false;
    double cutMargin = 3;
    double textHeight = 10;
    double letterSpacing = 0;  // percent
    double lineSpacing = 0;    // percent
    int align = 0;             // 0 left, 1 center, 2 right
    int renderMode = 0;        // 0 fill (raster), 1 outline (vector)
    int outlineSide = 0;       // 0 score on-line, 1 cut outside, 2 cut inside
};

struct EngraveText {
    QString text;
    QFont font;
};

bool isBlankText(const QString& text);

// The lookup table of brightness, contrast, gamma and invert.
std::array<uint8_t, 256> engraveLookupTable(const EngraveSettings& s);

// The canvas a picture of `size` pixels needs once turned by `degrees`
// (each side at least 1); the size itself when it is not turned.
QSize turnedSize(QSize size, double degrees);

// Grayscale, the lookup table and the rotation; a null image and `error` when
// a step cannot be done (a picture too large to turn, memory).
QImage adjustEngraveImage(const QImage& source, const EngraveSettings& s, QString* error);

// The grid of the processed picture at "Width" x "Height"; false and `error`
// when the grid would exceed kMaxRasterPixels or the picture cannot be scaled.
bool engraveRasterGrid(const QImage& processed, const EngraveSettings& s, quenmo::RasterGrid& grid, QString* error);
// The size check alone, before anything is allocated; an empty text when it fits.
QString rasterSizeProblem(const EngraveSettings& s);

// For the program, or (forGcode false) for the preview statistics at the origin in mm.
quenmo::RasterOptions engraveRasterOptions(const EngraveSettings& s, bool forGcode, bool inches, bool borderFollows);

// The border cut as contours (the rectangle round the picture, or the outline
// as loaded) and as closed polylines for the view; empty without the border.
std::vector<quenmo::Contour> borderCutContours(const EngraveSettings& s, const std::vector<quenmo::Contour>& outline);
QList<QList<QPointF>> borderPolylines(const EngraveSettings& s, const std::vector<quenmo::Contour>& outline);
QList<QList<QPointF>> closedPolylines(const std::vector<quenmo::Contour>& contours);

// The laser job of the border cut before the laser box and the unit settings fill it.
quenmo::CutJobOptions borderCutJob(const EngraveSettings& s);
// The laser job of the text outline before the laser box and the unit settings fill it.
quenmo::CutJobOptions textCutJob(const EngraveSettings& s);

// The text block's picture size in pixels, as renderEngraveText makes it
// (0 x 0 for a blank text); counted from the font metrics, nothing drawn.
QSize textImageSize(const EngraveText& text, const EngraveSettings& s);
// The text block as an 8-bit grayscale picture; null for a blank text or one
// whose picture would exceed kMaxRasterPixels (then `error` says so).
QImage renderEngraveText(const EngraveText& text, const EngraveSettings& s, QString* error);
// The glyph outlines in mm, Y up: the ink of the whole block exactly
// "Text height" tall with its lower-left corner at the origin fields.
std::vector<quenmo::Contour> textOutlineContours(const EngraveText& text, const EngraveSettings& s);

QString fontLabel(const QFont& font);

// Everything one program (or one preview) needs, copied from the page.
struct EngraveJob {
    EngraveSettings settings;
    QImage picture;      // the image source; null for text
    EngraveText text;    // the text source
    std::vector<quenmo::Contour> outline;  // loaded cut outline, drawing coordinates
    std::vector<quenmo::Contour> glyphs;   // text outline mode: textOutlineContours of the text
    quenmo::CutJobOptions cutJob;          // border cut or text outline, filled
    bool inches = false;
    bool textOutlineMode() const { return settings.source == 1 && settings.renderMode != 0; }
    bool textFillMode() const { return settings.source == 1 && settings.renderMode == 0; }
};

// The processed picture of a job: the image or the rendered text through the adjustments.
QImage engraveJobPicture(const EngraveJob& job, QString* error);

struct EngraveProgram {
    std::string text;  // empty on failure
    QString error;
    bool cancelled = false;  // `progress` asked to stop
};
// The part of a program's making that building it takes, before it is written out.
inline constexpr double kEngraveBuildShare = 0.85;
// `progress`, when given, hears how far the building is (0 to kEngraveBuildShare)
// and may stop it by returning false: the program is then empty and cancelled.
EngraveProgram buildEngraveProgram(const EngraveJob& job, const std::function<bool(double done)>& progress = {});

struct EngravePreviewResult {
    QImage picture;  // processed picture; null in outline mode or on failure
    QString label;   // the statistics line, or what went wrong
};
// `inches` only changes how the label shows sizes.
EngravePreviewResult buildEngravePreview(const EngraveJob& job);
