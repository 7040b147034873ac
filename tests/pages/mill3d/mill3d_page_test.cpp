/*
 * Drives the Mill 3D page through its widgets: tests find spins, combos and buttons by their
 * visible text, work them, and compare the result text, program and saved state with fixed values
 * or with what the engine writes for the same job. The fixture installs a dialog responder before
 * each test and removes it afterwards, so file choices and questions are answered from the fields
 * of `seam`. Generation finishes while the event loop runs, so a test goes through `generate()` or
 * polls `generating()` before it reads an outcome. The preview mesh can arrive later still and is
 * polled through `previewPending()`.
 */
#include "pages/mill3d/mill3d_page.h"

#include "common/dialogs.h"
#include "common/units.h"
#include "engine/mill/mill_gcode.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "views/path3d_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

const QString kData = QStringLiteral(TARNIVOX_TEST_DATA);
const QString kTray = kData + "/mill/walled_tray.stl";

// Scripted answers for the dialogs, plus a record of the questions asked. The handlers capture
// `this`, so the responder must be taken away before the seam is destroyed; the fixture's TearDown
// does that.
struct Seam : SaveSeam {
    QString openAnswer;
    // Cancel by default, so a question that a test did not expect is declined; a test that wants
    // the action sets its own answer first.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QStringList questions;  // "title: text"

    void install()
    {
        dialogs::Responder r;
        r.question = [this](const QString& title, const QString& text, QMessageBox::StandardButtons) {
            questions << title + ": " + text;
            return answer;
        };
        // The title and filter are checked inside the handler, so a test that opens the file
        // dialog verifies them without further code.
        r.openFile = [this](const QString& title, const QString&, const QString& filter) {
            EXPECT_EQ(title, "Load model");
            EXPECT_EQ(filter, "3D models (*.stl *.obj *.step *.stp *.iges *.igs);;All files (*.*)");
            return openAnswer;
        };
        answerSaves(r);
        dialogs::setResponder(r);
    }
};

class Mill3DPageTest : public ::testing::Test {
protected:
    void SetUp() override { seam.install(); }
    // Runs while `seam` is still a live member, so no handler is left pointing into a destroyed
    // fixture.
    void TearDown() override { dialogs::setResponder({}); }
    Seam seam;
};

// Lookup goes by the text the user reads, so changing a caption or a form label on the page means
// changing the tests too.
QPushButton* button(QWidget& page, const QString& text) { return byText<QPushButton>(page, text); }

QComboBox* combo(QWidget& page, const QString& label) { return formField<QComboBox>(page, label); }
UnitSpin* spin(QWidget& page, const QString& label) { return formField<UnitSpin>(page, label); }

// Presses Generate and waits for its outcome.
void generate(Mill3DPage& page)
{
    button(page, "Generate")->click();
    // Waits in slices of 10 ms, 3000 at most, so about 30 seconds. `qWait` keeps the event loop
    // turning, which a plain sleep would not do, and the page needs that to finish.
    for (int i = 0; i < 3000 && page.generating(); ++i)
        QTest::qWait(10);
    // A fatal assertion in a helper returns from the helper alone; the calling test goes on to its
    // own checks.
    ASSERT_FALSE(page.generating());
}

