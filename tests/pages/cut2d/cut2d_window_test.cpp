// The 2D Cut tab inside the real window: what it shows is what it saves (the
// docks and an applied chart row reach the preview and the program), a
// project keeps a drawing it cannot find, unedited values stay exact across a
// unit switch, and a restored drawing is framed at the size the view is shown.
#include "pages/cut2d/cut2d_page.h"
#include "tests/gui_test_util.h"
#include "tests/pages/cut2d/cut2d_test_util.h"

#include "app/main_window.h"
#include "common/dialogs.h"
#include "engine/cut2d/cut_job_entry.h"
#include "engine/cut2d/planner.h"
#include "settings/laser_options_box.h"
#include "settings/plasma_options_box.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"
#include "views/cut2d_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace {

using quenmo::CutJobOptions;

// Each test works a real MainWindow through its widgets and scripted dialog answers, then compares
// the result line, the project or the saved program with expected values, several of them computed
// directly by the engine. SetUp clears the stored settings and the session file, because a new
// window restores the last session by itself. openPlate() and saveGcode() are the usual way in and
// out. Where a change must lead to a new plan, the test notes plansShown() first and waits for it
// to rise. Some tests build several windows in turn, and what one leaves on disk is what the next
// one starts from.
const QString kData = QStringLiteral(TARNIVOX_TEST_DATA);

// These helpers return references into the window's own widget tree, so they are valid only while
// that window lives. They dereference the search result, so the widget must exist.
PlasmaOptionsBox& plasmaOf(MainWindow& w) { return *w.plasmaDockWidget()->findChild<PlasmaOptionsBox*>(); }
LaserOptionsBox& laserOf(MainWindow& w) { return *w.laserDockWidget()->findChild<LaserOptionsBox*>(); }
Cut2DPage& pageOf(MainWindow& w) { return *w.findChild<Cut2DPage*>(); }

// Returns at once when nothing is pending and false after 20 seconds. It cannot tell a new plan
// from the old one, so tests that need a new one also watch plansShown().
bool waitForPlan(Cut2DPage& page) { return QTest::qWaitFor([&] { return !page.planPending(); }, 20000); }

class Cut2DWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings().clear();
        QFile::remove(sessionPath());
        // One test writes the session file itself before any window exists, so the folder has to
        // be there.
        QDir().mkpath(QFileInfo(sessionPath()).path());
        setInches(false);
        dialogs::Responder r;
        r.openFile = [this](const QString&, const QString&, const QString&) { return openAnswer; };
        r.saveFile = [this](const QString&, const QString&, const QString&) { return saveAnswer; };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        // Each question takes the next queued answer, and its text is recorded. With the queue
        // empty the reply is Cancel, so a question that a test did not foresee stops the action
        // and does not discard work.
        r.question = [this](const QString&, const QString& text, QMessageBox::StandardButtons) {
            questions << text;
            if (answers.empty())
                return QMessageBox::Cancel;
            const auto a = answers.front();
            answers.pop_front();
            return a;
        };
        dialogs::setResponder(r);
        // A private copy, because a test renames the drawing to make it go missing; the shared
        // test data stays untouched.
        plate = dir.filePath("plate.dxf");
        ASSERT_TRUE(QFile::copy(kData + "/heal/plate.dxf", plate));
    }
    void TearDown() override
    {
        dialogs::setResponder({});
        QFile::remove(sessionPath());
        setInches(false);
    }

    void openPlate(MainWindow& w)
    {
        w.selectTab(TabCut2D);
        openAnswer = plate;
        w.openForActiveTab();
        // A fatal assertion in a helper ends the helper, not the test that called it.
        ASSERT_FALSE(pageOf(w).workingOutline().empty());
        ASSERT_TRUE(waitForPlan(pageOf(w)));
    }
    QByteArray saveGcode(MainWindow& w, const QString& name)
    {
        saveAnswer = dir.filePath(name);
        // The save command acts on the active tab, so the 2D Cut tab is selected first.
        w.selectTab(TabCut2D);
        w.saveGcodeForActiveTab();
        EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + saveAnswer);
        return readBytes(saveAnswer);
    }
    QString status(MainWindow& w) { return w.statusBar()->currentMessage(); }

    QTemporaryDir dir;
    QString plate;
    QString openAnswer, saveAnswer;
    QStringList messages, questions;
    std::deque<QMessageBox::StandardButton> answers;
};

