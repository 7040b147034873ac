/*
 * Turns an engrave job, either a picture or a text, into a G-code program or a preview with its
 * figures. Pictures and filled text pass through engraveJobPicture for tone and rotation and then
 * through engraveRasterGrid, which scales them to the columns and rows of the program; outlined
 * text skips the raster and is planned as cuts along ready glyph contours. buildEngraveProgram and
 * buildEngravePreview share these steps, so the raster preview meets the same limits and messages
 * as the program. The functions keep no state between calls and hand failures back as text.
 */
#include "pages/engrave/engrave_job.h"

#include "common/picture_read.h"
#include "common/time_text.h"
#include "engine/cut2d/planner.h"
#include "engine/cut2d/profile_gcode.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

using quenmo::Contour;
using quenmo::Vec2;

namespace {

// Larger text pictures are refused before they are drawn: the grid made
// from them would be refused anyway.
constexpr int kMaxImageSide = 32767;

// The product is formed in double, where huge counts cannot overflow: 40000 × 30000 reads as
// 1200.0 million pixels.
QString tooLargeText(int64_t cols, int64_t rows)
{
    return QString("The raster would be %1 × %2 px (%3 million pixels); at most %4 million can be engraved in one "
                   "program. Lower the resolution, raise the line step or make the picture smaller.")
        .arg(cols)
        .arg(rows)
        .arg(double(cols) * double(rows) / 1e6, 0, 'f', 1)
        .arg(quenmo::kMaxRasterPixels / 1000000);
}

// Empty lines are kept: they take up height in the block, and the line index must match
// TextMetrics::advances.
QStringList textLines(const QString& text) { return text.split('\n'); }

// The size is set in pixels, which makes the metrics independent of the screen's resolution. Qt
// counts 100 percent as normal spacing, so a letterSpacing of 20 becomes 120; near zero the base
// font keeps whatever spacing it has.
QFont spacedFont(const QFont& base, const EngraveSettings& s, int pixelSize)
{
    QFont font(base);
    font.setPixelSize(pixelSize);
    if (std::fabs(s.letterSpacing) > 1e-6)
        font.setLetterSpacing(QFont::PercentageSpacing, 100 + s.letterSpacing);
    return font;
}

// Line height and widest line of the text block in the font's own metrics.
struct TextMetrics {
    // Step from one baseline to the next, with the extra line spacing already in it.
    double lineHeight = 0;
    double ascent = 0;
    // Starts at 1, so a block without any advance still has a width.
    double widest = 1;
    // One entry per line in the same order; both text functions index it by line number when they
    // align.
    QList<double> advances;
};

TextMetrics measureText(const QStringList& lines, const QFont& font, const EngraveSettings& s)
{
    const QFontMetricsF metrics(font);
    TextMetrics m;
    // lineSpacing is a percentage on top of the font height: 20 makes the step 1.2 times as large.
    m.lineHeight = metrics.height() * (1 + s.lineSpacing / 100);
    m.ascent = metrics.ascent();
    for (const QString& line : lines) {
        const double advance = metrics.horizontalAdvance(line);
        m.advances << advance;
        m.widest = std::max(m.widest, advance);
    }
    return m;
}

// 10 px/mm and a text height of 8 mm give an 80 px font. The floor of 4 keeps the size valid for
// very small or zero settings.
int fillPixelSize(const EngraveSettings& s) { return std::max(4, int(std::lround(s.pxPerMm * s.textHeight))); }

// The 4 extra pixels are a margin of 2 on each side, which renderEngraveText counts on when it
// places lines. A widest line of 100.3 px gives a picture 105 px wide.
QSize pictureSize(const TextMetrics& m, int lineCount)
{
    const double w = std::ceil(m.widest) + 4;
    const double h = std::ceil(lineCount * m.lineHeight) + 4;
    // Limits before the cast, since converting a double outside the int range is undefined. A NaN
    // fails the first comparison and becomes 1.
    auto side = [](double v) { return v >= 1 ? (v < 1e9 ? int(v) : int(1e9)) : 1; };
    return {side(w), side(h)};
}

}  // namespace

bool isBlankText(const QString& text) { return text.trimmed().isEmpty(); }

