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
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <string>
#include <vector>
#include <unistd.h>

// A failed size comparison prints millimetres, not bytes.
inline void PrintTo(const QSizeF& size, std::ostream* out) { *out << size.width() << " x " << size.height(); }

namespace {

// A 100 x 60 plate with two round holes of 8 mm radius at (25, 30) and
// (75, 30), its outline first; `holes` are the entities after the outline.
QByteArray plateDxf(const QByteArray& holes)
{
    // The text is DXF pairs, a group code on one line and its value on the next. The outline is a
    // closed polyline of four corners. The holes go in ahead of ENDSEC so that they belong to the
    // entities, and each must start with its own "0" line and end with a newline, or the pairs
    // after it fall out of step.
    return "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n"
           "10\n0\n20\n0\n10\n100\n20\n0\n10\n100\n20\n60\n10\n0\n20\n60\n" +
           holes + "0\nENDSEC\n0\nEOF\n";
}

// The numbers are taken as text so that a caller can write one that is no number, such as "nan"
// for the radius.
QByteArray circleEntity(const char* x, const char* y, const char* r)
{
    // The first literal is made a QByteArray so that + joins text; two bare char pointers cannot
    // be added.
    return QByteArray("0\nCIRCLE\n8\n0\n10\n") + x + "\n20\n" + y + "\n40\n" + r + "\n";
}

// How many of the two holes the program cuts: a move with the beam on that
// comes within 9 mm of a hole's centre can only be that hole's cut.
int holesCut(const std::string& program)
{
    const rs274::Result r = rs274::check(program);
    // A helper that returns a value cannot use ASSERT, which returns nothing, so a rejected
    // program is recorded here and the count goes on.
    EXPECT_TRUE(r.ok) << r.messages;
    int cut = 0;
    // The plate's edge comes no nearer to a centre than 25 mm and the centres are 50 mm apart, so
    // a limit of 9 mm takes in a cut at 8 mm radius but neither the outline nor the other hole.
    for (const quenmo::Vec2 centre : {quenmo::Vec2{25, 30}, quenmo::Vec2{75, 30}}) {
        bool near = false;
        for (const rs274::Move& m : rs274::traceOf(r.canonical).moves) {
            if (!m.on || m.kind == rs274::Move::Kind::Traverse)
                continue;
            std::vector<quenmo::Vec2> points;
            // Points along the whole move are tested, not just its ends, because a move can pass
            // close to a centre while both its ends lie further off.
            rs274::appendPointsAlong(m, 0.5, points);
            for (const quenmo::Vec2& p : points)
                near = near || std::hypot(p.x - centre.x, p.y - centre.y) < 9;
        }
        cut += near ? 1 : 0;
    }
    return cut;
}

EngravePage* pageOf(MainWindow& w) { return tabPage<EngravePage>(w, "Engrave"); }

// The fixture is built anew for each test, so the dialog answers and the temporary folder are
// never shared. The helpers drive the window through its menu actions, while the seam supplies the
// file names a user would pick.
class EngraveTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings and the session file outlive a window. What an earlier test left there would be
        // read by the next MainWindow, so both go before any window is built.
        QSettings().clear();
        removeSessionFile();
        seam.install();
        // A fatal failure here keeps the test body from running, so no test writes into a folder
        // that does not exist.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // A window that closes saves its session, so the file is removed again for whatever runs
        // next.
        removeSessionFile();
    }

    // TARNIVOX_SCREENSHOT_DIR names a folder for pictures of the window.
    void screenshot(MainWindow& w, const QString& name)
    {
        // With the variable unset nothing is grabbed and no time is spent waiting.
        const QString out = qEnvironmentVariable("TARNIVOX_SCREENSHOT_DIR");
        if (!out.isEmpty()) {
            // The wait runs the event loop, so pending layout and painting are done before the
            // picture is taken.
            QTest::qWait(50);
            EXPECT_TRUE(w.grab().save(out + "/" + name));
        }
    }
    // The window shown at its own size with the Engrave tab up.
    EngravePage* showEngraveTab(MainWindow& w)
    {
        // The fixed size keeps the layout the same from run to run. The window has to be shown and
        // the tab in front for the isVisible() checks on the page's labels to mean anything, since
        // a child of a hidden widget counts as hidden.
        w.resize(1280, 800);
        w.show();
        EngravePage* page = pageOf(w);
        EXPECT_NE(page, nullptr);
        w.tabWidget()->setCurrentWidget(page);
        return page;
    }
    // The answer has to be in place before the action runs, because the action asks for it at
    // once. Nothing is waited for here; a test that needs the page's later work calls settle()
    // itself.
    void openThroughWindow(MainWindow& w, const QString& path)
    {
        seam.openAnswer = path;
        windowAction(w, "&Open…")->trigger();
    }
    // Saves through File ▸ Save G-code… and hands back the program.
    std::string saveThroughWindow(MainWindow& w, EngravePage& page, const QString& name)
    {
        // The name is set before the trigger, and settle() comes before the file is read, so the
        // text handed back is that of a finished save. The status line is checked in between: a
        // save that failed shows up there and not merely as an empty program.
        seam.saveAnswer = dir.filePath(name);
        windowAction(w, "&Save G-code…")->trigger();
        EXPECT_TRUE(settle(page));
        EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + seam.saveAnswer);
        return readAll(seam.saveAnswer).toStdString();
    }

    // It answers the dialogs and records their titles, messages and questions. The records grow
    // through a test, so an exact comparison late in a test needs them cleared first.
    EngraveSeam seam;
    QTemporaryDir dir;
};

