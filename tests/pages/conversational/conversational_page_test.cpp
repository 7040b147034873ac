/*
 * The page is driven through its own buttons and fields, and the tests compare what it shows,
 * previews, saves and signals. Edits start a preview that finishes later, so a test changes
 * fields, calls settle() and then reads the info label or the toolpath. File and message dialogs
 * are replaced by a responder that takes its answers from, and records into, an Answers object
 * owned by the test. Expected programs come either from the generators, called with the page's
 * current values, or from literal text.
 */
#include "pages/conversational/conversational_page.h"

#include "common/dialogs.h"
#include "common/units.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "views/path3d_view.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the event loop until the pending preview is done. The body runs at least once, so events
// already queued are handled even when nothing is pending. After 10 seconds it gives up without
// reporting, and the checks that follow then see the old state.
void settle(ConversationalPage& page)
{
    QElapsedTimer clock;
    clock.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (page.previewPending() && clock.elapsed() < 10000);
}

// The label has no name to search for, so it is recognised by its word wrap. Another wrapping
// label found earlier would be returned in its place.
QLabel* infoLabel(ConversationalPage& page)
{
    for (QLabel* l : page.findChildren<QLabel*>())
        if (l->wordWrap())
            return l;
    return nullptr;
}

QPushButton* button(ConversationalPage& page, const QString& text) { return byText<QPushButton>(page, text); }

// Clicks the real button, so the page reacts as it does to a user. Ids run from 0 to 5 in the
// order of the titles checked in the first test. A failed assertion leaves this helper but not the
// test that called it.
void chooseOp(ConversationalPage& page, int id)
{
    QButtonGroup* group = page.findChild<QButtonGroup*>();
    ASSERT_NE(group, nullptr);
    group->button(id)->click();
}

// Returns the field's value in millimetres, or -1 after a recorded failure when the label is not
// on the form. ASSERT_NE cannot be used here because it needs a function returning void.
double shown(ConversationalPage& page, const QString& label)
{
    UnitSpin* spin = formField<UnitSpin>(page, label);
    EXPECT_NE(spin, nullptr) << label.toStdString();
    return spin ? spin->mm() : -1;
}

// Sets the value through the spin box, so the page receives the change as an edit. Labels belong
// to the current operation, so choose that first.
void type(ConversationalPage& page, const QString& label, double value)
{
    UnitSpin* spin = formField<UnitSpin>(page, label);
    ASSERT_NE(spin, nullptr) << label.toStdString();
    spin->setValue(value);
}

// savePath is what the save dialog will return, and an empty one stands for a cancelled dialog.
// The other two are filled in by the page: the proposed file name and the text of each message
// box.
struct Answers {
    QString savePath;
    QString suggested;
    QStringList messages;
};

// The responder keeps a reference, so the Answers object must outlive every dialog the page may
// open. The tests declare it before the page, which is therefore destroyed first.
void answerWith(Answers& answers)
{
    dialogs::Responder r;
    r.saveFile = [&answers](const QString&, const QString& suggested, const QString&) {
        answers.suggested = suggested;
        return answers.savePath;
    };
    r.message = [&answers](const QString&, const QString& text) { answers.messages << text; };
    dialogs::setResponder(r);
}

class ConversationalPageTest : public ::testing::Test {
protected:
    // The test's local Answers object is already gone when this runs. Clearing the responder keeps
    // the next test from calling into it.
    void TearDown() override { dialogs::setResponder({}); }
};

}  // namespace