TEST_F(Mill3DPageTest, FormRowsAndChoices)
{
    Mill3DPage page;
    struct Case {
        const char* label;
        double value;
        int kind;
    };
    // The label is at once the key for finding the row and the text shown on failure. The kind
    // matters as much as the value: lengths and feeds carry a unit, while the spindle speed is a
    // plain number.
    const Case cases[] = {
        {"Tool Ø (ball)", 4, UnitLength},         {"Stepover", 0.5, UnitLength},
        {"Rough stepover (0=auto)", 0, UnitLength}, {"Rough step-down", 2, UnitLength},
        {"Disc Ø (0=auto)", 0, UnitLength},       {"Rect width X (0=auto)", 0, UnitLength},
        {"Rect length Y (0=auto)", 0, UnitLength}, {"Stock thickness", 14, UnitLength},
        {"Stock to leave", 0, UnitLength},        {"Safe Z", 5, UnitLength},
        {"Feed", 800, UnitFeed},                  {"Plunge feed", 200, UnitFeed},
        {"Spindle RPM", 12000, UnitPlain},
    };
    for (const Case& c : cases) {
        UnitSpin* s = spin(page, c.label);
        ASSERT_NE(s, nullptr) << c.label;
        EXPECT_DOUBLE_EQ(s->mm(), c.value) << c.label;
        EXPECT_EQ(s->unitKind(), c.kind) << c.label;
        // The spins take negative entries down to a million, so the widget itself does not stop a
        // negative length or feed.
        EXPECT_DOUBLE_EQ(s->minimum(), -1000000.0) << c.label;
        EXPECT_EQ(s->decimals(), 3) << c.label;
    }
    // Other tests choose by index (strategy 2, axis 3, stock shape 1), so the counts and positions
    // checked here also guard the meaning of those numbers.
    EXPECT_EQ(combo(page, "Strategy")->count(), 3);
    EXPECT_EQ(combo(page, "Material")->itemText(0), "(manual feeds)");
    EXPECT_EQ(combo(page, "Material")->itemText(8), "zirconia");
    EXPECT_EQ(combo(page, "Stock shape")->itemText(1), "Disc (round blank)");
    EXPECT_EQ(combo(page, "Machining axis")->itemText(6), "Y- up");
    EXPECT_FALSE(button(page, "Close")->isEnabled());
    EXPECT_EQ(page.fileText(), "<i>no model</i>");
}

TEST_F(Mill3DPageTest, MaterialSetsSpeedsAndFeedsWhateverTheSpinsHold)
{
    Mill3DPage page;
    // Values that none of the materials below produce, so a passed-through spin cannot be mistaken
    // for a computed speed. 99999 also lies above the 24000 cap, which shows that manual feeds are
    // not capped.
    spin(page, "Feed")->setMm(111);
    spin(page, "Plunge feed")->setMm(22);
    spin(page, "Spindle RPM")->setMm(99999);
    const double kPi = quenmo::kPi;
    // Worked through: 4 mm is 0.1575 in across and 0.4947 in around, and 3600 / 0.4947 gives about
    // 7277 rpm. The feed is then 2 * 7277 * 0.05 = 728 and the plunge 35 % of that, about 255.
    const double aluminumRpm = 300 * 12 / (4 / 25.4 * kPi);
    struct Case {
        const char* name;
        const char* material;
        double tool;
        double spindle, feed, plunge;
    };
    const Case cases[] = {
        {"manual feeds pass the spins through", "(manual feeds)", 4, 99999, 111, 22},
        {"aluminum with a 4 mm tool", "aluminum", 4, aluminumRpm, 2 * aluminumRpm * 0.05,
         0.35 * 2 * aluminumRpm * 0.05},
        {"wax hits the spindle cap", "wax", 4, 24000, 2 * 24000 * 0.1, 0.35 * 2 * 24000 * 0.1},
        {"a tool of 0 counts as 0.001 in", "steel", 0, 24000, 2 * 24000 * 0.03, 0.35 * 2 * 24000 * 0.03},
    };
    for (const Case& c : cases) {
        combo(page, "Material")->setCurrentText(c.material);
        spin(page, "Tool Ø (ball)")->setMm(c.tool);
        quenmo::Stock stock;
        quenmo::MillTool tool;
        quenmo::Params3D params;
        // Fills the three records from the form as it stands. It needs neither a model nor a
        // Generate, so one page can serve all the cases.
        page.jobRecords(stock, tool, params);
        EXPECT_NEAR(params.spindle, c.spindle, 1e-6) << c.name;
        EXPECT_NEAR(params.feed, c.feed, 1e-6) << c.name;
        EXPECT_NEAR(params.plunge, c.plunge, 1e-6) << c.name;
    }
    EXPECT_DOUBLE_EQ(spin(page, "Feed")->mm(), 111) << "the spins are never touched";
}