// The size shown in the form, in mm.
QSizeF sizeFields(EngravePage& page)
{
    return {formField<UnitSpin>(page, "Width")->mm(), formField<UnitSpin>(page, "Height")->mm()};
}

// The raster's size as the program's header names it, "( raster engrave: 3000x1500 px ...".
QSize rasterHeaderSize(const std::string& program)
{
    // The marker is 18 characters long, so the text read starts right at the size. From "3000x1500
    // px" the first word is "3000x1500", which splits at the x into 3000 and 1500. Without the
    // marker the result is a default QSize, -1 by -1, which equals no real raster.
    const size_t at = program.find("( raster engrave: ");
    if (at == std::string::npos)
        return {};
    const QString words = QString::fromStdString(program.substr(at + 18, 40)).section(' ', 0, 0);
    return {words.section('x', 0, 0).toInt(), words.section('x', 1, 1).toInt()};
}

// The box of every move the interpreter makes with the beam on.
QRectF cutBox(const std::string& program)
{
    const rs274::Result r = rs274::check(program);
    EXPECT_TRUE(r.ok) << r.messages;
    // The box starts inside out so that the first point sets all four sides. If the program never
    // moves with the beam on it stays that way, with a width of -2e9, and a comparison with a real
    // size fails.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const rs274::Move& m : rs274::traceOf(r.canonical).moves) {
        if (!m.on || m.kind == rs274::Move::Kind::Traverse)
            continue;
        std::vector<quenmo::Vec2> points;
        // The step is finer than in holesCut because the box is compared to within 0.06 mm, and
        // the furthest point of a curve can lie between its ends.
        rs274::appendPointsAlong(m, 0.05, points);
        for (const quenmo::Vec2& p : points) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

}  // namespace

