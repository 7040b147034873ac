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
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

TubePage* pageOf(MainWindow& w) { return tabPage<TubePage>(w, "Tube"); }

// The dialog lambdas read openAnswer and saveAnswer at the time of the call, so a test sets them
// just before it triggers the action. Until then a dialog returns an empty name.
class TubeTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        removeSessionFile();
        dialogs::Responder r;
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
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs with paths in a
        // folder that does not exist.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The lambdas point into this fixture and must be gone before it is.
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
    // The index of each tab is compared with that of Tube: the first group must lie to its left,
    // the second to its right. A title in neither group passes only if it is "Tube", so a newly
    // added tab fails here until it is put in one of the two lists.
    for (int i = 0; i < w.tabWidget()->count(); ++i) {
        const QString text = w.tabWidget()->tabText(i);
        const bool before = text == "2D Cut" || text == "Mill 3D" || text == "Engrave";
        const bool after = text == "Conversational" || text == "Nest";
        EXPECT_TRUE(before ? i < at : after ? i > at : text == "Tube") << text.toStdString();
    }
    EXPECT_FALSE(w.tabWidget()->tabIcon(at).isNull());
    // The pointers are compared, not the settings: the page must use the very box that sits in the
    // dock, so that what the user sets there reaches the page without copying.
    EXPECT_EQ(page->plasmaBox, w.plasmaDockWidget()->findChild<PlasmaOptionsBox*>());
    EXPECT_EQ(page->laserBox, w.laserDockWidget()->findChild<LaserOptionsBox*>());

    // A laser job takes its power from the laser box.
    page->laserBox->loadLaserState(QJsonObject{{"maxPower", 640.0}, {"cutPct", 50}, {"dynamic", false}});
    formField<QComboBox>(*page, "Machine")->setCurrentIndex(1);
    // Open and Save act on the current tab, so the Tube page has to be selected before the actions
    // are triggered.
    w.tabWidget()->setCurrentWidget(page);
    openAnswer = QStringLiteral(TARNIVOX_TEST_DATA) + "/nc1/chs_60_3_brace.nc1";
    windowAction(w, "&Open…")->trigger();
    // value(0) gives an empty string when no dialog was asked, so a missing dialog is a failed
    // check and not an out-of-range access.
    EXPECT_EQ(titles.value(0), "Open DSTV NC1");
    EXPECT_EQ(w.statusBar()->currentMessage(),
              "Loaded chs_60_3_brace.nc1: 2 end cut(s), 4 hole(s) — parametric features suspended.");
    saveAnswer = dir.filePath("brace.ngc");
    windowAction(w, "&Save G-code…")->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + saveAnswer);
    QFile f(saveAnswer);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string program = f.readAll().toStdString();
    // The power word is 50 percent of the 640 maximum: 640 * 50 / 100 = 320. With dynamic off the
    // beam is switched on by M3. The newlines on both sides pin the whole line, so that S3200
    // would not match.
    EXPECT_NE(program.find("\nM3 S320\n"), std::string::npos);
    const rs274::Result r = rs274::check(program);
    EXPECT_TRUE(r.ok) << r.messages;
}

TEST_F(TubeTab, ProjectSectionTravelsThroughTheWindow)
{
    const QString project = dir.filePath("bar.tvox");
    {
        // The first window is destroyed at the end of this scope, before the project is loaded
        // into another one.
        MainWindow w;
        TubePage* page = pageOf(w);
        ASSERT_NE(page, nullptr);
        // Index 3 differs from the index 0 that newProject() restores at the end, so a section
        // that was not loaded cannot pass unnoticed.
        formField<QComboBox>(*page, "Type")->setCurrentIndex(3);
        formField<UnitSpin>(*page, "Length")->setMm(1750);
        page->view->setSolid(true);
        // The colour is saved as its name, "#123456", and turned back into an equal QColor on
        // loading.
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
    EXPECT_FALSE(w.isModified());
    // The window still holds the loaded bar, so this checks that a new project resets the page's
    // fields and the view's solid display, not just the file name.
    w.newProject();
    EXPECT_EQ(formField<QComboBox>(*page, "Type")->currentIndex(), 0);
    EXPECT_FALSE(page->view->isSolid());
}