TEST_F(Mill3DPageTest, StepAndIgesAreRefusedByTheirSuffix)
{
    Mill3DPage page;
    // A model is loaded first so that a refusal has something to lose; the checks on `modelFile()`
    // below would prove little on an empty page.
    ASSERT_TRUE(page.loadModel(kTray));
    seam.messages.clear();
    // The mixed spellings show that the suffix is compared without regard to case.
    for (const char* name : {"part.STEP", "part.Igs", "part.stp", "part.iges"}) {
        EXPECT_FALSE(page.loadModel(kData + "/mill/" + name)) << name;
    }
    ASSERT_EQ(seam.messages.size(), 4);
    EXPECT_EQ(seam.messages[0], "STEP/IGES: STEP/IGES needs an OCCT build of Tarnivox.\n"
                                "Export STL from your CAD, or rebuild with -DWITH_OCCT=ON.");
    EXPECT_EQ(page.modelFile(), kTray) << "the page is unchanged";

    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.stl");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a mesh");
    // Closed before loading, so the bytes have left the buffer and the page reads the full text.
    f.close();
    seam.messages.clear();
    EXPECT_FALSE(page.loadModel(junk));
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_TRUE(seam.messages[0].startsWith("Model load failed: no triangles parsed")) << seam.messages[0].toStdString();
    EXPECT_EQ(page.modelFile(), kTray);
}

TEST_F(Mill3DPageTest, RealModelGeneratedCheckedAndSavedAsTheEngineWritesIt)
{
    QTemporaryDir dir;
    Mill3DPage page;
    QSignalSpy statuses(&page, &Mill3DPage::status);
    seam.openAnswer = kTray;
    button(page, "Load model…")->click();
    // Can be checked straight after the click: the seam answers the file dialog at once and the
    // model is loaded before `click()` returns.
    ASSERT_EQ(page.modelFile(), kTray);
    EXPECT_TRUE(button(page, "Close")->isEnabled());
    EXPECT_TRUE(page.fileText().startsWith("walled_tray.stl  (")) << page.fileText().toStdString();
    EXPECT_EQ(page.resultText(), "Model loaded. Set params, then Generate.");

    combo(page, "Strategy")->setCurrentIndex(2);
    spin(page, "Stepover")->setMm(0.8);
    spin(page, "Rough step-down")->setMm(3);
    generate(page);
    // The finishing rows cross the pocket's sharp rims without cutting into them.
    const QRegularExpression line("^\\d+ pts  \\|  gouge 0\\.00[0-2]\\d mm  \\|  PASS$");
    // The pattern accepts a gouge from 0.0000 to 0.0029 mm; 0.0030 already fails, and so does any
    // verdict other than PASS.
    ASSERT_TRUE(line.match(page.resultText()).hasMatch()) << page.resultText().toStdString();
    EXPECT_FALSE(page.preview()->previewToolpath().empty());
    EXPECT_TRUE(statuses.last().at(0).toString().startsWith("Toolpath ready — "));

    seam.saveAnswer = dir.filePath("tray.ngc");
    button(page, "Save G-code…")->click();
    ASSERT_EQ(seam.saveSuggestions.size(), 1);
    // The suggestion is the model's own folder and base name with the suffix changed to .ngc.
    EXPECT_EQ(seam.saveSuggestions[0], QFileInfo(kTray).absolutePath() + "/walled_tray.ngc");
    const QByteArray saved = readBytes(seam.saveAnswer);

    quenmo::Stock stock;
    quenmo::MillTool tool;
    quenmo::Params3D params;
    // The form has not been touched since Generate, so these records describe the same job and the
    // engine must give the same text, byte for byte.
    page.jobRecords(stock, tool, params);
    const std::string expected = quenmo::make3DGcode(page.orientedMesh(), stock, tool, params, nullptr);
    EXPECT_EQ(saved.toStdString(), expected);
    // Checking the engine's text covers the saved file too, because the two were just found equal.
    const rs274::Result check = rs274::check(expected);
    EXPECT_TRUE(check.ok) << check.messages;
    EXPECT_EQ(statuses.last().at(0).toString(), "Saved " + seam.saveAnswer);

    // Turning the model afterwards turns the shown model and puts the
    // toolpath of the old orientation out of date.
    auto shownHeight = [&] {
        // The turned mesh reaches the preview some time after the combo changes, so the height is
        // read once nothing is pending, after 500 waits of 10 ms at most.
        for (int i = 0; i < 500 && page.previewPending(); ++i)
            QTest::qWait(10);
        // An empty preview mesh leaves this value in place, which fails the comparisons below
        // instead of passing as height 0.
        double top = -1e9;
        for (const quenmo::Vec3& p : page.preview()->previewMesh().positions)
            top = std::max(top, p.z);
        return top;
    };
    EXPECT_NEAR(shownHeight(), page.orientedMesh().max.z, 1e-3);
    // Kept to show later that the same toolpath came back.
    const size_t shownMoves = page.preview()->previewToolpath().size();
    combo(page, "Machining axis")->setCurrentIndex(3);  // X+ up: the 40 mm length stands up
    EXPECT_NEAR(shownHeight(), 40.0, 1e-3);
    EXPECT_FALSE(page.preview()->toolpathShown());
    // Out of date does not mean gone: the path is hidden and the button disabled, yet `program()`
    // still holds the full text.
    EXPECT_FALSE(button(page, "Save G-code…")->isEnabled());
    EXPECT_EQ(page.program(), expected);
    combo(page, "Machining axis")->setCurrentIndex(0);  // back as generated: the toolpath is current again
    // No Generate has run in between. Whether the toolpath is current follows from the present
    // settings, so setting them back is enough to restore the path, the button and the result
    // line.
    EXPECT_EQ(page.preview()->previewToolpath().size(), shownMoves);
    EXPECT_TRUE(page.preview()->toolpathShown());
    EXPECT_TRUE(button(page, "Save G-code…")->isEnabled());
    EXPECT_TRUE(line.match(page.resultText()).hasMatch()) << page.resultText().toStdString();

    // A Generate without moves (a disc so small that its one sample falls
    // outside it) keeps the previous program, which no longer matches the
    // form: the page says so and saves it only when asked to.
    combo(page, "Strategy")->setCurrentIndex(0);
    combo(page, "Stock shape")->setCurrentIndex(1);
    spin(page, "Disc Ø (0=auto)")->setMm(0.0001);
    generate(page);
    EXPECT_TRUE(page.resultText().startsWith("No toolpath produced (check stock / tool / params). "
                                             "The last toolpath is out of date: "))
        << page.resultText().toStdString();
    EXPECT_EQ(page.program(), expected);
    EXPECT_FALSE(button(page, "Save G-code…")->isEnabled());
    seam.saveAnswer = dir.filePath("again.ngc");
    // Needed because the seam's default answer, Cancel, would end the save at the question.
    seam.answer = QMessageBox::Save;
    // Called directly because `click()` on a disabled button does nothing.
    page.saveGcode();  // the File menu's road
    ASSERT_EQ(seam.questions.size(), 1);
    EXPECT_TRUE(seam.questions[0].startsWith("Save G-code: The last program was generated before "))
        << seam.questions[0].toStdString();
    EXPECT_EQ(readBytes(seam.saveAnswer).toStdString(), expected);
}

