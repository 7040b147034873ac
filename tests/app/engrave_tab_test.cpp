// The Engrave tab inside the real main window: its place among the tabs, the
// laser box it is handed, File ▸ Open… and Save G-code…, its status line and
// its project section.
#include "app/main_window.h"
#include "app/startup.h"
#include "pages/engrave/engrave_page.h"
#include "settings/laser_options_box.h"
#include "tests/pages/engrave/engrave_test_util.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"
#include "views/engrave_view.h"

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QDockWidget>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

EngravePage* pageOf(MainWindow& w) { return tabPage<EngravePage>(w, "Engrave"); }

// Each test starts with empty settings and no session file, so a new window has nothing to
// restore, and the seam supplies the answers to file dialogs. Windows are locals of the test
// bodies and are gone before TearDown() runs, so a session file written while one closes is
// removed as well.
class EngraveTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        removeSessionFile();
        seam.install();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        removeSessionFile();
    }

    EngraveSeam seam;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(EngraveTab, TheTabSitsAfterTheCutTabsAndTheLaserBoxDrivesTheBorder)
{
    MainWindow w;
    EngravePage* page = pageOf(w);
    ASSERT_NE(page, nullptr);
    const int engraveAt = w.tabWidget()->indexOf(page);
    // Each title falls into one of three groups: before Engrave, after it, or Engrave itself. A
    // title in none of them reaches the last comparison and fails, so a new tab has to be added to
    // one of the lists here.
    for (int i = 0; i < w.tabWidget()->count(); ++i) {
        const QString text = w.tabWidget()->tabText(i);
        const bool before = text == "2D Cut" || text == "Mill 3D";
        const bool after = text == "Tube" || text == "Conversational" || text == "Nest";
        EXPECT_TRUE(before ? i < engraveAt : after ? i > engraveAt : text == "Engrave") << text.toStdString();
    }
    ASSERT_NE(page->laserBox, nullptr) << "the window hands the page its laser box";
    auto* box = w.laserDockWidget()->findChild<LaserOptionsBox*>();
    ASSERT_EQ(page->laserBox, box);
    // The cut power is the percentage of the maximum: 640 × 50 / 100 = 320, the S320 looked for in
    // the saved program.
    box->loadLaserState(QJsonObject{{"maxPower", 640.0}, {"cutPct", 50}, {"dynamic", false}});

    w.tabWidget()->setCurrentWidget(page);
    ASSERT_TRUE(testPicture(30, 20).save(dir.filePath("logo.png")));
    // The seam answers while the action runs, so the answer has to be in place before trigger().
    seam.openAnswer = dir.filePath("logo.png");
    windowAction(w, "&Open…")->trigger();
    ASSERT_TRUE(settle(*page));
    EXPECT_EQ(seam.openTitles.value(0), "Open image");
    EXPECT_EQ(w.statusBar()->currentMessage(), "Loaded logo.png (30×20 px)");

    byText<QCheckBox>(*page, "Cut border after engrave")->setChecked(true);
    seam.saveAnswer = dir.filePath("logo.ngc");
    windowAction(w, "&Save G-code…")->trigger();
    ASSERT_TRUE(settle(*page));
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + dir.filePath("logo.ngc"));
    const std::string program = readAll(dir.filePath("logo.ngc")).toStdString();
    // The line breaks on both sides make this a whole-line match: S3200 or a further word on the
    // line would not count.
    EXPECT_NE(program.find("\nM3 S320\n"), std::string::npos) << "the border at half of the box's 640";
    // M30 ends a program. Just one of them means the border cut was joined in ahead of the end,
    // not added after it as a second program.
    EXPECT_EQ(countOf(program, "M30"), 1u);
    const rs274::Result r = rs274::check(program);
    EXPECT_TRUE(r.ok) << r.messages;
}

TEST_F(EngraveTab, ProjectSectionTravelsThroughTheWindow)
{
    const QString project = dir.filePath("job.tvox");
    writeAll(dir.filePath("outline.dxf"), squareDxf(0, 0, 20));
    {
        MainWindow w;
        EngravePage* page = pageOf(w);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->loadEngraveOutline(dir.filePath("outline.dxf")));
        // Cleared after the outline is loaded, so the project is saved with an outline but without
        // a border cut. On the way back the outline is loaded again and must not switch the box
        // on.
        byText<QCheckBox>(*page, "Cut border after engrave")->setChecked(false);
        formField<UnitSpin>(*page, "Feed")->setMm(4200);
        formField<QComboBox>(*page, "Source")->setCurrentIndex(1);
        ASSERT_TRUE(settle(*page));
        const QJsonObject section = w.projectToJson().value("engrave").toObject();
        EXPECT_EQ(section.value("feed").toDouble(), 4200);
        EXPECT_EQ(section.value("outline").toString(), dir.filePath("outline.dxf"));
        ASSERT_TRUE(w.writeProject(project));
    }
    MainWindow w;
    ASSERT_TRUE(w.loadProject(project));
    EngravePage* page = pageOf(w);
    ASSERT_TRUE(settle(*page));
    EXPECT_EQ(formField<UnitSpin>(*page, "Feed")->mm(), 4200);
    EXPECT_EQ(formField<QComboBox>(*page, "Source")->currentIndex(), 1);
    EXPECT_EQ(page->cutOutlinePath(), dir.filePath("outline.dxf"));
    EXPECT_FALSE(byText<QCheckBox>(*page, "Cut border after engrave")->isChecked())
        << "the project's border choice outlives the outline load";
    EXPECT_FALSE(w.isModified()) << "loading the outline leaves the project as saved";
}

TEST_F(EngraveTab, ScreenshotOfTheTabInTheDarkWindow)
{
    const QPalette before = qApp->palette();
    // setStyle() hands ownership of the style to the application, so nothing here deletes it.
    QStyle* style = QStyleFactory::create("Fusion");
    qApp->setStyle(style);
    qApp->setPalette(darkPalette());
    {
        MainWindow w;
        w.show();
        EngravePage* page = pageOf(w);
        ASSERT_NE(page, nullptr);
        w.tabWidget()->setCurrentWidget(page);
        QImage photo(600, 400, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                // Checkered 40-pixel tiles with a ramp in each kind. Pixel (0, 0) has the even sum
                // 0 and gets 230; pixel (40, 0) has the sum 1 and gets 40 + 40 × 200 / 600 = 53.
                // The extremes, 239 at the right edge and 81 at the bottom, stay within a grey
                // byte.
                const int g = (x / 40 + y / 40) % 2 ? 40 + x * 200 / 600 : 230 - y * 150 / 400;
                photo.setPixel(x, y, qRgb(g, g, g));
            }
        ASSERT_TRUE(photo.save(dir.filePath("tiles.png")));
        ASSERT_TRUE(page->loadEngraveImage(dir.filePath("tiles.png")));
        byText<QCheckBox>(*page, "Cut border after engrave")->setChecked(true);
        formField<QDoubleSpinBox>(*page, "Rotate")->setValue(15);
        ASSERT_TRUE(settle(*page));
        page->preview()->fitView();
        w.grab().save("/tmp/engrave_window.png");
        EXPECT_TRUE(page->resultText().endsWith("(+ border cut)"));
    }
    qApp->setPalette(before);
}
