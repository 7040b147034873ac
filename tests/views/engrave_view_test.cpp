/*
 * Drives EngraveView from outside: each test sizes a fresh view to 460 x 300 px, feeds it images,
 * overlays or input events, then reads back zoom, centre or grabbed pixels. The expected numbers
 * rest on a canvas centre at pixel (230, 150) and on a new view that starts at the world origin
 * with zoom 3. World y grows upward while screen y grows downward, so the vertical terms carry the
 * opposite sign.
 */
#include "views/engrave_view.h"

#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

const QColor kBackground(30, 32, 36);
const QColor kAxis(70, 74, 80);

QImage blackImage(int w, int h)
{
    QImage image(w, h, QImage::Format_Grayscale8);
    // A QImage built from a size has undefined pixels until it is filled.
    image.fill(0);
    return image;
}

// Sends one wheel step synchronously, so the caller can read the new zoom as soon as this returns.
// The pixel delta is left null; the step is carried by the angle delta alone.
void wheel(EngraveView& view, QPointF at, int dy)
{
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &event);
}

bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST(EngraveView, ANewViewShowsTheAxesAndTheHint)
{
    EngraveView view;
    view.resize(460, 300);
    const QImage shot = view.grab().toImage();
    // An antialiased line on a whole pixel coordinate shares the two pixels beside it.
    auto axisAt = [&](QPoint a, QPoint b) {
        // With half coverage an axis pixel has red near (30 + 70) / 2 = 50, above the lower bound
        // of 45. The upper bound of 70 keeps brighter things, such as the hint, from passing as an
        // axis.
        const int lightest = std::max(shot.pixelColor(a).red(), shot.pixelColor(b).red());
        return lightest > kBackground.red() + 15 && lightest <= kAxis.red();
    };
    EXPECT_TRUE(axisAt({229, 20}, {230, 20})) << "vertical axis through the centre";
    EXPECT_TRUE(axisAt({20, 149}, {20, 150})) << "horizontal axis through the centre";
    EXPECT_FALSE(axisAt({100, 20}, {101, 20}));
    EXPECT_TRUE(near(shot.pixelColor(20, 20), kBackground));
    // The hint is lighter than everything else on the canvas.
    int light = 0;
    // The scanned box also contains the horizontal axis at rows 149 and 150, but its red is at
    // most 70, so the threshold of 120 counts only pixels of the hint.
    for (int x = 100; x < 360; ++x)
        for (int y = 130; y < 170; ++y)
            light += shot.pixelColor(x, y).red() > 120;
    EXPECT_GT(light, 20);
}

