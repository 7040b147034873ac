/*
 * Drives a live Cut2DPage through its buttons, form fields and project section, and checks what it
 * shows, saves and signals. The expected values come from a second path: readAsPage reads, heals
 * and shifts the same DXF, and the engine plans it directly. A Seam answers the dialogs with
 * prepared paths and records the folders, suggestions and messages the page produced. The dialog
 * responder and the inch setting are shared by the whole process, so the fixture sets both before
 * a test and resets them after it. Opening a drawing plans at once, while a changed number field
 * is planned in the background, so tests wait before comparing results after such a change.
 */
#include "pages/cut2d/cut2d_page.h"
#include "tests/gui_test_util.h"
#include "tests/pages/cut2d/cut2d_test_util.h"

#include "views/cut2d_view.h"
#include "engine/cut2d/cut_job_entry.h"
#include "common/dialogs.h"
#include "engine/import/dxf.h"
#include "engine/cut2d/heal.h"
#include "settings/laser_options_box.h"
#include "bench/part_sheet.h"
#include "settings/plasma_options_box.h"
#include "tests/rs274_check.h"
#include "common/units.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using quenmo::Contour;

namespace {

// QStringLiteral works at compile time, so the macro has to expand to a string literal. The path
// is used without a trailing slash; callers add "/" themselves.
const QString kData = QStringLiteral(TARNIVOX_TEST_DATA);

// What the page asked and said through the dialog seam.
struct Seam : SaveSeam {
    // The path returned by the open dialog. It stays set until a test changes it, so calling
    // openDxf again picks the same file.
    QString openAnswer;
    // The starting folder the page proposed for each open dialog, oldest first.
    QStringList openDirs;

    // The open callback keeps a pointer to this Seam, so the Seam must stay alive until the
    // responder is replaced. TearDown does that before the fixture members are destroyed.
    void install()
    {
        dialogs::Responder r;
        r.openFile = [this](const QString& title, const QString& dir, const QString& filter) {
            EXPECT_EQ(title, "Open DXF");
            EXPECT_EQ(filter, "DXF drawings (*.dxf)");
            openDirs << dir;
            return openAnswer;
        };
        answerSaves(r);
        dialogs::setResponder(r);
    }
};

// The ASSERT macros return from the enclosing function, which therefore has to be void. A failure
// here is recorded but does not stop the calling test. The file is closed on return, so its
// content is on disk before the page opens it.
void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(text), text.size());
}

// Corners run counter-clockwise from the lower left for positive sizes, and the closing edge is
// implied by the flag instead of a repeated point. rectangle(120, -40, 80, 50) spans (120, -40) to
// (200, 10).
Contour rectangle(double x, double y, double w, double h)
{
    return Contour{{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true};
}

QPushButton* button(QWidget& page, const QString& text) { return byText<QPushButton>(page, text); }

// Callers use the result without testing it for null, so the caption passed in has to match the
// one on the page exactly.
QCheckBox* check(QWidget& page, const QString& text)
{
    for (auto* c : page.findChildren<QCheckBox*>())
        if (c->text() == text)
            return c;
    return nullptr;
}

// The label is recognised by its traits: it holds the current result text, wraps words and has a
// style sheet that starts with a colour. Text alone would be ambiguous while the result is empty.
// Look it up again after each change, since the text it is matched by changes too.
QLabel* resultLabel(Cut2DPage& page)
{
    for (auto* l : page.findChildren<QLabel*>())
        if (l->text() == page.resultText() && l->wordWrap() && l->styleSheet().startsWith("color:"))
            return l;
    return nullptr;
}

quenmo::Bounds2 boundsOf(const std::vector<Contour>& contours)
{
    quenmo::Bounds2 b;
    for (const Contour& c : contours)
        for (const quenmo::Vec2& p : c.points) {
            // The first point seeds both corners, so a drawing far from zero is not stretched to
            // include the origin. Without points the bounds stay invalid.
            if (!b.valid) {
                b.min = b.max = p;
                b.valid = true;
            }
            b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y)};
            b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y)};
        }
    return b;
}

// The drawing as the page must plan it: read, healed, moved to the origin.
std::vector<Contour> readAsPage(const QString& path, bool heal, bool toOrigin)
{
    std::vector<Contour> contours;
    std::string error;
    // EXPECT is used because ASSERT cannot return from a function with a result; after a failed
    // read the remaining steps run on whatever contours there are.
    EXPECT_TRUE(quenmo::readDxf(path.toStdString(), contours, &error)) << error;
    if (heal)
        contours = quenmo::healContours(contours, 0.0, nullptr);
    // Measured after healing, so that the shift fits the contours that are returned. The lowest
    // coordinate minus itself is exactly zero, which lets the tests compare the moved corner with
    // 0.0 without a tolerance.
    const quenmo::Bounds2 b = boundsOf(contours);
    if (toOrigin)
        for (Contour& c : contours)
            for (quenmo::Vec2& p : c.points)
                p = {p.x - b.min.x, p.y - b.min.y};
    return contours;
}

// Runs the event loop while it waits, which the page needs to receive a finished plan. Returns
// true at once when nothing is pending and false when the time runs out.
bool waitForPlan(Cut2DPage& page, int ms = 20000)
{
    return QTest::qWaitFor([&] { return !page.planPending(); }, ms);
}

