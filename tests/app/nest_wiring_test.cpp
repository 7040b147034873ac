// The Nest tab inside the real main window: outlines from the 2D Cut page,
// cut-chart kerf and feed, the project section, File menu actions, and a
// window closed while an auto nest runs.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "pages/cut2d/cut2d_page.h"
#include "pages/nest/nest_page.h"
#include "settings/laser_options_box.h"
#include "settings/plasma_options_box.h"
#include "engine/cut2d/cut_job_entry.h"
#include "engine/nest/nest.h"
#include "tests/rs274_check.h"
#include "tests/gui_test_util.h"
#include "tests/window_test_util.h"

#include "bench/nest_parts.h"

#include <QAction>
#include <QDockWidget>
#include <QScrollArea>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Gives each test a clean start and answers for the user by default: questions get Discard, file
// dialogs are cancelled and other dialogs accepted. A test that needs a real file name sets its
// own responder over this one.
class NestWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings and the session file outlive a window, so anything left from another run could
        // change the defaults the tests count on. TearDown clears both again for the tests that
        // follow.
        QSettings().clear();
        removeSessionFile();
        dialogs::Responder r;
        r.question = [](const QString&, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Discard; };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        // An empty list stands for a cancelled dialog. The title is kept, which shows which page
        // handled the menu action.
        r.openFiles = [this](const QString& title, const QString&, const QString&) {
            asked << title;
            return QStringList();
        };
        r.saveFile = [this](const QString& title, const QString&, const QString&) {
            asked << title;
            return QString();
        };
        r.exec = [](QDialog&) { return int(QDialog::Accepted); };
        dialogs::setResponder(r);
    }
    void TearDown() override
    {
        // The handlers capture this, so they must be dropped before the fixture is destroyed.
        dialogs::setResponder({});
        removeSessionFile();
        QSettings().clear();
    }

    QTemporaryDir dir;
    QStringList messages;
    QStringList asked;
};

}  // namespace