// Maps each gray level through contrast and brightness, then gamma, then inversion. With
// brightness and contrast 0 and gamma 1 the factor f is 1 and the table changes nothing.
std::array<uint8_t, 256> engraveLookupTable(const EngraveSettings& s)
{
    const double b = s.brightness * 2.55;
    const double c = s.contrast * 2.55;
    // Contrast turns about the middle level 128: at -100 f is 0 and every level lands on 128 plus
    // the brightness, at 50 f is about 2.95. Contrast must stay below about 101.5, because the
    // divisor reaches zero when c is 259.
    const double f = 259 * (c + 255) / (255 * (259 - c));
    // A gamma above 1 lightens the midtones: at 2 the exponent is 0.5 and level 64 becomes 128.
    // The lower bound prevents a division by zero.
    const double p = 1 / std::max(s.gamma, 0.01);
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        const double g = std::clamp((v - 128) * f + 128 + b, 0.0, 255.0);
        const double h = std::clamp(255 * std::pow(g / 255, p), 0.0, 255.0);
        const long level = std::lround(h);
        table[v] = static_cast<uint8_t>(s.invert ? 255 - level : level);
    }
    return table;
}

// Size of the upright box around the turned picture, rounded up: 100 × 50 px turned by 30 degrees
// needs 112 × 94.
QSize turnedSize(QSize size, double degrees)
{
    if (std::fabs(degrees) < 1e-6)
        return size;
    QTransform turn;
    turn.rotate(degrees);
    const QRectF mapped = turn.mapRect(QRectF(0, 0, size.width(), size.height()));
    // Sides past any buildable picture are held where an int still counts them.
    auto side = [](double v) { return int(std::clamp(std::ceil(v), 1.0, 1e9)); };
    return {side(mapped.width()), side(mapped.height())};
}

// A null source gives a null result without an error text, so callers must supply a message of
// their own; the other failures fill `error`. The tone table is applied before the turn, so the
// white corners that the turn adds stay white even when the picture is inverted.
QImage adjustEngraveImage(const QImage& source, const EngraveSettings& s, QString* error)
{
    if (source.isNull())
        return {};
    QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull()) {
        if (error)
            *error = QString("Not enough memory to process the picture (%1 × %2 px).").arg(source.width()).arg(source.height());
        return {};
    }
    const std::array<uint8_t, 256> table = engraveLookupTable(s);
    for (int y = 0; y < gray.height(); ++y) {
        // scanLine detaches pixels that are still shared with `source`, so the caller's picture is
        // not altered.
        uchar* row = gray.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            row[x] = table[row[x]];
    }
    // The same threshold as in turnedSize; it also spares an upright picture the smoothing of a
    // redraw.
    if (std::fabs(s.rotate) < 1e-6)
        return gray;

    const QSize turned = turnedSize(gray.size(), s.rotate);
    const double w = turned.width();
    const double h = turned.height();
    // The canvas takes four bytes a pixel, as a decoded picture does: it may
    // be as large as the picture the memory allows.
    const double mostPixels = double(pictureMemoryLimitMb()) * 1024 * 1024 / 4;
    QImage canvas;
    // Compared in double, as two sides of up to 1e9 would overflow an int. A refused canvas stays
    // null and shares the error path of a failed allocation.
    if (w * h <= mostPixels)
        canvas = QImage(int(w), int(h), QImage::Format_ARGB32);
    if (canvas.isNull()) {
        if (error)
            *error = QString("The turned picture would be %1 × %2 px, larger than the %3 Mpx this computer's memory "
                             "allows for one picture.")
                         .arg(w, 0, 'f', 0)
                         .arg(h, 0, 'f', 0)
                         .arg(std::floor(mostPixels / 1e6), 0, 'f', 0);
        return {};
    }
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is converted below.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The calls act on the picture in reverse order: its centre goes to the zero point, it is
        // turned there, and the centre then moves to the middle of the canvas.
        painter.translate(w / 2, h / 2);
        painter.rotate(s.rotate);
        painter.translate(-gray.width() / 2.0, -gray.height() / 2.0);
        painter.drawImage(0, 0, gray);
    }
    QImage result = canvas.convertToFormat(QImage::Format_Grayscale8);
    if (result.isNull() && error)
        *error = QString("Not enough memory to turn the picture (%1 × %2 px).").arg(w, 0, 'f', 0).arg(h, 0, 'f', 0);
    return result;
}

