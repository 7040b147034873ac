// The 2D Cut tab as an operator uses it inside the whole window: open an
// exploded drawing, heal it, and save a program for every machine, cut side
// and display unit; then keep the job in a project and get the same program
// back from it.
#include "pages/cut2d/cut2d_page.h"
#include "tests/gui_test_util.h"

#include "engine/cut2d/cut_job_entry.h"
#include "common/dialogs.h"
#include "app/main_window.h"
#include "tests/rs274_check.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Runs the real MainWindow and sets what it saves against a plan computed straight from the
// engine. The fixture answers the file dialogs from openAnswer and saveAnswer, so a test stores
// the path first and then triggers the window command. save() hands back the bytes of the written
// file, and piercePositions() turns that text into points that can be laid beside the plan's
// paths. Planning goes on after a field has changed, so the tests wait for planPending() to clear
// before they save.
const QString kExploded = QStringLiteral(TARNIVOX_TEST_DATA) + "/heal/plate_exploded.dxf";

// Finds a field by the exact text of its form label and returns null when no row matches or the
// field is not a combo box. The callers use the result directly, so a label renamed on the page
// has to be renamed here too.
QComboBox* combo(QWidget& page, const QString& label)
{
    for (auto* form : page.findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row) {
            // A row whose widget spans both columns has no label item, so the null check lets the
            // search pass over it.
            QLayoutItem* l = form->itemAt(row, QFormLayout::LabelRole);
            auto* text = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
            if (text && text->text() == label)
                return qobject_cast<QComboBox*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        }
    return nullptr;
}

// Where the program switches the torch (beam, jet, spindle) on: the last
// rapid position before each "M3" or "M4" line, in program units.
std::vector<quenmo::Vec2> piercePositions(const QString& program)
{
    // Both axes are required, so a rapid that moves Z alone leaves the remembered position as it
    // was.
    static const QRegularExpression rapid("^G0 X(\\S+) Y(\\S+)$");
    // The space or line end after the digit keeps "M30" from counting as a torch-on.
    static const QRegularExpression torchOn("^M[34]( |$)");
    std::vector<quenmo::Vec2> pierces;
    // A torch-on before the first rapid yields NaN, and EXPECT_NEAR fails on NaN, so such a
    // program cannot pass by accident.
    quenmo::Vec2 at{std::nan(""), std::nan("")};
    for (const QString& line : program.split('\n')) {
        const QRegularExpressionMatch m = rapid.match(line);
        if (m.hasMatch())
            at = {m.captured(1).toDouble(), m.captured(2).toDouble()};
        else if (torchOn.match(line).hasMatch())
            pierces.push_back(at);
    }
    return pierces;
}

class Cut2DShopFloor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The display unit lives outside the fixture, so it is set here and put back in TearDown;
        // otherwise a test that ends in inches would change the next one.
        setInches(false);
        dialogs::Responder r;
        r.openFile = [this](const QString&, const QString&, const QString&) { return openAnswer; };
        r.saveFile = [this](const QString&, const QString&, const QString&) { return saveAnswer; };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        dialogs::setResponder(r);
    }
    void TearDown() override
    {
        // The responder's lambdas hold this fixture's pointer, so they are removed before the
        // fixture is destroyed.
        dialogs::setResponder({});
        setInches(false);
    }
    // Saves through the window's own G-code command and returns the file.
    QByteArray save(MainWindow& window, const QString& name)
    {
        saveAnswer = dir.filePath(name);
        window.saveGcodeForActiveTab();
        EXPECT_EQ(window.statusBar()->currentMessage(), "Saved " + saveAnswer);
        return readBytes(saveAnswer);
    }

    QTemporaryDir dir;
    QString openAnswer;
    QString saveAnswer;
    QStringList messages;
};

}  // namespace

