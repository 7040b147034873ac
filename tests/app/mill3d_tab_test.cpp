// The Mill 3D tab inside the real main window: its tab, its project section,
// File ▸ Open… and Save G-code…, its status line and Add to Nest.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "engine/core/gcode_text.h"
#include "engine/mill/mill_gcode.h"
#include "pages/conversational/conversational_page.h"
#include "pages/mill3d/mill3d_page.h"
#include "pages/nest/nest_page.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"
#include "views/path3d_view.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// Drives a real main window through opening a model, editing the form, generating and saving, then
// compares what the page, the status line, the dialogs, the preview and the written file each
// report. A generated program is tied to the form values it was made from, so many checks edit a
// field, look for the out-of-date state, and put the value back. Dialog answers go through one
// responder that has to be installed before the action that opens a dialog. Previews and toolpaths
// finish while the event loop runs, so the tests wait on them before reading results. Saved
// programs are also run through an RS-274 interpreter, which judges them independently of the
// page.
const QString kTray = QStringLiteral(TARNIVOX_TEST_DATA) + "/mill/walled_tray.stl";

Mill3DPage* pageOf(MainWindow& w) { return tabPage<Mill3DPage>(w, "Mill 3D"); }

class Mill3DTab : public FreshWindowTest {};

// The window's file dialogs and questions answered as a user would: the
// model to open, the file to save to, and Save or Cancel to a question.
struct Answers {
    // The responder reads these members at the moment a dialog opens, not when it is installed, so
    // a test can change an answer between two actions without installing again.
    QString open;
    QString save;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    // Questions and messages pile up in the order they appear. A test that counts them for one
    // action clears the list first or starts with a fresh object.
    QStringList questions;  // "title: text"
    QStringList messages;   // "title: text"

    // The lambdas keep a pointer to this object, so it must stay at the same address and outlive
    // every dialog the window can raise. A copy made after this call would not receive the
    // questions.
    void install()
    {
        dialogs::Responder r;
        r.openFile = [this](const QString&, const QString&, const QString&) { return open; };
        r.saveFile = [this](const QString&, const QString&, const QString&) { return save; };
        r.question = [this](const QString& title, const QString& text, QMessageBox::StandardButtons) {
            questions << title + ": " + text;
            return answer;
        };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        dialogs::setResponder(r);
    }
};