TEST_F(EngraveTab, TheTabSitsAfterTheCutTabsAndTheLaserBoxDrivesTheBorder)
{
    MainWindow w;
    EngravePage* page = pageOf(w);
    ASSERT_NE(page, nullptr);
    const int engraveAt = w.tabWidget()->indexOf(page);
    for (int i = 0; i < w.tabWidget()->count(); ++i) {
        const QString text = w.tabWidget()->tabText(i);
        const bool before = text == "2D Cut" || text == "Mill 3D";
        const bool after = text == "Tube" || text == "Conversational" || text == "Nest";
        // A tab that is in neither list must be Engrave itself, so a tab added under a new name
        // fails here until it is given a side.
        EXPECT_TRUE(before ? i < engraveAt : after ? i > engraveAt : text == "Engrave") << text.toStdString();
    }
    ASSERT_NE(page->laserBox, nullptr) << "the window hands the page its laser box";
    auto* box = w.laserDockWidget()->findChild<LaserOptionsBox*>();
    // It has to be the very box in the dock, not a second one with equal values, or changes made
    // in the dock would not reach the page.
    ASSERT_EQ(page->laserBox, box);
    // The values differ from one another so that the result can be traced: 50 percent of 640 gives
    // the S320 looked for below, and with "dynamic" off the beam is switched on by M3.
    box->loadLaserState(QJsonObject{{"maxPower", 640.0}, {"cutPct", 50}, {"dynamic", false}});

    w.tabWidget()->setCurrentWidget(page);
    ASSERT_TRUE(testPicture(30, 20).save(dir.filePath("logo.png")));
    seam.openAnswer = dir.filePath("logo.png");
    windowAction(w, "&Open…")->trigger();
    ASSERT_TRUE(settle(*page));
    // value(0) gives an empty string if no dialog was opened, so the check fails instead of
    // reading past the end of the list.
    EXPECT_EQ(seam.openTitles.value(0), "Open image");
    EXPECT_EQ(w.statusBar()->currentMessage(), "Loaded logo.png (30×20 px)");

    // The border has to be asked for before saving, since the S320 line comes from the border and
    // not from the raster.
    byText<QCheckBox>(*page, "Cut border after engrave")->setChecked(true);
    seam.saveAnswer = dir.filePath("logo.ngc");
    windowAction(w, "&Save G-code…")->trigger();
    ASSERT_TRUE(settle(*page));
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + dir.filePath("logo.ngc"));
    const std::string program = readAll(dir.filePath("logo.ngc")).toStdString();
    // The newlines on both sides make it a whole line, so a longer number such as S3200 does not
    // match.
    EXPECT_NE(program.find("\nM3 S320\n"), std::string::npos) << "the border at half of the box's 640";
    // Engraving and border share one program: an end after the raster would stop the machine
    // before the border is cut.
    EXPECT_EQ(countOf(program, "M30"), 1u);
    const rs274::Result r = rs274::check(program);
    EXPECT_TRUE(r.ok) << r.messages;
}

TEST_F(EngraveTab, AnOutlineNotReadWholeIsNamedInAmberWhereItIsAdded)
{
    const QByteArray holes = circleEntity("25", "30", "8") + circleEntity("75", "30", "8");
    const QByteArray whole = plateDxf(holes);
    // All rows run in one window, one after the other, so each load also has to replace the
    // outline and the note of the row before.
    struct Case {
        const char* name;
        const char* file;
        QByteArray text;
        QString note;  // the amber line under the outline buttons; empty: none shown
        int holes;     // holes the saved program cuts
    };
    // The cut is made at the "0" line of the first circle, so the short file ends on a complete
    // outline and loses both holes along with ENDSEC and EOF. The last two rows keep the hole at
    // (25, 30) and spoil only the one at (75, 30), which leaves one hole to cut.
    const Case cases[] = {
        {"the whole plate is cut with its holes and nothing is said", "plate.dxf", whole, "", 2},
        {"a plate cut off after its outline is cut without its holes, and the page says so", "cut_short.dxf",
         whole.left(whole.indexOf("0\nCIRCLE")), "cut_short.dxf: file ends before its EOF", 0},
        {"a hole the reader passes over is named", "spline.dxf",
         plateDxf(circleEntity("25", "30", "8") + "0\nSPLINE\n8\n0\n10\n75\n20\n30\n"),
         "spline.dxf: skipped 1 SPLINE", 1},
        {"a hole whose radius is not a number is named", "nan.dxf",
         plateDxf(circleEntity("25", "30", "8") + circleEntity("75", "30", "nan")),
         "nan.dxf: 1 unreadable entity", 1},
    };
    MainWindow w;
    EngravePage* page = showEngraveTab(w);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testPicture(30, 20).save(dir.filePath("logo.png")));
    openThroughWindow(w, dir.filePath("logo.png"));
    // The raster far from the plate: only the outline's cut comes near its holes.
    formField<UnitSpin>(*page, "Origin X")->setMm(300);
    auto* note = page->findChild<QLabel*>("outlineNote");
    ASSERT_NE(note, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(dir.filePath(c.file), c.text);
        seam.openAnswer = dir.filePath(c.file);
        byText<QPushButton>(*page, "Load cut outline (DXF)…")->click();
        ASSERT_TRUE(settle(*page));
        EXPECT_TRUE(seam.messages.isEmpty()) << "not read whole is no failure";
        // Visibility and text are checked apart: a label could be hidden and still hold the words
        // of the previous outline.
        EXPECT_EQ(note->isVisible(), !c.note.isEmpty());
        EXPECT_EQ(note->text(), c.note);
        EXPECT_EQ(note->styleSheet(), "color: #e0a040;");
        // The status line names the file once, so the note's own file name is dropped after its
        // first ": ". "spline.dxf: skipped 1 SPLINE" becomes "Cut outline: spline.dxf — skipped 1
        // SPLINE".
        const QString said = "Cut outline: " + QString(c.file);
        EXPECT_EQ(w.statusBar()->currentMessage(),
                  c.note.isEmpty() ? said : said + " — " + c.note.mid(c.note.indexOf(": ") + 2));
        seam.saveAnswer = dir.filePath(QString(c.file).replace(".dxf", ".ngc"));
        windowAction(w, "&Save G-code…")->trigger();
        ASSERT_TRUE(settle(*page));
        EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + seam.saveAnswer);
        EXPECT_EQ(holesCut(readAll(seam.saveAnswer).toStdString()), c.holes);
        if (QString(c.file) == "cut_short.dxf") {
            screenshot(w, "engrave_cut_short_outline.png");
            // The note goes with the outline buttons when the source is text, and comes back with them.
            formField<QComboBox>(*page, "Source")->setCurrentIndex(1);
            EXPECT_FALSE(note->isVisible());
            formField<QComboBox>(*page, "Source")->setCurrentIndex(0);
            EXPECT_TRUE(note->isVisible());
        }
    }
    // The last row left its note showing, so closing the outline has something to take away.
    page->findChild<QPushButton*>("closeOutline")->click();
    EXPECT_FALSE(note->isVisible()) << "the note goes with the outline it was about";
    EXPECT_TRUE(note->text().isEmpty());
}

