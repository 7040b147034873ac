// Work not yet saved is asked about before Open Project or New Project
// replaces it, in the real window with its real pages: Save (Save As while
// untitled), Discard or Cancel; a cancelled or failed save keeps everything.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "common/units.h"
#include "pages/cut2d/cut2d_page.h"
#include "tests/gui_test_util.h"
#include "tests/window_test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using B = QMessageBox::StandardButton;

// Dialogs the window raises through the responder are answered from this fixture's members: a test
// scripts the answers, calls the window and then reads what was recorded. The lambdas hold `this`,
// and the lists live on across all windows built in one test.
class UnsavedWork : public FreshWindowTest {
protected:
    void SetUp() override
    {
        FreshWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        dialogs::Responder r;
        // Each question is recorded before it is answered, so one that no test expected still
        // shows up in asked. With no answer left it gets Cancel, the reply that keeps the work,
        // instead of popping an empty deque.
        r.question = [this](const QString& title, const QString& text, QMessageBox::StandardButtons) {
            asked << title + ": " + text;
            if (answers.empty())
                return B::Cancel;
            const B a = answers.front();
            answers.pop_front();
            return a;
        };
        r.openFile = [this](const QString& title, const QString&, const QString&) {
            dialogs << title;
            return openAnswer;
        };
        r.saveFile = [this](const QString& title, const QString&, const QString&) {
            dialogs << title;
            return saveAnswer;
        };
        r.message = [this](const QString& title, const QString& text) { boxes << title + ": " + text; };
        dialogs::setResponder(r);
        // Kerf 4 differs from both the 1.5 a fresh window shows and the 2.5 the tests type, so one
        // reading of the kerf tells which of the three states is on screen.
        other = dir.filePath("other.tvox");
        ASSERT_TRUE(writeBytes(other, QJsonDocument(QJsonObject{{"cut2d", QJsonObject{{"kerf", 4}}}}).toJson()));
    }

    static UnitSpin* kerf(MainWindow& w) { return formField<UnitSpin>(*tabPage<Cut2DPage>(w, "2D Cut"), "Kerf"); }
    // The kerf a project file holds; -1 when there is no such file.
    static double kerfIn(const QString& path)
    {
        if (!QFile::exists(path))
            return -1;
        return QJsonDocument::fromJson(readBytes(path)).object().value("cut2d").toObject().value("kerf").toDouble(-1);
    }

    QTemporaryDir dir;
    QString other;
    QStringList asked, dialogs, boxes;
    std::deque<B> answers;
    QString openAnswer, saveAnswer;
};

}  // namespace

