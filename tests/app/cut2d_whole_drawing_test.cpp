// The 2D Cut tab in the real window, as a user meets a drawing: its file label
// and statistics follow a unit switch made in Options, and a drawing the
// reader did not take whole (entities it passes over, a file cut short) is
// said in amber and never passes.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "common/units.h"
#include "pages/cut2d/cut2d_page.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// These tests open DXF drawings in a real MainWindow and compare the page's label, statistics and
// colour with expected text. The fixture answers dialogs from its own members, which the helpers
// fill before they trigger the window's action. One test switches the display unit on a finished
// plan and back again. The other opens an intact drawing, one with skipped entities and a
// truncated one, then saves a program from each. Drawings come from the test data folder or are
// written to a temporary directory.
const QString kData = QStringLiteral(TARNIVOX_TEST_DATA);

// A 100 x 60 plate with two holes that cut cleanly, two splines and a text
// the reader does not take.
const char* const kPlateWithSplines = R"(0
SECTION
2
ENTITIES
0
LWPOLYLINE
8
0
90
4
70
1
10
0
20
0
10
100
20
0
10
100
20
60
10
0
20
60
0
CIRCLE
8
0
10
25
20
30
40
8
0
CIRCLE
8
0
10
75
20
30
40
8
0
SPLINE
8
0
10
10
20
50
0
SPLINE
8
0
10
90
20
50
0
TEXT
8
0
10
40
20
5
1
PLATE 7
0
ENDSEC
0
EOF
)";

class Cut2DWholeDrawing : public FreshWindowTest {
protected:
    void SetUp() override
    {
        FreshWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Set before a test builds its window, so the expected millimetre texts do not depend on
        // what the settings held.
        QSettings().setValue("units/outputInches", false);
        dialogs::Responder r;
        r.openFile = [this](const QString&, const QString&, const QString&) { return openAnswer; };
        r.saveFile = [this](const QString&, const QString&, const QString&) { return saveAnswer; };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        // With no handler set, a dialog counts as cancelled, so only chooseUnit gets one accepted.
        r.exec = [this](QDialog& dialog) { return exec ? exec(dialog) : int(QDialog::Rejected); };
        dialogs::setResponder(r);
    }
    void TearDown() override
    {
        // QSettings values outlive the window, so millimetres are put back even if a test body
        // ends while inches are chosen.
        QSettings().setValue("units/outputInches", false);
        FreshWindowTest::TearDown();
    }

    // Planning goes on after the open call returns, so this waits up to 20 seconds for it to
    // finish. The check is an EXPECT because gtest's ASSERT macros need a function returning void;
    // after a timeout the test therefore continues. The returned page belongs to w and must not be
    // used after it.
    Cut2DPage& open(MainWindow& w, const QString& path)
    {
        w.selectTab(TabCut2D);
        openAnswer = path;
        w.openForActiveTab();
        Cut2DPage& page = *tabPage<Cut2DPage>(w, "2D Cut");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.planPending(); }, 20000));
        return page;
    }
    // Options ▸ the display unit, accepted.
    void chooseUnit(MainWindow& w, bool inches)
    {
        // Takes the first combo box found in the dialog as the unit choice, with index 0 for
        // millimetres and 1 for inches. Another combo box placed ahead of it would be changed
        // instead.
        exec = [inches](QDialog& dialog) {
            dialog.findChild<QComboBox*>()->setCurrentIndex(inches ? 1 : 0);
            return int(QDialog::Accepted);
        };
        w.showOptionsDialog();
        exec = nullptr;
    }
    // Finds the label by the text it shows now, so it has to be looked up again after each change
    // of the result.
    QLabel* resultLabel(Cut2DPage& page) { return byText<QLabel>(page, page.resultText()); }

    QTemporaryDir dir;
    QString openAnswer, saveAnswer;
    QStringList messages;
    std::function<int(QDialog&)> exec;
};

}  // namespace

TEST_F(Cut2DWholeDrawing, AUnitSwitchInOptionsRewordsTheFileLabelAndTheStatistics)
{
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Cut2DPage& page = open(w, kData + "/heal/plate.dxf");
    ASSERT_EQ(page.fileText(), "plate.dxf  (8 contours, 200.0 × 120.0 mm)");
    const QString inMm = page.resultText();
    ASSERT_TRUE(inMm.startsWith("8 cuts  |  ")) << inMm.toStdString();
    ASSERT_TRUE(inMm.contains(" mm cut  |  gouge 0.0") && inMm.contains(" mm  PASS\nest ")) << inMm.toStdString();
    // Taken before the switch, so the later comparison shows whether rewording started another
    // plan.
    const int plans = page.plansShown();

    chooseUnit(w, true);
    // 200 / 25.4 is 7.874 and 120 / 25.4 is 4.724, shown with two decimals where millimetres have
    // one.
    EXPECT_EQ(page.fileText(), "plate.dxf  (8 contours, 7.87 × 4.72 in)");
    const QString inInches = page.resultText();
    EXPECT_TRUE(inInches.contains(" in cut  |  gouge 0.0") && inInches.contains(" in  PASS\nest "))
        << inInches.toStdString();
    // The same plan, worded again: the cut length is the millimetres over 25.4.
    const double mm = inMm.section("  |  ", 1, 1).section(' ', 0, 0).toDouble();
    // The second field between the bars reads like "812.4 in cut", and its first word is the
    // number. The tolerance above leaves room for the rounding of both shown texts.
    const double in = inInches.section("  |  ", 1, 1).section(' ', 0, 0).toDouble();
    EXPECT_NEAR(in, mm / 25.4, 0.006);
    EXPECT_EQ(inInches.section('\n', 1), inMm.section('\n', 1)) << "times and pierces do not change";
    EXPECT_EQ(page.plansShown(), plans) << "a unit switch replans nothing";
    EXPECT_EQ(resultLabel(page)->styleSheet(), "color: #7fc97f;");
    saveScreenshot(w, "cut2d_inches.png");

    chooseUnit(w, false);
    EXPECT_EQ(page.fileText(), "plate.dxf  (8 contours, 200.0 × 120.0 mm)");
    // The text must return exactly, which would fail if the millimetres were recomputed from
    // rounded inches.
    EXPECT_EQ(page.resultText(), inMm);
}