TEST_F(ConversationalPageTest, StartsOnTheRectPocketWithItsDefaultsAndAnEmptyView)
{
    ConversationalPage page;
    // Fixes the number of operations that the loop below and the ids passed to chooseOp rely on.
    EXPECT_EQ(page.operations().size(), 6);
    const char* titles[] = {"Rect Pocket", "Circ Pocket", "Facing", "Rect Profile", "Bolt Circle", "Drill Grid"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(page.findChild<QButtonGroup*>()->button(i)->text(), titles[i]);
    struct Row {
        const char* label;
        double value;
    } rows[] = {{"Corner X", 0}, {"Width X", 50}, {"Height Y", 30}, {"Depth", 5}, {"Step down", 2}, {"Tool Ø", 6},
                {"Stepover", 3}, {"Feed", 600}, {"Plunge feed", 200}, {"Safe Z", 5}};
    for (const Row& r : rows)
        EXPECT_EQ(shown(page, r.label), r.value) << r.label;
    // Gives a preview started by the constructor time to appear; without the wait, the next check
    // would pass even if one were on its way.
    settle(page);
    EXPECT_TRUE(page.preview()->previewToolpath().empty()) << "nothing generated before it is asked for";

    button(page, "Preview")->click();
    settle(page);
    EXPECT_EQ(infoLabel(page)->text(), "Rect Pocket — 66 lines");
    // The expected moves are computed from the page's own values, which ties the picture to the
    // program that saving would write.
    EXPECT_EQ(page.preview()->previewToolpath().size(), parsePreviewGcode(rectPocketGcode(page.currentValues())).size());

    type(page, "Width X", 80);
    settle(page);
    EXPECT_EQ(page.currentValues().value("wx"), 80);
    // The largest X is the width less the tool radius, 80 - 3 = 77. The button is not pressed
    // again, so the edit alone must bring the new path.
    EXPECT_NEAR(page.preview()->previewMax()[0], 77, 1e-9) << "an edit replans the preview";
}

TEST_F(ConversationalPageTest, SharedKeysCarryValuesBetweenOperations)
{
    ConversationalPage page;
    // The page holds one value per key for all operations, and an operation's own default is used
    // for a key that is not held yet. The label does not identify the key: on the pocket, "Plunge
    // feed" is another field, with 200.
    type(page, "Feed", 1000);
    chooseOp(page, 5);
    EXPECT_EQ(shown(page, "Plunge feed"), 1000) << "the drill grid's plunge rate is the shared feed";
    // No earlier operation has a column count, so this one comes from the drill grid's defaults.
    EXPECT_EQ(shown(page, "# Cols"), 3);
    chooseOp(page, 2);
    EXPECT_EQ(shown(page, "Width X"), 50) << "facing shows the pocket's width, not its own 80";
    EXPECT_EQ(shown(page, "Tool Ø"), 6);
    chooseOp(page, 4);
    EXPECT_EQ(shown(page, "Depth"), 5) << "after the pocket the bolt circle shows its depth";

    // Loading clears the shared map first. Depth is absent from the section, so the bolt circle
    // falls back to 8 instead of the 5 carried over above.
    page.loadConversationalState(QJsonObject{{"op", 4}, {"params", QJsonObject{{"cx", 1}}}});
    EXPECT_EQ(shown(page, "Depth"), 8) << "a project without depth gives the bolt circle's own 8";
    EXPECT_EQ(shown(page, "Center X"), 1);
    EXPECT_FALSE(page.currentValues().contains("wx")) << "a load replaces the whole map";
}

TEST_F(ConversationalPageTest, ProjectSectionRoundTripsAndClampsWhatItCannotShow)
{
    ConversationalPage page;
    chooseOp(page, 1);
    type(page, "Diameter", 44.5);
    chooseOp(page, 3);
    // The section holds the whole map, not just the profile's fields: the diameter typed on
    // operation 1 and the stepover, which the profile does not use, must both be in it.
    const QJsonObject saved = page.saveConversationalState();
    EXPECT_EQ(saved.value("op").toInt(), 3);
    EXPECT_EQ(saved.value("params").toObject().value("dia").toDouble(), 44.5);
    EXPECT_TRUE(saved.value("params").toObject().contains("side"));
    EXPECT_TRUE(saved.value("params").toObject().contains("stepover")) << "every key shown so far is kept";

    ConversationalPage other;
    other.loadConversationalState(saved);
    // Comparing whole sections also catches a key that loading drops or adds, which checks on
    // single values would miss.
    EXPECT_EQ(other.saveConversationalState(), saved);
    EXPECT_EQ(other.currentOperation(), 3);

    struct Case {
        const char* name;
        QJsonObject section;
        int op;
        const char* key;
        double value;
    } cases[] = {
        {"op above the last opens the drill grid", {{"op", 9}}, 5, "nx", 3},
        {"op below zero opens the rect pocket", {{"op", -3}}, 0, "wx", 50},
        {"a missing section opens the rect pocket with its defaults", {}, 0, "depth", 5},
        {"a value that is not a number reads as 0", {{"params", QJsonObject{{"wx", "wide"}}}}, 0, "wx", 0},
        {"a value beyond the spin's range is kept as the spin shows it", {{"params", QJsonObject{{"wx", 5e6}}}}, 0,
         "wx", 1e6},
        {"a value with more decimals than the spin shows is rounded", {{"params", QJsonObject{{"wy", 1.23456}}}},
         0, "wy", 1.235},
    };
    // The same page is loaded again for each row, so a value left from the row before would show.
    // After the non-number row sets the width to 0, for instance, the next must replace it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        other.loadConversationalState(c.section);
        EXPECT_EQ(other.currentOperation(), c.op);
        // The operation number and the highlighted button are checked separately, since a load
        // that changed the form but not the button would mislead the user.
        EXPECT_TRUE(other.findChild<QButtonGroup*>()->button(c.op)->isChecked());
        EXPECT_DOUBLE_EQ(other.currentValues().value(c.key), c.value);
        // The corrected value must be the one saved too; otherwise the file would hold 5e6 while
        // the field shows 1e6.
        EXPECT_DOUBLE_EQ(other.saveConversationalState().value("params").toObject().value(c.key).toDouble(), c.value);
    }
}