class Cut2DPageTest : public ::testing::Test {
protected:
    // The page is a member and already exists when this runs, so units and dialog answers take
    // effect after its construction. Each test gets a new fixture, hence a page without a drawing
    // and an empty status list.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setInches(false);
        seam.install();
        QObject::connect(&page, &Cut2DPage::status, [this](const QString& s) { statuses << s; });
    }
    void TearDown() override
    {
        // The responder points into this fixture's seam, so it is removed while the seam still
        // exists.
        dialogs::setResponder({});
        setInches(false);
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    // Takes the same way as a user, through the open dialog. The result tells whether the page
    // holds contours afterwards; since a failed load keeps the previous drawing, a test of a
    // failing load calls loadDxf and checks its own result.
    bool open(const QString& path)
    {
        seam.openAnswer = path;
        page.openDxf();
        return !page.workingOutline().empty();
    }

    QTemporaryDir dir;
    Seam seam;
    Cut2DPage page;
    QStringList statuses;
};

}  // namespace

TEST(FormatMinSec, WholeMinutesAndTruncatedSeconds)
{
    struct Case {
        const char* name;
        double seconds;
        const char* text;
    };
    // The minutes are the whole time, so 3600 s gives 60:00, and 125.7 s is 2 × 60 + 5.7, of which
    // the fraction is dropped. NaN is a case of its own because it compares false with everything,
    // so a check for values below zero does not catch it.
    const Case cases[] = {
        {"seconds are truncated, filled to two digits", 125.7, "2:05"},
        {"just under a minute stays under it", 59.9, "0:59"},
        {"an hour has no hours field", 3600.0, "60:00"},
        {"zero", 0.0, "0:00"},
        {"not a number shows nothing rather than garbage", std::nan(""), "0:00"},
        {"negative time cannot come out negative", -3.0, "0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatMinSec(c.seconds), QString(c.text));
    }
}

TEST_F(Cut2DPageTest, SavedProgramIsTheEnginesAndPassesTheInterpreter)
{
    // The page, a fixture member, outlives these two boxes and is given plain pointers to them.
    // The last case runs without boxes, which sets the pointers back to null before the boxes go
    // out of scope.
    PlasmaOptionsBox plasma;
    LaserOptionsBox laser;
    struct Case {
        const char* name;
        const char* dxf;
        int machine;
        int side;
        bool toOrigin;
        bool boxes;
        const char* leftOut;  // what the reader passed over
    };
    const Case cases[] = {
        {"plate moved to the origin", "heal/plate.dxf", 0, 0, true, false, ""},
        {"plate in drawing coordinates", "heal/plate.dxf", 0, 0, false, false, ""},
        {"laser inside cut with both settings boxes", "heal/plate.dxf", 1, 1, true, true, ""},
        {"mixed open and closed entities on line, router", "dxf/r12_parts.dxf", 3, 2, false, false,
         "skipped 1 INSERT, 1 TEXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes and form are set before the drawing is opened, so the plan made on opening already
        // uses them and the result text can be compared without waiting.
        page.plasmaBox = c.boxes ? &plasma : nullptr;
        page.laserBox = c.boxes ? &laser : nullptr;
        formField<QComboBox>(page, "Machine")->setCurrentIndex(c.machine);
        formField<QComboBox>(page, "Cut side")->setCurrentIndex(c.side);
        check(page, "Move part to origin")->setChecked(c.toOrigin);
        const QString path = kData + "/" + c.dxf;
        ASSERT_TRUE(open(path));

        const QString out = file(QString(c.name).replace(' ', '_') + ".ngc");
        seam.saveAnswer = out;
        QTest::mouseClick(button(page, "Save G-code…"), Qt::LeftButton);
        // The suggestion is the drawing's folder and its name with the last suffix replaced, so
        // heal/plate.dxf proposes heal/plate.ngc.
        EXPECT_EQ(seam.saveSuggestions.last(), QFileInfo(path).absolutePath() + "/" +
                                                   QFileInfo(path).completeBaseName() + ".ngc");
        EXPECT_EQ(statuses.last(), "Saved " + out);

        // Without the boxes, just machine and side are set here. An equal program then also
        // requires that the untouched kerf, lead, pierce and feed fields of the form agree with
        // the defaults of CutJobOptions.
        quenmo::CutJobOptions options;
        options.machine = static_cast<quenmo::MachineKind>(c.machine);
        options.side = static_cast<quenmo::CutSide>(c.side);
        if (c.boxes) {
            plasma.fillPlasmaOptions(options);
            laser.fillLaserOptions(options);
        }
        const std::vector<Contour> design = readAsPage(path, true, c.toOrigin);
        const std::string want = quenmo::make2DGcode(design, options, nullptr);
        const QByteArray got = readBytes(out);
        EXPECT_EQ(got.toStdString(), want);
        // An empty leftOut string starts with its terminating zero, which selects the plain
        // statistics; otherwise the passed-over entities are part of the expected text.
        EXPECT_EQ(page.resultText(), *c.leftOut ? statisticsLeavingOut(statistics(design, options), c.leftOut)
                                                 : statistics(design, options));
        // Equality with the engine only shows that page and engine agree. The separate G-code
        // check also catches a program that both produce alike but that is not valid.
        const rs274::Result checked = rs274::check(got.toStdString());
        EXPECT_TRUE(checked.ok) << checked.messages;
    }
}

TEST_F(Cut2DPageTest, HealingExplodedDrawingAndStatistics)
{
    const QString path = kData + "/heal/plate_exploded.dxf";
    ASSERT_TRUE(open(path));
    // The counts fit together: 26 loose pieces joined at 18 places leave 26 - 18 = 8 chains, and
    // all 8 close. The healing part belongs to the status message; the file label below goes
    // without it.
    EXPECT_EQ(statuses.last(), "Loaded plate_exploded.dxf — 8 contours, 200.0 × 120.0 mm"
                               "  (healed: 18 gaps, 8 loops closed, 0 dup)");
    EXPECT_EQ(page.fileText(), "plate_exploded.dxf  (8 contours, 200.0 × 120.0 mm)");
    const std::vector<Contour> healed = readAsPage(path, true, true);
    const QString stats = page.resultText();
    EXPECT_EQ(stats, statistics(healed, page.buildCutJobOptions()));
    // The offset cuts clear the drawing.
    EXPECT_TRUE(stats.contains("PASS\nest ")) << stats.toStdString();
    EXPECT_EQ(resultLabel(page)->styleSheet(), "color: #7fc97f;");

    // Healing off reads the file again: the 26 loose pieces, no healing part.
    check(page, "Heal DXF (close gaps)")->setChecked(false);
    EXPECT_EQ(statuses.last(), "Loaded plate_exploded.dxf — 26 contours, 200.0 × 120.0 mm");
    EXPECT_EQ(page.workingOutline().size(), 26u);
    check(page, "Heal DXF (close gaps)")->setChecked(true);
    EXPECT_EQ(page.workingOutline().size(), 8u);

    // A chain that stays open is counted at the end of the healing part.
    const QString open_ = file("open.dxf");
    // DXF alternates a group code line with a value line; 10 and 20 give the start of a LINE, 11
    // and 21 its end. These two run from (0, 0) to (50, 0) and on to (50, 30), so one join makes a
    // single chain whose ends stay apart.
    writeText(open_, "0\nSECTION\n2\nENTITIES\n"
                     "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n50\n21\n0\n"
                     "0\nLINE\n8\n0\n10\n50\n20\n0\n11\n50\n21\n30\n"
                     "0\nENDSEC\n0\nEOF\n");
    ASSERT_TRUE(open(open_));
    EXPECT_EQ(statuses.last(), "Loaded open.dxf — 1 contours, 50.0 × 30.0 mm"
                               "  (healed: 1 gaps, 0 loops closed, 0 dup, 1 OPEN)");
}

TEST_F(Cut2DPageTest, FileNamesShowAsTyped)
{
    struct Case {
        const char* name;
        QString fileName;
        QString labelName;  // as the rich-text label holds it
    };
    // QString::arg fills place markers such as %1 wherever they stand, including those that came
    // in with an earlier argument, so a file name holding them would be altered if it were
    // inserted first. The label is rich text and needs the name escaped, while the status message
    // carries it raw.
    const Case cases[] = {
        {"a number marker in the name is not filled", "plate%2 rev%1.dxf", "plate%2 rev%1.dxf"},
        {"markup characters are shown, not read", "a&b <x>.dxf", "a&amp;b &lt;x&gt;.dxf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.fileName);
        writeText(path, dxfOf({rectangle(0, 0, 80, 50)}));
        ASSERT_TRUE(open(path));
        EXPECT_EQ(page.fileText(), c.labelName + "  (1 contours, 80.0 × 50.0 mm)");
        EXPECT_EQ(statuses.last(), "Loaded " + c.fileName + " — 1 contours, 80.0 × 50.0 mm"
                                   "  (healed: 0 gaps, 0 loops closed, 0 dup)");
    }
}

TEST_F(Cut2DPageTest, NothingToCutShowsCheck)
{
    // A zero-length line survives the reader but leaves nothing to cut.
    const QString path = file("dot.dxf");
    writeText(path, "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n5\n20\n5\n11\n5\n21\n5\n0\nENDSEC\n0\nEOF\n");
    // With healing off the page holds just what the reader returned. The zero-length line still
    // counts as a contour, so opening succeeds although there is nothing to cut.
    check(page, "Heal DXF (close gaps)")->setChecked(false);
    ASSERT_TRUE(open(path));
    const QString stats = page.resultText();
    EXPECT_TRUE(stats.startsWith("0 cuts  |  0.0 mm cut  |  gouge ")) << stats.toStdString();
    EXPECT_TRUE(stats.contains("  CHECK  |  1 contour of zero size\nest 0:00  (")) << stats.toStdString();
    EXPECT_EQ(resultLabel(page)->styleSheet(), "color: #e0a040;");
}

TEST_F(Cut2DPageTest, StatisticsCountsAddUpToTheContoursRead)
{
    // A plate with a hole that cuts, two holes narrower than the 1.5 mm kerf,
    // a hole whose 1 mm waist the kerf closes (two cuts) and two zero-length lines.
    const Contour dumbbell{{{60, 20}, {70, 20}, {70, 29.5}, {75, 29.5}, {75, 20}, {85, 20}, {85, 40}, {75, 40},
                            {75, 30.5}, {70, 30.5}, {70, 40}, {60, 40}},
                           true};
    // Cutting inside a hole moves the path in by half the kerf, 0.75 mm, on every side. A 1 mm
    // square has 1 - 1.5 < 0 left and disappears. The waist of the dumbbell runs from y 29.5 to
    // 30.5 and closes the same way, which leaves its two 10 × 20 lobes as separate cuts.
    const std::vector<Contour> drawing = {rectangle(0, 0, 100, 60), rectangle(10, 10, 20, 20),
                                          rectangle(40, 10, 1, 1), rectangle(40, 40, 1, 1), dumbbell,
                                          Contour{{{5, 50}, {5, 50}}, false}, Contour{{{95, 5}, {95, 5}}, false}};
    const QString path = file("counts.dxf");
    writeText(path, dxfOf(drawing));
    check(page, "Heal DXF (close gaps)")->setChecked(false);
    ASSERT_TRUE(open(path));
    EXPECT_EQ(page.fileText(), "counts.dxf  (7 contours, 100.0 × 60.0 mm)");
    const QString stats = page.resultText();
    // The plate and the large hole give one cut each and the dumbbell two, so 4 cuts come from 3
    // contours. With the 2 contours not cut and the 2 of zero size that accounts for all 7 read.
    EXPECT_TRUE(stats.startsWith("4 cuts from 3 contours  |  ")) << stats.toStdString();
    EXPECT_TRUE(stats.contains("  CHECK  |  2 contours not cut  |  2 contours of zero size\nest ")) << stats.toStdString();
    EXPECT_EQ(stats, statistics(page.workingOutline(), page.buildCutJobOptions()));
    EXPECT_EQ(resultLabel(page)->styleSheet(), "color: #e0a040;");
}

TEST_F(Cut2DPageTest, LowerLeftCornerMovesToOriginAndBack)
{
    const QString path = file("offset.dxf");
    writeText(path, dxfOf({rectangle(120, -40, 80, 50), rectangle(140, -30, 10, 10)}));
    ASSERT_TRUE(open(path));
    quenmo::Bounds2 b = boundsOf(page.workingOutline());
    EXPECT_EQ(b.min.x, 0.0);
    EXPECT_EQ(b.min.y, 0.0);
    EXPECT_EQ(b.max.x, 80.0);
    EXPECT_EQ(page.fileText(), "offset.dxf  (2 contours, 80.0 × 50.0 mm)");

    quenmo::Profile sent;
    QObject::connect(&page, &Cut2DPage::nestPart, [&](const QString& name, const quenmo::Profile& p) {
        EXPECT_EQ(name, "offset.dxf");
        sent = p;
    });
    QTest::mouseClick(button(page, "Add to Nest"), Qt::LeftButton);
    EXPECT_EQ(statuses.last(), "offset.dxf sent to Nest");
    // The nest receives the outline as the page currently holds it, already moved, and not the
    // coordinates of the file.
    EXPECT_EQ(boundsOf(sent.contours).min.x, 0.0);
    EXPECT_EQ(boundsOf(sent.contours).min.y, 0.0);

    // The file is gone: switching the check off must not read it again.
    ASSERT_TRUE(QFile::remove(path));
    check(page, "Move part to origin")->setChecked(false);
    // An attempt to read the deleted file would leave a load failure message here. The page has to
    // bring back the drawing coordinates from what it holds in memory.
    EXPECT_TRUE(seam.messages.isEmpty()) << seam.messages.join('\n').toStdString();
    b = boundsOf(page.workingOutline());
    EXPECT_EQ(b.min.x, 120.0);
    EXPECT_EQ(b.min.y, -40.0);
    EXPECT_EQ(page.resultText(), statistics(page.workingOutline(), page.buildCutJobOptions()));
}

TEST_F(Cut2DPageTest, InchDisplayShowsInchSizesAndStatistics)
{
    setInches(true);
    const QString path = file("inch.dxf");
    // Contours are in millimetres whatever the display unit: 645.16 / 25.4 = 25.40 in and 322.58 /
    // 25.4 = 12.70 in.
    writeText(path, dxfOf({rectangle(0, 0, 645.16, 322.58)}));
    ASSERT_TRUE(open(path));
    EXPECT_EQ(page.fileText(), "inch.dxf  (1 contours, 25.40 × 12.70 in)");
    EXPECT_EQ(page.resultText(), statistics(page.workingOutline(), page.buildCutJobOptions()));
    // The perimeter is 2 × (25.4 + 12.7) = 76.2 in. The outside path lies half a 1.5 mm kerf
    // further out, which adds about 0.2 in, so the test fixes the whole inches and leaves the
    // decimals to the comparison above.
    EXPECT_TRUE(page.resultText().startsWith("1 cuts  |  76.") && page.resultText().contains(" in cut  |  gouge "))
        << page.resultText().toStdString();
}

TEST_F(Cut2DPageTest, EmptyPageRefusesAndCloseEmpties)
{
    QTest::mouseClick(button(page, "Save G-code…"), Qt::LeftButton);
    EXPECT_EQ(seam.messages, QStringList{"Save G-code: Open a DXF first."});
    // The refusal has to come before the save dialog, so no file name was ever proposed.
    EXPECT_TRUE(seam.saveSuggestions.isEmpty());
    QTest::mouseClick(button(page, "Add to Nest"), Qt::LeftButton);
    EXPECT_EQ(statuses.last(), "Load a DXF first — nothing to nest.");
    EXPECT_FALSE(button(page, "Close")->isEnabled());

    ASSERT_TRUE(open(kData + "/heal/plate.dxf"));
    EXPECT_TRUE(button(page, "Close")->isEnabled());
    QTest::mouseClick(button(page, "Close"), Qt::LeftButton);
    EXPECT_EQ(statuses.last(), "Closed plate.dxf.");
    EXPECT_EQ(page.fileText(), "<i>no file</i>");
    EXPECT_EQ(page.resultText(), "");
    EXPECT_FALSE(button(page, "Close")->isEnabled());
    // The folder of the last file stays for the next dialog.
    page.openDxf();
    // The seam still answers with plate.dxf, so this call opens the drawing again; what counts
    // here is the folder the dialog was started in.
    EXPECT_EQ(seam.openDirs.last(), kData + "/heal");
}

TEST_F(Cut2DPageTest, UnreadableDrawingLeavesPageAsItWas)
{
    ASSERT_TRUE(open(kData + "/heal/plate.dxf"));
    const QString before = page.resultText();
    const QString junk = file("junk.dxf");
    writeText(junk, "this is not a drawing\n");
    // Called directly because open() would report success from the plate that is still loaded.
    EXPECT_FALSE(page.loadDxf(junk));
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_TRUE(seam.messages[0].startsWith("DXF load failed: ")) << seam.messages[0].toStdString();
    // The message must go on after its prefix, so that the user learns the reason for the failure.
    EXPECT_NE(seam.messages[0], "DXF load failed: ");
    EXPECT_EQ(page.workingOutline().size(), 8u);
    EXPECT_EQ(page.resultText(), before);
}

TEST_F(Cut2DPageTest, SaveFailuresKeepTheOldFileAndMoveTheFolder)
{
    ASSERT_TRUE(open(kData + "/heal/plate.dxf"));
    const QString suggestion = kData + "/heal/plate.ngc";

    // Cancelled: nothing written, the folder stays.
    seam.saveAnswer.clear();
    // An empty answer stands for a cancelled dialog. The second call shows whether the first one
    // changed the folder that is proposed.
    page.saveGcode();
    page.saveGcode();
    EXPECT_EQ(seam.saveSuggestions.value(0), suggestion);
    EXPECT_EQ(seam.saveSuggestions.value(1), suggestion);

    // A folder that does not exist: the warning, no "Saved", and the folder moves.
    const QString missing = file("gone/plate.ngc");
    seam.saveAnswer = missing;
    page.saveGcode();
    EXPECT_EQ(seam.messages.last(), "Save G-code: Cannot write " + missing);
    EXPECT_FALSE(statuses.last().startsWith("Saved")) << statuses.last().toStdString();
    page.saveGcode();
    // The folder comes from the last answer, even though writing there failed, while the file name
    // still comes from the drawing.
    EXPECT_EQ(seam.saveSuggestions.last(), file("gone") + "/plate.ngc");
}

// A write that fails part-way must leave the old program in place.
TEST_F(Cut2DPageTest, WriteFailingHalfWayKeepsTheOldFile)
{
    ASSERT_TRUE(open(kData + "/heal/plate.dxf"));
    // The write fails after its first bytes (file size limit): the old program survives.
    const QString target = file("old.ngc");
    writeText(target, "(old program)\nM30\n");
    seam.saveAnswer = target;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write returns an error instead, which is what the page has to handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards. 64 bytes leave room for the start of the program but not for all of it.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    page.saveGcode();
    // Limit and signal handler are restored before any further check. No ASSERT may stand between
    // setting and restoring them, because its early return would leave the limit in force for the
    // tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(seam.messages.last(), "Save G-code: Cannot write " + target);
    EXPECT_EQ(readBytes(target), QByteArray("(old program)\nM30\n"));
    EXPECT_FALSE(statuses.last().startsWith("Saved")) << statuses.last().toStdString();
    // Neither a partial nor a temporary file may remain beside the old program.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.ngc"});
}

TEST_F(Cut2DPageTest, ProjectSectionRoundTrip)
{
    ASSERT_TRUE(open(kData + "/heal/plate.dxf"));
    // Each value set here differs from the page's default, so a field that is not saved or not
    // restored shows up in the comparison.
    formField<QComboBox>(page, "Machine")->setCurrentIndex(2);
    formField<QComboBox>(page, "Cut side")->setCurrentIndex(1);
    formField<UnitSpin>(page, "Kerf")->setMm(2.25);
    formField<UnitSpin>(page, "Lead-in")->setMm(4.5);
    formField<UnitSpin>(page, "Pierce")->setMm(1.25);
    formField<UnitSpin>(page, "Feed")->setMm(3500);
    check(page, "Move part to origin")->setChecked(false);
    const QJsonObject saved = page.saveCut2DState();
    EXPECT_EQ(saved, (QJsonObject{{"dxf", kData + "/heal/plate.dxf"}, {"machine", 2}, {"side", 1},
                                  {"kerf", 2.25}, {"lead", 4.5}, {"pierce", 1.25}, {"feed", 3500.0},
                                  {"toOrigin", false}}));

    Cut2DPage other;
    other.loadCut2DState(saved);
    EXPECT_EQ(other.saveCut2DState(), saved);
    EXPECT_EQ(other.fileText(), page.fileText());
    // The field changes above are planned in the background on the first page, so its text is
    // settled only after this wait.
    ASSERT_TRUE(waitForPlan(page));
    ASSERT_TRUE(waitForPlan(other));
    EXPECT_EQ(other.resultText(), page.resultText());

    struct Case {
        const char* name;
        QJsonObject section;
        quenmo::MachineKind machine;
        quenmo::CutSide side;
        int machineIndex;
    };
    const Case cases[] = {
        {"empty section gives the defaults", {}, quenmo::MachineKind::Plasma, quenmo::CutSide::Outside, 0},
        {"machine outside 0-3 plans as router, side outside 0-2 on line",
         {{"machine", 7}, {"side", 5}}, quenmo::MachineKind::Router2D, quenmo::CutSide::OnLine, 3},
        {"mistyped keys fall back", {{"machine", "1"}, {"kerf", "9"}, {"toOrigin", 0}, {"dxf", 3}},
         quenmo::MachineKind::Plasma, quenmo::CutSide::Outside, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same page is used throughout and starts with the values of the round trip, so each
        // case also shows that a missing or mistyped key resets its field instead of keeping the
        // previous value. Machine 7 ends at index 3, the last entry.
        other.loadCut2DState(c.section);
        const quenmo::CutJobOptions o = other.buildCutJobOptions();
        EXPECT_EQ(o.machine, c.machine);
        EXPECT_EQ(o.side, c.side);
        EXPECT_EQ(formField<QComboBox>(other, "Machine")->currentIndex(), c.machineIndex);
        EXPECT_TRUE(other.workingOutline().empty());
        EXPECT_EQ(other.fileText(), "<i>no file</i>");
    }
    // Taken after the mistyped case: the kerf given as the string "9" and the origin flag given as
    // the number 0 have the wrong JSON type, so 1.5 and true are expected.
    const QJsonObject defaults = other.saveCut2DState();
    EXPECT_EQ(defaults.value("kerf").toDouble(), 1.5);
    EXPECT_EQ(defaults.value("lead").toDouble(), 3.0);
    EXPECT_EQ(defaults.value("pierce").toDouble(), 0.5);
    EXPECT_EQ(defaults.value("feed").toDouble(), 2000.0);
    EXPECT_EQ(defaults.value("toOrigin").toBool(), true);
    EXPECT_EQ(defaults.value("dxf").toString(), "");
}

TEST_F(Cut2DPageTest, ProjectSetsTheFormInOrderThenReadsTheDrawing)
{
    QStringList order;
    // Makes a slot without parameters that appends its name. Qt lets a slot take fewer arguments
    // than the signal, so one helper serves signals of different types.
    const auto note = [&](const char* what) { return [&order, what] { order << what; }; };
    QObject::connect(formField<QComboBox>(page, "Machine"), &QComboBox::currentIndexChanged, note("machine"));
    QObject::connect(formField<QComboBox>(page, "Cut side"), &QComboBox::currentIndexChanged, note("side"));
    QObject::connect(formField<UnitSpin>(page, "Kerf"), &UnitSpin::mmValueChanged, note("kerf"));
    QObject::connect(formField<UnitSpin>(page, "Lead-in"), &UnitSpin::mmValueChanged, note("lead"));
    QObject::connect(formField<UnitSpin>(page, "Pierce"), &UnitSpin::mmValueChanged, note("pierce"));
    QObject::connect(formField<UnitSpin>(page, "Feed"), &UnitSpin::mmValueChanged, note("feed"));
    QObject::connect(check(page, "Move part to origin"), &QCheckBox::toggled, note("toOrigin"));
    QObject::connect(&page, &Cut2DPage::status, [&](const QString& s) {
        if (s.startsWith("Loaded "))
            order << "dxf";
    });
    const QString path = file("offset.dxf");
    writeText(path, dxfOf({rectangle(120, -40, 80, 50), rectangle(140, -30, 10, 10)}));
    // All values differ from the defaults, since a field set to the value it already has would not
    // report a change. QJsonObject keeps its keys sorted, so the order recorded is that of the
    // page and not the one written here.
    page.loadCut2DState({{"dxf", path}, {"machine", 1}, {"side", 2}, {"kerf", 0.2},
                         {"lead", 1.0}, {"pierce", 0.1}, {"feed", 900.0}, {"toOrigin", false}});
    // The drawing comes last so that it is read and planned once under the complete form. If it
    // came earlier, the origin flag and the cutting values would still be the old ones.
    EXPECT_EQ(order, (QStringList{"machine", "side", "kerf", "lead", "pierce", "feed", "toOrigin", "dxf"}));
    // The drawing is planned under the restored form, at once.
    EXPECT_FALSE(page.planPending());
    EXPECT_EQ(page.resultText(), statistics(page.workingOutline(), page.buildCutJobOptions()));
    EXPECT_EQ(boundsOf(page.workingOutline()).min.x, 120.0);
}

TEST_F(Cut2DPageTest, ProjectWithUnusableDrawingEmptiesThePage)
{
    const QString fifo = file("pipe.dxf");
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a page that simply opened the path would hang the test.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString junk = file("junk.dxf");
    writeText(junk, "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
    struct Case {
        const char* name;
        QString path;
        QString status;
        bool warned;
        QString label;
    };
    // A missing file is reported in the status line alone, while a path that exists but cannot be
    // read also brings up a warning. The label shows just the file name, the status message the
    // full path.
    const Case cases[] = {
        {"missing file", file("nowhere.dxf"), "2D Cut: DXF not found — " + file("nowhere.dxf"), false,
         "<i>not found:</i> nowhere.dxf"},
        {"drawing without entities", junk, "2D Cut: cannot read DXF — " + junk, true, "<i>cannot read:</i> junk.dxf"},
        {"FIFO is refused without waiting for a writer", fifo, "2D Cut: cannot read DXF — " + fifo, true,
         "<i>cannot read:</i> pipe.dxf"},
        {"folder", dir.path(), "2D Cut: cannot read DXF — " + dir.path(), true,
         "<i>cannot read:</i> " + QFileInfo(dir.path()).fileName()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a loaded plate, so the checks below also show that the old outline
        // and result are dropped.
        ASSERT_TRUE(open(kData + "/heal/plate.dxf"));
        seam.messages.clear();
        page.loadCut2DState({{"dxf", c.path}, {"kerf", 2.0}});
        EXPECT_EQ(statuses.last(), c.status);
        EXPECT_EQ(seam.messages.size(), c.warned ? 1 : 0);
        if (c.warned) {
            EXPECT_TRUE(seam.messages.value(0).startsWith("DXF load failed: "));
        }
        EXPECT_TRUE(page.workingOutline().empty());
        // The project keeps its drawing: the file may come back (a share mounted again).
        EXPECT_EQ(page.saveCut2DState().value("dxf").toString(), c.path);
        EXPECT_EQ(page.saveCut2DState().value("kerf").toDouble(), 2.0);
        EXPECT_EQ(page.fileText(), c.label);
        EXPECT_EQ(page.resultText(), "");
        // Nothing of the previous drawing can be saved into the new project.
        seam.messages.clear();
        page.saveGcode();
        EXPECT_EQ(seam.messages, QStringList{"Save G-code: Open a DXF first."});
    }
}

TEST_F(Cut2DPageTest, CutChartRowReplansOnce)
{
    ASSERT_TRUE(open(kData + "/heal/plate.dxf"));
    const int before = page.plansShown();
    page.applyCutChart(1.8, 3200, 0.8);
    ASSERT_TRUE(waitForPlan(page));
    // Kerf, feed and pierce all change in this one call. Planning after each of them would raise
    // the counter by three instead of one.
    EXPECT_EQ(page.plansShown(), before + 1);
    const quenmo::CutJobOptions o = page.buildCutJobOptions();
    EXPECT_EQ(o.kerf, 1.8);
    EXPECT_EQ(o.feed, 3200.0);
    EXPECT_EQ(o.pierceDelay, 0.8);
    EXPECT_EQ(page.resultText(), statistics(page.workingOutline(), o));
}

TEST_F(Cut2DPageTest, LargeSheetReplansWithoutFreezing)
{
    const QString path = file("sheet.dxf");
    writeText(path, dxfOf(bench::makePartSheet(2000)));
    page.resize(1280, 800);
    // Paint events reach visible widgets only, and the repaint is part of what is measured.
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(open(path));
    const qint64 loadMs = clock.elapsed();
    EXPECT_EQ(page.workingOutline().size(), 4000u);

    // Repaints of the preview and the longest stretch the event loop was away.
    // The delivery of a plan and the repaint it asks for can be handled in one
    // pass of the event loop, so a paint counts once the page shows the plan.
    struct Watch : QObject {
        qint64 lastPaint = -1;
        int shownTarget = 0;
        QElapsedTimer* clock = nullptr;
        const Cut2DPage* page = nullptr;
        // Returning false passes each event on to the preview, so watching does not change how it
        // paints.
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && page->plansShown() >= shownTarget)
                lastPaint = clock->elapsed();
            return false;
        }
    } watch;
    watch.clock = &clock;
    watch.page = &page;
    page.preview()->installEventFilter(&watch);
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // The ticker fires every 5 ms while the event loop is free, so a long distance between two
        // ticks is time the loop was blocked. Ticks at 100 and 340 ms make a gap of 240 ms.
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    // Lets repaints left over from loading finish before the measurement starts.
    QTest::qWait(50);

    // One change: the plan runs beside the event loop, then the preview repaints.
    int before = page.plansShown();
    clock.restart();
    lastTick = 0;
    watch.lastPaint = -1;
    // Set before the change, so a repaint that still shows the old plan does not count as the
    // answer to it.
    watch.shownTarget = before + 1;
    ticker.start();
    formField<UnitSpin>(page, "Kerf")->setMm(2.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.plansShown() == before + 1; }, 20000));
    const qint64 planned = clock.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.lastPaint >= 0; }, 5000));
    const qint64 repainted = watch.lastPaint;
    ticker.stop();
    std::printf("[ timing ] 2000-part sheet: load %lld ms; kerf change to plan shown %lld ms, to repaint %lld ms; "
                "longest event-loop gap %lld ms\n",
                static_cast<long long>(loadMs), static_cast<long long>(planned),
                static_cast<long long>(repainted), static_cast<long long>(longestGap));
    // A plan run on the event loop would block it for nearly the whole planning time. The gap must
    // stay below half of that, or below 150 ms where planning is short: 1000 ms allows 500, 200 ms
    // allows 150.
    EXPECT_LT(longestGap, std::max<qint64>(150, planned / 2));

    // A burst in one go, then changes arriving while the plan runs: two plans in all,
    // the last one of the final form.
    before = page.plansShown();
    formField<UnitSpin>(page, "Kerf")->setMm(1.2);
    formField<UnitSpin>(page, "Lead-in")->setMm(4);
    formField<QComboBox>(page, "Cut side")->setCurrentIndex(1);
    QTest::qWait(10);
    // The feed changes below test something only while the first plan is still running.
    ASSERT_TRUE(page.planPending());
    for (double feed : {2500.0, 3000.0, 3500.0}) {
        formField<UnitSpin>(page, "Feed")->setMm(feed);
        QTest::qWait(5);
    }
    ASSERT_TRUE(waitForPlan(page));
    std::printf("[ timing ] burst of 3 changes plus 3 during the plan: %d plans\n", page.plansShown() - before);
    // The first plan answers the three changes made together, the second all three feed values.
    // One plan per change would give six.
    EXPECT_EQ(page.plansShown(), before + 2);
    EXPECT_EQ(page.resultText(), statistics(page.workingOutline(), page.buildCutJobOptions()));
}