TEST_F(Cut2DShopFloor, EveryMachineSideAndUnitGivesARunnableProgram)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* page = window.findChild<Cut2DPage*>();
    ASSERT_TRUE(page);
    window.selectTab(TabCut2D);
    openAnswer = kExploded;
    window.openForActiveTab();
    EXPECT_EQ(window.statusBar()->currentMessage(), "Loaded plate_exploded.dxf — 8 contours, 200.0 × 120.0 mm"
                                                    "  (healed: 18 gaps, 8 loops closed, 0 dup)");

    const char* const machines[] = {"plasma", "laser", "waterjet", "router"};
    const char* const sides[] = {"outside", "inside", "on line"};
    // One window and one loaded drawing serve all 2 × 4 × 3 = 24 combinations, so state carried
    // wrongly from one round to the next shows up as well.
    for (bool inches : {false, true}) {
        setInches(inches);
        for (int machine = 0; machine < 4; ++machine)
            for (int side = 0; side < 3; ++side) {
                const QString name = QString("%1 %2 %3").arg(machines[machine], sides[side], inches ? "in" : "mm");
                SCOPED_TRACE(name.toStdString());
                // The index is what selects the machine; the names in machines[] and sides[] go
                // just into the trace and the file name, so their order must follow the combo
                // boxes.
                combo(*page, "Machine")->setCurrentIndex(machine);
                combo(*page, "Cut side")->setCurrentIndex(side);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !page->planPending(); }, 20000));
                const QString program = QString::fromUtf8(save(window, name + ".ngc"));

                const rs274::Result checked = rs274::check(program.toStdString());
                EXPECT_TRUE(checked.ok) << checked.messages;
                EXPECT_TRUE(program.contains(inches ? "\nG20 G90 G17 G94\n" : "\nG21 G90 G17 G94\n"));
                // The feed as the operator set it, in the program's unit.
                EXPECT_TRUE(program.contains(inches ? " F78.74\n" : " F2000\n"));

                // The torch comes on where each cut's lead starts, and nowhere else.
                quenmo::CutPlan plan;
                // Plans again from the page's current outline and options, which gives the
                // expected lead starts without reading them from the saved text.
                quenmo::make2DGcode(page->workingOutline(), page->buildCutJobOptions(), &plan);
                const std::vector<quenmo::Vec2> pierces = piercePositions(program);
                // Fatal, because the loop below indexes plan.paths by the number of pierces.
                ASSERT_EQ(pierces.size(), plan.paths.size()) << program.toStdString();
                ASSERT_EQ(plan.paths.size(), 8u);
                // The plan is in millimetres and the program in the display unit. The tolerance
                // applies after scaling, so 6e-4 in inches allows about 0.015 mm.
                const double u = inches ? 1.0 / 25.4 : 1.0;
                for (size_t i = 0; i < pierces.size(); ++i) {
                    EXPECT_NEAR(pierces[i].x, plan.paths[i].points.front().x * u, 6e-4) << "cut " << i;
                    EXPECT_NEAR(pierces[i].y, plan.paths[i].points.front().y * u, 6e-4) << "cut " << i;
                }
                // The statistics speak the display unit and the drawing does not move.
                EXPECT_TRUE(page->resultText().startsWith("8 cuts  |  ")) << page->resultText().toStdString();
                EXPECT_TRUE(page->resultText().contains(inches ? " in cut  |  gouge " : " mm cut  |  gouge "))
                    << page->resultText().toStdString();
            }
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(Cut2DShopFloor, ProjectBringsBackTheSameProgram)
{
    const QString project = dir.filePath("job.tvox");
    QByteArray first;
    {
        // The inner scope destroys this window before the second one is built, so the job has to
        // come back from disk.
        MainWindow window;
        auto* page = window.findChild<Cut2DPage*>();
        ASSERT_TRUE(page);
        window.selectTab(TabCut2D);
        openAnswer = kExploded;
        window.openForActiveTab();
        combo(*page, "Machine")->setCurrentIndex(2);
        combo(*page, "Cut side")->setCurrentIndex(1);
        // Applied after the machine and side are chosen. The 1.1 returns below as the kerf in the
        // header and the 0.7 as the G4 dwell.
        page->applyCutChart(1.1, 1800, 0.7);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->planPending(); }, 20000));
        first = save(window, "first.ngc");
        ASSERT_TRUE(window.writeProject(project));
    }
    MainWindow window;
    window.selectTab(TabCut2D);
    ASSERT_TRUE(window.loadProject(project));
    auto* page = window.findChild<Cut2DPage*>();
    EXPECT_EQ(page->fileText(), "plate_exploded.dxf  (8 contours, 200.0 × 120.0 mm)");
    // Compared byte for byte although the file names differ, so a program must not contain its own
    // file name or the time of saving.
    EXPECT_EQ(save(window, "again.ngc"), first);
    EXPECT_TRUE(first.contains("( 2D profile: waterjet  kerf 1.1 mm  cut length ")) << first.left(200).toStdString();
    EXPECT_TRUE(first.contains("\nG4 P0.7\n"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}