TEST(EngraveView, FitViewFramesTheImageAndTheOverlays)
{
    struct Case {
        const char* name;
        bool image;
        QList<QList<QPointF>> overlays;
        double zoom;
        QPointF centre;
    };
    // The zoom is the tighter of the two directions with a 15 % margin, held within 0.05 to 200.
    // For 100 x 50 mm that is min(460 / 115, 300 / 57.5) = 4. With the overlay from x = -90 the
    // joint box runs from -90 to 110, so 200 mm wide and centred on 10.
    const Case cases[] = {
        {"an image of 100 x 50 mm at (10, 20)", true, {}, 4.0, {60, 45}},
        {"overlays alone frame their own bounds", false, {{{0, 0}, {46, 0}, {46, 10}}}, 460 / (1.15 * 46), {23, 5}},
        {"image and overlay together", true, {{{-90, 20}, {10, 20}}}, 460 / (1.15 * 200), {10, 45}},
        {"a single point leaves the view where it is", false, {{{5, 5}}}, 3.0, {0, 0}},
        {"an empty view stays put", false, {}, 3.0, {0, 0}},
        {"a huge overlay stops at the smallest zoom", false, {{{0, 0}, {1e6, 1e6}}}, 0.05, {5e5, 5e5}},
        {"a tiny overlay stops at the largest zoom", false, {{{0, 0}, {0.01, 0.01}}}, 200, {0.005, 0.005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngraveView view;
        view.resize(460, 300);
        if (c.image)
            view.setImage(blackImage(20, 10), {10, 20}, {100, 50});
        view.setOverlayPaths(c.overlays);
        view.fitView();
        EXPECT_NEAR(view.viewZoom(), c.zoom, 1e-9);
        EXPECT_NEAR(view.viewCentre().x(), c.centre.x(), 1e-9);
        EXPECT_NEAR(view.viewCentre().y(), c.centre.y(), 1e-9);
    }
}

TEST(EngraveView, TheImageStandsUprightInsideItsFrame)
{
    EngraveView view;
    view.resize(460, 300);
    // Top half black, bottom half white: the top row belongs at the top edge.
    QImage image(20, 10, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    view.setImage(image, {10, 20}, {100, 50});
    view.fitView();
    // World y 70 (the top edge) lies at screen row 50, y 20 at row 250.
    EXPECT_NEAR(view.worldToScreen({10, 70}).y(), 50, 1e-9);
    const QImage shot = view.grab().toImage();
    // At zoom 4 around y = 45, row 70 is world y 65 and row 230 is y 25, one in each half of the
    // frame. An image drawn upside down would swap the two results.
    EXPECT_LT(shot.pixelColor(230, 70).red(), 40) << "upper half dark";
    EXPECT_GT(shot.pixelColor(230, 230).red(), 200) << "lower half white";
    EXPECT_TRUE(near(shot.pixelColor(230, 40), kBackground)) << "above the frame";
    view.clearImage();
    EXPECT_TRUE(view.shownImage().isNull());
    EXPECT_FALSE(view.shownImageRect().isValid());
    EXPECT_TRUE(view.overlayPaths().isEmpty());
}

TEST(EngraveView, WheelZoomsAboutThePointerWithinItsLimits)
{
    EngraveView view;
    view.resize(460, 300);
    view.show();
    const QPointF pointer(100, 80);
    // The inverse of worldToScreen at the starting zoom: the pointer is 130 px left of and 70 px
    // above the centre, so the point is (-43.3, 23.3). It has to be taken before the wheel event
    // changes the zoom and the centre.
    const QPointF worldBefore(view.viewCentre().x() + (100 - 230) / 3.0, view.viewCentre().y() - (80 - 150) / 3.0);
    wheel(view, pointer, 120);
    EXPECT_NEAR(view.viewZoom(), 3.0 * std::pow(1.0015, 120), 1e-9);
    const QPointF screen = view.worldToScreen(worldBefore);
    EXPECT_NEAR(screen.x(), 100, 1e-6);
    EXPECT_NEAR(screen.y(), 80, 1e-6);
    // A step of 1200 multiplies the zoom by about 6, so both loops run well past their limit and
    // show that further steps stay on it.
    for (int i = 0; i < 40; ++i)
        wheel(view, pointer, 1200);
    EXPECT_DOUBLE_EQ(view.viewZoom(), 200);
    for (int i = 0; i < 80; ++i)
        wheel(view, pointer, -1200);
    EXPECT_DOUBLE_EQ(view.viewZoom(), 0.05);
}

TEST(EngraveView, DraggingPansAndRFits)
{
    EngraveView view;
    view.resize(460, 300);
    view.show();
    QTest::mouseMove(&view, QPoint(100, 100));
    EXPECT_EQ(view.viewCentre(), QPointF(0, 0)) << "moving without a button changes nothing";
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    // The event is built by hand so that its held-buttons field contains the left button. Moving
    // 30 px right and 30 px up at zoom 3 shifts the centre by 10 mm left and 10 mm down, since the
    // drawing follows the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 70), view.mapToGlobal(QPointF(130, 70)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(130, 70));
    EXPECT_NEAR(view.viewCentre().x(), -10, 1e-9);
    EXPECT_NEAR(view.viewCentre().y(), -10, 1e-9);

    view.setImage(blackImage(4, 4), {0, 0}, {10, 10});
    QTest::keyClick(&view, Qt::Key_R);
    EXPECT_NEAR(view.viewCentre().x(), 5, 1e-9);
    // The image is moved 100 mm between the two fits; otherwise the double click would leave the
    // centre unchanged and prove nothing.
    view.setImage(blackImage(4, 4), {100, 0}, {10, 10});
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_NEAR(view.viewCentre().x(), 105, 1e-9);
}