TEST_F(EngraveTab, EachSourceKeepsItsOwnSizeAndTextShowsTheSizeItTakes)
{
    const QString project = dir.filePath("sizes.tvox");
    ASSERT_TRUE(testPicture(600, 300).save(dir.filePath("wide.png")));
    {
        MainWindow w;
        EngravePage* page = showEngraveTab(w);
        ASSERT_NE(page, nullptr);
        openThroughWindow(w, dir.filePath("wide.png"));
        ASSERT_TRUE(byText<QCheckBox>(*page, "Lock aspect")->isChecked());
        // With the aspect locked, setting only the width must bring the height along: 600 x 300 px
        // is 2:1, so 300 mm gives 150 mm.
        formField<UnitSpin>(*page, "Width")->setMm(300);
        ASSERT_TRUE(settle(*page));
        ASSERT_EQ(sizeFields(*page), QSizeF(300, 150));

        auto* source = formField<QComboBox>(*page, "Source");
        auto* render = formField<QComboBox>(*page, "Render");
        source->setCurrentIndex(1);
        page->findChild<QPlainTextEdit*>()->setPlainText("Tarnivox");
        ASSERT_TRUE(settle(*page));
        // For text the fields report a size and do not take one, so they cannot be edited.
        EXPECT_FALSE(formField<UnitSpin>(*page, "Width")->isEnabled());

        struct Case {
            const char* name;
            int render;
        };
        // The order matters after the loop: Render is left at 0, filled, and the project is saved
        // that way. The check in the second window, which compares the width with the rendered
        // picture, relies on it.
        for (const Case& c : {Case{"as outlines the fields show the ink of the glyphs", 1},
                              Case{"filled the fields show the picture the raster engraves", 0}}) {
            SCOPED_TRACE(c.name);
            render->setCurrentIndex(c.render);
            ASSERT_TRUE(settle(*page));
            const QSizeF shown = sizeFields(*page);
            const std::string program = saveThroughWindow(w, *page, QString("text%1.ngc").arg(c.render));
            if (c.render == 1) {
                EXPECT_NEAR(shown.height(), 10, 1e-9) << "the text height";
                const QRectF cut = cutBox(program);
                // The cut is sampled every 0.05 mm, so its box can fall slightly short of the true
                // ink; the tolerance is just above that step.
                EXPECT_NEAR(cut.width(), shown.width(), 0.06);
                EXPECT_NEAR(cut.height(), shown.height(), 0.06);
                screenshot(w, "engrave_text_outline_size.png");
            } else {
                // The picture is drawn at 10 px to the millimetre, so a picture 400 px wide has to
                // show as 40 mm. The same pixel counts must reach the program's header, which
                // shows that the text is not scaled again on the way.
                const QImage picture = page->renderTextImage();
                EXPECT_NEAR(shown.width(), picture.width() / 10.0, 1e-9);
                EXPECT_NEAR(shown.height(), picture.height() / 10.0, 1e-9);
                EXPECT_EQ(rasterHeaderSize(program), QSize(picture.width(), picture.height()));
                rs274::expectAccepted(program);
                screenshot(w, "engrave_text_fill_size.png");
            }
        }

        // The project keeps the image's size, whatever the text shows.
        ASSERT_TRUE(w.writeProject(project));
        // The source is still text at this point, so 300 x 150 can only come from the size kept
        // for the image, not from what the fields show.
        const QJsonObject section = w.projectToJson().value("engrave").toObject();
        EXPECT_EQ(section.value("width").toDouble(), 300);
        EXPECT_EQ(section.value("height").toDouble(), 150);

        source->setCurrentIndex(0);
        ASSERT_TRUE(settle(*page));
        EXPECT_EQ(sizeFields(*page), QSizeF(300, 150)) << "the image as it was, 2:1";
        EXPECT_TRUE(byText<QCheckBox>(*page, "Lock aspect")->isChecked());
        // At 10 px to the millimetre, 300 x 150 mm makes 3000 x 1500 px, whatever the 600 x 300 px
        // of the file.
        EXPECT_TRUE(page->resultText().startsWith("3000 × 1500 px  |  300.0 × 150.0  mm")) << page->resultText().toStdString();
        EXPECT_EQ(rasterHeaderSize(saveThroughWindow(w, *page, "image.ngc")), QSize(3000, 1500));
        screenshot(w, "engrave_image_after_text.png");
    }
    MainWindow w;
    ASSERT_TRUE(w.loadProject(project));
    EngravePage* page = pageOf(w);
    ASSERT_TRUE(settle(*page));
    EXPECT_EQ(formField<QComboBox>(*page, "Source")->currentIndex(), 1);
    EXPECT_EQ(sizeFields(*page).width(), page->renderTextImage().width() / 10.0) << "the text shows its own size";
    // Filling the fields and rendering the text after a load must not count as edits, or the user
    // would be asked to save a project nobody touched.
    EXPECT_FALSE(w.isModified());
    formField<QComboBox>(*page, "Source")->setCurrentIndex(0);
    ASSERT_TRUE(settle(*page));
    EXPECT_EQ(sizeFields(*page), QSizeF(300, 150)) << "the image's size came back with the project";
}