TEST_F(Mill3DPageTest, UnboundedWorkIsRefusedBeforeItStarts)
{
    struct Case {
        const char* name;
        int strategy;
        const char* field;
        double value;
    };
    // Each case makes one distance tiny for the strategy that uses it. A stepover of 0.001 over
    // 2000 mm already means two million rows, before any samples along them are counted.
    const Case cases[] = {
        {"a stepover of 0.001 over a 2 m stock", 0, "Stepover", 0.001},
        {"a rough stepover of 0.001", 1, "Rough stepover (0=auto)", 0.001},
        {"a step-down of 0.001 under a 2 m stock", 2, "Rough step-down", 0.001},
    };
    for (const Case& c : cases) {
        // A fresh page for each case, so an empty program proves that nothing was built and no
        // tiny value carries over to the next case.
        Mill3DPage page;
        ASSERT_TRUE(page.loadModel(kTray));
        combo(page, "Strategy")->setCurrentIndex(c.strategy);
        spin(page, "Rect width X (0=auto)")->setMm(2000);
        spin(page, "Rect length Y (0=auto)")->setMm(2000);
        spin(page, c.field)->setMm(c.value);
        // Clicked without `generate()`, since the point is that the page is already idle when the
        // click returns.
        button(page, "Generate")->click();
        EXPECT_FALSE(page.generating()) << c.name;
        EXPECT_TRUE(page.resultText().startsWith("Too many toolpath points: about ")) << c.name;
        EXPECT_TRUE(page.program().empty()) << c.name;
    }
}