// A plan still running when the drawing changes belongs to the old drawing or
// form: when it comes back it must not reach the preview or the statistics.
TEST_F(Cut2DPageTest, ResultOfAnOlderFormNeverShows)
{
    const QString sheet = file("sheet.dxf");
    writeText(sheet, dxfOf(bench::makePartSheet(600)));
    const QString small = file("small.dxf");
    writeText(small, dxfOf({rectangle(10, 10, 80, 50)}));
    struct Case {
        const char* name;
        // Runs while the plan for the kerf change is under way. An ASSERT inside one of these
        // functions leaves that function only, so the checks in the loop still run.
        std::function<void()> change;
        bool emptied;
    };
    const Case cases[] = {
        {"closing the drawing", [&] { QTest::mouseClick(button(page, "Close"), Qt::LeftButton); }, true},
        {"opening another drawing", [&] { ASSERT_TRUE(page.loadDxf(small)); }, false},
        {"switching the origin check", [&] { check(page, "Move part to origin")->toggle(); }, false},
        {"loading a project without a drawing", [&] { page.loadCut2DState({{"kerf", 0.9}}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(sheet));
        // Switches between two values so that every case brings a real change: the default 1.5
        // becomes 2.0, the next case sets 1.0, the one after it 2.0 again.
        formField<UnitSpin>(page, "Kerf")->setMm(formField<UnitSpin>(page, "Kerf")->mm() == 2.0 ? 1.0 : 2.0);
        // The zero timer hands the plan to the planning thread, where it runs for a while.
        QTest::qWait(5);
        ASSERT_TRUE(page.planPending());
        c.change();
        // Taken after the change, because that change may itself show a new plan at once. From
        // here on, a late result of the old plan would raise the counter or replace the text.
        const int shown = page.plansShown();
        const QString text = page.resultText();
        ASSERT_TRUE(waitForPlan(page));
        EXPECT_EQ(page.plansShown(), shown);
        EXPECT_EQ(page.resultText(), text);
        if (c.emptied) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(text, statistics(page.workingOutline(), page.buildCutJobOptions()));
        }
    }
}

TEST(Cut2DPageLifetime, PageClosedWhilePlanning)
{
    QTemporaryDir dir;
    const QString sheet = dir.filePath("sheet.dxf");
    writeText(sheet, dxfOf(bench::makePartSheet(600)));
    // Held by pointer so that the page can be destroyed in the middle of the test. There is no
    // fixture and no dialog responder here, hence the direct call of loadDxf.
    auto page = std::make_unique<Cut2DPage>();
    ASSERT_TRUE(page->loadDxf(sheet));
    for (UnitSpin* spin : page->findChildren<UnitSpin*>())
        spin->setMm(spin->mm() + 0.5);
    QTest::qWait(5);
    // Without a plan under way the page would be destroyed idle and the case would not be tested.
    ASSERT_TRUE(page->planPending());
    page.reset();
    // The plan's result has nowhere to go; nothing may run on the page that is gone.
    QTest::qWait(50);
}

TEST_F(Cut2DPageTest, ScreenshotShowsDrawingPlanAndRapids)
{
    // The program's own look: Fusion with the dark palette.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette pal;
    const auto set = [&](QPalette::ColorRole role, QColor c) { pal.setColor(role, c); };
    set(QPalette::Window, QColor(37, 39, 43));
    set(QPalette::WindowText, QColor(220, 223, 228));
    set(QPalette::Base, QColor(28, 30, 33));
    set(QPalette::AlternateBase, QColor(37, 39, 43));
    set(QPalette::Text, QColor(220, 223, 228));
    set(QPalette::Button, QColor(55, 58, 64));
    set(QPalette::ButtonText, QColor(220, 223, 228));
    set(QPalette::ToolTipBase, QColor(28, 30, 33));
    set(QPalette::ToolTipText, QColor(220, 223, 228));
    set(QPalette::Highlight, QColor(42, 130, 218));
    set(QPalette::HighlightedText, Qt::white);
    // The helper above sets a colour for every state of a widget, so the disabled colours have to
    // be set after it or they would be overwritten.
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 131, 137));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 131, 137));
    QApplication::setPalette(pal);

    page.resize(1280, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(open(kData + "/heal/plate.dxf"));
    QTest::qWait(100);
    const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The picture is saved only when this variable is set; the pixel checks below run in either
    // case.
    const QString out = qEnvironmentVariable("TARNIVOX_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        EXPECT_TRUE(shot.save(out + "/cut2d_page.png"));
    }

    // Thin dashed lines are antialiased: count pixels close to each colour.
    const auto near = [](QColor a, QColor b) {
        // Adds up the differences of the three channels. For (60, 200, 220) a pixel of (80, 185,
        // 205) differs by 20 + 15 + 15 = 50 and counts, while the dark base (28, 30, 33) differs
        // by 389. The two colours looked for are 415 apart, so no pixel can count for both.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    int rapids = 0, leads = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            rapids += near(c, QColor(60, 200, 220));
            leads += near(c, QColor(255, 160, 40));
        }
    EXPECT_GT(rapids, 50);
    EXPECT_GT(leads, 50);
}
