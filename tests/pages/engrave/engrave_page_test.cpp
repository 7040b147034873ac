/*
 * Drives the engraving page through its form fields, buttons and project state, and checks what it
 * shows, reports and saves against worked values. The fixture gives a test its own temporary
 * folder, an installed seam that supplies the answers of the file dialogs and collects messages,
 * and helpers that load pictures and fill in fields. Page tests typically change fields, call
 * settle(page) to let the page finish its work, and then read the result text, the raster grid,
 * the preview or the saved program. Some tests also call the engine functions for tone, rotation
 * and size limits directly. The display unit and the stored settings outlive a page, so the
 * fixture puts them into a known state first.
 */
#include "tests/pages/engrave/engrave_test_util.h"

#include "common/picture_read.h"
#include "common/time_text.h"
#include "engine/engrave/raster_gcode.h"
#include "settings/laser_options_box.h"
#include "tests/rs274_check.h"
#include "views/engrave_view.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cmath>
#include <sys/stat.h>

namespace {

// Shared by the tests below. Dialog answers are put into the seam before the call that asks for
// them, and its lists of messages and suggestions keep growing until a test clears them, which is
// why some tests index into them and others clear them first.
class EngravePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The unit applies to the whole process, not to one page. An inch setting left over from
        // another test would change suffixes and result texts, so it is reset here and again in
        // TearDown.
        setInches(false);
        // QSettings values persist between runs; writing this one makes the saved programs
        // independent of what was stored before.
        QSettings().setValue("post/arcOutput", true);
        seam.install();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { setInches(false); }

    // Only builds the path; nothing is created. QTemporaryDir removes the folder with its contents
    // when the fixture is destroyed.
    QString file(const QString& name) const { return dir.filePath(name); }

    // A picture written to the temporary folder and loaded into the page.
    void loadPicture(EngravePage& page, const QImage& picture, const QString& name = "photo.png")
    {
        // A fatal assertion in a helper returns from the helper alone: the test is marked as
        // failed, but its next statements still run.
        ASSERT_TRUE(picture.save(file(name)));
        ASSERT_TRUE(page.loadEngraveImage(file(name)));
        // Waits for the work started by loading, so callers can read the result text and the
        // preview straight away.
        ASSERT_TRUE(settle(page));
    }

    // A 300 x 150 mm image put aside while the text "A" is shown.
    void showTextOverAWideImage(EngravePage& page)
    {
        loadPicture(page, testPicture(600, 300), "wide.png");
        // The aspect lock is on by default, so the height follows from the picture: 300 mm * 300 /
        // 600 = 150 mm.
        setNumber(page, "Width", 300);
        // Index 1 is Text in the Source box. From here the size fields show the text's size, while
        // the image's 300 x 150 mm has to be kept elsewhere.
        formField<QComboBox>(page, "Source")->setCurrentIndex(1);
        page.findChild<QPlainTextEdit*>()->setPlainText("A");
        ASSERT_TRUE(settle(page));
    }

    // Finds the field by its label and tries the spin box types in turn. A length goes through
    // setMm, so the value is in millimetres whatever unit is displayed. An integer field gets the
    // value cut to a whole number. An unknown label is reported as a failure without stopping the
    // test.
    void setNumber(EngravePage& page, const char* label, double value)
    {
        if (auto* spin = formField<UnitSpin>(page, label))
            spin->setMm(value);
        else if (auto* number = formField<QDoubleSpinBox>(page, label))
            number->setValue(value);
        else if (auto* integer = formField<QSpinBox>(page, label))
            integer->setValue(int(value));
        else
            ADD_FAILURE() << "no field " << label;
    }

    EngraveSeam seam;
    QTemporaryDir dir;
};

using rs274::expectAccepted;

}  // namespace

TEST_F(EngravePageTest, FormRowsCarryTheirRangesAndDefaults)
{
    EngravePage page;
    // Length fields show millimetres here: the display unit is mm.
    expectNumberFields(page, {
        {"Text height", 0.5, 1000, 1, 2, 10, " mm", ""},
        {"Letter spacing", -50, 200, 1, 2, 0, " %", ""},
        {"Line spacing", -50, 300, 1, 2, 0, " %", ""},
        {"Brightness", -100, 100, 1, -1, 0, "", ""},
        {"Contrast", -100, 100, 1, -1, 0, "", ""},
        {"Gamma", 0.1, 3, 0.05, 2, 1, "", ""},
        {"Rotate", -360, 360, 1, 2, 0, " °", ""},
        {"Width", 1, 3000, 1, 2, 100, " mm", ""},
        {"Height", 1, 3000, 1, 2, 100, " mm", ""},
        {"Origin X", -3000, 3000, 1, 2, 0, " mm", ""},
        {"Origin Y", -3000, 3000, 1, 2, 0, " mm", ""},
        {"Resolution", 1, 40, 1, 2, 10, " px/mm", ""},
        {"Line step", 0.02, 2, 0.01, 3, 0.1, " mm", ""},
        {"Power min", 0, 100, 1, -1, 0, " %", ""},
        {"Power max", 1, 100, 1, -1, 100, " %", ""},
        {"Full-power S", 1, 100000, 1, 2, 1000, "", ""},
        {"Feed", 1, 100000, 100, 0, 3000, " mm/min", ""},
        {"Overscan", 0, 50, 0.5, 1, 2, " mm", ""},
        {"Skip below", 0, 50, 1, 2, 2, " %", ""},
        {"Border margin", 0, 100, 0.5, 1, 3, " mm", ""},
    });
    // The order of the items matters as much as their text: projects store the choice as an index,
    // such as source 1 for Text, and other tests select by index too.
    struct Choice {
        const char* label;
        QStringList items;
    };
    const Choice choices[] = {
        {"Source", {"Image", "Text"}},
        {"Align", {"Left", "Center", "Right"}},
        {"Render", {"Fill (raster)", "Outline (vector)"}},
        {"Outline side", {"Score on-line", "Cut outside", "Cut inside"}},
        {"Mode", {"Grayscale (variable power)", "Dither (black/white)"}},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.label);
        // The box is looked up by its form label, so a renamed label fails at the null check
        // instead of crashing on the next use.
        auto* combo = formField<QComboBox>(page, c.label);
        ASSERT_NE(combo, nullptr);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(combo->currentIndex(), 0);
    }
    struct Check {
        const char* text;
        bool on;
    };
    for (const Check& c : {Check{"Invert (engrave light on dark)", false}, Check{"Lock aspect", true},
                           Check{"Bidirectional (boustrophedon)", true}, Check{"Cut border after engrave", false}}) {
        SCOPED_TRACE(c.text);
        ASSERT_NE(byText<QCheckBox>(page, c.text), nullptr);
        EXPECT_EQ(byText<QCheckBox>(page, c.text)->isChecked(), c.on);
    }
    // There is nothing to close yet. The image button becomes enabled once a picture is loaded and
    // is disabled again after closing it.
    EXPECT_FALSE(page.findChild<QPushButton*>("closeImage")->isEnabled());
    EXPECT_FALSE(page.findChild<QPushButton*>("closeOutline")->isEnabled());
    EXPECT_TRUE(page.resultText().isEmpty());
    EXPECT_TRUE(page.preview()->shownImage().isNull()) << "the constructor builds no preview";
}