TEST_F(Cut2DWholeDrawing, ADrawingNotReadWholeNeverPasses)
{
    const QByteArray plate = readBytes(kData + "/heal/plate.dxf");
    // The plate cut short after its second round hole, as a download that stopped.
    qsizetype third = plate.indexOf("\nCIRCLE");
    // Each search starts one byte past the last match, otherwise it would find the same circle
    // again.
    third = plate.indexOf("\nCIRCLE", third + 1);
    third = plate.indexOf("\nCIRCLE", third + 1);
    ASSERT_GT(third, 0);
    // The index points at the newline before the third CIRCLE. Three more bytes are dropped, so
    // the file stops ahead of that entity's name.
    ASSERT_TRUE(writeBytes(dir.filePath("cut_short.dxf"), plate.left(third - 3)));
    ASSERT_TRUE(writeBytes(dir.filePath("splines.dxf"), QByteArray(kPlateWithSplines)));
    QByteArray withoutSplines = kPlateWithSplines;
    // The cut falls before the group code 0 that introduces the first SPLINE, so no lone code is
    // left to pair with the appended ending. The outline and two circles remain, which makes 3
    // contours.
    withoutSplines.truncate(withoutSplines.indexOf("0\nSPLINE"));
    withoutSplines += "0\nENDSEC\n0\nEOF\n";
    ASSERT_TRUE(writeBytes(dir.filePath("plain.dxf"), withoutSplines));

    struct Case {
        const char* name;
        const char* file;
        QString label;
        QString verdict;  // the end of the statistics' first line
        const char* style;
    };
    const Case cases[] = {
        {"the whole plate passes", "plain.dxf", "plain.dxf  (3 contours, 100.0 × 60.0 mm)", " mm  PASS",
         "color: #7fc97f;"},
        {"entities passed over are said, and the cut of the rest does not pass", "splines.dxf",
         "splines.dxf  (3 contours, 100.0 × 60.0 mm; skipped 2 SPLINE, 1 TEXT)",
         " mm  CHECK  |  skipped 2 SPLINE, 1 TEXT", "color: #e0a040;"},
        {"a file cut short keeps what it holds and says it ends before its EOF", "cut_short.dxf",
         "cut_short.dxf  (5 contours, 200.0 × 120.0 mm; file ends before its EOF)",
         " mm  CHECK  |  file ends before its EOF", "color: #e0a040;"},
    };
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // All cases share one window, so each drawing has to replace the label, verdict and colour of
    // the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cut2DPage& page = open(w, dir.filePath(c.file));
        EXPECT_TRUE(messages.isEmpty()) << "not read whole is no failure: " << messages.join('\n').toStdString();
        EXPECT_EQ(page.fileText(), c.label);
        // The status line says the same as the label: "Loaded plain.dxf — 3 contours, ...".
        const QString inner = c.label.mid(c.label.indexOf("  (") + 3).chopped(1);
        // For "plain.dxf  (3 contours, 100.0 × 60.0 mm)", skipping the two spaces and the bracket
        // and chopping the closing one leaves "3 contours, 100.0 × 60.0 mm". Only the start is
        // compared, so more text may follow.
        EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Loaded " + QString(c.file) + " — " + inner))
            << w.statusBar()->currentMessage().toStdString();
        const QString result = page.resultText();
        // Only the end of the first line is compared, since the cut length and gouge before it
        // vary with the plan. " mm  PASS" checks the last 9 characters.
        EXPECT_EQ(result.section('\n', 0, 0).right(c.verdict.size()), c.verdict) << result.toStdString();
        EXPECT_EQ(resultLabel(page)->styleSheet(), c.style);
        // What it holds is still cut and saved.
        saveAnswer = dir.filePath(QString(c.file).replace(".dxf", ".ngc"));
        w.saveGcodeForActiveTab();
        // The whole message is compared, so a note about a missing toolpath after the path would
        // fail here.
        EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + saveAnswer);
        rs274::expectAccepted(readBytes(saveAnswer).toStdString());
        if (QString(c.file) == "cut_short.dxf")
            saveScreenshot(w, "cut2d_cut_short.png");
    }
}