// Needs only the settings, so a size can be refused before any picture is made. An empty text
// means that it fits; exactly the maximum is still accepted.
QString rasterSizeProblem(const EngraveSettings& s)
{
    const quenmo::RasterSize size = quenmo::rasterGridSize(s.width, s.height, s.pxPerMm, s.lineMm);
    return size.pixels() > quenmo::kMaxRasterPixels ? tooLargeText(size.cols, size.rows) : QString();
}

// Either fills the whole grid and returns true, or leaves it empty, sets the error and returns
// false.
bool engraveRasterGrid(const QImage& processed, const EngraveSettings& s, quenmo::RasterGrid& grid, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        grid = {};
        return false;
    };
    // Comes first, so that an oversized grid is refused before its counts are cast to int and
    // memory is asked for.
    const QString sizeProblem = rasterSizeProblem(s);
    if (!sizeProblem.isEmpty())
        return fail(sizeProblem);
    if (processed.isNull())
        return fail("There is no picture to engrave.");
    const quenmo::RasterSize size = quenmo::rasterGridSize(s.width, s.height, s.pxPerMm, s.lineMm);
    const int cols = int(size.cols);
    const int rows = int(size.rows);
    QImage gray = processed.convertToFormat(QImage::Format_Grayscale8);
    // The aspect ratio is ignored because grid cells need not be square: 10 px/mm with a line step
    // of 0.2 mm makes cells of 0.1 × 0.2 mm.
    if (!gray.isNull())
        gray = gray.scaled(cols, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Smooth scaling may hand back another format.
    if (!gray.isNull() && gray.format() != QImage::Format_Grayscale8)
        gray = gray.convertToFormat(QImage::Format_Grayscale8);
    // Catches a failure in any of the steps above. The exact size matters, since the copy below
    // reads `cols` bytes from each of `rows` lines.
    if (gray.isNull() || gray.width() != cols || gray.height() != rows)
        return fail(QString("Not enough memory to scale the picture to %1 × %2 px.").arg(cols).arg(rows));

    grid.cols = cols;
    grid.rows = rows;
    grid.pixelSize = 1 / s.pxPerMm;
    grid.lineStep = s.lineMm;
    grid.gray.resize(size_t(cols) * size_t(rows));
    // Row by row: a QImage pads every row to four bytes, so its rows are
    // bytesPerLine apart, not `cols`.
    for (int y = 0; y < rows; ++y)
        std::copy_n(gray.constScanLine(y), cols, grid.gray.data() + size_t(y) * size_t(cols));
    return true;
}

// With forGcode false the options serve statistics only: origin at zero and millimetres. Of the
// modes, 1 selects dithering and the others none.
quenmo::RasterOptions engraveRasterOptions(const EngraveSettings& s, bool forGcode, bool inches, bool borderFollows)
{
    quenmo::RasterOptions o;
    o.dither = s.mode == 1 ? 1 : 0;
    o.feed = s.feed;
    o.sMax = s.sMax;
    o.powerMinPct = s.powerMin;
    o.powerMaxPct = s.powerMax;
    o.invert = false;  // the lookup table inverts
    o.skipBelowPct = s.skipBelow;
    o.bidirectional = s.bidir;
    o.overscan = s.overscan;
    o.originX = forGcode ? s.originX : 0;
    o.originY = forGcode ? s.originY : 0;
    o.inches = forGcode && inches;
    o.header = true;
    // M30 ends a program, so the raster must leave it out when a border follows: the machine would
    // stop before the cut. buildEngraveProgram then writes it after the border.
    o.endM30 = !(forGcode && borderFollows);
    return o;
}

