// The Tube tab inside the real main window: its place and icon, the two
// settings boxes it is handed, File ▸ Open… (NC1) and Save G-code…, its status
// line and its project section.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "pages/tube/tube_page.h"
#include "settings/laser_options_box.h"
#include "settings/plasma_options_box.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Drives a real main window through its menu actions and form fields, then judges the outcome by
// the status bar, the page's view and the saved G-code. The fixture wipes settings and session,
// then answers file dialogs from its own strings, so a test sets openAnswer or saveAnswer, and
// makes the Tube tab current, before it triggers Open or Save. Saved programs are read back and
// run through the rs274 checker, whose trace of moves lets a test examine the motion and not just
// the text.
TubePage* pageOf(MainWindow& w) { return tabPage<TubePage>(w, "Tube"); }

std::string readProgram(const QString& path) { return readBytes(path).toStdString(); }

class TubeTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings and session must go before a test builds its window, or values left by an
        // earlier run could replace the defaults the tests start from.
        QSettings().clear();
        removeSessionFile();
        dialogs::Responder r;
        // The lambdas capture the fixture, not a copy of the answers, so each dialog gets whatever
        // the string holds at the moment it is asked.
        r.openFile = [this](const QString& title, const QString&, const QString&) {
            titles << title;
            return openAnswer;
        };
        r.saveFile = [this](const QString& title, const QString&, const QString&) {
            titles << title;
            return saveAnswer;
        };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        r.question = [](const QString&, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Yes; };
        dialogs::setResponder(r);
        // A fatal failure here keeps the test body from running without a folder to save into.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The installed lambdas point into this fixture, which is destroyed after the test, so
        // they must not outlive it.
        dialogs::setResponder({});
        removeSessionFile();
    }

    QString openAnswer, saveAnswer;
    QStringList titles, messages;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(TubeTab, SitsBetweenEngraveAndConversationalWithBothBoxes)
{
    MainWindow w;
    TubePage* page = pageOf(w);
    ASSERT_NE(page, nullptr);
    const int at = w.tabWidget()->indexOf(page);
    // Neighbours are matched by title and compared by index. A tab with a title not listed here
    // must be the Tube tab itself, so adding another tab to the window fails this loop until it is
    // listed.
    for (int i = 0; i < w.tabWidget()->count(); ++i) {
        const QString text = w.tabWidget()->tabText(i);
        const bool before = text == "2D Cut" || text == "Mill 3D" || text == "Engrave";
        const bool after = text == "Conversational" || text == "Nest";
        EXPECT_TRUE(before ? i < at : after ? i > at : text == "Tube") << text.toStdString();
    }
    EXPECT_FALSE(w.tabWidget()->tabIcon(at).isNull());
    // Pointer equality: the page must hold the very boxes shown in the docks, so that a value set
    // in a dock is the one the page uses.
    EXPECT_EQ(page->plasmaBox, w.plasmaDockWidget()->findChild<PlasmaOptionsBox*>());
    EXPECT_EQ(page->laserBox, w.laserDockWidget()->findChild<LaserOptionsBox*>());

    // A laser job takes its power from the laser box.
    page->laserBox->loadLaserState(QJsonObject{{"maxPower", 640.0}, {"cutPct", 50}, {"dynamic", false}});
    formField<QComboBox>(*page, "Machine")->setCurrentIndex(1);
    w.tabWidget()->setCurrentWidget(page);
    openAnswer = QStringLiteral(TARNIVOX_TEST_DATA) + "/nc1/chs_60_3_brace.nc1";
    windowAction(w, "&Open…")->trigger();
    // value(0) yields an empty string when no dialog was asked, so that case is a plain mismatch
    // and not an out-of-range access.
    EXPECT_EQ(titles.value(0), "Open DSTV NC1");
    EXPECT_EQ(w.statusBar()->currentMessage(),
              "Loaded chs_60_3_brace.nc1: 2 end cut(s), 4 hole(s) — parametric features suspended.");
    saveAnswer = dir.filePath("brace.ngc");
    windowAction(w, "&Save G-code…")->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + saveAnswer);
    QFile f(saveAnswer);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string program = f.readAll().toStdString();
    // Half of the 640 maximum is S320. The newlines on both sides demand the whole line, so S3200
    // would not match.
    EXPECT_NE(program.find("\nM3 S320\n"), std::string::npos);
    const rs274::Result r = rs274::check(program);
    EXPECT_TRUE(r.ok) << r.messages;
}

TEST_F(TubeTab, ProjectSectionTravelsThroughTheWindow)
{
    const QString project = dir.filePath("bar.tvox");
    {
        // This window is destroyed at the end of the block, so the one built afterwards shares no
        // page or widget with it.
        MainWindow w;
        TubePage* page = pageOf(w);
        ASSERT_NE(page, nullptr);
        formField<QComboBox>(*page, "Type")->setCurrentIndex(3);
        formField<UnitSpin>(*page, "Length")->setMm(1750);
        page->view->setSolid(true);
        page->view->setSolidColor(QColor("#123456"));
        const QJsonObject section = w.projectToJson().value("tube").toObject();
        EXPECT_EQ(section.value("type").toInt(), 3);
        EXPECT_EQ(section.value("length").toDouble(), 1750);
        EXPECT_EQ(section.value("solidColor").toString(), "#123456");
        ASSERT_TRUE(w.writeProject(project));
    }
    MainWindow w;
    ASSERT_TRUE(w.loadProject(project));
    TubePage* page = pageOf(w);
    EXPECT_EQ(formField<QComboBox>(*page, "Type")->currentIndex(), 3);
    EXPECT_EQ(formField<UnitSpin>(*page, "Length")->mm(), 1750);
    EXPECT_TRUE(page->view->isSolid());
    EXPECT_EQ(page->view->solidColor(), QColor("#123456"));
    // Filling the fields from the file changes many of them, yet must not count as an edit by the
    // user.
    EXPECT_FALSE(w.isModified());
    w.newProject();
    EXPECT_EQ(formField<QComboBox>(*page, "Type")->currentIndex(), 0);
    EXPECT_FALSE(page->view->isSolid());
}