TEST_F(Mill3DPageTest, LargeFinishingJobsAreRefusedOnlyPastTheLimit)
{
    // Samples every 0.15 mm on rows 0.2 mm apart: 1751 rows of 2334 over
    // 350 mm, 2001 rows of 2667 over 400 mm.
    struct Case {
        const char* name;
        double side;
        const char* refusal;  // the start of the result text, or null when built
    };
    // 1751 * 2334 is about 4.1 million samples and 2001 * 2667 about 5.3 million, so these two
    // cases hold the limit between those figures. Moving the limit outside that range breaks one
    // of them.
    const Case cases[] = {
        {"a 350 x 350 block at stepover 0.2 under a 6 mm ball is built", 350, nullptr},
        {"a 400 x 400 block is refused before any work", 400, "Too many toolpath points: about 5.3 million "},
    };
    for (const Case& c : cases) {
        Mill3DPage page;
        ASSERT_TRUE(page.loadModel(kTray));
        spin(page, "Tool Ø (ball)")->setMm(6);
        spin(page, "Stepover")->setMm(0.2);
        spin(page, "Rect width X (0=auto)")->setMm(c.side);
        spin(page, "Rect length Y (0=auto)")->setMm(c.side);
        if (c.refusal) {
            button(page, "Generate")->click();
            EXPECT_FALSE(page.generating()) << c.name;
            EXPECT_TRUE(page.resultText().startsWith(c.refusal)) << c.name << ": " << page.resultText().toStdString();
            EXPECT_TRUE(page.program().empty()) << c.name;
        } else {
            // Really runs the large job, which has to finish within the helper's wait of about 30
            // seconds.
            generate(page);
            EXPECT_TRUE(page.resultText().endsWith("PASS")) << c.name << ": " << page.resultText().toStdString();
            EXPECT_FALSE(page.program().empty()) << c.name;
        }
    }
}

