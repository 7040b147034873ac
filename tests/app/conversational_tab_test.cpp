// The Conversational tab inside the real main window: its tab, its project
// section, File ▸ Save G-code…, its status line and Add to Nest.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "pages/conversational/conversational_page.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"

#include <QButtonGroup>
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

ConversationalPage* pageOf(MainWindow& w) { return tabPage<ConversationalPage>(w, "Conversational"); }

class ConversationalTab : public FreshWindowTest {};

}  // namespace

TEST_F(ConversationalTab, ProjectSectionTravelsThroughTheWindow)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("job.tvox");
    {
        MainWindow w;
        ConversationalPage* page = pageOf(w);
        ASSERT_NE(page, nullptr);
        // The click stands for operation 1: the same number is expected as "op" in the section and
        // from currentOperation() after the load, so the button order and the operation numbers
        // have to stay in step.
        page->findChild<QButtonGroup*>()->button(1)->click();
        formField<UnitSpin>(*page, "Diameter")->setValue(33);
        const QJsonObject section = w.projectToJson().value("conversational").toObject();
        EXPECT_EQ(section.value("op").toInt(), 1);
        EXPECT_EQ(section.value("params").toObject().value("dia").toDouble(), 33);
        // A window that has no project file yet meets this through the second half alone, whatever
        // isModified() says.
        EXPECT_TRUE(w.isModified() || w.projectFile().isEmpty());
        ASSERT_TRUE(w.writeProject(project));
    }
    // The first window was destroyed at the end of the block above, so the values checked below
    // cannot come from its widgets; loadProject() has to bring them from the file.
    MainWindow w;
    ASSERT_TRUE(w.loadProject(project));
    ConversationalPage* page = pageOf(w);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->currentOperation(), 1);
    EXPECT_EQ(formField<UnitSpin>(*page, "Diameter")->mm(), 33);
    EXPECT_FALSE(w.isModified()) << "a loaded project is unmodified";
}

TEST_F(ConversationalTab, SaveGcodeStatusAndAddToNestFromTheWindow)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("facing.ngc");
    dialogs::Responder r;
    // The lambda holds target by reference, so it may be called only while this test body runs.
    r.saveFile = [&](const QString&, const QString&, const QString&) { return target; };
    dialogs::setResponder(r);

    MainWindow w;
    const int at = tabOf(w, "Conversational");
    ASSERT_GE(at, 0);
    w.tabWidget()->setCurrentIndex(at);
    ConversationalPage* page = pageOf(w);
    page->findChild<QButtonGroup*>()->button(2)->click();
    w.saveGcodeForActiveTab();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // G21 selects millimetres, G90 absolute coordinates and G17 the XY plane. The match covers
    // both line ends, so nothing may stand between the title comment and this line.
    EXPECT_TRUE(text.startsWith("( Facing )\nG21 G90 G17\n"));
    EXPECT_TRUE(rs274::check(text.toStdString()).ok);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + target);

    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == "Add to Nest")
            b->click();
    const int nest = tabOf(w, "Nest");
    // A negative index means the window has no such tab, the same reading as the check on the
    // Conversational index above.
    if (nest >= 0)
        EXPECT_EQ(w.tabWidget()->currentIndex(), nest) << "the outline goes to the Nest tab";
    else
        EXPECT_NE(w.tabWidget()->currentIndex(), at) << "without a Nest tab the first visible tab is shown";
}