// A given outline takes the place of the rectangle and is used as it is; the margin applies to the
// rectangle alone. With the origin at 0, a 100 × 50 picture and a margin of 2, the corners run
// from (-2, -2) to (102, 52).
std::vector<Contour> borderCutContours(const EngraveSettings& s, const std::vector<Contour>& outline)
{
    if (!s.cutBorder)
        return {};
    if (!outline.empty())
        return outline;
    const double m = s.cutMargin;
    Contour rect;
    rect.points = {{s.originX - m, s.originY - m},
                   {s.originX + s.width + m, s.originY - m},
                   {s.originX + s.width + m, s.originY + s.height + m},
                   {s.originX - m, s.originY + s.height + m}};
    return {rect};
}

// Repeats the first point at the end of a closed contour, so a rectangle of 4 corners becomes a
// line of 5 points. Open contours stay open.
QList<QList<QPointF>> closedPolylines(const std::vector<Contour>& contours)
{
    QList<QList<QPointF>> lines;
    for (const Contour& c : contours) {
        QList<QPointF> line;
        line.reserve(qsizetype(c.points.size()) + 1);
        for (const Vec2& p : c.points)
            line << QPointF(p.x, p.y);
        if (c.closed && !c.points.empty())
            line << line.front();
        lines << line;
    }
    return lines;
}

// Draws from the same contours that buildEngraveProgram cuts, so the shown border and the cut one
// cannot drift apart.
QList<QList<QPointF>> borderPolylines(const EngraveSettings& s, const std::vector<Contour>& outline)
{
    return closedPolylines(borderCutContours(s, outline));
}

quenmo::CutJobOptions borderCutJob(const EngraveSettings& s)
{
    quenmo::CutJobOptions o;
    o.machine = quenmo::MachineKind::Laser;
    o.kerf = 0.1;
    o.side = quenmo::CutSide::Outside;
    o.lead = 0;
    // The border is cut at the engraving feed, as there is no separate setting for it here.
    o.feed = s.feed;
    return o;
}

quenmo::CutJobOptions textCutJob(const EngraveSettings& s)
{
    quenmo::CutJobOptions o;
    o.machine = quenmo::MachineKind::Laser;
    o.side = s.outlineSide == 1 ? quenmo::CutSide::Outside
        : s.outlineSide == 2    ? quenmo::CutSide::Inside
                                : quenmo::CutSide::OnLine;
    o.lead = 0;
    o.kerf = 0.1;
    o.feed = s.feed;
    // On the line there is no side that could be swapped for holes.
    if (o.side == quenmo::CutSide::OnLine)
        o.flipHoleSide = false;
    return o;
}

// Measures with the same helpers as renderEngraveText, so the size is known without drawing. A
// change to the measuring must reach both. The rotation is not included.
QSize textImageSize(const EngraveText& text, const EngraveSettings& s)
{
    if (isBlankText(text.text))
        return {0, 0};
    const QStringList lines = textLines(text.text);
    const TextMetrics m = measureText(lines, spacedFont(text.font, s, fillPixelSize(s)), s);
    return pictureSize(m, int(lines.size()));
}

// Blank text gives a null picture without an error. A size over the limits and a failed allocation
// both end in the same message.
QImage renderEngraveText(const EngraveText& text, const EngraveSettings& s, QString* error)
{
    if (isBlankText(text.text))
        return {};
    const QStringList lines = textLines(text.text);
    const QFont font = spacedFont(text.font, s, fillPixelSize(s));
    const TextMetrics m = measureText(lines, font, s);
    const QSize size = pictureSize(m, int(lines.size()));
    QImage picture;
    if (size.width() <= kMaxImageSide && size.height() <= kMaxImageSide
        && int64_t(size.width()) * size.height() <= quenmo::kMaxRasterPixels)
        picture = QImage(size, QImage::Format_Grayscale8);
    if (picture.isNull()) {
        if (error)
            *error = tooLargeText(size.width(), size.height());
        return {};
    }
    // A new QImage holds undefined pixels, so the white ground has to be filled in.
    picture.fill(255);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The 2 is the top margin from pictureSize.
    double baseline = m.ascent + 2;
    for (int i = 0; i < lines.size(); ++i) {
        const double advance = m.advances[i];
        // Alignment 1 centres, 2 sets right, others left. In a picture 104 px wide a line of 60 px
        // starts at 22, 42 or 2.
        const double x = s.align == 1 ? (size.width() - advance) * 0.5 : s.align == 2 ? (size.width() - 2) - advance : 2;
        painter.drawText(QPointF(x, baseline), lines[i]);
        baseline += m.lineHeight;
    }
    return picture;
}

