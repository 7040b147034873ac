/*
 * Drives a real NestPage through its widgets, public methods and JSON state, then checks the
 * layout, the sheet outline, the texts it shows and the program it writes. File pickers and
 * message boxes are answered by a Seam object, so no test waits for a user. The fixture sets the
 * process-wide unit back to millimetres around each test, because the expected numbers are in mm.
 * Saving can finish after saveGcode() has returned, so a test that reads the written file or its
 * messages has to wait for savePending() to drop. The save test rebuilds the expected program with
 * the engine's own functions and compares the text exactly.
 */
#include "pages/nest/nest_page.h"
#include "tests/gui_test_util.h"

#include "common/dialogs.h"
#include "common/units.h"
#include "engine/cut2d/cut_job_entry.h"
#include "engine/nest/nest.h"
#include "tests/rs274_check.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

using quenmo::Contour;
using quenmo::Profile;

namespace {

// Corners run counter-clockwise from (x, y) for positive sizes. The contour is marked closed, so
// the first point is not repeated at the end: four points, not five.
Contour rect(double x, double y, double w, double h) { return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true}; }

// What the page asked and said through the dialog seam.
struct Seam {
    QStringList openAnswer;
    QString saveAnswer;
    QStringList saveSuggestions;
    QStringList messages;  // "title: text"

    // The callbacks capture this, so the Seam has to stay where it was built for as long as the
    // responder is set. They read the answer fields when asked, which lets a test change
    // saveAnswer or openAnswer between two calls.
    Seam()
    {
        dialogs::Responder r;
        r.openFiles = [this](const QString&, const QString&, const QString&) { return openAnswer; };
        r.saveFile = [this](const QString&, const QString& suggested, const QString&) {
            saveSuggestions << suggested;
            return saveAnswer;
        };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        dialogs::setResponder(r);
    }
    // Takes the callbacks away before the strings they point to are gone; a later test would
    // otherwise call into a dead object.
    ~Seam() { dialogs::setResponder({}); }
};

