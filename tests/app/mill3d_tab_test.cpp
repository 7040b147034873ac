// The Mill 3D tab inside the real main window: its tab, its project section,
// File ▸ Open… and Save G-code…, its status line and Add to Nest.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "engine/mill/mill_gcode.h"
#include "pages/mill3d/mill3d_page.h"
#include "pages/nest/nest_page.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"

#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The same path is loaded directly in one test and handed back by the open dialog in the other.
// Both compare it as an exact string with modelFile(), so the page must keep the path as it was
// given.
const QString kTray = QStringLiteral(TARNIVOX_TEST_DATA) + "/mill/walled_tray.stl";

Mill3DPage* pageOf(MainWindow& w) { return tabPage<Mill3DPage>(w, "Mill 3D"); }

class Mill3DTab : public FreshWindowTest {};

}  // namespace

TEST_F(Mill3DTab, ProjectSectionTravelsThroughTheWindow)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("mill.tvox");
    {
        // This window lives in an inner scope and is destroyed before the second one is built, so
        // the values checked further down cannot come from its widgets.
        MainWindow w;
        Mill3DPage* page = pageOf(w);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(tabOf(w, "Mill 3D"), 1);
        ASSERT_TRUE(page->loadModel(kTray));
        // 0.75 is exact in binary, so it goes through JSON and back without rounding and can be
        // compared with EXPECT_EQ.
        formField<UnitSpin>(*page, "Stepover")->setMm(0.75);
        const QJsonObject section = w.projectToJson().value("mill3d").toObject();
        EXPECT_EQ(section.value("model").toString(), kTray);
        EXPECT_EQ(section.value("fields").toObject().value("stepover").toDouble(), 0.75);
        ASSERT_TRUE(w.writeProject(project));
    }
    MainWindow w;
    ASSERT_TRUE(w.loadProject(project));
    Mill3DPage* page = pageOf(w);
    EXPECT_EQ(page->modelFile(), kTray);
    EXPECT_EQ(formField<UnitSpin>(*page, "Stepover")->mm(), 0.75);
    EXPECT_FALSE(w.isModified()) << "a loaded project is unmodified";
}

TEST_F(Mill3DTab, OpenGenerateSaveAndAddToNestFromTheWindow)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("tray.ngc");
    dialogs::Responder r;
    r.openFile = [&](const QString&, const QString&, const QString&) { return kTray; };
    r.saveFile = [&](const QString&, const QString&, const QString&) { return target; };
    dialogs::setResponder(r);

    MainWindow w;
    const int at = tabOf(w, "Mill 3D");
    ASSERT_GE(at, 0);
    // openForActiveTab and saveGcodeForActiveTab act on the current tab, so the Mill 3D tab has to
    // be selected before either is called.
    w.tabWidget()->setCurrentIndex(at);
    w.openForActiveTab();
    Mill3DPage* page = pageOf(w);
    ASSERT_EQ(page->modelFile(), kTray);
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Loaded walled_tray.stl — "));
    formField<UnitSpin>(*page, "Stepover")->setMm(1.5);
    page->generateToolpath();
    // The toolpath is finished while the event loop turns, so the wait uses qWait and not a plain
    // sleep. It gives up after 3000 waits of 10 ms, about 30 s, and leaves early once generating()
    // turns false.
    for (int i = 0; i < 3000 && page->generating(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(page->program().empty());
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Toolpath ready — "));
    w.saveGcodeForActiveTab();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file must hold the page's program byte for byte. The syntax check that follows then
    // speaks for both.
    EXPECT_EQ(text.toStdString(), page->program());
    EXPECT_TRUE(rs274::check(text.toStdString()).ok);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + target);

    // The button is found by its caption, so a changed caption means no click and a failure at the
    // tab check below.
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == "Add to Nest")
            b->click();
    const int nest = tabOf(w, "Nest");
    ASSERT_GE(nest, 0);
    EXPECT_EQ(w.tabWidget()->currentIndex(), nest) << "the silhouette goes to the Nest tab";
    auto* nestPage = qobject_cast<NestPage*>(w.tabWidget()->widget(nest));
    ASSERT_NE(nestPage, nullptr);
    // Exactly one part shows that a single click added the silhouette once. Its name is the file
    // name without the folder.
    ASSERT_EQ(nestPage->partList().size(), 1);
    EXPECT_EQ(nestPage->partList()[0].name, "walled_tray.stl");
}