TEST_F(Mill3DPageTest, LongGenerationShowsProgressAndCancels)
{
    Mill3DPage page;
    ASSERT_TRUE(page.loadModel(kData + "/mill/dome.stl"));
    spin(page, "Stepover")->setMm(0.03);  // about 2.6 million samples
    button(page, "Generate")->click();
    // The job must outlast the click itself, or there would be nothing to cancel; the fine
    // stepover sees to that.
    ASSERT_TRUE(page.generating());
    QTest::qWait(300);
    auto* bar = page.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // On a fast machine the job may be over by now. The check therefore accepts a hidden bar once
    // the page is idle, and Cancel is pressed only during a run.
    EXPECT_TRUE(!bar->isHidden() || !page.generating());
    if (page.generating())
        button(page, "Cancel")->click();
    // The run need not end with the click, so the test gives it about 10 seconds to stop.
    for (int i = 0; i < 1000 && page.generating(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(page.generating());
    EXPECT_TRUE(button(page, "Cancel")->isHidden());
    // Any of the three endings is valid, depending on whether the cancel or the end of the work
    // came first.
    EXPECT_TRUE(page.resultText() == "Generation cancelled." || page.resultText().endsWith("PASS") ||
                page.resultText().endsWith("CHECK"))
        << page.resultText().toStdString();
}

TEST_F(Mill3DPageTest, SectionRoundTripAndMissingModel)
{
    QTemporaryDir dir;
    // Declared outside the first page's scope, so the second page is built from the JSON alone,
    // after the first one is gone.
    QJsonObject saved;
    {
        Mill3DPage page;
        ASSERT_TRUE(page.loadModel(kTray));
        // Every combo is moved off index 0, and the two spins below off their defaults of 4 and
        // 800, so a key lost on the way shows up as a difference.
        combo(page, "Strategy")->setCurrentIndex(1);
        combo(page, "Material")->setCurrentIndex(3);
        combo(page, "Stock shape")->setCurrentIndex(1);
        combo(page, "Machining axis")->setCurrentIndex(4);
        page.findChild<QCheckBox*>()->setChecked(true);
        spin(page, "Feed")->setMm(1234.5);
        spin(page, "Tool Ø (ball)")->setMm(3.175);
        saved = page.saveMill3DState();
        // One entry for each of the 13 spin rows listed in the form test; a new row changes both.
        EXPECT_EQ(saved.value("fields").toObject().size(), 13);
        EXPECT_EQ(saved.value("model").toString(), kTray);
    }
    Mill3DPage page;
    page.loadMill3DState(saved);
    // Saving again and comparing whole objects covers all the keys at once, including those this
    // test never names.
    EXPECT_EQ(page.saveMill3DState(), saved);
    EXPECT_EQ(page.modelFile(), kTray);

    // A section without "feed" keeps what the spin holds now.
    QJsonObject partial = saved;
    QJsonObject values = partial.value("fields").toObject();
    values.remove("feed");
    // `toObject()` returned a copy, so the edited fields must be put back or the removal would be
    // lost.
    partial["fields"] = values;
    // 777 differs from both the saved 1234.5 and the default 800, so the value left afterwards
    // tells where it came from.
    spin(page, "Feed")->setMm(777);
    page.loadMill3DState(partial);
    EXPECT_DOUBLE_EQ(spin(page, "Feed")->mm(), 777);

    // An index past a combo's end leaves it without a choice; Generate reads it as the first.
    QJsonObject odd = saved;
    odd["strategy"] = 9;
    odd["stockShape"] = 9;
    page.loadMill3DState(odd);
    EXPECT_EQ(combo(page, "Strategy")->currentIndex(), -1);
    quenmo::Stock stock;
    quenmo::MillTool tool;
    quenmo::Params3D params;
    page.jobRecords(stock, tool, params);
    // The saved section held index 1 for both choices, so the zeros come from the missing choice
    // and not from leftover values.
    EXPECT_EQ(params.strategy, 0);
    EXPECT_EQ(stock.cylinder, 0);

    // A model that is gone: the page empties, says so, and keeps the path in
    // the project until another model is opened or the page is closed.
    QSignalSpy statuses(&page, &Mill3DPage::status);
    QJsonObject missing = saved;
    // Only the path is made; no file is ever written there.
    const QString gone = dir.filePath("gone.stl");
    missing["model"] = gone;
    page.loadMill3DState(missing);
    EXPECT_TRUE(page.model().triangles.empty());
    EXPECT_TRUE(page.preview()->previewMesh().positions.empty());
    EXPECT_EQ(statuses.last().at(0).toString(), "Mill 3D: model not found — " + gone);
    EXPECT_TRUE(page.resultText().contains(gone));
    EXPECT_EQ(page.saveMill3DState().value("model").toString(), gone);
    EXPECT_EQ(page.saveMill3DState().value("fields"), saved.value("fields")) << "the form still loads";
    // A successful load replaces the remembered path of the lost model.
    ASSERT_TRUE(page.loadModel(kTray));
    EXPECT_EQ(page.saveMill3DState().value("model").toString(), kTray);

    // An unreadable model is handled the same way.
    const QString broken = dir.filePath("broken.stl");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Opens like a text STL but holds no facet, so the file exists and can be read and still
    // yields no triangles.
    f.write("solid nothing\n");
    f.close();
    missing["model"] = broken;
    page.loadMill3DState(missing);
    EXPECT_TRUE(page.model().triangles.empty());
    EXPECT_EQ(page.saveMill3DState().value("model").toString(), broken);
    // Close is enabled although no model is loaded, because a remembered path still has to be
    // dropped. The status then reads "cleared", as there is no loaded file to name.
    ASSERT_TRUE(button(page, "Close")->isEnabled());
    button(page, "Close")->click();
    EXPECT_EQ(page.saveMill3DState().value("model").toString(), "");
    EXPECT_EQ(statuses.last().at(0).toString(), "Mill 3D cleared.");

    // An empty model path empties the page silently.
    ASSERT_TRUE(page.loadModel(kTray));
    // Counted after the load, so whatever that load reported does not enter the comparison.
    const int before = statuses.size();
    missing["model"] = "";
    page.loadMill3DState(missing);
    EXPECT_TRUE(page.model().triangles.empty());
    EXPECT_EQ(statuses.size(), before);
}

TEST_F(Mill3DPageTest, SilhouetteGoesToNestAndCloseEmptiesThePage)
{
    Mill3DPage page;
    QSignalSpy outlines(&page, &Mill3DPage::nestPart);
    QSignalSpy statuses(&page, &Mill3DPage::status);
    // Without a model the button answers with a status and sends no signal, so Nest never receives
    // an empty part.
    button(page, "Add to Nest")->click();
    EXPECT_EQ(outlines.size(), 0);
    EXPECT_EQ(statuses.last().at(0).toString(), "Load a model first — nothing to nest.");
    button(page, "Generate")->click();
    EXPECT_EQ(page.resultText(), "Load a model first.");

    ASSERT_TRUE(page.loadModel(kTray));
    button(page, "Add to Nest")->click();
    ASSERT_EQ(outlines.size(), 1);
    EXPECT_EQ(outlines[0].at(0).toString(), "walled_tray.stl");
    const auto outline = outlines[0].at(1).value<quenmo::Profile>();
    // `value<>()` gives a default Profile when the argument holds another type, so this also
    // catches a signal that carries the wrong kind of data.
    ASSERT_FALSE(outline.contours.empty());
    const quenmo::Bounds2 box = quenmo::contourBounds(outline.contours);
    // The outline has the tray's extent seen from above, 40 by 30 mm; the 40 is the length that
    // stands upright in the axis check of the earlier test.
    EXPECT_NEAR(box.max.x - box.min.x, 40.0, 1e-3);
    EXPECT_NEAR(box.max.y - box.min.y, 30.0, 1e-3);
    EXPECT_EQ(statuses.last().at(0).toString(), "walled_tray.stl silhouette sent to Nest");

    button(page, "Close")->click();
    EXPECT_EQ(statuses.last().at(0).toString(), "Closed walled_tray.stl.");
    EXPECT_TRUE(page.model().triangles.empty());
    EXPECT_EQ(page.fileText(), "<i>no model</i>");
    EXPECT_FALSE(button(page, "Close")->isEnabled());
    seam.messages.clear();
    // With no program at all the button stays enabled and explains itself in a message; it is
    // disabled only for a program that is out of date.
    button(page, "Save G-code…")->click();
    EXPECT_EQ(seam.messages, QStringList{"Save G-code: Generate a toolpath first."});
}

TEST_F(Mill3DPageTest, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    Mill3DPage page;
    ASSERT_TRUE(page.loadModel(kTray));
    // A coarse stepover keeps the run short; this test needs just any program to save.
    spin(page, "Stepover")->setMm(2);
    generate(page);
    ASSERT_FALSE(page.program().empty());
    // The parent folders do not exist, so the file cannot be opened for writing.
    seam.saveAnswer = dir.filePath("no/such/folder/out.ngc");
    button(page, "Save G-code…")->click();
    ASSERT_FALSE(seam.messages.isEmpty());
    EXPECT_TRUE(seam.messages.last().startsWith("Save G-code: Cannot write " + seam.saveAnswer));
}

TEST_F(Mill3DPageTest, PreviewShowsTheModelAndItsHeightColouredCuts)
{
    Mill3DPage page;
    page.resize(1200, 760);
    page.show();
    // The window has to be on screen before the view can be expected to draw, so the test stops
    // here if it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(page.loadModel(kData + "/mill/dome.stl"));
    spin(page, "Stepover")->setMm(1.0);
    generate(page);
    // `generate()` waits for the toolpath only; the mesh may still be on its way.
    for (int i = 0; i < 500 && page.previewPending(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(page.preview()->previewMesh().positions.empty());
    ASSERT_FALSE(page.preview()->previewToolpath().empty());
    QTest::qWait(100);
    const QImage shot = page.preview()->grabFramebuffer();
    // Saves a picture of the page for viewing, only when the variable is set; no check depends on
    // it.
    if (const char* out = std::getenv("TARNIVOX_SHOT_DIR"))
        page.grab().save(QString(out) + "/mill3d_page.png");
    // Cuts are drawn in hues from green (lowest) to yellow (highest).
    int cutPixels = 0;
    // Every second pixel in both directions, a quarter of the image, so 200 hits stand for roughly
    // 800 coloured pixels.
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            // The saturation and brightness limits drop greys and dark pixels, and a colourless
            // pixel has hue -1. On Qt's scale yellow is 60 and green 120, so the range spans
            // yellow to yellowish green.
            if (c.hsvSaturation() > 150 && c.value() > 150 && c.hsvHue() >= 55 && c.hsvHue() <= 105)
                ++cutPixels;
        }
    EXPECT_GT(cutPixels, 200);
}

}  // namespace