TEST_F(EngraveTab, MissingInputsAreMarkedOnThePageAndANewProjectLeavesNoWordOfTheOld)
{
    // Each row saves a job with a picture and an outline, spoils both files while no window is
    // open, and brings the job back by one of the two routes.
    struct Case {
        const char* name;
        bool restored;    // through the session at the next start, else File ▸ Open Project…
        bool unreadable;  // the files are there but hold no picture or drawing, else moved away
    };
    // The folder name uses the number before the project name raises it, so inputs0 goes with
    // job0.tvox, while the screenshot of that row already carries a 1.
    int round = 0;
    for (const Case& c : {Case{"opened with its picture and outline moved away", false, false},
                          Case{"restored with its picture and outline moved away", true, false},
                          Case{"opened with its picture and outline unreadable", false, true}}) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString("inputs%1").arg(round));
        const QString project = dir.filePath(QString("job%1.tvox").arg(round++));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The ampersand is there for the label, which holds rich text: the name has to appear
        // escaped as a&amp;b.png.
        ASSERT_TRUE(testPicture(48, 32).save(folder + "/a&b.png"));
        writeAll(folder + "/border.dxf", squareDxf(0, 0, 40));
        {
            MainWindow w;
            EngravePage* page = pageOf(w);
            ASSERT_TRUE(page->loadEngraveOutline(folder + "/border.dxf"));
            ASSERT_TRUE(page->loadEngraveImage(folder + "/a&b.png"));
            ASSERT_TRUE(w.writeProject(project));
            w.setProjectPath(project);
            // Closing writes the session that the "restored" row starts from, so it must happen
            // while both inputs can still be read.
            ASSERT_TRUE(w.close());
        }
        if (c.unreadable) {
            for (const char* name : {"/a&b.png", "/border.dxf"})
                writeAll(folder + name, "no picture or drawing here\n");
        } else {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        const QString why = c.unreadable ? "cannot read:" : "not found:";
        // The session has to go before the next window is built. Otherwise the job would come back
        // by itself and the rows that use Open Project would not test that route.
        if (!c.restored)
            removeSessionFile();
        MainWindow w;
        EngravePage* page = showEngraveTab(w);
        if (!c.restored) {
            seam.openAnswer = project;
            w.openProject();
        }
        w.tabWidget()->setCurrentWidget(page);  // the project brings back the tab it was saved on
        ASSERT_TRUE(settle(*page));
        // The label is found by its full text, so a null result means that the reason or the
        // escaped name differs.
        auto* info = byText<QLabel>(*page, "<i>" + why + "</i> a&amp;b.png");
        ASSERT_NE(info, nullptr) << "the page's own label names its picture and why it is not shown";
        EXPECT_TRUE(info->isVisible());
        auto* note = page->findChild<QLabel*>("outlineNote");
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), why + " border.dxf");
        auto* closeImage = page->findChild<QPushButton*>("closeImage");
        auto* closeOutline = page->findChild<QPushButton*>("closeOutline");
        EXPECT_TRUE(closeImage->isEnabled() && closeOutline->isEnabled()) << "Close drops a reference";
        EXPECT_EQ(w.statusBar()->currentMessage(),
                  (c.unreadable ? "Engrave: cannot read image — " : "Engrave: image not found — ") + folder +
                      "/a&b.png");
        screenshot(w, QString("engrave_missing_%1.png").arg(round));
        QJsonObject saved = w.projectToJson().value("engrave").toObject();
        // The paths stay in the project although the files could not be loaded. Saving now must
        // not lose them, since the files may be put back; only Close drops them, as checked
        // further down.
        EXPECT_EQ(saved.value("image").toString(), folder + "/a&b.png");
        EXPECT_EQ(saved.value("outline").toString(), folder + "/border.dxf");

        closeImage->click();
        closeOutline->click();
        // It is the same label as before, now with other words, so the pointer found above still
        // serves.
        EXPECT_EQ(info->text(), "<i>no image</i>");
        EXPECT_FALSE(note->isVisible());
        saved = w.projectToJson().value("engrave").toObject();
        EXPECT_EQ(saved.value("image").toString(), "");
        EXPECT_EQ(saved.value("outline").toString(), "");
    }

    // After New Project nothing on the page speaks of the work before.
    MainWindow w;
    EngravePage* page = pageOf(w);
    w.tabWidget()->setCurrentWidget(page);
    ASSERT_TRUE(testPicture(48, 32).save(dir.filePath("badge.png")));
    // Taking off the ends of section and file leaves an outline that stops early, which gives the
    // page a note for New Project to clear.
    writeAll(dir.filePath("short.dxf"), squareDxf(0, 0, 40).replace("0\nENDSEC\n0\nEOF\n", ""));
    ASSERT_TRUE(page->loadEngraveOutline(dir.filePath("short.dxf")));
    ASSERT_TRUE(page->loadEngraveImage(dir.filePath("badge.png")));
    ASSERT_TRUE(settle(*page));
    // The result has to be there beforehand, or finding it empty after New Project would prove
    // nothing.
    ASSERT_FALSE(page->resultText().isEmpty());
    // Windows earlier in this test may have asked questions of their own, and the list is compared
    // whole below.
    seam.questions.clear();
    w.newProject();
    ASSERT_TRUE(settle(*page));
    EXPECT_EQ(seam.questions, QStringList{"New Project"});
    ASSERT_NE(byText<QLabel>(*page, "<i>no image</i>"), nullptr);
    EXPECT_TRUE(page->findChild<QLabel*>("outlineNote")->text().isEmpty());
    EXPECT_TRUE(page->resultText().isEmpty());
    // Leaving the tab and coming back makes the window show the line it keeps for the page, which
    // is where an old "Loaded" message would turn up again.
    w.tabWidget()->setCurrentIndex(tabOf(w, "2D Cut"));
    w.tabWidget()->setCurrentWidget(page);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Ready") << "the tab's line forgets the picture it no longer holds";
}