TEST_F(ConversationalPageTest, SaveWritesTheProgramOrSaysWhyNot)
{
    QTemporaryDir dir;
    Answers answers;
    answerWith(answers);
    ConversationalPage page;
    QSignalSpy status(&page, &ConversationalPage::status);

    answers.savePath = dir.filePath("pocket.ngc");
    // The proposed name is the operation's title in lower case with hyphens. With no remembered
    // folder, what comes before the slash is empty.
    page.saveGcode();
    EXPECT_EQ(answers.suggested, "/rect-pocket.ngc") << "no folder before the first save";
    QFile file(answers.savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Compares bytes, so the separators and the final newline count as well as the text.
    EXPECT_EQ(written, (rectPocketGcode(page.currentValues()).join('\n') + '\n').toUtf8());
    const rs274::Result check = rs274::check(written.toStdString());
    EXPECT_TRUE(check.ok) << check.messages;
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].toString(), "Saved " + answers.savePath);

    chooseOp(page, 1);
    // An empty path plays the cancelled dialog. The proposed name is still recorded, which is how
    // the remembered folder can be checked here.
    answers.savePath.clear();
    page.saveGcode();
    EXPECT_EQ(answers.suggested, dir.path() + "/circ-pocket.ngc") << "the last folder and the title";
    EXPECT_EQ(status.size(), 1) << "a cancelled dialog saves nothing";

    // The parent folder does not exist, so opening the file fails. The reason must reach both the
    // message box and the status signal.
    answers.savePath = dir.filePath("no-such-folder/circle.ngc");
    page.saveGcode();
    ASSERT_EQ(answers.messages.size(), 1);
    EXPECT_EQ(answers.messages[0], "Cannot write " + answers.savePath);
    EXPECT_EQ(status.last()[0].toString(), "Cannot write " + answers.savePath);

    chooseOp(page, 5);
    // A million holes at 3 lines each make the 3e+06 moves quoted in the refusal.
    type(page, "# Cols", 1000);
    type(page, "# Rows", 1000);
    answers.savePath = dir.filePath("grid.ngc");
    page.saveGcode();
    const QByteArray refused = "( Drill grid 1000x1000 )\n( too many moves: 3e+06, at most 500000 )\n";
    EXPECT_EQ(readBytes(answers.savePath), refused) << "the refusal is saved as it is shown, with its reason";
    rs274::expectOnlyComments(refused.toStdString(), {"Drill grid 1000x1000", "too many moves"});
    // The list is not cleared after the failed save, so a count of 1 proves that saving a refusal
    // opens no message box.
    EXPECT_EQ(answers.messages.size(), 1) << "no box beyond the write failure";
    EXPECT_EQ(status.last()[0].toString(),
              "Saved " + answers.savePath + " — no toolpath: too many moves: 3e+06, at most 500000");
}