TEST_F(UnsavedWork, OpenAndNewAskAboutEveryStateThatDiffersFromItsFile)
{
    // NamedFolderGone begins like Named, with a written file and its path set, and then loses the
    // folder, which makes a plain Save fail without any file dialog.
    enum class Start { Untitled, Named, NamedFolderGone };
    enum class Act { Open, New };
    struct Case {
        const char* name;
        Start start;
        bool edited;  // Kerf 2.5 typed after the last save
        Act act;
        std::deque<B> answers;
        const char* saveAs;  // the Save As answer, in the temp folder; "" cancels, "/" a folder that is not there
        QStringList asked;
        bool replaced;  // the other project (Open) or the defaults (New) are shown
        double savedKerf;  // in mine.tvox afterwards (-1: no file)
    };
    const QString openQ = "Open Project: Save the current state as a project before opening another project?";
    const QString newQ = "New Project: Save the current state as a project before starting a new project?";
    const QString openNamedQ = "Open Project: Save changes to mine before opening another project?";
    const QString newNamedQ = "New Project: Save changes to mine before starting a new project?";
    // New asks even when there is nothing to save, while Open on a clean state asks nothing; the
    // two clean Open rows therefore expect an empty list.
    const QString newCleanQ = "New Project: Discard the current state and start a new project?";
    // Reading one row: "named edits, Open, Cancel" writes mine.tvox with kerf 1.5, types 2.5 and
    // cancels, so the file must still hold 1.5 and the window 2.5. With Save in its place the file
    // holds 2.5 and the window shows 4.
    const Case cases[] = {
        {"untitled edits, Open, Save As", Start::Untitled, true, Act::Open, {B::Save}, "mine.tvox", {openQ}, true, 2.5},
        {"untitled edits, Open, Save As cancelled", Start::Untitled, true, Act::Open, {B::Save}, "", {openQ}, false, -1},
        {"untitled edits, Open, Save As into a missing folder", Start::Untitled, true, Act::Open, {B::Save}, "/",
         {openQ}, false, -1},
        {"untitled edits, Open, Discard", Start::Untitled, true, Act::Open, {B::Discard}, "", {openQ}, true, -1},
        {"untitled edits, Open, Cancel", Start::Untitled, true, Act::Open, {B::Cancel}, "", {openQ}, false, -1},
        {"untitled edits, Open, box closed", Start::Untitled, true, Act::Open, {B::Escape}, "", {openQ}, false, -1},
        {"untitled edits, New, Save As", Start::Untitled, true, Act::New, {B::Save}, "mine.tvox", {newQ}, true, 2.5},
        {"untitled edits, New, Save As cancelled", Start::Untitled, true, Act::New, {B::Save}, "", {newQ}, false, -1},
        {"untitled edits, New, Discard", Start::Untitled, true, Act::New, {B::Discard}, "", {newQ}, true, -1},
        {"untitled edits, New, Cancel", Start::Untitled, true, Act::New, {B::Cancel}, "", {newQ}, false, -1},
        {"named edits, Open, Save", Start::Named, true, Act::Open, {B::Save}, "", {openNamedQ}, true, 2.5},
        {"named edits, Open, Cancel", Start::Named, true, Act::Open, {B::Cancel}, "", {openNamedQ}, false, 1.5},
        {"named edits, New, Save", Start::Named, true, Act::New, {B::Save}, "", {newNamedQ}, true, 2.5},
        {"named edits, New, Discard", Start::Named, true, Act::New, {B::Discard}, "", {newNamedQ}, true, 1.5},
        {"named edits whose folder is gone, Open, Save fails", Start::NamedFolderGone, true, Act::Open, {B::Save}, "",
         {openNamedQ}, false, -1},
        {"named and clean, Open", Start::Named, false, Act::Open, {}, "", {}, true, 1.5},
        {"untitled and clean, Open", Start::Untitled, false, Act::Open, {}, "", {}, true, -1},
        {"untitled and clean, New, Yes", Start::Untitled, false, Act::New, {B::Yes}, "", {newCleanQ}, true, -1},
        {"untitled and clean, New, No", Start::Untitled, false, Act::New, {B::No}, "", {newCleanQ}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the window is built: a window takes up the session left by an earlier
        // one, and a kerf from the row before would then replace the default 1.5 that the rows
        // count on.
        removeSessionFile();
        const QString folder = dir.filePath("work");
        // A mine.tvox left by an earlier row would be read as this row's result, giving 2.5 where
        // -1 is expected.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString mine = folder + "/mine.tvox";
        MainWindow w;
        if (c.start != Start::Untitled) {
            ASSERT_TRUE(w.writeProject(mine));
            w.setProjectPath(mine);
        }
        if (c.edited)
            kerf(w)->setMm(2.5);
        if (c.start == Start::NamedFolderGone) {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        const QString before = w.windowTitle();
        const QString beforeLine = w.statusBar()->currentMessage();
        asked.clear();
        dialogs.clear();
        boxes.clear();
        // A copy, since the responder pops from it while the row is still needed for the checks
        // below.
        answers = c.answers;
        openAnswer = other;
        const QString saveAs = QString(c.saveAs);
        // An empty path stands for a cancelled dialog. For "/" the path runs through folders that
        // were never made, so the dialog is accepted and the write itself fails.
        saveAnswer = saveAs.isEmpty() ? QString() : saveAs == "/" ? dir.filePath("no/such/folder/mine.tvox") : mine;

        if (c.act == Act::Open)
            w.openProject();
        else
            w.newProject();

        EXPECT_EQ(asked, c.asked);
        // Only untitled work goes through the Save Project dialog; a named project is written
        // straight to its path. So the first row expects Save Project then Open Project, and the
        // second, with the dialog cancelled, Save Project alone.
        const bool savedAs = c.start == Start::Untitled && !c.answers.empty() && c.answers.front() == B::Save;
        QStringList expectedDialogs;
        if (savedAs)
            expectedDialogs << "Save Project";
        if (c.act == Act::Open && c.replaced)
            expectedDialogs << "Open Project";
        EXPECT_EQ(dialogs, expectedDialogs) << "a refused save opens no file dialog";
        EXPECT_DOUBLE_EQ(kerfIn(mine), c.savedKerf);
        if (saveAs == "/" || c.start == Start::NamedFolderGone) {
            // ASSERT stops here on an empty list, before boxes[0] is read.
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].startsWith("Save Project: Cannot write ")) << boxes[0].toStdString();
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
        }
        if (!c.replaced) {
            EXPECT_DOUBLE_EQ(kerf(w)->mm(), c.edited ? 2.5 : 1.5) << "the work stays as it was";
            EXPECT_EQ(w.windowTitle(), before);
            EXPECT_EQ(w.statusBar()->currentMessage(), beforeLine);
        } else if (c.act == Act::Open) {
            EXPECT_DOUBLE_EQ(kerf(w)->mm(), 4);
            EXPECT_EQ(w.windowTitle(), QString("Tarnivox — other"));
            EXPECT_EQ(w.statusBar()->currentMessage(), "Opened project " + other);
            EXPECT_FALSE(w.isModified());
        } else {
            EXPECT_DOUBLE_EQ(kerf(w)->mm(), 1.5);
            EXPECT_EQ(w.windowTitle(), QString("Tarnivox"));
            EXPECT_EQ(w.statusBar()->currentMessage(), QString("New project"));
            EXPECT_FALSE(w.isModified());
        }
        // Any question raised on closing gets Discard; the Cancel of an empty deque could refuse
        // the close.
        answers = {B::Discard};
        EXPECT_TRUE(w.close());
    }
}