// The window as the user sees it, at its start size.
void showAtStartSize(MainWindow& w)
{
    w.resize(1280, 800);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// The window shown at its start size, the Mill 3D tab current and a model
// opened through File ▸ Open….
struct ModelOnMill3D {
    // Declared before the window on purpose: members are destroyed in reverse order, so anything
    // the window asks while closing still reaches a live object.
    Answers answers;
    MainWindow w;
    Mill3DPage* page = nullptr;

    explicit ModelOnMill3D(const QString& model)
    {
        answers.install();
        showAtStartSize(w);
        // The open action works on whichever tab is current, so the tab has to be chosen before
        // the model is opened.
        w.tabWidget()->setCurrentIndex(tabOf(w, "Mill 3D"));
        answers.open = model;
        w.openForActiveTab();
        page = pageOf(w);
        // Waits at most about five seconds, 500 turns of 10 ms. Each wait runs the event loop,
        // which lets the pending preview finish. Running out of time is not reported here; the
        // tests notice it through their own checks.
        for (int i = 0; i < 500 && page->previewPending(); ++i)
            QTest::qWait(10);
    }
};

// Clicks the real button and waits up to about 30 seconds, 3000 turns of 10 ms. A refused job also
// ends the wait, so callers must check the result themselves. The fatal assertion leaves only this
// helper, not the calling test, and it needs the void return type.
void pressGenerate(Mill3DPage& page)
{
    byText<QPushButton>(page, "Generate")->click();
    for (int i = 0; i < 3000 && page.generating(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(page.generating());
}

QPushButton* saveButton(Mill3DPage& page) { return byText<QPushButton>(page, "Save G-code…"); }

// The page's result line as shown, with its colour.
QLabel* resultLabel(Mill3DPage& page)
{
    // The label is recognised by its text together with word wrap and a format other than rich
    // text, because the page offers no direct access to it. If the text matches no such label the
    // result is null, so callers assert on it before reading the style.
    for (QLabel* label : page.findChildren<QLabel*>())
        if (label->text() == page.resultText() && label->wordWrap() && label->textFormat() != Qt::RichText)
            return label;
    return nullptr;
}

// The lowest height the interpreter feeds the tool to in a program.
double lowestFeedZ(const std::string& program)
{
    const rs274::Result run = rs274::check(program);
    EXPECT_TRUE(run.ok) << run.messages;
    // The starting value is larger than any real height, so the first feed move replaces it. A
    // program without feed moves returns 1e300, which makes comparisons against a depth fail
    // visibly or show an absurd number.
    double lowest = 1e300;
    std::istringstream calls(run.canonical);
    for (std::string line; std::getline(calls, line);) {
        const size_t at = line.find("STRAIGHT_FEED(");
        if (at == std::string::npos)
            continue;
        // The searched text is 14 characters long, so the rest of the line starts at the first
        // argument. For "STRAIGHT_FEED(1.0, 2.0, -3.5, 0)" the three reads give "1.0", " 2.0" and
        // " -3.5".
        std::istringstream args(line.substr(at + 14));
        std::string x, y, z;
        std::getline(args, x, ',');
        std::getline(args, y, ',');
        std::getline(args, z, ',');
        // The conversion skips leading blanks and stops at the first character that is not part of
        // a number, so a closing bracket directly after the height does no harm.
        lowest = std::min(lowest, std::atof(z.c_str()));
    }
    return lowest;
}

}  // namespace

TEST_F(Mill3DTab, ProjectSectionTravelsThroughTheWindow)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("mill.tvox");
    {
        // The inner scope destroys the first window before the second is built, so the two never
        // exist together and the second one has to take the job from the project file.
        MainWindow w;
        Mill3DPage* page = pageOf(w);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(tabOf(w, "Mill 3D"), 1);
        ASSERT_TRUE(page->loadModel(kTray));
        // 0.75 is a sum of powers of two, so it passes through JSON and back without rounding, and
        // the exact comparisons below are sound.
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
    // This test needs only the two file dialogs, so it sets a responder of its own. The lambdas
    // refer to locals declared before the window, which therefore outlive it.
    dialogs::Responder r;
    r.openFile = [&](const QString&, const QString&, const QString&) { return kTray; };
    r.saveFile = [&](const QString&, const QString&, const QString&) { return target; };
    dialogs::setResponder(r);

    MainWindow w;
    const int at = tabOf(w, "Mill 3D");
    ASSERT_GE(at, 0);
    w.tabWidget()->setCurrentIndex(at);
    w.openForActiveTab();
    Mill3DPage* page = pageOf(w);
    ASSERT_EQ(page->modelFile(), kTray);
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Loaded walled_tray.stl — "));
    formField<UnitSpin>(*page, "Stepover")->setMm(1.5);
    // Calls the page directly instead of pressing the button, then runs the event loop until the
    // work ends or about 30 seconds pass. The assertion on the program catches both a timeout and
    // an empty result.
    page->generateToolpath();
    for (int i = 0; i < 3000 && page->generating(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(page->program().empty());
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Toolpath ready — "));
    w.saveGcodeForActiveTab();
    QFile file(target);
    // Opened without text mode, so line endings are not translated and the comparison with the
    // program is byte for byte.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.toStdString(), page->program());
    EXPECT_TRUE(rs274::check(text.toStdString()).ok);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + target);

    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == "Add to Nest")
            b->click();
    const int nest = tabOf(w, "Nest");
    ASSERT_GE(nest, 0);
    EXPECT_EQ(w.tabWidget()->currentIndex(), nest) << "the silhouette goes to the Nest tab";
    // The cast gives null when the widget is of another type, so the assertion after it also
    // proves that the tab holds the expected page.
    auto* nestPage = qobject_cast<NestPage*>(w.tabWidget()->widget(nest));
    ASSERT_NE(nestPage, nullptr);
    ASSERT_EQ(nestPage->partList().size(), 1);
    EXPECT_EQ(nestPage->partList()[0].name, "walled_tray.stl");
}

TEST_F(Mill3DTab, EveryChangeToTheJobPutsItsToolpathOutOfDateUntilTheNextGenerate)
{
    QTemporaryDir dir;
    ModelOnMill3D on(kTray);
    MainWindow& w = on.w;
    Answers& answers = on.answers;
    Mill3DPage* page = on.page;
    ASSERT_EQ(page->modelFile(), kTray);
    formField<UnitSpin>(*page, "Stepover")->setMm(1.5);
    pressGenerate(*page);
    const QString passed = page->resultText();
    ASSERT_TRUE(passed.endsWith("  |  PASS")) << passed.toStdString();
    const std::string first = page->program();
    // Kept so that each undo can show that the preview holds the full path again. More than one
    // move is required, otherwise the comparison would also pass on an empty preview.
    const size_t shownMoves = page->preview()->previewToolpath().size();
    ASSERT_GT(shownMoves, 1u);

    struct Case {
        QString field;  // as its form row names it
        std::function<void()> change, undo;
    };
    std::vector<Case> cases;
    // Reads the current index before anything is changed and stores it for the undo. Box and
    // indexes are captured by value because the lambdas run long after this call has returned.
    auto comboCase = [&](const QString& label, int index) {
        QComboBox* box = formField<QComboBox>(*page, label);
        const int was = box->currentIndex();
        cases.push_back(
            {label, [box, index] { box->setCurrentIndex(index); }, [box, was] { box->setCurrentIndex(was); }});
    };
    comboCase("Machining axis", 3);
    comboCase("Strategy", 1);
    comboCase("Material", 1);
    comboCase("Stock shape", 1);
    QCheckBox* flip = byText<QCheckBox>(*page, "Flip top / bottom");
    cases.push_back({"Flip top / bottom", [flip] { flip->setChecked(true); }, [flip] { flip->setChecked(false); }});
    for (const MillParamDef& def : millParamDefs()) {
        UnitSpin* spin = formField<UnitSpin>(*page, def.label);
        const double was = spin->mm();
        // One millimetre more is enough to differ from the generated value. The undo sets the very
        // number that was read, since the program counts as current only when the form matches it
        // again.
        cases.push_back({def.label, [spin, was] { spin->setMm(was + 1); }, [spin, was] { spin->setMm(was); }});
    }
    // Four combo boxes and one check box make 5 cases, so the parameter table supplies the other
    // 13. Adding a parameter or a case means changing this count, which keeps a field from
    // dropping out unnoticed.
    ASSERT_EQ(cases.size(), 18u);

    const QString target = dir.filePath("stale.ngc");
    answers.save = target;
    // Every case undoes its change before the next one starts. That is why each message names
    // exactly one field, and why a failed undo would also upset the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        c.change();
        EXPECT_EQ(page->resultText(),
                  "The last toolpath is out of date: " + c.field + " changed since it was generated.");
        EXPECT_FALSE(saveButton(*page)->isEnabled());
        EXPECT_EQ(w.statusBar()->currentMessage(), "Toolpath out of date — press Generate");
        EXPECT_FALSE(page->preview()->toolpathShown()) << "the old toolpath is not drawn";
        if (c.field == "Machining axis")
            saveScreenshot(w, "mill3d_out_of_date.png");
        // File ▸ Save G-code… asks; Cancel writes nothing.
        answers.questions.clear();
        answers.answer = QMessageBox::Cancel;
        w.saveGcodeForActiveTab();
        // Fatal, because the next line reads the first entry and would run past the end of an
        // empty list.
        ASSERT_EQ(answers.questions.size(), 1);
        EXPECT_EQ(answers.questions[0], "Save G-code: The last program was generated before " + c.field +
                                            " changed: it does not match the form.\nSave that program anyway?");
        // All cases share one target, and each of them cancels, so the file must still be absent
        // after the last case.
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(w.statusBar()->currentMessage(), "G-code not saved — the toolpath is out of date; press Generate");
        c.undo();
        EXPECT_EQ(page->resultText(), passed) << "back to the values it was made from";
        EXPECT_TRUE(saveButton(*page)->isEnabled());
        EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Toolpath ready — "));
        EXPECT_EQ(page->preview()->previewToolpath().size(), shownMoves);
        EXPECT_TRUE(page->preview()->toolpathShown());
    }

    // Turned and generated again, the program is the new orientation's.
    formField<QComboBox>(*page, "Machining axis")->setCurrentIndex(3);
    pressGenerate(*page);
    EXPECT_TRUE(saveButton(*page)->isEnabled());
    answers.questions.clear();
    w.saveGcodeForActiveTab();
    EXPECT_TRUE(answers.questions.isEmpty()) << "a current program saves without a question";
    const QByteArray saved = readBytes(target);
    EXPECT_NE(saved.toStdString(), first);
    quenmo::Stock stock;
    quenmo::MillTool tool;
    quenmo::Params3D params;
    // Fills the three records from the page's form. Generating directly from them and the turned
    // mesh gives a second program, and the equality proves that the saved file belongs to the
    // present form and orientation.
    page->jobRecords(stock, tool, params);
    EXPECT_EQ(saved.toStdString(), quenmo::make3DGcode(page->orientedMesh(), stock, tool, params, nullptr));
    rs274::expectAccepted(saved.toStdString());
    // The 40 mm length of the tray stands up: its cuts run 40 mm high.
    EXPECT_GT(page->preview()->previewMax()[2], 40.0);
}

namespace {

// Pixels of cutting moves in a frame: saturated green to yellow at full
// brightness (the grey model, the dark grid and the paler Y arm are not).
int cutPixels(const QImage& frame)
{
    int n = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor p = frame.pixelColor(x, y);
            // The condition counts as 1 or 0. Pure yellow, 255, 255, 0, has hue 60 with full
            // saturation and value and is counted; a grey has no hue, which Qt reports as -1, and
            // is left out.
            n += p.hsvHue() >= 55 && p.hsvHue() <= 105 && p.hsvSaturation() > 150 && p.value() > 200;
        }
    return n;
}

bool sameMoves(const std::vector<quenmo::Move3D>& a, const std::vector<quenmo::Move3D>& b)
{
    // The form with both end iterators makes lists of different length unequal instead of reading
    // past the shorter one. Coordinates are compared without tolerance, since the same stored
    // moves are expected and not merely similar ones.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const quenmo::Move3D& p, const quenmo::Move3D& q) {
        return p.x == q.x && p.y == q.y && p.z == q.z && p.kind == q.kind;
    });
}