// Follows one part from the 2D Cut page into the nest, through the saved program and into a second
// window. The steps build on each other: the kerf and feed applied from the chart are the ones
// expected in the program and again in the reloaded project.
TEST_F(NestWiring, OutlinesChartsAndTheProjectSection)
{
    MainWindow w;
    auto* cut2d = w.findChild<Cut2DPage*>();
    auto* nest = w.findChild<NestPage*>();
    ASSERT_TRUE(cut2d && nest);
    const int nestTab = w.tabWidget()->indexOf(nest);
    EXPECT_EQ(w.tabWidget()->tabText(nestTab), "Nest");

    const QString dxf = dir.filePath("plate.dxf");
    QFile file(dxf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A rectangle from (200, 300) to (260, 340), drawn away from the origin so that the shift made
    // on the way into the nest can be seen.
    file.write("0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n"
               "10\n200\n20\n300\n10\n260\n20\n300\n10\n260\n20\n340\n10\n200\n20\n340\n0\nENDSEC\n0\nEOF\n");
    file.close();
    ASSERT_TRUE(cut2d->loadDxf(dxf));
    for (QPushButton* b : cut2d->findChildren<QPushButton*>())
        if (b->text() == "Add to Nest")
            b->click();
    ASSERT_EQ(nest->partList().size(), 1);
    EXPECT_EQ(nest->partList()[0].name, "plate.dxf");
    // The far corner at (60, 40) is the plate's own size, so the outline was moved to start at the
    // origin instead of keeping its drawing position.
    const quenmo::Bounds2 box = quenmo::contourBounds(nest->partList()[0].outline.contours);
    EXPECT_EQ(box.max.x, 60);
    EXPECT_EQ(box.max.y, 40);
    EXPECT_EQ(w.tabWidget()->currentIndex(), nestTab);
    // It lands at the origin, inside the sheet's margin; without one it lies on the usable sheet.
    EXPECT_EQ(w.statusBar()->currentMessage(), "1 part(s) in the layout; 1 part off the sheet, not cut");
    formField<UnitSpin>(*nest, "Margin")->setMm(0);

    // Emitted directly in place of a user applying a chart row: kerf 2.5, feed 3200, pierce time
    // 0.7 s.
    emit w.findChild<PlasmaOptionsBox*>()->cutChartApplied(2.5, 3200, 0.7);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*nest, "Kerf")->mm(), 2.5);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*nest, "Feed")->mm(), 3200);

    // Both actions belong to the File menu and act on the tab in front, which is the Nest tab
    // since the part was added.
    windowAction(w, "&Open…")->trigger();
    windowAction(w, "&Save G-code…")->trigger();
    EXPECT_EQ(asked, QStringList({"Add parts", "Save G-code"}));

    // The sheet's program carries the torch settings of the dock.
    auto* plasma = w.findChild<PlasmaOptionsBox*>();
    // Toggling one torch option makes the dock differ from the plain options. Without that
    // difference the comparison with withoutDock could not tell whether the dock was read.
    for (QCheckBox* box : plasma->findChildren<QCheckBox*>())
        if (box->text().startsWith("Corner loops"))
            box->toggle();
    const QString gcode = dir.filePath("sheet.ngc");
    dialogs::Responder r;
    r.saveFile = [&gcode](const QString&, const QString&, const QString&) { return gcode; };
    r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
    dialogs::setResponder(r);
    windowAction(w, "&Save G-code…")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!nest->savePending(), 20000);
    quenmo::CutJobOptions options;
    options.kerf = 2.5;
    options.feed = 3200;
    const NestItem& item = nest->layoutView()->items[0];
    // Rebuilds the expected contours with angle 0 and scale 1, as the part was added but neither
    // turned nor mirrored.
    const std::vector<quenmo::Contour> sheet =
        quenmo::transformContours(nest->partList()[0].outline, {item.x, item.y}, 0, {1, 1});
    // Must be generated before the two fill calls, because they write the dock's settings into the
    // same options.
    const std::string withoutDock = quenmo::make2DGcode(sheet, options, nullptr);
    plasma->fillPlasmaOptions(options);
    // The laser box has no meta-object of its own: it is reached through its dock.
    auto* laserArea = qobject_cast<QScrollArea*>(w.laserDockWidget()->widget());
    ASSERT_TRUE(laserArea);
    // The cast is unchecked and relies on the dock holding a scroll area with the laser box
    // directly inside it. A change to that nesting has to be followed here.
    static_cast<LaserOptionsBox*>(laserArea->widget())->fillLaserOptions(options);
    QFile written(gcode);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const std::string program = written.readAll().toStdString();
    // Compares the whole text, so any setting the page fails to pass on, or passes on differently,
    // breaks the test.
    EXPECT_EQ(program, quenmo::make2DGcode(sheet, options, nullptr));
    EXPECT_NE(program, withoutDock);
    // Of the applied row only the kerf and feed reach the tab: it pierces for
    // its fixed 0.5 s, not the row's 0.7 s, as the README says.
    EXPECT_NE(program.find("\nM3\nG4 P0.5\n"), std::string::npos) << program;
    EXPECT_EQ(program.find("P0.7"), std::string::npos);
    const rs274::Result checked = rs274::check(program);
    EXPECT_TRUE(checked.ok) << checked.messages;
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Saved " + gcode));

    const QString project = dir.filePath("job.tvox");
    ASSERT_TRUE(w.writeProject(project));
    // A second window shows that the values come from the project file and not from the state of
    // the first.
    MainWindow other;
    ASSERT_TRUE(other.loadProject(project));
    auto* loaded = other.findChild<NestPage*>();
    ASSERT_EQ(loaded->partList().size(), 1);
    EXPECT_EQ(loaded->layoutView()->items.size(), 1);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*loaded, "Kerf")->mm(), 2.5);
    // Filling the fields while loading must not count as an edit, or the user would be asked to
    // save a project just opened.
    EXPECT_FALSE(other.isModified());
}

// Closing has to stop the running nest and leave the old layout in place, with no result arriving
// for a window that is gone.
TEST_F(NestWiring, ClosingTheWindowDuringANestCancelsAndWaits)
{
    MainWindow w;
    auto* nest = w.findChild<NestPage*>();
    w.tabWidget()->setCurrentWidget(nest);
    w.show();
    // The job is made large so that it is still running when the timer fires: 20 parts at 200
    // copies each make 4000 copies, tried at 8 rotations.
    formField<UnitSpin>(*nest, "Sheet W")->setMm(6000);
    formField<UnitSpin>(*nest, "Sheet H")->setMm(3000);
    formField<QSpinBox>(*nest, "Rotations")->setValue(8);
    formField<QSpinBox>(*nest, "Qty per part")->setValue(200);
    for (int i = 0; i < 20; ++i)
        nest->addPart(QString("p%1").arg(i), bench::irregularPart(i, 120));
    bool closed = false, runningAtClose = false;
    // Set before the nest starts, because autoNest returns only when the nest is over. The timer
    // fires from the events handled meanwhile, and the captured locals are still alive then.
    QTimer::singleShot(300, &w, [&] {
        runningAtClose = nest->autoNestRunning();
        closed = w.close();
    });
    nest->autoNest();
    // Guards the test itself: had the nest ended before the timer fired, the checks below would
    // say nothing about cancelling.
    EXPECT_TRUE(runningAtClose);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(nest->autoNestRunning());
    EXPECT_EQ(nest->infoText(), "Nest cancelled: the layout is unchanged.");
    // One item per added part, as before the nest; none of the copies tried so far were kept.
    EXPECT_EQ(nest->layoutView()->items.size(), 20);
}