TEST_F(EngravePageTest, AdjustmentsFollowTheLookupTable)
{
    // Each case pairs a set of settings with a few points of the 256-entry table. An empty
    // initializer means default settings, which must leave all levels as they are.
    struct Case {
        const char* name;
        EngraveSettings s;
        std::vector<std::pair<int, int>> levels;  // input level, table entry
    };
    // Starts from default settings and applies one change, so a table row names just what differs
    // from neutral.
    auto with = [](auto change) {
        EngraveSettings s;
        change(s);
        return s;
    };
    // The brightness figures are percentages of 255: +50 adds just under 127.5, so 0 becomes 127,
    // 100 becomes 228 and 200 is clamped to 255. The gamma figures fit 255 * (v / 255)^(1 /
    // gamma): for gamma 2 and level 64 that is about 127.7, hence 128. Inverting afterwards gives
    // 255 - 128 = 127; inverting first would give about 221, so the last case fixes the order.
    const Case cases[] = {
        {"neutral settings keep every level", {}, {{0, 0}, {64, 64}, {128, 128}, {200, 200}, {255, 255}}},
        {"invert turns v into 255 - v", with([](EngraveSettings& s) { s.invert = true; }),
         {{0, 255}, {64, 191}, {255, 0}}},
        {"full contrast keeps 128 and splits the rest", with([](EngraveSettings& s) { s.contrast = 100; }),
         {{127, 0}, {128, 128}, {129, 255}, {0, 0}, {255, 255}}},
        {"brightness -100 takes 255 off every level", with([](EngraveSettings& s) { s.brightness = -100; }),
         {{0, 0}, {128, 0}, {255, 0}}},
        {"brightness +50 adds 127.5 (a hair less in binary)", with([](EngraveSettings& s) { s.brightness = 50; }),
         {{0, 127}, {100, 228}, {200, 255}}},
        {"gamma 2 lifts 64 to 128", with([](EngraveSettings& s) { s.gamma = 2; }), {{64, 128}, {0, 0}, {255, 255}}},
        {"gamma 0.5 darkens 128 to 64", with([](EngraveSettings& s) { s.gamma = 0.5; }), {{128, 64}}},
        {"invert comes after gamma", with([](EngraveSettings& s) { s.gamma = 2; s.invert = true; }), {{64, 127}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<uint8_t, 256> table = engraveLookupTable(c.s);
        for (auto [in, out] : c.levels)
            EXPECT_EQ(table[in], out) << "level " << in;
    }

    // The page applies the table to every pixel of its grayscale picture.
    EngravePage page;
    QImage ramp(256, 3, QImage::Format_Grayscale8);
    // Column x holds level x, so one row carries the full range and a wrong table entry shows up
    // at its own column. The three rows let the later check read a row other than the first.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x)
            ramp.scanLine(y)[x] = uchar(x);
    loadPicture(page, ramp);
    EXPECT_EQ(page.processedEngraveImage().convertToFormat(QImage::Format_Grayscale8), ramp);
    byText<QCheckBox>(page, "Invert (engrave light on dark)")->setChecked(true);
    // No settle is needed here: the call returns a picture that already reflects the checkbox just
    // set.
    const QImage inverted = page.processedEngraveImage();
    // The loop reads raw bytes from a scan line, which are grey levels only in an 8-bit format, so
    // the format has to be certain first.
    ASSERT_EQ(inverted.format(), QImage::Format_Grayscale8);
    // Steps of 17 give sixteen samples and hit both ends exactly, as 15 * 17 = 255.
    for (int x = 0; x < 256; x += 17)
        EXPECT_EQ(inverted.constScanLine(2)[x], 255 - x);
}

TEST_F(EngravePageTest, RotationTurnsThePictureOnAWhiteCanvas)
{
    struct Case {
        const char* name;
        double angle;
        int width, height;
        bool whiteCorners;
    };
    // At 45 degrees both sides of the canvas become (300 + 200) / sqrt 2 = 353.6, hence 354 with
    // one pixel of tolerance. Quarter and half turns fit the canvas exactly and leave no white
    // corner. 360 degrees must give the plain size back, not an enlarged canvas.
    const Case cases[] = {
        {"no rotation keeps the size", 0, 300, 200, false},
        {"a quarter turn swaps the sides", 90, 200, 300, false},
        {"a quarter turn back swaps them too", -90, 200, 300, false},
        {"a half turn keeps the size", 180, 300, 200, false},
        {"45 degrees makes a larger canvas with white corners", 45, 354, 354, true},
        {"a full turn counts as turned", 360, 300, 200, false},
    };
    QImage black(300, 200, QImage::Format_Grayscale8);
    // With an all-black source, any white in the result can only come from the canvas around the
    // turned picture.
    black.fill(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngraveSettings s;
        s.rotate = c.angle;
        QString error;
        const QImage turned = adjustEngraveImage(black, s, &error);
        ASSERT_FALSE(turned.isNull()) << error.toStdString();
        EXPECT_EQ(turned.format(), QImage::Format_Grayscale8);
        EXPECT_NEAR(turned.width(), c.width, 1);
        EXPECT_NEAR(turned.height(), c.height, 1);
        // Compares two truth values, so it checks both ways: the corner must be pure white where a
        // canvas is exposed, and must not be where the picture reaches it.
        EXPECT_EQ(turned.pixelColor(0, 0).red() == 255, c.whiteCorners);
        EXPECT_LT(turned.pixelColor(turned.width() / 2, turned.height() / 2).red(), 10);
    }
    // Positive angles turn clockwise as seen: the top-left black corner of a
    // mostly white picture ends at the top right after a quarter turn.
    QImage marked(40, 20, QImage::Format_Grayscale8);
    // Only the 5 x 5 block in the top-left corner is black, which makes the direction of the turn
    // visible; a uniform picture could not tell 90 from -90 degrees.
    marked.fill(255);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            marked.scanLine(y)[x] = 0;
    EngraveSettings quarter;
    quarter.rotate = 90;
    const QImage turned = adjustEngraveImage(marked, quarter, nullptr);
    // The 40 x 20 picture is now 20 wide and 40 high, so this reads near x = 18, y = 1. The limits
    // of 60 and 200 leave room for smoothing at the edges.
    EXPECT_LT(turned.pixelColor(turned.width() - 2, 1).red(), 60);
    EXPECT_GT(turned.pixelColor(1, 1).red(), 200);
}

TEST_F(EngravePageTest, ATurnedPictureMayBeAsLargeAsMemoryAllows)
{
    // A one-pixel line w long turned 45 degrees needs a canvas of about
    // (w / sqrt 2)^2 pixels at four bytes each.
    const double mostPixels = double(pictureMemoryLimitMb()) * 1024 * 1024 / 4;
    struct Case {
        const char* name;
        int length;
        bool turned;
    };
    // The first length gives 10001^2 / 2, just over 50 million pixels. The second solves w^2 / 2 =
    // mostPixels for w and adds 16 to be clearly past it: with a limit of 1024 MB, mostPixels is
    // 268435456 and w is 23170 + 16 = 23186. The source line itself stays tiny, so only the turned
    // canvas can exceed the limit.
    const Case cases[] = {
        {"a canvas past 50 million pixels, as a turned camera photo needs", 10001, true},
        {"a canvas past what the memory allows", int(std::sqrt(2 * mostPixels)) + 16, false},
    };
    EngraveSettings s;
    s.rotate = 45;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage line(c.length, 1, QImage::Format_Grayscale8);
        line.fill(0);
        QString error;
        const QImage turned = adjustEngraveImage(line, s, &error);
        // A refusal is a null picture plus a text in error; a success is judged by the picture
        // alone.
        EXPECT_EQ(!turned.isNull(), c.turned) << error.toStdString();
        if (c.turned) {
            // Shows that the 50 million pixel bound on an engraved raster does not apply to the
            // turned picture, which is limited by memory.
            EXPECT_GT(double(turned.width()) * turned.height(), 50e6);
        } else {
            // The size in the middle of the message depends on rounding and on the machine, so
            // just the start and the end are compared. The limit is rounded down to whole
            // megapixels.
            EXPECT_TRUE(error.startsWith("The turned picture would be ")) << error.toStdString();
            EXPECT_TRUE(error.endsWith(QString(" px, larger than the %1 Mpx this computer's memory allows for one picture.")
                                           .arg(std::floor(mostPixels / 1e6))))
                << error.toStdString();
        }
    }
}

TEST_F(EngravePageTest, GridSizeComesFromTheFormNotThePicture)
{
    struct Case {
        const char* name;
        double width, height, pxPerMm, lineStep;
        int cols, rows;
    };
    // Columns are width * px/mm and rows are height / line step: 30 mm * 2 = 60 columns and 20 mm
    // / 2 mm = 10 rows. The 37 x 91 picture has none of these sizes, so a grid that copied the
    // picture's dimensions would fail.
    const Case cases[] = {
        {"100 x 50 mm at 10 px/mm and 0.1 mm lines", 100, 50, 10, 0.1, 1000, 500},
        {"one millimetre at one pixel a millimetre is one column", 1, 1, 1, 0.1, 1, 10},
        {"a coarse line step", 30, 20, 2, 2, 60, 10},
    };
    EngravePage page;
    loadPicture(page, testPicture(37, 91));
    // With the lock on, setting the width would move the height as well; off, the two fields are
    // independent.
    byText<QCheckBox>(page, "Lock aspect")->setChecked(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setNumber(page, "Width", c.width);
        setNumber(page, "Height", c.height);
        setNumber(page, "Resolution", c.pxPerMm);
        setNumber(page, "Line step", c.lineStep);
        const quenmo::RasterGrid grid = page.makeRasterGrid(page.processedEngraveImage());
        EXPECT_EQ(grid.cols, c.cols);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_DOUBLE_EQ(grid.pixelSize, 1 / c.pxPerMm);
        EXPECT_DOUBLE_EQ(grid.lineStep, c.lineStep);
        // The grid stores its rows without padding, unlike QImage, so its length is exactly
        // columns times rows.
        EXPECT_EQ(grid.gray.size(), size_t(c.cols) * size_t(c.rows));
    }
}

TEST_F(EngravePageTest, AnOddWidthStripePictureIsEngravedWithoutSkew)
{
    // 1001 columns: QImage pads each row to 1004 bytes.
    QImage stripes(1001, 40, QImage::Format_Grayscale8);
    // Stripes are seven pixels wide and start black. 1001 / 7 = 143 is odd, so the last stripe is
    // black too, and both travel directions begin their burn at an edge of the picture.
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.scanLine(y)[x] = (x / 7) % 2 ? 255 : 0;
    EngravePage page;
    loadPicture(page, stripes, "stripes.png");
    byText<QCheckBox>(page, "Lock aspect")->setChecked(false);
    // 100.1 mm at the default 10 px/mm is 1001 columns, and 4 mm at 0.1 mm is 40 rows. Grid and
    // picture then match pixel for pixel, so no resampling can hide a shifted row.
    setNumber(page, "Width", 100.1);
    setNumber(page, "Height", 4);
    const quenmo::RasterGrid grid = page.makeRasterGrid(page.processedEngraveImage());
    ASSERT_EQ(grid.cols, 1001);
    ASSERT_EQ(grid.rows, 40);
    // Copying rows at a width of 1001 from a buffer padded to 1004 would shift each row by three
    // more pixels; comparing every cell catches that.
    for (int y = 0; y < grid.rows; ++y)
        for (int x = 0; x < grid.cols; ++x)
            ASSERT_EQ(grid.gray[size_t(y) * 1001 + x], (x / 7) % 2 ? 255 : 0) << "row " << y << " column " << x;

    // Every row of the program starts its burn at the same X.
    seam.saveAnswer = file("stripes.ngc");
    page.saveGcode();
    ASSERT_TRUE(settle(page));
    // The X values include the default overscan of 2 mm: forward rows run in from 0 - 2 and
    // reverse rows from 100.1 + 2. With bidirectional engraving on by default, the 40 rows split
    // into 20 of each. The edge at 0.7 mm ends the first stripe's burn in a forward row and starts
    // it in a reverse one, so it occurs once per row.
    const std::string program = readAll(file("stripes.ngc")).toStdString();
    EXPECT_EQ(countOf(program, "G0 X-2 Y"), size_t(grid.rows / 2)) << "forward rows run in from x 0";
    EXPECT_EQ(countOf(program, "G0 X102.1 Y"), size_t(grid.rows / 2)) << "reverse rows from the last black stripe";
    EXPECT_EQ(countOf(program, "G1 X0.7 Y"), size_t(grid.rows)) << "the first stripe ends at 0.7 mm in every row";
    expectAccepted(program);
}

TEST_F(EngravePageTest, ARasterTooLargeIsRefusedBeforeAnythingIsBuilt)
{
    struct Case {
        const char* name;
        double side;
        bool fits;
    };
    // At the default 10 px/mm and 0.1 mm line step, 700 mm gives 7000 x 7000 = 49 million pixels,
    // and 710 mm gives 7100 x 7100 = 50.41 million, just over the limit of 50 million.
    for (const Case& c : {Case{"700 x 700 mm at 10 px/mm fits", 700, true},
                          Case{"710 x 710 mm is past the bound", 710, false}}) {
        EngraveSettings s;
        s.width = s.height = c.side;
        EXPECT_EQ(rasterSizeProblem(s).isEmpty(), c.fits) << c.name;
    }

    EngravePage page;
    loadPicture(page, testPicture(40, 30));
    byText<QCheckBox>(page, "Lock aspect")->setChecked(false);
    // The largest values the form allows: 3000 * 40 = 120000 columns and 3000 / 0.02 = 150000
    // rows, or 18000 million pixels. Building such a grid would exhaust memory, so the refusal
    // must come from the numbers alone.
    setNumber(page, "Width", 3000);
    setNumber(page, "Height", 3000);
    setNumber(page, "Resolution", 40);
    setNumber(page, "Line step", 0.02);
    ASSERT_TRUE(settle(page));
    const QString message = "The raster would be 120000 × 150000 px (18000.0 million pixels); at most 50 million can "
                            "be engraved in one program. Lower the resolution, raise the line step or make the "
                            "picture smaller.";
    EXPECT_EQ(page.resultText(), message);
    // A refused grid comes back empty, with zero columns, so a caller can tell it from a usable
    // one.
    EXPECT_EQ(page.makeRasterGrid(page.processedEngraveImage()).cols, 0);
    // An answer is ready on purpose: if the save got as far as the dialog, it would have a path to
    // write to and the checks below would notice.
    seam.saveAnswer = file("huge.ngc");
    page.saveGcode();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(seam.messages, QStringList{"Save G-code: " + message});
    EXPECT_TRUE(seam.saveSuggestions.isEmpty()) << "refused before the file is asked for";
    EXPECT_FALSE(QFileInfo::exists(file("huge.ngc")));
}

TEST_F(EngravePageTest, LockAspectFollowsTheImageOneWay)
{
    EngravePage page;
    // The width is set before the picture arrives, so loading has to derive the height from it:
    // 100 * 300 / 400 = 75.
    setNumber(page, "Width", 100);
    loadPicture(page, testPicture(400, 300));
    auto* height = formField<UnitSpin>(page, "Height");
    EXPECT_DOUBLE_EQ(height->mm(), 75);
    // The lock works from width to height only. A height typed by hand stays until the width or
    // the picture's proportion changes.
    height->setMm(40);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(page, "Width")->mm(), 100) << "the height never moves the width";
    byText<QCheckBox>(page, "Lock aspect")->setChecked(false);
    byText<QCheckBox>(page, "Lock aspect")->setChecked(true);
    EXPECT_DOUBLE_EQ(height->mm(), 40) << "toggling the lock alone changes nothing";
    // The next change of the width uses the picture's proportion again, 200 * 300 / 400 = 150, and
    // not the 100 : 40 left by the manual height.
    setNumber(page, "Width", 200);
    EXPECT_DOUBLE_EQ(height->mm(), 150);
    byText<QCheckBox>(page, "Lock aspect")->setChecked(false);
    setNumber(page, "Width", 50);
    EXPECT_DOUBLE_EQ(height->mm(), 150);
}