// Every camera value of a view, to compare one framing with another.
QString cameraOf(const GLViewport& v)
{
    // Seventeen significant digits tell any two different doubles apart, so equal strings mean
    // equal cameras, and a failure prints readable values. Each call fills the lowest marker still
    // open, so the order of the calls must follow the numbering.
    return QString("yaw %1, pitch %2, zoom %3, distance %4, pan (%5, %6), target (%7, %8, %9), %10")
        .arg(v.yaw, 0, 'g', 17)
        .arg(v.pitch, 0, 'g', 17)
        .arg(v.zoom, 0, 'g', 17)
        .arg(v.distance, 0, 'g', 17)
        .arg(v.pan.x(), 0, 'g', 17)
        .arg(v.pan.y(), 0, 'g', 17)
        .arg(v.target[0], 0, 'g', 17)
        .arg(v.target[1], 0, 'g', 17)
        .arg(v.target[2], 0, 'g', 17)
        .arg(v.perspective ? "perspective" : "orthographic");
}

}  // namespace

TEST_F(Mill3DTab, AFormEditAfterGenerateHidesTheToolpathAndKeepsTheUsersView)
{
    ModelOnMill3D on(kTray);
    Mill3DPage* page = on.page;
    formField<UnitSpin>(*page, "Stepover")->setMm(1.5);
    pressGenerate(*page);
    Path3DView* view = page->preview();
    // A copy, not a reference, so later changes inside the view cannot alter what the moves are
    // compared with.
    const std::vector<quenmo::Move3D> generated = view->previewToolpath();
    ASSERT_GT(generated.size(), 1u);

    // The user turns, pans and zooms in on the toolpath.
    const QPoint middle = view->rect().center();
    // A left drag, a right drag and a turn of the wheel move the camera away from its default, so
    // an edit that framed the view anew could not go unnoticed.
    QTest::mousePress(view, Qt::LeftButton, {}, middle);
    QTest::mouseMove(view, middle + QPoint(40, -25));
    QTest::mouseRelease(view, Qt::LeftButton, {}, middle + QPoint(40, -25));
    QTest::mousePress(view, Qt::RightButton, {}, middle);
    QTest::mouseMove(view, middle + QPoint(-30, 20));
    QTest::mouseRelease(view, Qt::RightButton, {}, middle + QPoint(-30, 20));
    wheelNotch(view, 240);
    // Taken after the last gesture: the camera, the limits and the picture together are the
    // baseline for both cases below.
    const QString framed = cameraOf(*view);
    const std::array<double, 3> low = view->previewMin(), high = view->previewMax();
    const QImage before = view->grabFramebuffer();
    // The count of zero expected after an edit means something only if many such pixels were there
    // before, hence the lower limit.
    ASSERT_GT(cutPixels(before), 500) << "the toolpath is in the user's view";
    // The flag must be clear after the frame was drawn. Only then does a set flag in the loop
    // point to the edit and not to work left over from generating.
    ASSERT_FALSE(view->sceneDirty);

    struct Case {
        const char* name;
        std::function<void()> change, undo;
    };
    UnitSpin* stepover = formField<UnitSpin>(*page, "Stepover");
    QComboBox* strategy = formField<QComboBox>(*page, "Strategy");
    // The first case goes through the keyboard, one step up and one down, as a user would edit the
    // field. The second undo picks index 0, so it relies on the strategy still being the first one
    // when the program was generated.
    const Case cases[] = {
        {"Stepover one step up, then down", [stepover] { QTest::keyClick(stepover, Qt::Key_Up); },
         [stepover] { QTest::keyClick(stepover, Qt::Key_Down); }},
        {"another strategy, then the first", [strategy] { strategy->setCurrentIndex(1); },
         [strategy] { strategy->setCurrentIndex(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_FALSE(page->programMatchesForm());
        // Read before the next frame is grabbed, because drawing may clear the flag and hide an
        // upload that the edit had caused.
        EXPECT_FALSE(view->sceneDirty) << "hiding the toolpath uploads nothing";
        EXPECT_EQ(cameraOf(*view), framed) << "the edit keeps the user's view";
        EXPECT_EQ(cutPixels(view->grabFramebuffer()), 0) << "an out-of-date toolpath is not drawn";

        c.undo();
        ASSERT_TRUE(page->programMatchesForm());
        EXPECT_EQ(cameraOf(*view), framed) << "putting the value back keeps the user's view";
        EXPECT_FALSE(view->sceneDirty) << "showing the toolpath again uploads nothing";
        EXPECT_EQ(view->previewMin(), low);
        EXPECT_EQ(view->previewMax(), high);
        EXPECT_TRUE(sameMoves(view->previewToolpath(), generated)) << "the moves of the program the page saves";
        const QImage after = view->grabFramebuffer();
        // Compares the images pixel by pixel, so a camera, path or model drawn even slightly
        // differently would fail.
        EXPECT_TRUE(after == before) << "the same toolpath, drawn in the same view";
    }
}

TEST_F(Mill3DTab, ARefusedGenerateKeepsTheLastProgramAndAsksBeforeSavingIt)
{
    QTemporaryDir dir;
    ModelOnMill3D on(kTray);
    MainWindow& w = on.w;
    Answers& answers = on.answers;
    Mill3DPage* page = on.page;
    // A whole number on purpose: the program states its stepover as text, and "stepover 2 )" is
    // searched for at the end to recognise this program.
    formField<UnitSpin>(*page, "Stepover")->setMm(2);
    pressGenerate(*page);
    const std::string coarse = page->program();
    ASSERT_FALSE(coarse.empty());

    // Too fine to build: the work guard refuses before any work starts.
    formField<UnitSpin>(*page, "Rect width X (0=auto)")->setMm(2000);
    formField<UnitSpin>(*page, "Rect length Y (0=auto)")->setMm(2000);
    // With a 2000 mm side, a stepover of 0.001 mm means 2000 / 0.001, or two million passes, each
    // with many points.
    formField<UnitSpin>(*page, "Stepover")->setMm(0.001);
    pressGenerate(*page);
    const QString shown = page->resultText();
    EXPECT_TRUE(shown.startsWith("Too many toolpath points: about ")) << shown.toStdString();
    // Stepover comes first although it was edited last, so the expected list follows a fixed field
    // order and not the order of the edits.
    EXPECT_TRUE(shown.endsWith("The last toolpath is out of date: Stepover, Rect width X (0=auto), "
                               "Rect length Y (0=auto) changed since it was generated."))
        << shown.toStdString();
    EXPECT_EQ(page->program(), coarse) << "the last program is kept";
    EXPECT_FALSE(saveButton(*page)->isEnabled());
    saveScreenshot(w, "mill3d_refused.png");

    answers.save = dir.filePath("refused.ngc");
    answers.answer = QMessageBox::Cancel;
    w.saveGcodeForActiveTab();
    ASSERT_EQ(answers.questions.size(), 1);
    EXPECT_TRUE(answers.questions[0].contains("before Stepover, Rect width X (0=auto), Rect length Y (0=auto) changed"))
        << answers.questions[0].toStdString();
    EXPECT_FALSE(QFile::exists(answers.save)) << "nothing saved without a yes";

    // Asked and answered, the user gets the program they were told of.
    answers.answer = QMessageBox::Save;
    // The target is the same as in the cancelled attempt, which left no file, so the bytes read
    // next can only come from this save.
    w.saveGcodeForActiveTab();
    EXPECT_EQ(readBytes(answers.save).toStdString(), coarse);
    EXPECT_TRUE(coarse.find("stepover 2 )") != std::string::npos);
    rs274::expectAccepted(coarse);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + answers.save);
}

TEST_F(Mill3DTab, ACheckSaysWhyTheToolpathFailed)
{
    // Each case changes one field on top of a fixed stepover; the reason decides which of the
    // three groups of checks runs.
    struct Case {
        const char* name;
        const char* field;
        double value;
        const char* reason;  // after the label's numbers; empty for a pass, "below" measured
    };
    const Case cases[] = {
        {"the defaults pass", "Stepover", 1.5, ""},
        {"a model deeper than the stock is cut below the stock", "Stock thickness", 5, "below"},
        {"a negative stock to leave cuts into the model", "Stock to leave", -0.2, "gouge over the 0.02 mm tolerance"},
    };
    // Only the start is anchored, so a reason may follow the verdict. "1200 pts  |  gouge -0.0010
    // mm  |  CHECK" matches and captures CHECK; the optional minus sign admits a negative gouge.
    const QRegularExpression numbers("^\\d+ pts  \\|  gouge -?\\d+\\.\\d{4} mm  \\|  (PASS|CHECK)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // A new window for every case, so a thin stock or a negative allowance does not carry over
        // into the next one.
        ModelOnMill3D on(kTray);
        MainWindow& w = on.w;
        Answers& answers = on.answers;
        Mill3DPage* page = on.page;
        formField<UnitSpin>(*page, "Stepover")->setMm(1.5);
        formField<UnitSpin>(*page, c.field)->setMm(c.value);
        pressGenerate(*page);
        saveScreenshot(w, QString("mill3d_check_%1.png").arg(c.field).replace(' ', '_'));
        const QString shown = page->resultText();
        const QRegularExpressionMatch head = numbers.match(shown);
        ASSERT_TRUE(head.hasMatch()) << shown.toStdString();
        QLabel* label = resultLabel(*page);
        ASSERT_NE(label, nullptr);
        answers.save = dir.filePath("checked.ngc");
        w.saveGcodeForActiveTab();
        const std::string saved = readBytes(answers.save).toStdString();
        // Fatal, because the height measured next is compared with the page's own text, which is
        // fair only if the file holds the page's program.
        ASSERT_EQ(saved, page->program());
        const double lowest = lowestFeedZ(saved);
        const double top = page->orientedMesh().max.z;  // the stock top sits on the model's top
        // An empty reason marks the passing case. The label must then equal the matched head
        // exactly, so nothing may follow PASS.
        if (*c.reason == 0) {
            EXPECT_EQ(head.captured(1), "PASS");
            EXPECT_EQ(shown, head.captured(0));
            EXPECT_EQ(label->styleSheet(), "color: #7fc97f;");
            EXPECT_GE(lowest, top - 14 - 0.001);
            continue;
        }
        EXPECT_EQ(head.captured(1), "CHECK");
        EXPECT_EQ(label->styleSheet(), "color: #e0a040;");
        // The match begins at position 0, so its length is also the position where the reason
        // starts.
        const QString reason = shown.mid(head.capturedLength());
        // The field is a plain character pointer; turning it into a string compares the letters
        // and not the addresses.
        if (std::string(c.field) == "Stock thickness") {
            // How far the saved program goes under the stock, as the interpreter runs it.
            const double under = (top - c.value) - lowest;
            ASSERT_GT(under, 0.5);
            const QRegularExpression below("^ — ([0-9.]+) mm below the stock bottom$");
            const QRegularExpressionMatch said = below.match(reason);
            ASSERT_TRUE(said.hasMatch()) << reason.toStdString();
            EXPECT_NEAR(said.captured(1).toDouble(), under, 1e-3);
        } else {
            EXPECT_EQ(reason, QString(" — ") + c.reason);
        }
    }
}

namespace {

// A closed 20 mm cube standing on the origin, as ASCII STL.
QByteArray cubeStl()
{
    // Corners 0 to 3 go round the bottom and 4 to 7 lie straight above them in the same order, so
    // corner n + 4 is over corner n.
    const double c[8][3] = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0},
                            {0, 0, 20}, {20, 0, 20}, {20, 20, 20}, {0, 20, 20}};
    // Two triangles for each of the six sides, with corners counter-clockwise seen from outside.
    // For 0, 2, 1 the edges (20, 20, 0) and (20, 0, 0) have the cross product (0, 0, -400), which
    // points down and out of the cube.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    QByteArray text = "solid cube\n";
    for (const auto& f : faces) {
        // The normals are written as zero, so the order of the corners is the only thing that
        // tells which side is outside.
        text += "facet normal 0 0 0\nouter loop\n";
        for (int k : f)
            text += QString("vertex %1 %2 %3\n").arg(c[k][0]).arg(c[k][1]).arg(c[k][2]).toUtf8();
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid cube\n";
}

// Rows and columns of a frame holding the shaded model: grey, lit above the
// grid's and the background's darkness (the triad and labels are coloured).
QRect modelPixels(const QImage& frame)
{
    // Starts empty, and uniting an empty rectangle with a pixel gives just that pixel. A frame
    // without model pixels returns it empty, which the caller has to check before using the edges.
    QRect box;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor p = frame.pixelColor(x, y);
            if (p.value() > 70 && p.hsvSaturation() < 60)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

}  // namespace

TEST_F(Mill3DTab, FitFramesTheWholeModelAtAnyWindowShape)
{
    QTemporaryDir dir;
    const QString cube = dir.filePath("cube20.stl");
    ASSERT_TRUE(writeBytes(cube, cubeStl()));
    ModelOnMill3D on(cube);
    MainWindow& w = on.w;
    Mill3DPage* page = on.page;
    ASSERT_EQ(page->modelFile(), cube);
    Path3DView* view = page->preview();
    // Laid flat and centred on the origin, lowest point at 0.
    const std::array<double, 3> low{-10, -10, 0}, high{10, 10, 20};
    ASSERT_EQ(view->previewMin(), low);
    ASSERT_EQ(view->previewMax(), high);

    struct Case {
        const char* name;
        QSize window;
        bool perspective;
        std::function<void()> fit;
    };
    const Case cases[] = {
        {"1280 x 800, double click", {1280, 800}, true,
         [view] { QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center()); }},
        {"1280 x 800, R, orthographic", {1280, 800}, false, [view] { QTest::keyClick(view, Qt::Key_R); }},
        {"a wide window, R", {1280, 460}, true, [view] { QTest::keyClick(view, Qt::Key_R); }},
        {"a tall window, double click", {760, 1000}, true,
         [view] { QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center()); }},
    };
    int shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.resize(c.window);
        // Lets the resize reach the view before its centre is computed and the fit is asked for;
        // otherwise the fit would use the old shape.
        QTest::qWait(50);
        view->perspective = c.perspective;
        wheelNotch(view, 1200);  // the user zoomed far in first
        c.fit();
        QTest::qWait(50);
        // In normalised view coordinates the edges of the picture lie at 1, so a larger reach
        // would mean a part cut off. The pixel checks below test the same thing on the drawn
        // frame, independently of the matrix.
        EXPECT_LE(boxReach(view->viewProjection(), low, high), 1.0);
        const QImage frame = view->grabFramebuffer();
        saveScreenshot(w, QString("mill3d_fit_%1.png").arg(++shot));
        const QRect model = modelPixels(frame);
        ASSERT_FALSE(model.isEmpty());
        EXPECT_GT(model.top(), 0) << "the cube reaches the top edge";
        // QRect's bottom and right name the last pixel inside, so the last row of the frame is
        // height - 1, and the model has to end before it.
        EXPECT_LT(model.bottom(), frame.height() - 1) << "the cube reaches the bottom edge";
        EXPECT_GT(model.left(), 0);
        EXPECT_LT(model.right(), frame.width() - 1);
        // One direction is enough: a wide window limits the cube by its height and a tall one by
        // its width, leaving room in the other direction.
        EXPECT_TRUE(model.height() > frame.height() / 2 || model.width() > frame.width() / 2)
            << "framed, not lost in the middle";
    }

    // The Conversational tab's preview frames its program the same way.
    w.tabWidget()->setCurrentIndex(tabOf(w, "Conversational"));
    auto* conversational = tabPage<ConversationalPage>(w, "Conversational");
    ASSERT_NE(conversational, nullptr);
    conversational->findChild<QButtonGroup*>()->button(2)->click();  // a facing program
    for (int i = 0; i < 500 && conversational->previewPending(); ++i)
        QTest::qWait(10);
    Path3DView* programView = conversational->preview();
    for (const QSize size : {QSize(1280, 460), QSize(760, 1000)}) {
        w.resize(size);
        QTest::qWait(50);
        // Zooms in first, so that the reset has something to correct and the check cannot pass
        // merely because the view was still fitted.
        wheelNotch(programView, 1200);
        QTest::keyClick(programView, Qt::Key_R);
        const std::array<double, 3> from = programView->previewMin(), to = programView->previewMax();
        ASSERT_LE(from[0], to[0]) << "a program is previewed";
        EXPECT_LE(boxReach(programView->viewProjection(), from, to), 1.0) << size.width() << " x " << size.height();
    }
}