// The QFile is closed, and so flushed, when it leaves scope, so the returned path can be read at
// once.
QString writeText(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// A file that cannot be opened and an empty file both give an empty array. A caller that needs the
// difference has to check for content first, as the save test does.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The wait runs the event loop until the save is no longer pending, for 20 seconds at most. It
// also suits a save that is refused, since nothing is pending then.
void saveAndWait(NestPage& page)
{
    page.saveGcode();
    QTRY_VERIFY_WITH_TIMEOUT(!page.savePending(), 20000);
}

UnitSpin* spinOf(NestPage& page, const char* label) { return formField<UnitSpin>(page, label); }
// Compares the whole visible text, case included, and gives null when no box carries it.
QCheckBox* checkOf(NestPage& page, const QString& text)
{
    for (QCheckBox* c : page.findChildren<QCheckBox*>())
        if (c->text() == text)
            return c;
    return nullptr;
}
QPushButton* buttonOf(NestPage& page, const QString& text)
{
    for (QPushButton* b : page.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

class NestPageTest : public ::testing::Test {
protected:
    // Both things reset here outlive a test: the unit is global and QSettings is stored between
    // runs. A leftover arc setting could change the written program, while the save test compares
    // it with otherwise default options.
    void SetUp() override
    {
        setInches(false);
        QSettings().remove("post/arcOutput");
    }
    // The save test ends in inches, so the unit is put back for tests that do not use this
    // fixture.
    void TearDown() override { setInches(false); }
};

}  // namespace

TEST_F(NestPageTest, FormRowsAndDefaults)
{
    NestPage page;
    // A row reads label, minimum, maximum, step, decimals, starting value and suffix. The
    // whole-number fields, Rotations and Qty per part, carry -1 for decimals.
    expectNumberFields(page, {
                                 {"Sheet W", 1, 100000, 10, 1, 1000, " mm", ""},
                                 {"Sheet H", 1, 100000, 10, 1, 500, " mm", ""},
                                 {"Disc Ø", 1, 10000, 1, 1, 98, " mm", ""},
                                 {"Margin", 0, 1000, 1, 1, 5, " mm", ""},
                                 {"Spacing", 0, 1000, 0.5, 1, 2, " mm", ""},
                                 {"Rotations", 1, 16, 1, -1, 4, "", ""},
                                 {"Qty per part", 1, 999, 1, -1, 1, "", ""},
                                 {"Kerf", 0, 50, 0.1, 2, 1.5, " mm", ""},
                                 {"Feed", 1, 100000, 100, 0, 2000, " mm/min", ""},
                                 {"Max link", 0.1, 1000, 1, 1, 15, " mm", ""},
                             });
    EXPECT_EQ(formField<QComboBox>(page, "Blank")->count(), 2);
    EXPECT_EQ(formField<QComboBox>(page, "Machine")->itemText(3), "Router (2D)");
    // The link limit has a use only while cuts are chained, so the field follows the check box and
    // starts disabled.
    EXPECT_FALSE(spinOf(page, "Max link")->isEnabled());
    checkOf(page, "Chain cuts (fewer pierces)")->setChecked(true);
    EXPECT_TRUE(spinOf(page, "Max link")->isEnabled());
    EXPECT_EQ(page.infoText(), QString::fromUtf8("Drag parts to arrange by hand — SPACE rotates 90°, X / Y mirror."));
}

TEST_F(NestPageTest, PartsArriveNormalisedAndStepDown)
{
    NestPage page;
    QSignalSpy status(&page, &NestPage::status);
    // An ignored part must not emit a status either, which is why the count is checked before real
    // parts are added.
    page.addPart("empty", Profile{});
    EXPECT_TRUE(page.partList().isEmpty()) << "an outline without contours is ignored";
    EXPECT_EQ(status.count(), 0);
    // Nine parts are needed to see the wrap after eight. The outline starts at (200, 300), far
    // from the origin, so a missing shift would show in the bounds below.
    for (int i = 0; i < 9; ++i)
        page.addPart(QString("p%1").arg(i), Profile{{rect(200, 300, 60, 40), rect(210, 310, 5, 5)}});
    const QList<NestItem>& items = page.layoutView()->items;
    ASSERT_EQ(items.size(), 9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // The steps are 15 mm right and 15 mm down: index 7 lands at (105, -105), and index 8 is
        // back at (0, 0), on top of the first part.
        EXPECT_EQ(items[i].x, (i % 8) * 15.0);
        EXPECT_EQ(items[i].y, -(i % 8) * 15.0);
        EXPECT_EQ(items[i].part, i);
    }
    const quenmo::Bounds2 box = quenmo::contourBounds(page.partList()[0].outline.contours);
    EXPECT_EQ(box.min.x, 0);
    EXPECT_EQ(box.min.y, 0);
    EXPECT_EQ(box.max.x, 60);
    EXPECT_EQ(box.max.y, 40);
    // The hole moves by the same shift as the outer contour: 210 - 200 = 10. Shifting each contour
    // to its own corner would give 0 here and put the hole in the plate's corner.
    EXPECT_EQ(page.partList()[0].outline.contours[1].points[0].x, 10);
    EXPECT_EQ(page.findChild<QListWidget*>()->count(), 9);
    EXPECT_EQ(status.last().at(0).toString(), "9 part(s) in the layout; 9 parts off the sheet, not cut")
        << "they step down from the sheet's corner, in its margin and below it";
}

TEST_F(NestPageTest, CommonCutLocksSpacingToKerf)
{
    NestPage page;
    UnitSpin* spacing = spinOf(page, "Spacing");
    QCheckBox* common = checkOf(page, "Common cut (shared line)");
    ASSERT_TRUE(common);
    EXPECT_FALSE(common->toolTip().isEmpty());
    // Neighbours that share one cut line must lie exactly one kerf apart, so ticking the box
    // replaces the spacing of 2 with the kerf of 1.5 and locks the field.
    common->setChecked(true);
    EXPECT_EQ(spacing->mm(), 1.5);
    EXPECT_FALSE(spacing->isEnabled());
    // While the box is ticked, a kerf that arrives from outside the form has to move the spacing
    // along with it.
    page.setKerfFeed(2.2, 3100);
    EXPECT_DOUBLE_EQ(spinOf(page, "Kerf")->mm(), 2.2);
    EXPECT_DOUBLE_EQ(spinOf(page, "Feed")->mm(), 3100);
    EXPECT_DOUBLE_EQ(spacing->mm(), 2.2);
    common->setChecked(false);
    EXPECT_TRUE(spacing->isEnabled());
    EXPECT_DOUBLE_EQ(spacing->mm(), 2.2) << "the last kerf stays as spacing";
    // With the box clear the link is cut: a kerf of 1.0 leaves the spacing at 2.2.
    page.setKerfFeed(1.0, 3100);
    EXPECT_DOUBLE_EQ(spacing->mm(), 2.2);
}

TEST_F(NestPageTest, SheetOutlineFollowsTheBlank)
{
    NestPage page;
    // A reference, not a copy, so the checks after each field change read the view's current
    // outline.
    const QPolygonF& sheet = page.layoutView()->sheet;
    EXPECT_EQ(sheet, QPolygonF({{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}));
    spinOf(page, "Sheet W")->setMm(1200);
    EXPECT_EQ(sheet[1], QPointF(1200, 0));
    formField<QComboBox>(page, "Blank")->setCurrentIndex(1);
    // The disc is a polygon with a point every 5 degrees, centred on the origin. Index 18 is
    // therefore at 90 degrees and index 36 at 180; the default diameter of 98 gives the radius 49.
    ASSERT_EQ(sheet.size(), 72);
    EXPECT_NEAR(sheet[0].x(), 49, 1e-9);
    EXPECT_NEAR(sheet[18].y(), 49, 1e-9) << "counter-clockwise from +x";
    spinOf(page, "Disc Ø")->setMm(300);
    EXPECT_NEAR(sheet[36].x(), -150, 1e-9);
}

TEST_F(NestPageTest, SavedProgramIsTheTransformedSheet)
{
    QTemporaryDir dir;
    Seam seam;
    NestPage page;
    QSignalSpy status(&page, &NestPage::status);
    // With no parts the page answers with a message instead of a program.
    saveAndWait(page);
    EXPECT_EQ(seam.messages, QStringList{"Save G-code: Add parts first."});

    page.addPart("plate", Profile{{rect(0, 0, 80, 40), rect(10, 10, 8, 8)}});
    page.addPart("tab", Profile{{{{{0, 0}, {30, 0}, {0, 20}}, true}}});
    // Works on a copy and hands it back through setItems(). The two items get different turns and
    // mirrors, so a swapped axis or a wrong order of mirror and rotation would change the program.
    QList<NestItem> items = page.layoutView()->items;
    items[0].x = 120;
    items[0].y = 200;
    items[0].angle = 90;
    items[0].flipX = true;
    items[1].x = 300;
    items[1].y = 50;
    items[1].angle = 30;
    items[1].flipY = true;
    items.append(items[1]);
    items.last().x = 400;
    items.last().part = 7;  // names no part: not written
    page.layoutView()->setItems(items);
    checkOf(page, "Chain cuts (fewer pierces)")->setChecked(true);

    struct Case {
        const char* name;
        bool inches;
    };
    // The layout stays in millimetres in both rounds; the unit changes only how the program is
    // written, through outputInches.
    for (const Case& c : {Case{"metric", false}, Case{"inch", true}}) {
        SCOPED_TRACE(c.name);
        setInches(c.inches);
        seam.saveAnswer = dir.filePath(QString("sheet_%1.ngc").arg(c.name));
        saveAndWait(page);
        const QByteArray saved = readAll(seam.saveAnswer);
        ASSERT_FALSE(saved.isEmpty());

        std::vector<Contour> expected;
        for (const NestItem& item : page.layoutView()->items) {
            // Parts 0 and 1 exist, so this leaves out the added item that points at part 7, as the
            // page has to do.
            if (item.part > 1)
                continue;
            // Items hold degrees while the engine takes radians, so 90 becomes 1.5708. A mirror is
            // a scale of -1 on its axis. Contours are collected in item order, because the text
            // comparison below also depends on the order.
            for (const Contour& contour : quenmo::transformContours(page.partList()[item.part].outline, {item.x, item.y},
                                                                     item.angle * 0.017453292519943295,
                                                                     {item.flipX ? -1.0 : 1.0, item.flipY ? -1.0 : 1.0}))
                expected.push_back(contour);
        }
        // The other options keep the engine's defaults, so the page's untouched fields, kerf and
        // feed among them, have to agree with those defaults for the texts to match.
        quenmo::CutJobOptions options;
        options.chainCuts = true;
        options.outputInches = c.inches;
        EXPECT_EQ(saved.toStdString(), quenmo::make2DGcode(expected, options, nullptr));
        // The file is read without text mode, so a carriage return on disk would still be there to
        // find.
        EXPECT_FALSE(saved.contains('\r'));
        const rs274::Result checked = rs274::check(saved.toStdString());
        EXPECT_TRUE(checked.ok) << checked.messages;
        EXPECT_TRUE(page.infoText().startsWith("Saved — est ")) << page.infoText().toStdString();
        EXPECT_EQ(page.infoStyle(), "color: #7fc97f;");
        EXPECT_TRUE(status.last().at(0).toString().startsWith("Saved " + seam.saveAnswer + " — est "));
    }
    // Before the first save no folder is known, so a slash and the plain name are offered; the
    // second save starts in the folder of the first. This has to be read before the failing save
    // below adds another suggestion.
    EXPECT_EQ(seam.saveSuggestions.first(), "/nest.ngc");
    EXPECT_EQ(seam.saveSuggestions.last(), dir.path() + "/nest.ngc");

    seam.messages.clear();
    // The parent folder does not exist, so the file cannot be created, and the message has to name
    // the full path.
    seam.saveAnswer = dir.filePath("no_such_folder/sheet.ngc");
    saveAndWait(page);
    EXPECT_EQ(seam.messages, QStringList{"Save G-code: Cannot write " + seam.saveAnswer});
}

TEST_F(NestPageTest, SectionRoundTripAndOddPoints)
{
    NestPage page;
    page.addPart("a", Profile{{rect(0, 0, 50, 20), rect(5, 5, 4, 4)}});
    page.addPart("b", Profile{{{{{0, 0}, {30, 0}}, false}}});
    // The items are changed in place, without setItems(), so saveNestState() must read the view's
    // current items.
    page.layoutView()->items[1].flipY = true;
    page.layoutView()->items[1].angle = 45;
    formField<QComboBox>(page, "Blank")->setCurrentIndex(1);
    formField<QComboBox>(page, "Machine")->setCurrentIndex(2);
    spinOf(page, "Margin")->setMm(7);
    formField<QSpinBox>(page, "Rotations")->setValue(8);
    checkOf(page, "Chain cuts (fewer pierces)")->setChecked(true);
    const QJsonObject saved = page.saveNestState();
    // Points are stored as one flat list of x and y in turn: the four corners of the hole make
    // eight numbers.
    EXPECT_EQ(saved["parts"].toArray()[0].toObject()["contours"].toArray()[1].toObject()["pts"].toArray().size(), 8);
    EXPECT_FALSE(saved["parts"].toArray()[1].toObject()["contours"].toArray()[0].toObject()["closed"].toBool());

    NestPage other;
    other.loadNestState(saved);
    // Saving again and comparing the whole object covers each key that is written, without naming
    // them one by one.
    EXPECT_EQ(other.saveNestState(), saved);
    // The outline and the enabled state are derived from the fields, not part of the comparison
    // above, so they are checked apart. A count of 72 means the disc was drawn.
    EXPECT_EQ(other.layoutView()->sheet.size(), 72);
    EXPECT_TRUE(spinOf(other, "Max link")->isEnabled());

    QJsonObject odd = saved;
    QJsonArray partArray = odd["parts"].toArray();
    QJsonObject first = partArray[0].toObject();
    // Seven numbers make three points and a lone 99. There is also no "closed" key, and such a
    // contour has to load as closed.
    first["contours"] = QJsonArray{QJsonObject{{"pts", QJsonArray{0, 0, 10, 0, 10, 10, 99}}}};
    partArray[0] = first;
    odd["parts"] = partArray;
    QJsonArray items = odd["items"].toArray();
    // One item points past the two parts and the next names none at all; of the four items the two
    // good ones remain.
    items.append(QJsonObject{{"part", 5}, {"x", 1}});
    items.append(QJsonObject{{"x", 1}});
    odd["items"] = items;
    other.loadNestState(odd);
    ASSERT_EQ(other.partList()[0].outline.contours.size(), 1u);
    EXPECT_EQ(other.partList()[0].outline.contours[0].points.size(), 3u) << "a trailing odd number is dropped";
    EXPECT_TRUE(other.partList()[0].outline.contours[0].closed);
    EXPECT_EQ(other.layoutView()->items.size(), 2) << "items naming no part are skipped";

    // An empty section must reset the page, not leave the former job in place: Rotations goes from
    // 8 back to 4.
    other.loadNestState({});
    EXPECT_TRUE(other.partList().isEmpty());
    EXPECT_TRUE(other.layoutView()->items.isEmpty());
    EXPECT_EQ(formField<QComboBox>(other, "Blank")->currentIndex(), 0);
    EXPECT_EQ(formField<QSpinBox>(other, "Rotations")->value(), 4);
}

TEST_F(NestPageTest, SavedSpacingSurvivesALoadWhileCommonCutWasOn)
{
    NestPage page;
    checkOf(page, "Common cut (shared line)")->setChecked(true);
    // A fresh page supplies a complete state, so the test changes just the three keys it is about.
    QJsonObject state = NestPage().saveNestState();
    state["spacing"] = 2.0;
    state["kerf"] = 1.2;
    state["commonCut"] = false;
    // The box is still ticked when the load begins. If the new kerf reached a spacing that was
    // still locked to it, the saved 2.0 would end up as 1.2.
    page.loadNestState(state);
    EXPECT_DOUBLE_EQ(spinOf(page, "Spacing")->mm(), 2.0);
    EXPECT_DOUBLE_EQ(spinOf(page, "Kerf")->mm(), 1.2);
    EXPECT_TRUE(spinOf(page, "Spacing")->isEnabled());

    // The other way round: loading a state with the box ticked has to lock the field again, with
    // the spacing equal to the kerf.
    state["commonCut"] = true;
    state["spacing"] = 1.2;
    page.loadNestState(state);
    EXPECT_DOUBLE_EQ(spinOf(page, "Spacing")->mm(), 1.2);
    EXPECT_FALSE(spinOf(page, "Spacing")->isEnabled());
}

TEST_F(NestPageTest, PartFiles)
{
    QTemporaryDir dir;
    // Four loose lines: the page heals them into one closed square.
    const QString dxf = writeText(dir, "square.dxf",
                                  "0\nSECTION\n2\nENTITIES\n"
                                  "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n50\n21\n0\n"
                                  "0\nLINE\n8\n0\n10\n50\n20\n0\n11\n50\n21\n30\n"
                                  "0\nLINE\n8\n0\n10\n50\n20\n30\n11\n0\n21\n30\n"
                                  "0\nLINE\n8\n0\n10\n0\n20\n30\n11\n0\n21\n0\n"
                                  "0\nENDSEC\n0\nEOF\n");
    // An L-shaped plate standing on its edge: laid flat, its outline is the hull.
    const QString obj = writeText(dir, "bracket.obj",
                                  "v 0 0 0\nv 0 30 0\nv 0 30 10\nv 0 10 10\nv 0 10 20\nv 0 0 20\n"
                                  "v 4 0 0\nv 4 30 0\nv 4 30 10\nv 4 10 10\nv 4 10 20\nv 4 0 20\n"
                                  "f 1 2 3 4 5 6\nf 7 8 9 10 11 12\n");
    // Three points on one straight line: the hull has no area, so there is no contour to return.
    const QString flat = writeText(dir, "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n");
    // Opening a FIFO for reading blocks until a writer appears. The loader has to look at the file
    // type first, or this test would hang.
    const QString fifo = dir.filePath("pipe.stl");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        bool ok;
        QString error;
        std::size_t points;
    };
    // The L has six corners, but its inner corner (10, 10) lies inside the hull, which leaves 5
    // points. The STEP file is not created on disk, so its refusal has to come before any attempt
    // to read it.
    const Case cases[] = {
        {"a DXF of loose lines is healed", dxf, true, "", 4},
        {"a model becomes its convex outline seen from above", obj, true, "", 5},
        {"a model that is a line in plan gives no outline", flat, false, "no outline from flat.obj", 0},
        {"STEP is refused by the loader", dir.filePath("part.step"), false,
         "STEP support not built (configure Tarnivox with -DWITH_OCCT=ON)", 0},
        {"a missing model", dir.filePath("gone.stl"), false, "cannot open file: " + dir.filePath("gone.stl"), 0},
        {"a FIFO is never opened", fifo, false, "not a regular file: " + fifo, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Contour> contours;
        QString error;
        ASSERT_EQ(NestPage::loadPartOutline(c.path, contours, error), c.ok) << error.toStdString();
        if (c.ok) {
            ASSERT_EQ(contours.size(), 1u);
            EXPECT_EQ(contours[0].points.size(), c.points);
            EXPECT_TRUE(contours[0].closed);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }

    Seam seam;
    NestPage page;
    // The file in the middle fails. It must cost one message and no more: the files before and
    // after it are still added, in order.
    seam.openAnswer = {dxf, dir.filePath("gone.stl"), obj};
    page.addParts();
    ASSERT_EQ(page.partList().size(), 2);
    EXPECT_EQ(page.partList()[0].name, "square.dxf");
    EXPECT_EQ(page.partList()[1].name, "bracket.obj");
    EXPECT_EQ(seam.messages, QStringList{"Part load failed: cannot open file: " + dir.filePath("gone.stl")});
    seam.saveAnswer = "";
    // The square lands at the origin: without a margin it lies on the usable sheet.
    spinOf(page, "Margin")->setMm(0);
    // No wait here: the suggestion is recorded while the page asks for a file name, and the empty
    // answer stands for a cancelled dialog.
    page.saveGcode();
    ASSERT_FALSE(seam.saveSuggestions.isEmpty());
    EXPECT_EQ(seam.saveSuggestions.last(), dir.path() + "/nest.ngc") << "the folder of the first file chosen";
}

TEST_F(NestPageTest, ClearEmptiesPartsAndLayout)
{
    NestPage page;
    page.addPart("a", Profile{{rect(0, 0, 5, 5)}});
    buttonOf(page, "Clear")->click();
    EXPECT_TRUE(page.partList().isEmpty());
    EXPECT_TRUE(page.layoutView()->items.isEmpty());
    // An undo step kept from before would bring back items whose part is gone from the list.
    EXPECT_TRUE(page.layoutView()->undoStack.isEmpty());
    EXPECT_EQ(page.layoutView()->sheet.size(), 4);
    page.layoutView()->setItems({});
    // Undo on the cleared layout has to be harmless, and the text must count 0 parts.
    page.layoutView()->undo();
    EXPECT_EQ(page.infoText(), QString::fromUtf8("0 part(s) — check spacing by eye before saving."));
}