TEST_F(ConversationalPageTest, HugeValuesAreRefusedWithoutBuildingThem)
{
    ConversationalPage page;
    chooseOp(page, 1);
    settle(page);
    // Choosing an operation is enough to get a preview, without the button. A path must exist at
    // this point, or finding it gone later would prove nothing.
    ASSERT_FALSE(page.preview()->previewToolpath().empty());
    QElapsedTimer clock;
    clock.start();
    // Typed one after the other in a burst, as keystrokes would arrive.
    type(page, "Stepover", 0.1);
    type(page, "Diameter", 1e6);
    settle(page);
    // Half of the limit in settle(), so a preview that never finished fails here too.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(page.preview()->previewToolpath().empty()) << "the refused program shows no stale path";
    EXPECT_TRUE(infoLabel(page)->text().contains("too many moves")) << infoLabel(page)->text().toStdString();
    // This colour marks a message that needs attention; the grey one further down marks ordinary
    // information. Both must change with the text.
    EXPECT_EQ(infoLabel(page)->styleSheet(), "color: #e0a040;");

    // The stepover is still 0.1, but the radius is now 15 - 3 = 12, about 120 rings a level, which
    // is far below the bound. The page must recover from a refusal by a plain edit.
    type(page, "Diameter", 30);
    settle(page);
    EXPECT_FALSE(page.preview()->previewToolpath().empty());
    EXPECT_TRUE(infoLabel(page)->text().startsWith("Circ Pocket — "));
    EXPECT_EQ(infoLabel(page)->styleSheet(), "color: #9aa0a8;");
}

TEST_F(ConversationalPageTest, GeometryTheToolCannotCutSavesItsGuardAndSaysSo)
{
    QTemporaryDir dir;
    Answers answers;
    answerWith(answers);
    answers.savePath = dir.filePath("narrow.ngc");
    ConversationalPage page;
    QSignalSpy status(&page, &ConversationalPage::status);
    // A width of 5 leaves no room for the 6 mm tool.
    type(page, "Width X", 5);
    settle(page);
    EXPECT_EQ(infoLabel(page)->text(), "Rect Pocket: pocket smaller than tool.");
    EXPECT_EQ(infoLabel(page)->styleSheet(), "color: #e0a040;");
    EXPECT_TRUE(page.preview()->previewToolpath().empty());
    // Saving a guard is not a failure: the file is written and no message box opens, so the status
    // text has to carry the reason.
    page.saveGcode();
    const QByteArray guard = "( Rectangular pocket )\n( pocket smaller than tool )\n";
    EXPECT_EQ(readBytes(answers.savePath), guard) << "the two comment lines, without M30";
    rs274::expectOnlyComments(guard.toStdString(), {"Rectangular pocket", "pocket smaller than tool"});
    EXPECT_TRUE(answers.messages.isEmpty());
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].toString(), "Saved " + answers.savePath + " — no toolpath: pocket smaller than tool");
}