// What a new user meets on the tab: the view's hint names what the tab opens,
// a tube file opens from File ▸ Open… and is cut at its ends and holes only,
// and a rectangular bar's hole over a corner is named in amber while its
// program turns the bar only with the torch above the corners.
TEST_F(TubeTab, HintTubeFileAndRectangularBarThroughTheWindow)
{
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TubePage* page = pageOf(w);
    ASSERT_NE(page, nullptr);
    w.tabWidget()->setCurrentWidget(page);
    // Gives the event loop time to lay out and paint the page before its frame is grabbed.
    QTest::qWait(50);

    const QString hint = page->view->hintText();
    EXPECT_EQ(hint, "Open a DSTV NC1 part, or set an end condition or add a feature, to preview the tube toolpath");
    EXPECT_FALSE(hint.contains("DXF"));
    // The text alone does not show that it is painted, so the pixels are examined too, in a band
    // 40 pixels high centred on the image.
    const QImage empty = page->view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QRect band(0, empty.height() / 2 - 20, empty.width(), 40);
    EXPECT_GT(countColour(empty, band, QColor(96, 100, 108), 12), 50) << "the hint is drawn across the view's middle";

    openAnswer = QStringLiteral(TARNIVOX_TEST_DATA) + "/nc1/chs_60_3x4_mitred_dstv.nc1";
    windowAction(w, "&Open…")->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(),
              "Loaded chs_60_3x4_mitred_dstv.nc1: 2 end cut(s), 2 hole(s) — parametric features suspended.");
    EXPECT_TRUE(page->view->hintText().isEmpty());
    saveAnswer = dir.filePath("tube.ngc");
    windowAction(w, "&Save G-code…")->trigger();
    const rs274::Result tube = rs274::check(readProgram(saveAnswer));
    ASSERT_TRUE(tube.ok) << tube.messages;
    // Only straight cutting moves are bounded, since a rapid may rightly travel the length of the
    // bar. The limit applies to the X travel of each single move.
    for (const rs274::Move& m : rs274::traceOf(tube.canonical).moves)
        if (m.kind == rs274::Move::Kind::Straight) {
            EXPECT_LT(std::fabs(m.x1 - m.x0), 25) << "a cut along the bar to X" << m.x1;
        }

    // Parametric features stay suspended while an import is loaded, so it has to go before the bar
    // and its hole are set up.
    byText<QPushButton>(*page, "Clear NC1 import")->click();
    formField<QComboBox>(*page, "Type")->setCurrentIndex(1);
    formField<UnitSpin>(*page, "Width (Y)")->setMm(100);
    formField<UnitSpin>(*page, "Height (Z)")->setMm(60);
    formField<QComboBox>(*page, "Element")->setCurrentIndex(1);
    formField<QDoubleSpinBox>(*page, "Axial X")->setValue(300);
    // On the 60 mm high face, a centre at 58 plus the radius of 10 reaches 68, beyond the edge at
    // 60, so the hole crosses the corner.
    formField<QDoubleSpinBox>(*page, "Across")->setValue(58);
    byText<QPushButton>(*page, "Add feature")->click();
    const QString result = page->resultText();
    // The leading newline requires the warning to be a line of its own, the last of the result.
    EXPECT_TRUE(result.endsWith("\nHole Ø20  X300 U58  @ face +Y: cut runs 7.25 mm past the face edge"))
        << result.toStdString();
    // Looking the label up by the full result text ensures that the colour checked belongs to the
    // label showing the warning.
    EXPECT_EQ(byText<QLabel>(*page, result)->styleSheet(), "color:#e0a040;");
    saveAnswer = dir.filePath("bar.ngc");
    windowAction(w, "&Save G-code…")->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + saveAnswer);
    const rs274::Result bar = rs274::check(readProgram(saveAnswer));
    ASSERT_TRUE(bar.ok) << bar.messages;
    // A corner of the 100 x 60 bar lies hypot(50, 30), about 58.31 mm, from the turning axis, and
    // it sweeps through that height as the bar turns.
    const double clearance = std::hypot(50, 30) + quenmo::kTurnClearance;
    size_t turns = 0;
    for (const rs274::Move& m : rs274::traceOf(bar.canonical).moves)
        if (std::fabs(m.a1 - m.a0) > 1e-6) {
            ++turns;
            // The lower end of the move counts, so turning while descending below the clearance
            // fails as well. The small allowance absorbs rounding in the program's numbers.
            EXPECT_GE(std::min(m.z0, m.z1), clearance - 1e-3) << "a turn to A" << m.a1;
        }
    // The count also proves that the loop met a turn at all; without one its height check would
    // never have run.
    EXPECT_EQ(turns, 1u) << "the face +Y turned up once";
}