// Builds the glyphs at a fixed font size and scales them afterwards, so the raster resolution has
// no influence on the contours.
std::vector<Contour> textOutlineContours(const EngraveText& text, const EngraveSettings& s)
{
    if (isBlankText(text.text))
        return {};
    const QStringList lines = textLines(text.text);
    const QFont font = spacedFont(text.font, s, 256);
    const TextMetrics m = measureText(lines, font, s);
    QPainterPath path;
    double baseline = m.ascent;
    for (int i = 0; i < lines.size(); ++i) {
        // An empty line adds no glyphs but still moves the baseline down.
        if (!lines[i].isEmpty()) {
            const double advance = m.advances[i];
            const double x = s.align == 1 ? (m.widest - advance) * 0.5 : s.align == 2 ? m.widest - advance : 0;
            path.addText(QPointF(x, baseline), font, lines[i]);
        }
        baseline += m.lineHeight;
    }
    if (path.isEmpty())
        return {};
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    // The box of the flattened outlines: the contours are what is cut, so it is
    // their ink that must be exactly the text height.
    QRectF ink;
    for (const QPolygonF& polygon : polygons)
        if (polygon.size() > 1)
            ink = ink.isNull() ? polygon.boundingRect() : ink.united(polygon.boundingRect());
    // Ink without height would make the scale below a division by zero; written this way the test
    // also catches a NaN.
    if (!(ink.height() > 0))
        return {};
    // The ink of the whole block, all lines together, is brought to textHeight: 200 units high at
    // 10 mm gives k = 0.05. In filled text the same setting sizes the font instead.
    const double k = s.textHeight / ink.height();
    std::vector<Contour> contours;
    for (QPolygonF polygon : polygons) {
        if (polygon.size() < 2)
            continue;
        // Drops an end point that repeats the start, which would leave an edge of no length.
        if (QLineF(polygon.front(), polygon.back()).length() < 1e-6)
            polygon.removeLast();
        // Fewer than three distinct corners enclose no area.
        if (polygon.size() < 3)
            continue;
        Contour c;
        c.points.reserve(size_t(polygon.size()));
        // Qt's y runs downward and the machine's upward, so y is measured from the bottom of the
        // ink, which lands on originY. With left 12, bottom 230 and k 0.05, the point (52, 30)
        // becomes (2, 10) plus the origin.
        for (const QPointF& p : polygon)
            c.points.push_back({(p.x() - ink.left()) * k + s.originX, (ink.bottom() - p.y()) * k + s.originY});
        contours.push_back(std::move(c));
    }
    return contours;
}

// Weights above 500 (Medium) count as bold, so DemiBold does too, and an oblique style is labelled
// Italic.
QString fontLabel(const QFont& font)
{
    QString label = font.family();
    if (font.weight() > 500)
        label += " Bold";
    if (font.style() != QFont::StyleNormal)
        label += " Italic";
    return label;
}

// Outlined text has no raster picture and gives null without an error. If filled text cannot be
// drawn, its error is passed on and the tone step is skipped.
QImage engraveJobPicture(const EngraveJob& job, QString* error)
{
    if (job.textOutlineMode())
        return {};
    if (job.textFillMode()) {
        const QImage text = renderEngraveText(job.text, job.settings, error);
        return text.isNull() ? QImage() : adjustEngraveImage(text, job.settings, error);
    }
    return adjustEngraveImage(job.picture, job.settings, error);
}