TEST_F(Mill3DTab, ANewOrOpenedProjectLeavesNoWordOfTheModelItDropped)
{
    // A project of another form and no model, as a window saves it.
    QTemporaryDir dir;
    const QString otherForm = dir.filePath("no_model.tvox");
    {
        // This window lives only long enough to write the file. Its stepover and axis differ from
        // those of the window under test, so opening the project really replaces the form.
        MainWindow maker;
        formField<UnitSpin>(*pageOf(maker), "Stepover")->setMm(0.9);
        formField<QComboBox>(*pageOf(maker), "Machining axis")->setCurrentIndex(2);
        ASSERT_TRUE(maker.writeProject(otherForm));
    }
    struct Case {
        const char* name;
        std::function<void(MainWindow&, Answers&)> replace;
    };
    const Case cases[] = {
        {"New Project", [](MainWindow& w, Answers&) { w.newProject(); }},
        {"Open Project",
         [&otherForm](MainWindow& w, Answers& answers) {
             answers.open = otherForm;
             w.openProject();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelOnMill3D on(kTray);
        MainWindow& w = on.w;
        Answers& answers = on.answers;
        Mill3DPage* page = on.page;
        formField<UnitSpin>(*page, "Stepover")->setMm(1.5);
        formField<UnitSpin>(*page, "Stock thickness")->setMm(5);  // a CHECK, shown in amber
        pressGenerate(*page);
        ASSERT_TRUE(page->resultText().contains("CHECK")) << page->resultText().toStdString();

        // Replacing the project asks about the unsaved model, and Discard lets it go ahead. The
        // count after it shows that the user was asked exactly once.
        answers.answer = QMessageBox::Discard;  // the loaded model is unsaved work
        c.replace(w, answers);
        ASSERT_EQ(answers.questions.size(), 1);
        EXPECT_EQ(page->fileText(), "<i>no model</i>");
        EXPECT_EQ(page->resultText(), "");
        // The Mill 3D line, shown whenever its tab is current, speaks of no
        // model and no toolpath.
        w.tabWidget()->setCurrentIndex(tabOf(w, "Nest"));
        // Leaving the tab and coming back makes the window write the tab's line afresh, so what is
        // read is not just the message left by the project command.
        w.tabWidget()->setCurrentIndex(tabOf(w, "Mill 3D"));
        const QString line = w.statusBar()->currentMessage();
        EXPECT_FALSE(line.contains("walled_tray")) << line.toStdString();
        // Leaves out the first letter so that both "Toolpath" and "toolpath" are caught.
        EXPECT_FALSE(line.contains("oolpath")) << line.toStdString();
        answers.messages.clear();
        w.saveGcodeForActiveTab();
        EXPECT_EQ(answers.messages, QStringList{"Save G-code: Generate a toolpath first."});
        // With no program there is nothing out of date, so the button stays enabled and saving
        // answers with the message above instead of a question.
        EXPECT_TRUE(saveButton(*page)->isEnabled());

        // The next model's first line is in the neutral colour, not the old check's.
        answers.open = kTray;
        // The answer had to be set again, because the Open Project case left it naming the project
        // file.
        w.openForActiveTab();
        EXPECT_EQ(page->resultText(), "Model loaded. Set params, then Generate.");
        QLabel* label = resultLabel(*page);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->styleSheet(), "color: #9aa0a8;");
        EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Loaded walled_tray.stl — "));
    }
}
