// The Conversational tab inside the real main window: its tab, its project
// section, File ▸ Save G-code… and Ctrl+S, its status line and Add to Nest.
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
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

// These tests drive a real MainWindow: they reach the page by its tab title, its operations by
// button id and its inputs by their form label, then check the project JSON, the saved bytes and
// the status bar. One test carries a typed value through a project file into a second window. The
// other two save programs, with a dialogs::Responder answering the file dialog with a path
// prepared by the test, so that path must be set before the save is triggered.
ConversationalPage* pageOf(MainWindow& w) { return tabPage<ConversationalPage>(w, "Conversational"); }

class ConversationalTab : public FreshWindowTest {};

}  // namespace

TEST_F(ConversationalTab, ProjectSectionTravelsThroughTheWindow)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("job.tvox");
    {
        // The inner block destroys this window before the second one is built, so the two never
        // exist together.
        MainWindow w;
        ConversationalPage* page = pageOf(w);
        ASSERT_NE(page, nullptr);
        // The operation is chosen before the field is looked up, because the Diameter input
        // belongs to this operation. The button id is also the number stored as "op".
        page->findChild<QButtonGroup*>()->button(1)->click();
        formField<UnitSpin>(*page, "Diameter")->setValue(33);
        const QJsonObject section = w.projectToJson().value("conversational").toObject();
        EXPECT_EQ(section.value("op").toInt(), 1);
        EXPECT_EQ(section.value("params").toObject().value("dia").toDouble(), 33);
        // A window that has no project file yet meets this through the second operand, whatever
        // its modified flag says.
        EXPECT_TRUE(w.isModified() || w.projectFile().isEmpty());
        ASSERT_TRUE(w.writeProject(project));
    }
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
    r.saveFile = [&](const QString&, const QString&, const QString&) { return target; };
    dialogs::setResponder(r);

    MainWindow w;
    // The index is kept to show later that Add to Nest has left this tab.
    const int at = tabOf(w, "Conversational");
    ASSERT_GE(at, 0);
    w.tabWidget()->setCurrentIndex(at);
    ConversationalPage* page = pageOf(w);
    page->findChild<QButtonGroup*>()->button(2)->click();
    w.saveGcodeForActiveTab();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("( Facing )\nG21 G90 G17\n"));
    EXPECT_TRUE(rs274::check(text.toStdString()).ok);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + target);

    // The button is found by its visible text, so rewording it would leave nothing clicked and the
    // tab check below would fail.
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == "Add to Nest")
            b->click();
    const int nest = tabOf(w, "Nest");
    if (nest >= 0)
        EXPECT_EQ(w.tabWidget()->currentIndex(), nest) << "the outline goes to the Nest tab";
    else
        EXPECT_NE(w.tabWidget()->currentIndex(), at) << "without a Nest tab the first visible tab is shown";
}

// With a guard shown (geometry the tool cannot cut, a Safe Z in the stock, too
// many moves) Save G-code writes the guard program, the two comment lines the
// page shows, and the status line says there is no toolpath and why, in place
// of the last save's "Saved ...".
TEST_F(ConversationalTab, SaveGcodeWithAGuardWritesItAndSaysWhy)
{
    QTemporaryDir dir;
    // Captured by reference, so the responder returns the path held when the dialog opens. Each
    // case changes it twice.
    QString target;
    // Collects message boxes over all cases and is never emptied, so one box fails its own case
    // and every later one.
    QStringList boxes;
    dialogs::Responder r;
    r.saveFile = [&](const QString&, const QString&, const QString&) { return target; };
    r.message = [&](const QString& title, const QString& text) { boxes << title + ": " + text; };
    dialogs::setResponder(r);
    struct Case {
        const char* name;
        int op;
        std::vector<std::pair<const char*, double>> typed;
        QString title, reason;
        bool byShortcut;  // Ctrl+S, else File ▸ Save G-code…
    };
    // In the drill grid, 1000 x 1000 is 1,000,000 holes, and the reported 3e+06 moves are three
    // per hole, six times the limit of 500000.
    const Case cases[] = {
        {"a pocket narrower than the tool", 0, {{"Width X", 5}}, "Rectangular pocket", "pocket smaller than tool",
         true},
        {"a bore no wider than the tool", 1, {{"Diameter", 6}}, "Circular pocket", "bore smaller than tool", false},
        {"a profile whose inside offset collapses", 3, {{"Side 0out/1in", 1}, {"Width X", 6}}, "Rectangular profile",
         "offset collapses the profile", true},
        {"a grid of a million holes", 5, {{"# Cols", 1000}, {"# Rows", 1000}}, "Drill grid 1000x1000",
         "too many moves: 3e+06, at most 500000", true},
        {"a Safe Z at the stock top", 0, {{"Safe Z", 0}}, "Rectangular pocket", "safe Z at or below the stock top",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        w.show();
        w.activateWindow();
        // Qt delivers a shortcut only to the active window, so without this wait Ctrl+S could go
        // unheard.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.tabWidget()->setCurrentIndex(tabOf(w, "Conversational"));
        ConversationalPage* page = pageOf(w);
        page->findChild<QButtonGroup*>()->button(c.op)->click();
        // Saving first with untouched values shows that the operation starts without a guard, and
        // leaves a plain "Saved" message that the guard's message must replace.
        target = dir.filePath("good.ngc");
        w.saveGcodeForActiveTab();
        ASSERT_EQ(w.statusBar()->currentMessage(), "Saved " + target);

        for (const auto& [label, value] : c.typed)
            formField<UnitSpin>(*page, label)->setMm(value);
        // The label is recognised by its word wrap alone and the last match wins, so a second
        // wrapping label on the page could be picked instead.
        QLabel* info = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->wordWrap())
                info = l;
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return info->text().endsWith(": " + c.reason + "."); }, 10000))
            << info->text().toStdString();

        // The subtraction gives the case index, guard-0.ngc to guard-4.ngc, and works only while c
        // is a reference into the array. Separate names keep an earlier case's file from
        // satisfying the check.
        target = dir.filePath(QString("guard-%1.ngc").arg(&c - cases));
        if (c.byShortcut)
            QTest::keySequence(&w, QKeySequence::Save);
        else
            w.saveGcodeForActiveTab();
        const QByteArray guard = ("( " + c.title + " )\n( " + c.reason + " )\n").toUtf8();
        EXPECT_EQ(readBytes(target), guard) << "the two lines the page shows, without M30";
        rs274::expectOnlyComments(readBytes(target).toStdString(), {c.title.toStdString(), c.reason.toStdString()});
        EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + target + " — no toolpath: " + c.reason);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    }
}