// Untitled work brought back by the session exists nowhere else: Open
// Project asks before it goes, and a Save keeps it in a file.
TEST_F(UnsavedWork, RestoredUntitledWorkIsAskedAboutBeforeOpen)
{
    {
        // The inner scope closes and destroys the first window before the second is built, so the
        // 2.5 can reach the second only through the session.
        MainWindow w;
        kerf(w)->setMm(2.5);
        ASSERT_TRUE(w.close());
    }
    MainWindow w;
    ASSERT_DOUBLE_EQ(kerf(w)->mm(), 2.5);
    EXPECT_TRUE(w.isModified()) << "never saved to a project";

    answers = {B::Cancel};
    openAnswer = other;
    w.openProject();
    EXPECT_EQ(asked, QStringList{"Open Project: Save the current state as a project before opening another project?"});
    EXPECT_DOUBLE_EQ(kerf(w)->mm(), 2.5);

    const QString kept = dir.filePath("kept.tvox");
    answers = {B::Save};
    saveAnswer = kept;
    w.openProject();
    // The kept file holds 2.5 and the window 4, which shows that the save ran before the other
    // project was loaded.
    EXPECT_DOUBLE_EQ(kerfIn(kept), 2.5);
    EXPECT_DOUBLE_EQ(kerf(w)->mm(), 4);
    EXPECT_EQ(w.windowTitle(), QString("Tarnivox — other"));
}