TEST_F(Cut2DWindow, DockChangesReplanAndAreWhatTheProgramSays)
{
    // The same edit is described twice: change makes it in the dock as a user would, expect makes
    // it directly in the options. The two must lead to the same statistics and the same program.
    struct Case {
        const char* name;
        int machine;  // the page's machine index
        std::function<void(MainWindow&)> change;
        std::function<void(CutJobOptions&)> expect;
        bool changesStatistics;  // the plan or its time differs
    };
    // Rows ending in false change the program but not the statistics line. For them the program
    // comparison is what proves that the edit arrived, while the last check of the loop proves
    // that the line stayed as it was.
    const Case cases[] = {
        {"corner loops", 0, [](MainWindow& w) { byText<QCheckBox>(plasmaOf(w), "Corner loops (sharp outside corners)")->setChecked(true); },
         [](CutJobOptions& o) { o.loops = true; }, false},
        {"the small-hole rule", 0, [](MainWindow& w) { formField<UnitSpin>(plasmaOf(w), "Skip holes under Ø")->setMm(40); },
         [](CutJobOptions& o) { o.holeDia = 40; }, true},
        {"hole overburn", 0, [](MainWindow& w) { formField<UnitSpin>(plasmaOf(w), "Hole overburn")->setMm(2); },
         [](CutJobOptions& o) { o.overburn = 2; }, true},
        {"probing every pierce", 0, [](MainWindow& w) { formField<QComboBox>(plasmaOf(w), "Probe (IHS)")->setCurrentIndex(1); },
         [](CutJobOptions& o) { o.probeMode = quenmo::ProbeMode::EveryPierce; }, true},
        {"no Z axis (pierce height 0)", 0, [](MainWindow& w) { formField<UnitSpin>(plasmaOf(w), "Pierce height")->setMm(0); },
         [](CutJobOptions& o) { o.pierceH = 0; }, false},
        {"anti-dive typed and Return", 0,
         [](MainWindow& w) {
             // Typed key by key and ended with Return, so the field's own commit path is exercised
             // rather than a setter.
             auto* edit = formField<QLineEdit>(plasmaOf(w), "Anti-dive: hold the height under");
             edit->selectAll();
             QTest::keyClicks(edit, "1500");
             QTest::keyClick(edit, Qt::Key_Return);
         },
         [](CutJobOptions& o) { o.antiDiveFeed = 1500; }, false},
        {"laser passes", 1, [](MainWindow& w) { formField<QSpinBox>(laserOf(w), "Passes")->setValue(3); },
         [](CutJobOptions& o) { o.passes = 3; }, true},
        {"laser pierce dwell", 1, [](MainWindow& w) { formField<QDoubleSpinBox>(laserOf(w), "Pierce dwell (s)")->setValue(0.4); },
         [](CutJobOptions& o) { o.pierceSec = 0.4; }, true},
        {"laser assist gas", 1, [](MainWindow& w) { formField<QComboBox>(laserOf(w), "Assist gas")->setCurrentIndex(2); },
         [](CutJobOptions& o) { o.gas = quenmo::GasKind::Nitrogen; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        openPlate(w);
        Cut2DPage& page = pageOf(w);
        formField<QComboBox>(page, "Machine")->setCurrentIndex(c.machine);
        ASSERT_TRUE(waitForPlan(page));
        // Taken after the machine switch but before the dock edit, then altered by expect. Reading
        // the options after the edit would let a dock value that never reaches the page go
        // unnoticed.
        CutJobOptions expected = page.buildCutJobOptions();
        c.expect(expected);
        const QString before = page.resultText();
        // Must be read before the change; a count taken afterwards could already include the new
        // plan, and the wait would then time out.
        const int shown = page.plansShown();

        c.change(w);
        // The higher count shows that a new plan arrived, and the pending check shows that no
        // further one is on its way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.plansShown() > shown && !page.planPending(); }, 20000));
        EXPECT_EQ(page.resultText(), statistics(page.workingOutline(), expected));
        const QByteArray program = saveGcode(w, "dock.ngc");
        EXPECT_EQ(program, QByteArray::fromStdString(quenmo::make2DGcode(page.workingOutline(), expected, nullptr)));
        const rs274::Result checked = rs274::check(program.toStdString());
        EXPECT_TRUE(checked.ok) << checked.messages;
        // Works in both directions: it fails when an expected difference is missing and when an
        // unexpected one appears.
        EXPECT_EQ(page.resultText() != before, c.changesStatistics);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(Cut2DWindow, AppliedChartRowReachesTheProgram)
{
    MainWindow w;
    openPlate(w);
    Cut2DPage& page = pageOf(w);
    PlasmaOptionsBox& box = plasmaOf(w);
    box.reloadLibrariesFrom(kData + "/cutcharts", QString());
    const int shown = page.plansShown();
    QTest::mouseClick(box.findChild<QPushButton*>("chartApply"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.plansShown() > shown && !page.planPending(); }, 20000));

    // The 1/4" row of the inch chart: kerf 0.06 in, 100 in/min, pierce 0.5 s.
    const CutJobOptions o = page.buildCutJobOptions();
    // The page holds millimetres, so the inch row arrives converted: 0.06 × 25.4 = 1.524 and 100 ×
    // 25.4 = 2540.
    EXPECT_NEAR(o.kerf, 1.524, 1e-9);
    EXPECT_NEAR(o.feed, 2540, 1e-9);
    EXPECT_NEAR(o.pierceDelay, 0.5, 1e-9);
    EXPECT_EQ(o.appliedLibrary, "test-inch");
    EXPECT_EQ(page.resultText(), statistics(page.workingOutline(), o));
    const QByteArray program = saveGcode(w, "chart.ngc");
    EXPECT_TRUE(program.contains(" F2540\n")) << program.toStdString();
    EXPECT_EQ(program, QByteArray::fromStdString(quenmo::make2DGcode(page.workingOutline(), o, nullptr)));
    const rs274::Result checked = rs274::check(program.toStdString());
    EXPECT_TRUE(checked.ok) << checked.messages;

    // A new project forgets the row, and its note says so.
    const QString note = box.findChild<QLabel*>("chartNote")->text();
    EXPECT_TRUE(note.startsWith("book value  •  verified")) << note.toStdString();
    // Queued before newProject(), because the question is asked while that call runs.
    answers = {QMessageBox::Discard};  // the applied row is unsaved work
    w.newProject();
    EXPECT_FALSE(box.findChild<QLabel*>("chartNote")->text().contains("verified"));
    EXPECT_EQ(page.buildCutJobOptions().appliedLibrary, "");
}

// A chart row beyond what a field holds is cut as the field clamps it: the
// status line, the project and the program all give the value the field took.
TEST_F(Cut2DWindow, AChartRowBeyondTheFieldsIsSaidAsTheFieldsTookIt)
{
    struct Case {
        const char* name;
        double kerfWidth, cutSpeed, pierceDelay;  // the chart row, in mm, mm/min and s
        double kerf, feed, pierce;  // what the fields hold
        const char* line;
    };
    // Each row after the first exceeds one limit and keeps the other two values in range, so a
    // clamp applied to the wrong field is noticed. For example 150000 mm/min becomes 100000 while
    // the kerf stays 1.5 and the pierce 0.3.
    const Case cases[] = {
        {"a row every field holds", 1.5, 3400, 0.3, 1.5, 3400, 0.3,
         "Cut chart applied — kerf 1.5 mm, feed 3400 mm/min, pierce 0.3 s"},
        {"a feed above the field's 100000 mm/min", 1.5, 150000, 0.3, 1.5, 100000, 0.3,
         "Cut chart applied — kerf 1.5 mm, feed 100000 mm/min, pierce 0.3 s"},
        {"a kerf wider than the field's 50 mm", 60, 3400, 0.3, 50, 3400, 0.3,
         "Cut chart applied — kerf 50 mm, feed 3400 mm/min, pierce 0.3 s"},
        {"a pierce delay longer than the field's 30 s", 1.5, 3400, 45, 1.5, 3400, 30,
         "Cut chart applied — kerf 1.5 mm, feed 3400 mm/min, pierce 30 s"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case, so each reload finds one chart with one row and the Apply button has
        // no other row to take.
        const QString folder = dir.filePath(QString("charts%1").arg(round++));
        ASSERT_TRUE(QDir().mkpath(folder));
        // arg() fills the lowest-numbered placeholder first, whatever its place in the text: the
        // kerf goes to %1 at the end, the speed to %2 and the delay to %3.
        const QString row = QString(R"({"schemaVersion": "1.0",
          "library": {"id": "edge", "units": {"length": "mm", "speed": "mm/min", "pressure": "bar"}},
          "powerSupplies": [{"id": "ps", "processes": [{"processId": 1, "name": "45 A air", "amperage": 45,
            "cuts": [{"material": "mild_steel", "thickness": 3, "cutSpeed": %2, "cutHeight": 1.5,
                      "pierceHeight": 3.8, "pierceDelay": %3, "kerfWidth": %1}]}]}]})")
                                .arg(c.kerfWidth)
                                .arg(c.cutSpeed)
                                .arg(c.pierceDelay);
        ASSERT_TRUE(writeBytes(folder + "/edge.json", row.toUtf8()));
        MainWindow w;
        openPlate(w);
        Cut2DPage& page = pageOf(w);
        plasmaOf(w).reloadLibrariesFrom(folder, QString());
        const int shown = page.plansShown();
        QTest::mouseClick(plasmaOf(w).findChild<QPushButton*>("chartApply"), Qt::LeftButton);
        // Checked straight after the click, before the wait for the plan: the status line and the
        // fields must take the row at once.
        EXPECT_EQ(status(w), QString(c.line));
        EXPECT_DOUBLE_EQ(formField<UnitSpin>(page, "Kerf")->mm(), c.kerf);
        EXPECT_DOUBLE_EQ(formField<UnitSpin>(page, "Feed")->mm(), c.feed);
        EXPECT_DOUBLE_EQ(formField<UnitSpin>(page, "Pierce")->mm(), c.pierce);
        // The project must store the clamped value too; with the chart's own number in it, a
        // reopened job would differ from the one on screen.
        const QJsonObject saved = w.projectToJson().value("cut2d").toObject();
        EXPECT_DOUBLE_EQ(saved.value("kerf").toDouble(), c.kerf);
        EXPECT_DOUBLE_EQ(saved.value("feed").toDouble(), c.feed);
        EXPECT_DOUBLE_EQ(saved.value("pierce").toDouble(), c.pierce);

        ASSERT_TRUE(QTest::qWaitFor([&] { return page.plansShown() > shown && !page.planPending(); }, 20000));
        const QByteArray program = saveGcode(w, "edge.ngc");
        // number() writes up to six significant digits, so the largest feed appears as 100000 and
        // not in exponent form. The line end after it rules out a longer number that merely begins
        // the same way.
        EXPECT_TRUE(program.contains(" F" + QByteArray::number(c.feed) + "\n")) << program.left(1500).toStdString();
        EXPECT_TRUE(program.contains("G4 P" + QByteArray::number(c.pierce))) << program.left(1500).toStdString();
        rs274::expectAccepted(program.toStdString());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(Cut2DWindow, ProjectKeepsADrawingItCannotFind)
{
    const QString project = dir.filePath("bracket.tvox");
    {
        MainWindow w;
        openPlate(w);
        saveAnswer = project;
        w.saveProjectAs();
    }
    // Renamed rather than deleted, since the last block puts the drawing back under its old path.
    const QString moved = dir.filePath("moved.dxf");
    ASSERT_TRUE(QFile::rename(plate, moved));
    // The window's line names the file; the tab's own line gives its path.
    const QString missing = "2D Cut: DXF not found — " + QFileInfo(plate).fileName();
    {
        MainWindow w;
        openAnswer = project;
        w.openProject();
        EXPECT_EQ(status(w), "Opened project " + project + "  —  " + missing);
        EXPECT_TRUE(pageOf(w).workingOutline().empty());
        // A drawing that cannot be found is no edit, so the project must not count as changed.
        EXPECT_FALSE(w.isModified());
        w.saveProject();
        // Saving with an empty outline must still write the old path; otherwise one save while the
        // drawing is away would lose the link for good.
        EXPECT_EQ(QJsonDocument::fromJson(readBytes(project)).object().value("cut2d").toObject().value("dxf"),
                  plate);
        // With nothing modified, closing asks no question. It also leaves behind the session that
        // the next block restores.
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(questions.isEmpty());
    }
    {
        // The restored session says the same and still counts as saved.
        MainWindow w;
        // No open command comes first: building the window is enough to restore the session and
        // set this line.
        EXPECT_EQ(status(w), "Restored your last session (bracket).  —  " + missing);
        EXPECT_FALSE(w.isModified());
        EXPECT_EQ(pageOf(w).saveCut2DState().value("dxf").toString(), plate);

        // Closing the drawing is the user's decision to drop it.
        QTest::mouseClick(byText<QPushButton>(pageOf(w), "Close"), Qt::LeftButton);
        // Dropping the drawing clears the path that was kept above, and this counts as a change,
        // so the close below needs an answer ready.
        EXPECT_EQ(pageOf(w).saveCut2DState().value("dxf").toString(), "");
        EXPECT_TRUE(w.isModified());
        answers = {QMessageBox::Discard};
        EXPECT_TRUE(w.close());
    }
    {
        // With the drawing back where the project says, it opens as before.
        ASSERT_TRUE(QFile::rename(moved, plate));
        MainWindow w;
        openAnswer = project;
        // Covers a question about the restored session; the block does not check whether it is
        // asked.
        answers = {QMessageBox::Discard};
        w.openProject();
        EXPECT_EQ(status(w), "Opened project " + project);
        EXPECT_FALSE(pageOf(w).workingOutline().empty());
    }
}

TEST_F(Cut2DWindow, OpeningAnotherProjectAsksAboutThisOne)
{
    MainWindow w;
    openPlate(w);
    saveAnswer = dir.filePath("first.tvox");
    w.saveProjectAs();
    // Changing a value after the save is what makes the window ask before it opens anything else.
    formField<UnitSpin>(pageOf(w), "Kerf")->setMm(2.2);
    ASSERT_TRUE(w.isModified());
    answers = {QMessageBox::Cancel};
    w.openProject();
    // Comparing the whole list also proves that the question came exactly once. The name in it is
    // the project's file name without its extension.
    EXPECT_EQ(questions, QStringList{"Save changes to first before opening another project?"});
}

TEST_F(Cut2DWindow, UnitSwitchAndUneditedFieldsKeepTheStoredValues)
{
    MainWindow w;
    PlasmaOptionsBox& box = plasmaOf(w);
    box.reloadLibrariesFrom(kData + "/cutcharts", QString());
    openPlate(w);
    auto* edit = formField<QLineEdit>(box, "Anti-dive: hold the height under");
    edit->selectAll();
    QTest::keyClicks(edit, "1200");
    QTest::keyClick(edit, Qt::Key_Return);
    auto* thickness = box.findChild<QComboBox*>("chartThickness");
    thickness->lineEdit()->selectAll();
    // Typed as a bare number, which takes the display unit; the project then stores it as "7 mm".
    QTest::keyClicks(thickness->lineEdit(), "7");
    saveAnswer = dir.filePath("units.tvox");
    w.saveProjectAs();
    ASSERT_FALSE(w.isModified());
    const QJsonObject saved = QJsonDocument::fromJson(readBytes(saveAnswer)).object();
    EXPECT_EQ(saved.value("plasma").toObject().value("chartThickness").toString(), "7 mm");

    setInches(true);
    EXPECT_FALSE(w.isModified()) << "a unit switch is no edit";
    // 1200 / 25.4 is 47.244, shown with one decimal, so the visible text no longer carries the
    // exact value.
    EXPECT_EQ(edit->text(), "47.2");
    // 7 / 25.4 = 0.275591. Switching back further down must give "7 mm" again without a rounding
    // remainder.
    EXPECT_EQ(thickness->currentText(), "0.275591 in") << "a typed thickness survives the switch";
    // Return in a field the user did not edit stores nothing new.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    // Reading the shown 47.2 back would give 47.2 × 25.4 = 1198.88, so an exact 1200 proves that
    // the stored value was kept.
    EXPECT_EQ(pageOf(w).buildCutJobOptions().antiDiveFeed, 1200.0);
    EXPECT_FALSE(w.isModified());

    setInches(false);
    EXPECT_EQ(thickness->currentText(), "7 mm");
    EXPECT_FALSE(w.isModified());
}

TEST_F(Cut2DWindow, RestoredDrawingIsFramedAtTheShownSize)
{
    // Written before the window is built, because the constructor reads it. The drawing is
    // therefore loaded before the window is resized and shown, and a frame computed at that moment
    // would suit another size.
    QJsonObject session{{"app", "Tarnivox"}, {"version", 1}, {"cut2d", QJsonObject{{"dxf", plate}}}};
    ASSERT_TRUE(writeBytes(sessionPath(), QJsonDocument(session).toJson()));
    MainWindow w;
    Cut2DView* view = pageOf(w).preview();
    ASSERT_FALSE(pageOf(w).workingOutline().empty());
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Lets resize and layout events that are still queued reach the view before its scale is read.
    QTest::qWait(20);
    // Must be read before fitView(), which sets the scale anew.
    const double framed = view->viewScale();
    view->fitView();
    EXPECT_DOUBLE_EQ(framed, view->viewScale()) << "the first frame is the one Fit gives at this size";

    // Once the user zooms, a resize leaves the view where the user put it.
    QWheelEvent wheel(QPointF(view->width() / 2.0, view->height() / 2.0), view->mapToGlobal(QPointF(10, 10)),
                      QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    const double zoomed = view->viewScale();
    // Fatal, since an unchanged scale would make the resize check below prove nothing about a
    // zoomed view.
    ASSERT_NE(zoomed, framed);
    w.resize(1000, 700);
    QTest::qWait(20);
    EXPECT_EQ(view->viewScale(), zoomed);
}

// A plate with two holes that cut, three too small for the kerf, and entities
// the reader does not take; written as group-code lines.
QByteArray plateWithLeftovers()
{
    // DXF text is a sequence of pairs, a group code on one line and its value on the next, so each
    // list below must hold an even number of strings.
    QStringList lines{"0", "SECTION", "2", "ENTITIES"};
    const auto add = [&](std::initializer_list<const char*> pairs) {
        for (const char* p : pairs)
            lines << p;
    };
    // Code 90 gives four vertices, 70 with value 1 closes the outline, and the 10 and 20 pairs are
    // x and y: a rectangle of 120 × 80.
    add({"0", "LWPOLYLINE", "8", "0", "90", "4", "70", "1", "10", "0", "20", "0", "10", "120", "20", "0", "10", "120",
         "20", "80", "10", "0", "20", "80"});
    // Code 40 is the radius, so these two holes are 16 mm across and leave room for the kerf.
    for (const char* x : {"30", "90"})
        add({"0", "CIRCLE", "8", "0", "10", x, "20", "40", "40", "8"});
    // With a radius of 0.4 these holes are 0.8 mm across. They count as contours that were read
    // but get no cut.
    for (const char* x : {"50", "60", "70"})
        add({"0", "CIRCLE", "8", "0", "10", x, "20", "20", "40", "0.4"});
    // Five of one kind and two of another, so the message shows whether each type is counted
    // separately.
    for (int i = 0; i < 5; ++i)
        add({"0", "SPLINE", "8", "0", "10", "10", "20", "70"});
    for (int i = 0; i < 2; ++i)
        add({"0", "TEXT", "8", "0", "10", "5", "20", "5", "1", "PLATE 7"});
    add({"0", "ENDSEC", "0", "EOF"});
    return lines.join('\n').toUtf8() + '\n';
}

}  // namespace

TEST_F(Cut2DWindow, LeftOutEntitiesAndUncutHolesAreSaid)
{
    const QString drawing = dir.filePath("leftovers.dxf");
    ASSERT_TRUE(writeBytes(drawing, plateWithLeftovers()));
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.selectTab(TabCut2D);
    openAnswer = drawing;
    w.openForActiveTab();
    Cut2DPage& page = pageOf(w);
    ASSERT_TRUE(waitForPlan(page));

    // The six contours are the outline, two large holes and three small ones; the seven skipped
    // entities are not among them. Just the start is compared, as more text follows in brackets.
    EXPECT_TRUE(status(w).startsWith("Loaded leftovers.dxf — 6 contours, 120.0 × 80.0 mm; skipped 5 SPLINE, 2 TEXT  ("))
        << status(w).toStdString();
    EXPECT_EQ(page.fileText(), "leftovers.dxf  (6 contours, 120.0 × 80.0 mm; skipped 5 SPLINE, 2 TEXT)");
    const QString result = page.resultText();
    // The outline and the two large holes make three cuts, which leaves the three small holes for
    // the "not cut" note.
    EXPECT_TRUE(result.startsWith("3 cuts  |  ")) << result.toStdString();
    EXPECT_TRUE(result.contains("  CHECK  |  3 contours not cut  |  skipped 5 SPLINE, 2 TEXT\nest "))
        << result.toStdString();
    // The label is looked up by the very text it shows, so this also proves that resultText() is
    // what stands on the page.
    QLabel* resultLabel = byText<QLabel>(page, result);
    ASSERT_NE(resultLabel, nullptr);
    // The colour is compared as a style string, so a different notation for the same colour would
    // fail here.
    EXPECT_EQ(resultLabel->styleSheet(), "color: #e0a040;");

    saveScreenshot(w, "cut2d_leftovers.png");
}