// The result carries a program text, an error or the cancelled flag. The raster path checks for a
// stop between its steps and during the rows.
EngraveProgram buildEngraveProgram(const EngraveJob& job, const std::function<bool(double)>& progress)
{
    EngraveProgram program;
    // A false from the callback cancels for good: the flag is never reset. Without a callback the
    // build runs to its end.
    auto reached = [&](double done) {
        if (progress && !progress(done))
            program.cancelled = true;
        return !program.cancelled;
    };
    // Drops a half-written text, so a cancelled result cannot be taken for a program.
    auto cancelled = [&] {
        program.text.clear();
        return program;
    };
    if (job.textOutlineMode()) {
        const quenmo::CutPlan plan = quenmo::planCuts(job.glyphs, job.cutJob);
        program.text = quenmo::writeProfileGcode(plan, job.cutJob, true);
        return reached(kEngraveBuildShare) ? program : cancelled();
    }
    const QImage picture = engraveJobPicture(job, &program.error);
    if (!reached(0.1))
        return cancelled();
    quenmo::RasterGrid grid;
    if (picture.isNull() || !engraveRasterGrid(picture, job.settings, grid, &program.error)) {
        // A job without a picture fails without a text of its own; this supplies one.
        if (program.error.isEmpty())
            program.error = "There is no picture to engrave.";
        return program;
    }
    if (!reached(0.2))
        return cancelled();
    // Needed before the raster is written, because it decides whether the raster ends the program.
    const std::vector<Contour> border = borderCutContours(job.settings, job.outline);
    quenmo::RasterOptions raster = engraveRasterOptions(job.settings, true, job.inches, !border.empty());
    // The picture and its grid are quick next to the rows of a large raster:
    // the rows take most of the share.
    if (progress)
        raster.progress = [&](int64_t done, int64_t total) {
            // The rows run from 0.2 to 0.8: 50 of 200 done reports 0.35.
            return reached(0.2 + 0.6 * double(done) / double(total));
        };
    program.text = quenmo::writeRasterEngraveGcode(grid, raster, nullptr);
    if (program.cancelled)
        return cancelled();
    if (!border.empty()) {
        const quenmo::CutPlan plan = quenmo::planCuts(border, job.cutJob);
        program.text += quenmo::writeProfileGcode(plan, job.cutJob, false);
        // Ends the program here, as endM30 was switched off for the raster.
        program.text += "M30\n";
    }
    return reached(kEngraveBuildShare) ? program : cancelled();
}

EngravePreviewResult buildEngravePreview(const EngraveJob& job)
{
    EngravePreviewResult result;
    const EngraveSettings& s = job.settings;
    const double unit = job.inches ? 25.4 : 1.0;
    const char* unitName = job.inches ? " in" : " mm";
    if (job.textOutlineMode()) {
        const quenmo::CutPlan plan = quenmo::planCuts(job.glyphs, job.cutJob);
        // The time is cut length over feed, in seconds: 1500 mm at 3000 mm/min gives 30 s. The
        // feed is held at 1 or more to avoid a division by zero. The cut length stays in
        // millimetres in either unit.
        result.label = QString("%1 glyph contours  |  height %2 %3\ncut %4 mm  est %5")
                           .arg(job.glyphs.size())
                           .arg(s.textHeight / unit, 0, 'f', 1)
                           .arg(unitName)
                           .arg(plan.cutLength, 0, 'f', 0)
                           .arg(formatMinSec(plan.cutLength / std::max(job.cutJob.feed, 1.0) * 60));
        return result;
    }
    QString error;
    // Stored before the grid is tried, so a picture whose raster is refused can still be shown
    // beside the error.
    result.picture = engraveJobPicture(job, &error);
    quenmo::RasterGrid grid;
    if (result.picture.isNull() || !engraveRasterGrid(result.picture, s, grid, &error)) {
        result.label = error.isEmpty() ? QString("There is no picture to engrave.") : error;
        return result;
    }
    // The vector is used as a plain triple: x is the engraved length and z the time in seconds.
    // The border is not part of either, which the label marks with "(+ border cut)".
    const quenmo::Vec3 stats = quenmo::rasterEngraveStats(grid, engraveRasterOptions(s, false, false, false));
    result.label = QString("%1 × %2 px  |  %3 × %4 %5\nengrave %6 mm  est %7%8")
                       .arg(grid.cols)
                       .arg(grid.rows)
                       .arg(s.width / unit, 0, 'f', 1)
                       .arg(s.height / unit, 0, 'f', 1)
                       .arg(unitName)
                       .arg(stats.x, 0, 'f', 0)
                       .arg(formatMinSec(stats.z))
                       .arg(s.cutBorder ? "  (+ border cut)" : "");
    return result;
}