TEST_F(EngravePageTest, LockAspectKeepsATurnedPictureInProportion)
{
    struct Case {
        const char* name;
        double angle;
        double height;  // mm, for a width of 100
    };
    // The proportion is that of the turned canvas. A quarter turn makes it 300 x 400, so 100 mm
    // wide needs 133.33 mm of height; at 45 degrees both sides are (400 + 300) / sqrt 2, which
    // gives a square.
    const Case cases[] = {
        {"a quarter turn stands the picture up", 90, 133.33},
        {"a half turn keeps the proportion", 180, 75},
        {"45 degrees makes a square box", 45, 100},
        {"back to no turn", 0, 75},
    };
    EngravePage page;
    loadPicture(page, testPicture(400, 300));
    auto* height = formField<UnitSpin>(page, "Height");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run on one page in order, so each angle starts from the previous height. The
        // result must depend on the current angle alone, and the last case returns to 75 mm.
        setNumber(page, "Rotate", c.angle);
        EXPECT_NEAR(height->mm(), c.height, 0.01);
        // The turned picture fills the box undistorted.
        const QImage turned = page.processedEngraveImage();
        EXPECT_NEAR(double(turned.height()) / turned.width(), c.height / 100, 0.01);
    }
    byText<QCheckBox>(page, "Lock aspect")->setChecked(false);
    setNumber(page, "Rotate", 90);
    EXPECT_NEAR(height->mm(), 75, 0.01) << "unlocked, turning leaves the size alone";
}

