// The Nest tab's result label and status line in the real main window speak
// of the layout the tab holds: a saved sheet's line goes with its parts on
// Clear and on New Project, and an opened project's parts off the blank are
// named at once.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "pages/nest/nest_page.h"
#include "tests/gui_test_util.h"
#include "tests/window_test_util.h"

#include <QJsonArray>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kHint = QString::fromUtf8("Drag parts to arrange by hand — SPACE rotates 90°, X / Y mirror.");

quenmo::Profile plate() { return {{{{{0, 0}, {40, 0}, {40, 30}, {0, 30}}, true}}}; }

class NestLinesFollowState : public FreshWindowTest {
protected:
    void SetUp() override
    {
        FreshWindowTest::SetUp();
        dialogs::Responder r;
        r.saveFile = [this](const QString&, const QString&, const QString&) { return dir.filePath("sheet.ngc"); };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        r.question = [](const QString&, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Discard; };
        dialogs::setResponder(r);
    }

    // A plate set on the sheet and its program saved: the tab says "Saved — ...".
    NestPage& saveASheet(MainWindow& w)
    {
        NestPage* nest = showTab<NestPage>(w, "Nest");
        nest->addPart("plate", plate());
        QList<NestItem> items = nest->layoutView()->items;
        items[0].x = items[0].y = 50;
        nest->layoutView()->setItems(items);
        windowAction(w, "&Save G-code…")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([nest] { return !nest->savePending(); }, 20000));
        EXPECT_TRUE(nest->infoText().startsWith(QString::fromUtf8("Saved — est "))) << nest->infoText().toStdString();
        EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Saved " + dir.filePath("sheet.ngc")));
        return *nest;
    }

    QTemporaryDir dir;
    QStringList messages;
};

}  // namespace

TEST_F(NestLinesFollowState, ClearAndNewProjectTakeTheSavedLineAway)
{
    struct Case {
        const char* name;
        void (*reset)(MainWindow&, NestPage&);
        QString statusLine;
        QString tabLine;  // the line once the Nest tab is shown
    };
    const Case cases[] = {
        {"Clear", [](MainWindow&, NestPage& nest) { byText<QPushButton>(nest, "Clear")->click(); }, "Nest cleared.",
         "Nest cleared."},
        {"New Project", [](MainWindow& w, NestPage&) { w.newProject(); }, "New project", "Ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        NestPage& nest = saveASheet(w);
        c.reset(w, nest);
        EXPECT_EQ(nest.infoText(), kHint);
        EXPECT_EQ(nest.infoStyle(), "color: #9aa0a8;");
        EXPECT_EQ(w.statusBar()->currentMessage(), c.statusLine);
        EXPECT_TRUE(nest.saveNestState()["items"].toArray().isEmpty());
        messages.clear();
        showTab<NestPage>(w, "Nest");  // a new project opens on the first tab
        EXPECT_EQ(w.statusBar()->currentMessage(), c.tabLine);
        windowAction(w, "&Save G-code…")->trigger();
        EXPECT_EQ(messages, QStringList{"Save G-code: Add parts first."});
    }
}

TEST_F(NestLinesFollowState, AnOpenedProjectNamesItsPartsOffTheBlank)
{
    MainWindow w;
    NestPage& nest = saveASheet(w);
    QList<NestItem> items = nest.layoutView()->items;
    items.append(items[0]);
    items.last().x = 990;  // over the sheet's right edge
    nest.layoutView()->setItems(items);
    const QString project = dir.filePath("job.tvox");
    ASSERT_TRUE(w.writeProject(project));

    MainWindow other;
    ASSERT_TRUE(other.loadProject(project));
    NestPage* opened = showTab<NestPage>(other, "Nest");
    EXPECT_EQ(opened->infoText(), QString::fromUtf8("2 part(s) — check spacing by eye before saving."
                                                    "  |  1 part off the sheet, not cut"));
    EXPECT_EQ(opened->infoStyle(), "color: #e0a040;");
}