TEST_F(EngraveTab, ACameraPhotoOf50MegapixelsIsReadWhileTheWindowPaintsAndIsEngraved)
{
    const QString photo = dir.filePath("camera.png");
    {
        // 8660 x 5774 in colour, as a camera writes it; bands that compress
        // well keep the file small.
        QImage picture(8660, 5774, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            // Rows are written through the scan line because about 50 million setPixel calls would
            // be slow. Format_RGB32 stores one QRgb per pixel, which is what makes the cast fit.
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int g = (x / 34 + y / 23) & 255;
                row[x] = qRgb(g, 255 - g, (x / 50) & 255);
            }
        }
        ASSERT_TRUE(picture.save(photo));
    }
    MainWindow w;
    EngravePage* page = showEngraveTab(w);
    ASSERT_NE(page, nullptr);
    // The small size is set before the photo is opened, so the engraving stays small however large
    // the source. At 5 px to the millimetre, 100 mm gives 500 px; the height follows as 66.67 mm,
    // which is 333 px.
    formField<UnitSpin>(*page, "Width")->setMm(100);
    formField<QDoubleSpinBox>(*page, "Resolution")->setValue(5);
    formField<UnitSpin>(*page, "Line step")->setMm(0.2);

    // The window's own clock keeps running while the photo is decoded.
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    // A timer fires only from a running event loop. The clock runs just for the open call and is
    // stopped right after it, so any tick means that events were handled during the read.
    clock.start(10);
    openThroughWindow(w, photo);
    clock.stop();
    EXPECT_GT(ticks, 0) << "the photo was read with the window held still";
    EXPECT_TRUE(seam.messages.isEmpty()) << seam.messages.join('\n').toStdString();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Loaded camera.png (8660×5774 px)");
    // The page keeps the photo at full size; only the raster made from it is reduced.
    EXPECT_EQ(page->sourceImage().size(), QSize(8660, 5774));
    ASSERT_TRUE(settle(*page));
    EXPECT_NEAR(formField<UnitSpin>(*page, "Height")->mm(), 100.0 * 5774 / 8660, 1e-9);
    EXPECT_TRUE(page->resultText().startsWith("500 × 333 px")) << page->resultText().toStdString();
    screenshot(w, "engrave_camera_photo.png");

    const std::string program = saveThroughWindow(w, *page, "camera.ngc");
    EXPECT_EQ(rasterHeaderSize(program), QSize(500, 333));
    rs274::expectAccepted(program);

    // A close asked for while a photo is read waits for it: the session the
    // close saves holds the photo.
    page->findChild<QPushButton*>("closeImage")->click();
    // A timer of zero fires as soon as events are next handled, which is inside the read started
    // on the following line. The image was closed first, so a photo found in the session can only
    // come from this second read.
    QTimer::singleShot(0, &w, &QWidget::close);
    openThroughWindow(w, photo);
    EXPECT_TRUE(w.isVisible()) << "closed in the middle of the read";
    // The close takes effect after the open call has returned, so the test has to let events run
    // until the window is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 5000)) << "the close is not lost";
    const QJsonObject session = QJsonDocument::fromJson(readAll(sessionPath())).object();
    EXPECT_EQ(session.value("engrave").toObject().value("image").toString(), photo);
}