TEST_F(ConversationalPageTest, ASafeZInTheStockSavesItsGuardAndSaysSo)
{
    QTemporaryDir dir;
    Answers answers;
    answerWith(answers);
    answers.savePath = dir.filePath("pocket.ngc");
    ConversationalPage page;
    QSignalSpy status(&page, &ConversationalPage::status);
    struct Case {
        const char* name;
        double safez;
        QString reason;
    } cases[] = {
        {"at the stock top", 0, "safe Z at or below the stock top"},
        {"inside the stock, above the 5 mm depth", -2, "safe Z at or below the stock top"},
        {"under the finished depth", -10, "safe Z below the cut depth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One Answers object serves all rows, so old messages are cleared to let the empty check
        // speak for this row alone.
        answers.messages.clear();
        type(page, "Safe Z", c.safez);
        settle(page);
        EXPECT_EQ(infoLabel(page)->text(), "Rect Pocket: " + c.reason + ".");
        EXPECT_EQ(infoLabel(page)->styleSheet(), "color: #e0a040;");
        EXPECT_TRUE(page.preview()->previewToolpath().empty()) << "a guard program has no path to preview";
        page.saveGcode();
        const QByteArray guard = "( Rectangular pocket )\n( " + c.reason.toUtf8() + " )\n";
        // Each row saves to the same path, so an exact match also shows that the previous row's
        // text was replaced.
        EXPECT_EQ(readBytes(answers.savePath), guard);
        rs274::expectOnlyComments(guard.toStdString(), {"Rectangular pocket", c.reason.toStdString()});
        EXPECT_TRUE(answers.messages.isEmpty());
        // The spy collects signals from all rows, hence the last one and not a fixed index.
        EXPECT_EQ(status.last()[0].toString(), "Saved " + answers.savePath + " — no toolpath: " + c.reason);
    }
    // A height of 2 is above the stock. It changes a number in the program but not its length, so
    // the default 66 lines come back.
    type(page, "Safe Z", 2);
    settle(page);
    EXPECT_EQ(infoLabel(page)->text(), "Rect Pocket — 66 lines");
    EXPECT_EQ(infoLabel(page)->styleSheet(), "color: #9aa0a8;");
    page.saveGcode();
    QFile file(answers.savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The newlines on both sides make this match a whole line, so a Z word within a longer line
    // does not count.
    EXPECT_TRUE(written.contains("\nG0 Z2.000\n"));
    rs274::expectAccepted(written.toStdString());
}

TEST_F(ConversationalPageTest, ALargeBoreIsSavedAndItsPreviewBounded)
{
    QTemporaryDir dir;
    Answers answers;
    answerWith(answers);
    ConversationalPage page;
    chooseOp(page, 1);
    type(page, "Diameter", 1000);
    type(page, "Depth", 100);
    settle(page);
    // 50 levels of 166 circles, each one G3 line: far below the bound.
    EXPECT_EQ(infoLabel(page)->text(), "Circ Pocket — 16756 lines");
    EXPECT_EQ(infoLabel(page)->styleSheet(), "color: #9aa0a8;");
    // Unlike in the program, where a ring takes 2 lines, in the preview it takes 73 moves: one
    // step outwards and 72 arc pieces. Fifty levels of 12121 moves plus 4 make 606054, still
    // within the million that the preview draws.
    EXPECT_EQ(page.preview()->previewToolpath().size(), 1 + 2 + 50 * (1 + 166 * 73 + 2) + 1);
    answers.savePath = dir.filePath("bore.ngc");
    page.saveGcode();
    QFile file(answers.savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Every line ends in a newline, so counting newlines gives the line count shown in the label.
    EXPECT_EQ(written.count('\n'), 16756);
    rs274::expectAccepted(written.toStdString());

    // 18 million preview moves: the preview draws the program's first part and says so.
    type(page, "Step down", 0.1);
    type(page, "Depth", 149.2);
    settle(page);
    EXPECT_EQ(infoLabel(page)->text(), "Circ Pocket — 499826 lines; the preview shows its first 1000000 moves");
    // The label counts program lines while the limit counts moves, so a program accepted for
    // saving can still be drawn in part.
    EXPECT_EQ(page.preview()->previewToolpath().size(), kMaxPreviewMoves);
}

TEST_F(ConversationalPageTest, AddToNestSendsTheNominalOutlineOfMillingOperations)
{
    ConversationalPage page;
    QSignalSpy nest(&page, &ConversationalPage::nestPart);
    QSignalSpy status(&page, &ConversationalPage::status);
    chooseOp(page, 3);
    // With side 1 the tool path would start at X13, so the corner expected at 10 tells the drawn
    // outline from the path.
    type(page, "Side 0out/1in", 1);
    type(page, "Corner X", 10);
    button(page, "Add to Nest")->click();
    ASSERT_EQ(nest.size(), 1);
    EXPECT_EQ(nest[0][0].toString(), "Rect Profile");
    // A signal argument of another type would convert to an empty profile, which the contour check
    // on the next line turns into a failure.
    const auto outline = nest[0][1].value<quenmo::Profile>();
    ASSERT_EQ(outline.contours.size(), 1u);
    EXPECT_EQ(outline.contours[0].points[0].x, 10) << "the drawn rectangle, not the tool path";
    // Point 2 is the corner opposite point 0, at 10 + 50 = 60.
    EXPECT_EQ(outline.contours[0].points[2].x, 60);
    EXPECT_EQ(status.last()[0].toString(), "Rect Profile sent to Nest");

    chooseOp(page, 4);
    button(page, "Add to Nest")->click();
    // Still 1: the bolt circle must explain itself in the label and send no signal.
    EXPECT_EQ(nest.size(), 1);
    EXPECT_EQ(infoLabel(page)->text(), "Bolt Circle is a drilling op — it has no 2D cut outline to nest.");
    EXPECT_EQ(infoLabel(page)->styleSheet(), "color: #e0a040;");
}

TEST_F(ConversationalPageTest, PreviewScreenshot)
{
    ConversationalPage page;
    page.resize(1100, 640);
    page.show();
    // The view has to be on screen before it can draw a frame, so the test stops if the window
    // never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    chooseOp(page, 1);
    settle(page);
    // The toolpath being ready does not mean it has been painted; this leaves time for the
    // repaint.
    QTest::qWait(50);
    const QImage shot = page.grab().toImage();
    shot.save("/tmp/tarnivox_conversational.png");
    // Reads the 3D view's own rendered frame, apart from the grab of the whole page. The pixel
    // count below uses this one.
    const QImage frame = page.preview()->grabFramebuffer();
    frame.save("/tmp/tarnivox_conversational_frame.png");
    // Cuts of the pocket are height-coloured (hue 60 to 100) somewhere in the frame.
    int cutPixels = 0;
    // Looks at every second pixel in both directions, a quarter of the frame, which is why the
    // threshold of 50 is low.
    for (int y = 0; y < frame.height(); y += 2)
        for (int x = 0; x < frame.width(); x += 2) {
            const QColor c(frame.pixel(x, y));
            // Adds 1 when the whole condition holds. The hue range is 5 wider at each end than the
            // path's colours, and the saturation and brightness limits shut out greys and dark
            // pixels. A grey has hue -1 and fails at once.
            cutPixels += c.hsvHue() >= 55 && c.hsvHue() <= 105 && c.saturation() > 120 && c.value() > 150;
        }
    EXPECT_GT(cutPixels, 50);
}

TEST(ConversationalIcons, EveryOperationHasAPaintedIcon)
{
    for (const char* key : {"rect-pocket", "circ-pocket", "face", "rect-profile", "bolt-circle", "drill-grid"}) {
        // Counts pixels that are not fully transparent. More than 40 of 1600 shows that something
        // was drawn, without tying the test to a shape.
        const QImage image = ConversationalPage::opIcon(key, 40).pixmap(40, 40).toImage();
        int painted = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                painted += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(painted, 40) << key;
    }
    // An unknown key must give a transparent icon. Its centre pixel stands for the rest.
    const QImage blank = ConversationalPage::opIcon("unknown", 40).pixmap(40, 40).toImage();
    EXPECT_EQ(qAlpha(blank.pixel(20, 20)), 0);
}