TEST_F(EngravePageTest, WhatHappensToTheImageWhileTextIsShownLandsOnTheImagesSize)
{
    // whileText acts on the page while the text is shown. width, height and locked are what the
    // form must show after switching back to Image.
    struct Case {
        const char* name;
        std::function<void(EngravePage&)> whileText;
        double width, height;  // the image's size back on Image, mm
        bool locked;
    };
    // The returned closure holds its own copy of the state, so it can be stored in the table and
    // run later.
    auto project = [](QJsonObject state) {
        return [state](EngravePage& page) { page.loadEngraveState(state); };
    };
    // The picture is 600 x 300 px. Turned, it is twice as high as wide, so a width of 300 gives a
    // height of 600. A project without lockAspect counts as locked, so its 80 mm height gives way
    // to 120 * 300 / 600 = 60. The empty project has no picture to follow and keeps the default
    // 100 x 100.
    const Case cases[] = {
        {"nothing: the size is as it was", [](EngravePage&) {}, 300, 150, true},
        {"a quarter turn stands the locked image up", [this](EngravePage& page) { setNumber(page, "Rotate", 90); },
         300, 600, true},
        {"an image project opened over the text has its own size",
         project({{"image", file("wide.png")}, {"width", 120.0}, {"height", 80.0}, {"lockAspect", false}}), 120, 80,
         false},
        {"a locked image project sizes the image by its picture",
         project({{"image", file("wide.png")}, {"width", 120.0}, {"height", 80.0}}), 120, 60, true},
        {"a text project keeps its image's size for the image",
         project({{"image", file("wide.png")}, {"source", 1}, {"text", "B"}, {"width", 90.0}, {"height", 45.0}}), 90,
         45, true},
        {"a new project gives the default size", project({}), 100, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case keeps the size put aside by one case from reaching the next.
        EngravePage page;
        showTextOverAWideImage(page);
        c.whileText(page);
        ASSERT_TRUE(settle(page));
        // Checked before switching back: while text is shown, the saved width must be the image's
        // and not the text's in the greyed field.
        EXPECT_EQ(page.saveEngraveState().value("width").toDouble(), c.width) << "the project keeps the image's";
        // Changes nothing for the cases whose project already selected Image.
        formField<QComboBox>(page, "Source")->setCurrentIndex(0);
        ASSERT_TRUE(settle(page));
        EXPECT_NEAR(formField<UnitSpin>(page, "Width")->mm(), c.width, 1e-9);
        EXPECT_NEAR(formField<UnitSpin>(page, "Height")->mm(), c.height, 1e-9);
        EXPECT_EQ(byText<QCheckBox>(page, "Lock aspect")->isChecked(), c.locked);
    }
}

TEST_F(EngravePageTest, AProjectsImageSizeIsItsOwnWhereItMatchesTheSizeTheTextShows)
{
    // A project's width or height may equal what the greyed fields show for
    // the text: the image's size is then the project's all the same, none of the last one's.
    struct Case {
        const char* name;
        int source;
        bool widthAsShown, heightAsShown;
    };
    // The cases cover both sources with the project's size equal to the shown one in width, height
    // or both. Setting a field to the value it already has emits no change signal in Qt, so a size
    // taken over only on such a signal would leave the previous image's 300 x 150.
    const Case cases[] = {
        {"an image project of the size the text shows", 0, true, true},
        {"an image project of the width the text shows", 0, true, false},
        {"an image project of the height the text shows", 0, false, true},
        {"a text project of the size the text shows", 1, true, true},
        {"a text project of the width the text shows", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngravePage page;
        showTextOverAWideImage(page);
        const double shownWidth = formField<UnitSpin>(page, "Width")->mm();
        const double shownHeight = formField<UnitSpin>(page, "Height")->mm();
        // Preconditions: if the text happened to be as large as the image, a leftover image size
        // could not be told from the project's.
        ASSERT_NE(shownWidth, 300);
        ASSERT_NE(shownHeight, 150);
        const double width = c.widthAsShown ? shownWidth : 70, height = c.heightAsShown ? shownHeight : 70;

        // The lock is off, so the project's height stands as given and is not derived from a
        // picture.
        page.loadEngraveState(
            {{"source", c.source}, {"text", "A"}, {"width", width}, {"height", height}, {"lockAspect", false}});
        ASSERT_TRUE(settle(page));
        const QJsonObject saved = page.saveEngraveState();
        EXPECT_EQ(saved.value("width").toDouble(), width) << "the project keeps the image's";
        EXPECT_EQ(saved.value("height").toDouble(), height);
        formField<QComboBox>(page, "Source")->setCurrentIndex(0);
        ASSERT_TRUE(settle(page));
        EXPECT_NEAR(formField<UnitSpin>(page, "Width")->mm(), width, 1e-9);
        EXPECT_NEAR(formField<UnitSpin>(page, "Height")->mm(), height, 1e-9);
    }
}

TEST_F(EngravePageTest, PreviewShowsTheProcessedPictureAndItsStatistics)
{
    EngravePage page;
    page.resize(1100, 700);
    loadPicture(page, testPicture(400, 200));
    setNumber(page, "Origin X", 10);
    setNumber(page, "Origin Y", 20);
    ASSERT_TRUE(settle(page));
    EngraveView* view = page.preview();
    // The rectangle is in millimetres and starts at the origin fields: 100 mm wide by default, and
    // 50 mm high from the 400 x 200 picture.
    EXPECT_EQ(view->shownImageRect(), QRectF(10, 20, 100, 50));
    // The preview keeps the picture's own pixels; the 1000 x 500 in the result text is the size of
    // the grid.
    EXPECT_EQ(view->shownImage().size(), QSize(400, 200));
    EXPECT_TRUE(view->overlayPaths().isEmpty());

    const quenmo::RasterGrid grid = page.makeRasterGrid(page.processedEngraveImage());
    // Default options give the same figures as the page at origin (10, 20), since moving the job
    // changes neither the engraved length nor the time.
    quenmo::RasterOptions preview;  // the page's preview options at the origin
    const quenmo::Vec3 stats = quenmo::rasterEngraveStats(grid, preview);
    // stats.x is the engraved length in mm and stats.z the time given to formatMinSec, so the
    // expected text comes from the engine and only the wording is fixed here.
    const QString expected = QString("1000 × 500 px  |  100.0 × 50.0  mm\nengrave %1 mm  est %2")
                                 .arg(stats.x, 0, 'f', 0)
                                 .arg(formatMinSec(stats.z));
    EXPECT_EQ(page.resultText(), expected);

    byText<QCheckBox>(page, "Cut border after engrave")->setChecked(true);
    ASSERT_TRUE(settle(page));
    EXPECT_TRUE(page.resultText().endsWith("  (+ border cut)"));
    // The picture covers 10..110 by 20..70 mm; the default margin of 3 mm moves each side outwards
    // to 7..113 by 17..73. The first point is repeated at the end to close the contour.
    const QList<QList<QPointF>> border = {{{7, 17}, {113, 17}, {113, 73}, {7, 73}, {7, 17}}};
    EXPECT_EQ(page.borderContours(), border);
    EXPECT_EQ(view->overlayPaths(), border);

    setInches(true);
    ASSERT_TRUE(settle(page));
    // 100 / 25.4 = 3.94 and 50 / 25.4 = 1.97, shown with one decimal. The pixel counts do not
    // depend on the unit.
    EXPECT_TRUE(page.resultText().startsWith("1000 × 500 px  |  3.9 × 2.0  in\n")) << page.resultText().toStdString();

    // Every setting that changes the job changes what the preview says.
    const QString before = page.resultText();
    setNumber(page, "Feed", 6000);
    ASSERT_TRUE(settle(page));
    EXPECT_NE(page.resultText(), before);
}

TEST_F(EngravePageTest, SavedProgramHasOneEndWithOrWithoutTheBorder)
{
    struct Case {
        const char* name;
        bool border;
        bool outline;
        bool inches;
    };
    const Case cases[] = {
        {"raster alone ends with its own M30", false, false, false},
        {"the border cut follows the raster, then one M30", true, false, false},
        {"a loaded outline is cut at its drawing coordinates", true, true, false},
        {"inch output for raster and border", true, false, true},
    };
    // Declared outside the loop because each page only holds a pointer to it, so it has to outlive
    // them all. 50 % of a maximum power of 800 gives the S400 looked for below, and dynamic off
    // selects M3.
    LaserOptionsBox laser;
    laser.loadLaserState(QJsonObject{{"maxPower", 800.0}, {"cutPct", 50}, {"dynamic", false}});
    // A square of side 30 with its corner at (500, 400), far from the picture. Its right side at
    // X530 can appear in the program only if the outline is cut at its own coordinates.
    writeAll(file("outline.dxf"), squareDxf(500, 400, 30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInches(c.inches);
        EngravePage page;
        page.laserBox = &laser;
        loadPicture(page, testPicture(60, 30));
        setNumber(page, "Width", 20);
        if (c.outline) {
            ASSERT_TRUE(page.loadEngraveOutline(file("outline.dxf")));
        }
        byText<QCheckBox>(page, "Cut border after engrave")->setChecked(c.border);
        seam.saveAnswer = file("out.ngc");
        page.saveGcode();
        ASSERT_TRUE(settle(page));
        EXPECT_EQ(seam.messages, QStringList());
        const std::string program = readAll(file("out.ngc")).toStdString();
        // The file must hold exactly what buildEngraveGcode returns, so the checks below hold for
        // both ways of getting the program.
        EXPECT_EQ(program, page.buildEngraveGcode());
        // M30 ends a program. One left at the end of the raster part would stop the machine before
        // the border was cut.
        EXPECT_EQ(countOf(program, "M30"), 1u);
        // Guards the subtraction on the next line, which would wrap round to a huge position for a
        // shorter string.
        ASSERT_GE(program.size(), 4u);
        EXPECT_EQ(program.substr(program.size() - 4), "M30\n");
        EXPECT_EQ(countOf(program, "( Generated by Tarnivox 0.1.0 )"), 1u);
        // Raster and border share one header; a second one would mean that two complete programs
        // were joined.
        EXPECT_EQ(countOf(program, c.inches ? "G20 G90 G17 G94" : "G21 G90 G17 G94"), 1u);
        EXPECT_EQ(countOf(program, "( 2D profile: laser  kerf 0.1 mm"), c.border ? 1u : 0u);
        if (c.border) {
            EXPECT_NE(program.find("\nM3 S400\n"), std::string::npos) << "the border burns at the laser box's power";
        }
        if (c.outline) {
            EXPECT_NE(program.find(" X530"), std::string::npos);
        }
        expectAccepted(program);
        seam.messages.clear();
    }
}

TEST_F(EngravePageTest, ALargeRasterSavesWithProgressAndACancelKeepsTheOldFile)
{
    // Vertical stripes three pixels wide: a thousand runs in every row.
    QImage stripes(3000, 60, QImage::Format_Grayscale8);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.scanLine(y)[x] = (x / 3) % 2 ? 255 : 0;
    EngravePage page;
    QStringList statuses;
    QObject::connect(&page, &EngravePage::status, [&](const QString& m) { statuses << m; });
    loadPicture(page, stripes);
    byText<QCheckBox>(page, "Lock aspect")->setChecked(false);
    // 300 mm at 10 px/mm gives 3000 columns and 150 mm at 0.05 mm gives 3000 rows, so each of the
    // 60 picture rows is engraved 50 times. The 9 million pixels stay below the limit and still
    // make the save long enough to be cancelled on the way.
    setNumber(page, "Width", 300);
    setNumber(page, "Height", 150);
    setNumber(page, "Line step", 0.05);  // 3000 x 3000 px, three million moves
    ASSERT_TRUE(settle(page));
    ASSERT_TRUE(page.resultText().startsWith("3000 × 3000 px")) << page.resultText().toStdString();

    auto* bar = page.findChild<QProgressBar*>();
    auto* cancel = page.findChild<QPushButton*>("cancelSave");
    ASSERT_TRUE(bar && cancel);
    EXPECT_TRUE(bar->isHidden() && cancel->isHidden()) << "shown only while saving";
    QList<int> seen;
    int cancelAt = 300;  // of 1000: while the rows are being written
    // Runs inside the bar's own signal, so the cancel comes at a known point of progress and not
    // after a delay that varies with the machine. Changes made while the bar is hidden are left
    // out, because they are not progress of a save.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        if (bar->isHidden())
            return;
        seen << v;
        if (v >= cancelAt && cancel->isEnabled())
            cancel->click();
    });

    const QString out = file("big.ngc");
    // The target exists already, so the test can tell an untouched file from one that was
    // truncated or partly written.
    writeAll(out, "old\n");
    seam.saveAnswer = out;
    page.saveGcode();
    // saveGcode has returned but the save is still going on; these two checks must come before
    // settle, which waits for its end.
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(byText<QPushButton>(page, "Save G-code…")->isEnabled()) << "one save at a time";
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(statuses.last(), "Save cancelled — " + out + " was not written.");
    EXPECT_EQ(readAll(out), QByteArray("old\n")) << "a cancelled save keeps the old file";
    // Hidden files are listed as well, so a temporary file left beside the target would be found
    // whatever its ending.
    EXPECT_EQ(QDir(dir.path()).entryList({"big*"}, QDir::Files | QDir::Hidden), QStringList{"big.ngc"})
        << "and leaves nothing beside it";
    ASSERT_FALSE(seen.isEmpty());
    // Progress may go a little past 300 before the cancel takes effect, so the check only asks
    // that it ended before 850.
    EXPECT_LT(seen.last(), 850) << "stopped before the file was written";
    EXPECT_TRUE(bar->isHidden() && cancel->isHidden());
    EXPECT_TRUE(byText<QPushButton>(page, "Save G-code…")->isEnabled());
    EXPECT_TRUE(seam.messages.isEmpty()) << seam.messages.join('\n').toStdString();

    // A smaller raster saved whole: the bar runs to its end.
    setNumber(page, "Height", 5);
    ASSERT_TRUE(settle(page));
    seen.clear();
    // Beyond the bar's end value of 1000, so the handler connected above never clicks cancel in
    // this run.
    cancelAt = 2000;
    page.saveGcode();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(statuses.last(), "Saved " + out);
    const QByteArray program = readAll(out);
    EXPECT_EQ(program.toStdString(), page.buildEngraveGcode());
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.last(), 1000);
    expectAccepted(program.toStdString());
}