TEST_F(EngraveTab, APictureLargerThanMemoryAllowsIsRefusedNamingTheLimit)
{
    // A PNG whose header claims 900 000 x 900 000 px: refused from its header,
    // before anything is decoded.
    auto crc = [](const QByteArray& bytes) {
        // This is the CRC-32 that PNG chunks carry, worked bit by bit. The cast to quint8 keeps a
        // negative char from spreading its sign into the upper bits, and 0u - (c & 1u) is all ones
        // or zero, so the constant is applied only when the low bit is set.
        quint32 c = 0xffffffffu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    // PNG stores its numbers with the highest byte first, so 13 becomes 00 00 00 0d. The length is
    // given because the zero bytes would otherwise end the text.
    auto bigEndian = [](quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    const QByteArray header = "IHDR" + bigEndian(900000) + bigEndian(900000) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // The length 13 counts the data alone, two sizes of 4 bytes and 5 more, while the checksum
    // also covers the chunk's four-letter name. The checksums have to be right, so that the size
    // is the reason for the refusal and not a damaged file.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + header + bigEndian(crc(header)) +
                           bigEndian(0) + "IDAT" + bigEndian(crc("IDAT")) + bigEndian(0) + "IEND" +
                           bigEndian(crc("IEND"));
    writeAll(dir.filePath("huge.png"), png);

    MainWindow w;
    EngravePage* page = pageOf(w);
    w.tabWidget()->setCurrentWidget(page);
    seam.openAnswer = dir.filePath("huge.png");
    windowAction(w, "&Open…")->trigger();
    // The count is asserted first because first() on an empty list is not allowed.
    ASSERT_EQ(seam.messages.size(), 1);
    const QString message = seam.messages.first();
    const QString start = "Open image: Could not read " + dir.filePath("huge.png") + "\nthe image is larger than ";
    ASSERT_TRUE(message.startsWith(start)) << message.toStdString();
    EXPECT_TRUE(message.endsWith(" Mpx, the most this computer's memory allows for one picture (900000 × 900000 px)"))
        << message.toStdString();
    // The limit is a quarter of this computer's memory at four bytes a pixel.
    const double megapixels = message.mid(start.size()).section(' ', 0, 0).toDouble();
    const double memory = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
    // The message gives megapixels, so the tolerance is one megapixel at four bytes, enough for
    // rounding. With 16 GiB a quarter is 4 GiB, or 1073.7 Mpx, and either 1073 or 1074 passes.
    EXPECT_NEAR(megapixels * 1e6 * 4, memory / 4, 4e6);
    EXPECT_TRUE(page->sourceImage().isNull());
    ASSERT_NE(byText<QLabel>(*page, "<i>no image</i>"), nullptr);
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
        // The box is cleared after the outline is loaded, so the saved choice is the user's. When
        // the project is opened the outline is loaded again, and that must not tick it.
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
    // The checks wait until the page has finished with the reloaded outline, since a late change
    // to the border box or to the modified mark would otherwise be missed.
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
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow in the same process.
    const QPalette before = qApp->palette();
    QStyle* style = QStyleFactory::create("Fusion");
    qApp->setStyle(style);
    // The palette is set after the style because a change of style can bring its own colours with
    // it.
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
                // The tiles are 40 px square. One kind brightens from 40 to 239 across the picture
                // and the other darkens from 230 to 81 down it, so the greys stay within a byte.
                const int g = (x / 40 + y / 40) % 2 ? 40 + x * 200 / 600 : 230 - y * 150 / 400;
                photo.setPixel(x, y, qRgb(g, g, g));
            }
        ASSERT_TRUE(photo.save(dir.filePath("tiles.png")));
        ASSERT_TRUE(page->loadEngraveImage(dir.filePath("tiles.png")));
        byText<QCheckBox>(*page, "Cut border after engrave")->setChecked(true);
        formField<QDoubleSpinBox>(*page, "Rotate")->setValue(15);
        ASSERT_TRUE(settle(*page));
        // The view is fitted after the page has settled, when the turned picture has its final
        // extent.
        page->preview()->fitView();
        w.grab().save("/tmp/engrave_window.png");
        EXPECT_TRUE(page->resultText().endsWith("(+ border cut)"));
    }
    qApp->setPalette(before);
}