TEST_F(EngravePageTest, SaveDialogSuggestionsAndFailures)
{
    EngravePage page;
    QStringList statuses;
    QObject::connect(&page, &EngravePage::status, [&](const QString& m) { statuses << m; });
    // With neither image nor text the save ends in a message, before a file name is asked for.
    page.saveGcode();
    EXPECT_EQ(seam.messages, QStringList{"Save G-code: Open an image or enter text first."});
    seam.messages.clear();

    // A picture that never came from a folder: the suggestion starts at the root.
    formField<QComboBox>(page, "Source")->setCurrentIndex(1);
    page.findChild<QPlainTextEdit*>()->setPlainText("A");
    // No answer has been set, which stands for a cancelled dialog: the suggestion is recorded and
    // nothing is written.
    page.saveGcode();
    EXPECT_EQ(seam.saveSuggestions.value(0), "/engrave.ngc");

    formField<QComboBox>(page, "Source")->setCurrentIndex(0);
    loadPicture(page, testPicture(20, 20), "badge.v2.png");
    page.saveGcode();  // cancelled: nothing happens
    // Only the last suffix is replaced: badge.v2.png becomes badge.v2.ngc, not badge.ngc. The
    // folder is the picture's.
    EXPECT_EQ(seam.saveSuggestions.value(1), dir.path() + "/badge.v2.ngc");

    // A folder in the way: the write fails and nothing is left behind.
    QDir(dir.path()).mkdir("sub");
    // The path names an existing folder, so the failure shows up when the finished program is put
    // in place and not in the dialog.
    seam.saveAnswer = dir.path() + "/sub";
    page.saveGcode();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(seam.messages, QStringList{"Save G-code: Cannot write " + dir.path() + "/sub"});

    EXPECT_EQ(statuses.last(), "G-code not saved.");
    // A folder that is a file cannot hold the program either.
    writeAll(file("plain"), "x");
    // Here the parent of the target is a plain file, so no file can be created there at all.
    seam.saveAnswer = file("plain") + "/out.ngc";
    seam.messages.clear();
    page.saveGcode();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(seam.messages, QStringList{"Save G-code: Cannot write " + file("plain") + "/out.ngc"});

    // A good write replaces an old file whole.
    writeAll(file("keep.ngc"), "old\n");
    seam.saveAnswer = file("keep.ngc");
    page.saveGcode();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(statuses.last(), "Saved " + file("keep.ngc"));
    EXPECT_TRUE(readAll(file("keep.ngc")).endsWith("M30\n"));
    expectAccepted(readAll(file("keep.ngc")).toStdString());
    // An empty answer cancels the dialog again. The suggestion takes its folder from the last save
    // but its name from the picture, not from keep.ngc.
    seam.saveAnswer.clear();
    page.saveGcode();
    EXPECT_EQ(seam.saveSuggestions.last(), dir.path() + "/badge.v2.ngc") << "the folder of the last save";
}

TEST_F(EngravePageTest, ImageAndOutlineLoadAndClose)
{
    EngravePage page;
    QStringList statuses;
    QObject::connect(&page, &EngravePage::status, [&](const QString& m) { statuses << m; });

    writeAll(file("broken.png"), "not a picture");
    // A failed load returns false, reports through a message and leaves the page without a source
    // path.
    EXPECT_FALSE(page.loadEngraveImage(file("broken.png")));
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_TRUE(seam.messages[0].startsWith("Open image: Could not read " + file("broken.png") + "\n"));
    EXPECT_TRUE(page.sourceImagePath().isEmpty());

    // A FIFO would block the reader until someone writes to it.
    ASSERT_EQ(mkfifo(file("pipe.png").toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(page.loadEngraveImage(file("pipe.png")));
    EXPECT_EQ(seam.messages.last(), "Open image: Could not read " + file("pipe.png") + "\nnot a regular file");
    ASSERT_EQ(mkfifo(file("pipe.dxf").toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(page.loadEngraveOutline(file("pipe.dxf")));
    EXPECT_EQ(seam.messages.last(), "Load outline: not a regular file: " + file("pipe.dxf"));

    // openImage takes its path from this answer, so the dialog route is covered as well as the
    // direct load used elsewhere.
    seam.openAnswer = file("photo.png");
    ASSERT_TRUE(testPicture(40, 20).save(seam.openAnswer));
    page.openImage();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(seam.openTitles.value(0), "Open image");
    EXPECT_EQ(statuses.last(), "Loaded photo.png (40×20 px)");
    EXPECT_NE(page.findChild<QLabel*>()->text(), "");
    ASSERT_TRUE(byText<QLabel>(page, "photo.png  (40×20 px)"));
    // With QLabel's automatic format, a name such as a<b>&c.png could be taken for rich text and
    // lose characters on screen.
    EXPECT_EQ(byText<QLabel>(page, "photo.png  (40×20 px)")->textFormat(), Qt::PlainText);
    ASSERT_TRUE(testPicture(4, 4).save(file("a<b>&c.png")));
    ASSERT_TRUE(page.loadEngraveImage(file("a<b>&c.png")));
    EXPECT_TRUE(byText<QLabel>(page, "a<b>&c.png  (4×4 px)")) << "markup in a name is shown, not read";
    // Loads the first picture again, because the messages checked further down name photo.png.
    ASSERT_TRUE(page.loadEngraveImage(file("photo.png")));
    ASSERT_TRUE(settle(page));
    EXPECT_TRUE(page.findChild<QPushButton*>("closeImage")->isEnabled());

    // A well-formed DXF whose ENTITIES section is empty: it can be read but holds no contour to
    // cut, so it is refused and no outline path is kept.
    writeAll(file("plain.dxf"), "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
    EXPECT_FALSE(page.loadEngraveOutline(file("plain.dxf")));
    EXPECT_TRUE(seam.messages.last().startsWith("Load outline: "));
    EXPECT_TRUE(page.cutOutlinePath().isEmpty());

    writeAll(file("outline.dxf"), squareDxf(0, 0, 10));
    ASSERT_TRUE(page.loadEngraveOutline(file("outline.dxf")));
    EXPECT_EQ(statuses.last(), "Cut outline: outline.dxf");
    // Loading an outline by hand switches the border cut on. Loading one from a project must not,
    // which the project test checks.
    EXPECT_TRUE(byText<QCheckBox>(page, "Cut border after engrave")->isChecked());
    ASSERT_EQ(page.borderContours().size(), 1);
    // Four corners plus the repeated first point.
    EXPECT_EQ(page.borderContours()[0].size(), 5);
    page.findChild<QPushButton*>("closeOutline")->click();
    EXPECT_EQ(statuses.last(), "Cut outline dropped — the border falls back to the bounding box.");
    EXPECT_TRUE(byText<QCheckBox>(page, "Cut border after engrave")->isChecked());
    // The picture sits at the default origin (0, 0), so the rectangle with a 3 mm margin begins at
    // (-3, -3).
    EXPECT_EQ(page.borderContours()[0].front(), QPointF(-3, -3)) << "the rectangle round the picture again";

    page.findChild<QPushButton*>("closeImage")->click();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(statuses.last(), "Closed photo.png.");
    EXPECT_TRUE(page.sourceImage().isNull());
    EXPECT_TRUE(page.resultText().isEmpty());
    EXPECT_TRUE(page.preview()->shownImage().isNull());
    EXPECT_TRUE(byText<QLabel>(page, "<i>no image</i>"));
    EXPECT_FALSE(page.findChild<QPushButton*>("closeImage")->isEnabled());

    seam.openAnswer = file("outline.dxf");
    byText<QPushButton>(page, "Load cut outline (DXF)…")->click();
    EXPECT_EQ(seam.openTitles.last(), "Load cut outline");
    EXPECT_EQ(seam.openDirs.last(), dir.path()) << "the folder of the last image";
}

TEST_F(EngravePageTest, ProjectSectionRoundTripsAndKeepsItsChoices)
{
    writeAll(file("outline.dxf"), squareDxf(0, 0, 10));
    ASSERT_TRUE(testPicture(40, 20).save(file("photo.png")));
    EngravePage page;
    // Nearly all values differ from the defaults, so a key that is not read or not written shows
    // up as a difference. The lock is off to let the 30 mm height stand; 80 mm wide with the 40 x
    // 20 picture would otherwise give 40.
    page.loadEngraveState(QJsonObject{
        {"image", file("photo.png")}, {"outline", file("outline.dxf")}, {"brightness", 10}, {"contrast", -20},
        {"gamma", 1.5}, {"invert", true}, {"rotate", 12.5}, {"width", 80.0}, {"height", 30.0},
        {"lockAspect", false}, {"originX", 5.0}, {"originY", -7.0}, {"pxPerMm", 8.0}, {"lineMm", 0.2},
        {"mode", 1}, {"powerMin", 5}, {"powerMax", 90}, {"sMax", 255.0}, {"feed", 4500.0}, {"overscan", 3.5},
        {"bidir", false}, {"skipBelow", 4.0}, {"cutBorder", false}, {"cutMargin", 2.5}, {"source", 0},
        {"text", "two\nlines"}, {"font", QFont("DejaVu Serif", 20).toString()}, {"textHeight", 12.0},
        {"letterSpacing", 10.0}, {"lineSpacing", -20.0}, {"align", 2}, {"renderMode", 1}, {"outlineSide", 1}});
    ASSERT_TRUE(settle(page));
    EXPECT_FALSE(byText<QCheckBox>(page, "Cut border after engrave")->isChecked())
        << "loading the project's outline does not switch the border on against the project";
    EXPECT_EQ(page.cutOutlinePath(), file("outline.dxf"));
    EXPECT_EQ(page.sourceImagePath(), file("photo.png"));
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(page, "Height")->mm(), 30) << "the project's height, not the aspect's";

    const QJsonObject saved = page.saveEngraveState();
    // One key for each of the 33 given above, so a setting added to the project without being
    // covered here makes this fail.
    EXPECT_EQ(saved.size(), 33);
    EngravePage copy;
    copy.loadEngraveState(saved);
    ASSERT_TRUE(settle(copy));
    // Saving, loading into a new page and saving again must give the same text. QJsonObject keeps
    // its keys sorted, so the order of insertion plays no part.
    EXPECT_EQ(QJsonDocument(copy.saveEngraveState()).toJson(), QJsonDocument(saved).toJson());
    EXPECT_EQ(saved.value("font").toString(), QFont("DejaVu Serif", 20).toString());
    EXPECT_EQ(saved.value("mode").toInt(), 1);
    EXPECT_TRUE(saved.value("brightness").isDouble());

    // An empty section is every default; a missing picture keeps its name.
    QStringList statuses;
    QObject::connect(&copy, &EngravePage::status, [&](const QString& m) { statuses << m; });
    // Loaded over a page full of other values, which must not survive: the width goes from 80 back
    // to 100 and the lock comes on again. Values of the wrong type, such as a string for cutBorder
    // or 50.5 for an integer, fall back to the default. The font is the exception: an unreadable
    // font string leaves the current one.
    copy.loadEngraveState(QJsonObject{{"image", file("gone.png")}, {"outline", file("gone.dxf")},
                                      {"cutBorder", "yes"}, {"powerMax", 50.5}, {"font", "Serif,12,x"}});
    ASSERT_TRUE(settle(copy));
    EXPECT_EQ(statuses.last(), "Engrave: image not found — " + file("gone.png"));
    EXPECT_TRUE(copy.sourceImage().isNull());
    EXPECT_EQ(copy.textFont().family(), QFont("DejaVu Serif").family()) << "a rejected font string keeps the font";
    const QJsonObject reset = copy.saveEngraveState();
    // Keeping the path of a missing file means that saving the project again does not lose the
    // reference.
    EXPECT_EQ(reset.value("image").toString(), file("gone.png")) << "a missing file keeps its place in the project";
    EXPECT_EQ(reset.value("outline").toString(), file("gone.dxf"));
    EXPECT_EQ(reset.value("cutBorder").toBool(), false);
    EXPECT_EQ(reset.value("powerMax").toInt(), 100) << "a fraction for an integer field counts as missing";
    EXPECT_EQ(reset.value("width").toDouble(), 100);
    EXPECT_EQ(reset.value("lockAspect").toBool(), true);
    EXPECT_TRUE(copy.resultText().isEmpty());
}

TEST_F(EngravePageTest, ScreenshotWithAPicture)
{
    EngravePage page;
    page.resize(1280, 760);
    page.show();
    QImage photo(480, 320, QImage::Format_RGB32);
    // Draws rings round the centre. g runs from 51 to 255, and the three channels are never all
    // equal at any g, so a grey pixel in the preview can only come from the processing.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const double d = std::hypot(x - 240.0, y - 160.0);
            const int g = std::clamp(int(255 * (0.2 + 0.8 * (0.5 + 0.5 * std::cos(d / 18)))), 0, 255);
            photo.setPixel(x, y, qRgb(g, g / 2 + 60, 255 - g / 3));
        }
    loadPicture(page, photo);
    byText<QCheckBox>(page, "Cut border after engrave")->setChecked(true);
    setNumber(page, "Contrast", 30);
    ASSERT_TRUE(settle(page));
    // The mapping from millimetres to screen points depends on the view, so it is fitted before
    // worldToScreen is used.
    page.preview()->fitView();
    const QImage shot = page.grab().toImage();
    // The picture is written for looking at; its result is not checked, so a failed write does not
    // fail the test.
    shot.save("/tmp/engrave_page_picture.png");
    // The processed picture is grey and framed on the dark canvas.
    const QPointF centre = page.preview()->worldToScreen({50, 33.3});
    // The point is the middle of the picture: 100 mm wide by 100 * 320 / 480 = 66.7 mm high. It is
    // in the preview's coordinates, so the preview is grabbed here and not the whole page.
    const QColor inside = page.preview()->grab().toImage().pixelColor(centre.toPoint());
    EXPECT_EQ(inside.red(), inside.green());
    EXPECT_EQ(inside.green(), inside.blue());
}
