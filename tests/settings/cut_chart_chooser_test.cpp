/*
 * Checks how the plasma options box finds cut-chart JSON libraries in a folder, offers their
 * materials, processes and thicknesses, and applies a chosen row. The tests write small chart
 * folders, point a box at one with reloadLibrariesFrom, drive its widgets by object name, then
 * read the outcome from the note label, fillPlasmaOptions, savePlasmaState and the cutChartApplied
 * signal. The display unit and the fallbackChartFolder setting live outside the box, so the
 * fixture resets both around a test. Order matters on a box: load the folder, choose material,
 * then process, then thickness, and apply last.
 */
#include "settings/plasma_options_box.h"
#include "tests/gui_test_util.h"

#include "app/main_window.h"
#include "common/units.h"

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using quenmo::CutJobOptions;

namespace {

// Metric shop chart: two processes, materials met in the order mild steel,
// stainless, aluminium, rows with and without the optional values.
const char* const kShopChart = R"(// Chooser test chart.
{
  "schemaVersion": "1.2",
  "library": {
    "id": "demo-shop", "name": "Demo Shop 45",
    "units": {"length": "mm", "speed": "mm/min", "pressure": "bar"}
  },
  "powerSupplies": [{
    "id": "ps-45",
    "processes": [
      {"processId": 10, "name": "45 A air", "amperage": 45,
       "plasmaGas": {"gas": "air", "pressure": 5.5},
       "cuts": [
         {"material": "mild_steel", "thickness": 10, "cutSpeed": 1000, "cutHeight": 1.8, "arcVoltage": 130,
          "pierceHeight": 4.5, "pierceDelay": 0.9, "kerfWidth": 1.8, "verified": true},
         {"material": "mild_steel", "thickness": 3, "gauge": "11 ga", "cutSpeed": 3400, "cutHeight": 1.5,
          "arcVoltage": 120, "pierceHeight": 3.8, "pierceDelay": 0.3, "kerfWidth": 1.5, "thcDelay": 0.4,
          "verified": true},
         {"material": "mild_steel", "thickness": 6.35, "cutSpeed": 1900, "cutHeight": 1.6, "arcVoltage": 400,
          "thcEnabled": false, "notes": "Dross on the bottom edge."},
         {"material": "stainless", "thickness": 3, "cutSpeed": 2900, "cutHeight": 1.5, "pierceHeight": 3.8,
          "pierceDelay": 0.3, "kerfWidth": 1.5}
       ]},
      {"processId": 20, "amperage": 60,
       "plasmaGas": {"gas": "n2", "pressure": 20},
       "cuts": [
         {"material": "stainless", "thickness": 12, "cutSpeed": 700, "cutHeight": 2.0, "pierceHeight": 5,
          "pierceDelay": 1.2, "kerfWidth": 2.2, "edgeStartRequired": true, "verified": true,
          "plasmaGas": {"gas": "o2", "pressure": 6}},
         {"material": "stainless", "thickness": 16, "cutSpeed": 450, "cutHeight": 2.5, "pierceHeight": 6,
          "pierceDelay": 1.8, "kerfWidth": 2.6},
         {"material": "aluminium", "thickness": 6, "cutSpeed": 2100, "cutHeight": 1.7,
          "plasmaGas": {"gas": "argon-h35"}}
       ]}
    ]
  }]
}
)";

// An inch library: every applied value must arrive in mm, mm/min and bar.
const char* const kInchChart = R"({
  "schemaVersion": "1.0",
  "library": {"id": "imperial", "units": {"length": "in", "speed": "ipm", "pressure": "psi"}},
  "powerSupplies": [{"id": "ps", "processes": [
    {"processId": 5, "name": "40 A air", "amperage": 40, "plasmaGas": {"gas": "air", "pressure": 72.5},
     "cuts": [{"material": "mild_steel", "thickness": 0.25, "cutSpeed": 60, "cutHeight": 0.06,
               "pierceHeight": 0.15, "pierceDelay": 0.5, "kerfWidth": 0.06, "verified": true}]}
  ]}]
})";

// The length unit "cm" is one the loader does not know. The library is still offered, with a
// warning in the note and its lengths taken 1:1, so 0.3 stays 0.3 and does not become 3 mm.
const char* const kCentimetreChart = R"({
  "schemaVersion": "1.0",
  "library": {"id": "metric-cm", "name": "Centimetre chart",
              "units": {"length": "cm", "speed": "mm/min", "pressure": "bar"}},
  "powerSupplies": [{"id": "ps", "processes": [
    {"processId": 1, "amperage": 30, "cuts": [{"material": "mild_steel", "thickness": 0.3, "cutSpeed": 3000,
                                               "cutHeight": 0.15}]}
  ]}]
})";

// Well-formed JSON whose major version is 2, so it is refused for its version and not for its
// syntax; the 1.0 and 1.2 charts above both load.
const char* const kOldVersionChart = R"({
  "schemaVersion": "2.0",
  "library": {"id": "future"},
  "powerSupplies": []
})";

// Borrows both strings without copying them, so they must outlive the writeFiles call; the string
// literals and chart constants used here do.
struct FixtureFile {
    const char* name;
    const char* text;
};

// Returns void because gtest's ASSERT macros need that. A failed open ends only this helper, and
// the calling test carries on with the failure recorded.
void writeFiles(const QString& folder, std::initializer_list<FixtureFile> files)
{
    QDir().mkpath(folder);
    for (const FixtureFile& f : files) {
        QFile file(folder + "/" + f.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << f.name;
        // Writes up to the terminating null, so a chart text must not contain one. The QFile
        // closes at the end of the loop body, which puts the data on disk before a box scans the
        // folder.
        file.write(f.text);
    }
}

// The five-file folder: one library, one broken file, one of a newer format,
// and two valid library texts under the names that are never read.
void writeFiveFileFolder(const QString& folder)
{
    // Had either of the last two names been read, the library "imperial" would turn up beside
    // "Demo Shop 45", so the tests can tell an ignored file from a loaded one.
    writeFiles(folder, {{"shop.json", kShopChart},
                        {"broken.json", "{\"schemaVersion\": \"1.0\", \"library\": "},
                        {"old-version.json", kOldVersionChart},
                        {"machine-overrides.json", kInchChart},
                        {"shop.schema.json", kInchChart}});
}

// Looks a widget up by its Qt object name, which ties these tests to the names the box gives its
// children; an unknown name gives nullptr.
QComboBox* combo(QWidget& box, const char* name) { return box.findChild<QComboBox*>(name); }
QString note(QWidget& box) { return box.findChild<QLabel*>("chartNote")->text(); }

// True when the form row holding this widget is shown.
bool rowShown(QWidget& box, const char* name)
{
    QWidget* w = box.findChild<QWidget*>(name);
    // isVisibleTo asks whether the widget would show if the box did, so it works on a box that is
    // never shown, where isVisible would be false throughout. A name that matches nothing also
    // reads as not shown.
    return w && w->isVisibleTo(&box);
}

// Keeps the order of the list, so comparisons with it check the sorting as well as the content.
QStringList itemTexts(QComboBox* c)
{
    QStringList texts;
    for (int i = 0; i < c->count(); ++i)
        texts << c->itemText(i);
    return texts;
}

// Picks an entry by its stored data (library id, material key, process number) and not by its
// label, which may be a display name or depend on the unit. Changing the material refills the
// processes and thicknesses, so choose from the outermost list inwards.
void select(QComboBox* c, const QVariant& data)
{
    const int index = c->findData(data);
    // Leaves only this helper when the entry is absent; the test goes on with the previous
    // selection.
    ASSERT_GE(index, 0) << data.toString().toStdString();
    c->setCurrentIndex(index);
}

// Starts from default-constructed options, so a field the box does not write keeps its default in
// the result.
CutJobOptions filled(const PlasmaOptionsBox& box)
{
    CutJobOptions out;
    box.fillPlasmaOptions(out);
    return out;
}

// gtest builds a new fixture for each test, so the temporary folder is fresh each time and goes
// away with the fixture.
class ChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The unit and the stored fallback folder are shared by the whole test process. Clearing
        // them first keeps a value left by an earlier test from changing item texts or the folder
        // a new box scans.
        setInches(false);
        QSettings().remove("fallbackChartFolder");
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/cutcharts";
        writeFiveFileFolder(folder);
    }
    void TearDown() override
    {
        // Runs after a failed assertion too, so a test that stops while inches are shown does not
        // pass that unit on to the next one.
        setInches(false);
        QSettings().remove("fallbackChartFolder");
    }

    QTemporaryDir dir;
    QString folder;
};

}  // namespace

TEST_F(ChooserTest, FiveFileFolderLoadsTheOneLibraryAndNamesTheSkippedFiles)
{
    // The constructor does a scan of its own; the reload replaces that result with the test
    // folder's.
    PlasmaOptionsBox box(nullptr);
    box.reloadLibrariesFrom(folder, QString());
    EXPECT_EQ(note(box), "Skipped: broken.json (not a JSON object); "
                         "old-version.json (unsupported schemaVersion '2.0' (this build reads 1.x))");
    EXPECT_EQ(itemTexts(combo(box, "chartLibrary")), QStringList{"Demo Shop 45"});
    EXPECT_EQ(combo(box, "chartLibrary")->currentData().toString(), "demo-shop");
    // With a single library there is nothing to choose, so the row is hidden while the combo still
    // holds the id that an apply records.
    EXPECT_FALSE(rowShown(box, "chartLibrary"));
    EXPECT_EQ(itemTexts(combo(box, "chartMaterial")), (QStringList{"Mild steel", "Stainless", "Aluminium"}));
    EXPECT_EQ(combo(box, "chartMaterial")->currentData().toString(), "mild_steel");
    for (const char* name : {"chartMaterial", "chartProcess", "chartThickness"})
        EXPECT_TRUE(combo(box, name)->isEnabled()) << name;
}

TEST_F(ChooserTest, FolderChoiceAndNotes)
{
    const QString onlyIgnored = dir.path() + "/ignored";
    writeFiles(onlyIgnored, {{"machine-overrides.json", kShopChart}, {"vendor.schema.json", kShopChart}});
    const QString twoLibraries = dir.path() + "/two";
    writeFiles(twoLibraries, {{"imperial.json", kInchChart}, {"cm.json", kCentimetreChart}});
    const QString missing = dir.path() + "/missing";
    const QString alsoMissing = dir.path() + "/also-missing";

    struct Case {
        const char* name;
        QString chartFolder;
        // An empty string means no fallback is configured; the note then names the first folder.
        QString fallback;
        QString note;
        // Expected labels in list order. A library without a name is listed by its id, which is
        // why kInchChart appears as "imperial".
        QStringList libraries;
    };
    const Case cases[] = {
        {"overrides and schema files alone are no library", onlyIgnored, QString(),
         "No cut-chart libraries in " + QDir(onlyIgnored).absolutePath(), {}},
        {"no folder and no fallback names the folder beside the program", missing, QString(),
         "Cut-chart folder not found: " + missing, {}},
        {"a missing folder falls back to the configured one", missing, folder,
         "Skipped: broken.json (not a JSON object); "
         "old-version.json (unsupported schemaVersion '2.0' (this build reads 1.x))",
         {"Demo Shop 45"}},
        {"both missing names the fallback, tried last", missing, alsoMissing,
         "Cut-chart folder not found: " + alsoMissing, {}},
        {"an existing folder wins over the fallback", twoLibraries, folder,
         "Skipped: cm.json (unknown unit \"length='cm' \" — treated 1:1)", {"Centimetre chart", "imperial"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlasmaOptionsBox box(nullptr);
        box.reloadLibrariesFrom(c.chartFolder, c.fallback);
        EXPECT_EQ(note(box), c.note);
        EXPECT_EQ(itemTexts(combo(box, "chartLibrary")), c.libraries);
        // The chooser row appears from two libraries up.
        EXPECT_EQ(rowShown(box, "chartLibrary"), c.libraries.size() > 1);
        for (const char* name : {"chartMaterial", "chartProcess", "chartThickness"})
            EXPECT_EQ(combo(box, name)->isEnabled(), !c.libraries.isEmpty()) << name;
        // The apply button stays enabled even when no library loaded and the three choosers are
        // disabled.
        EXPECT_TRUE(box.findChild<QPushButton*>("chartApply")->isEnabled());
    }
}

// Rows no machine can cut with are named in the note by material and
// thickness; the sound rows of the same library are offered and applied.
TEST_F(ChooserTest, RowsNoMachineCanCutWithAreNamedAndTheRestApply)
{
    // Three of the four rows each break one rule: 3 mm has a negative speed, 6 mm a negative
    // pierce delay, 12 mm a negative kerf. Only the 10 mm row is left to offer.
    const QString unsound = dir.path() + "/unsound";
    writeFiles(unsound, {{"negative.json", R"({"schemaVersion": "1.0",
  "library": {"id": "neg", "units": {"length": "mm", "speed": "mm/min", "pressure": "bar"}},
  "powerSupplies": [{"id": "ps", "processes": [{"processId": 1, "amperage": 45, "cuts": [
    {"material": "mild_steel", "thickness": 3, "cutSpeed": -4000, "kerfWidth": 1, "pierceDelay": 0.2},
    {"material": "mild_steel", "thickness": 6, "cutSpeed": 2500, "kerfWidth": 1.5, "pierceDelay": -1},
    {"material": "mild_steel", "thickness": 10, "cutSpeed": 1000, "kerfWidth": 1.8, "pierceDelay": 0.9},
    {"material": "mild_steel", "thickness": 12, "cutSpeed": 800, "kerfWidth": -2, "pierceDelay": 1.1}]}]}]})"}});
    PlasmaOptionsBox box(nullptr);
    box.reloadLibrariesFrom(unsound, QString());
    // A rejected row gets its own entry, so one file can be named several times while its library
    // stays loaded.
    EXPECT_EQ(note(box), "Skipped: negative.json (row mild_steel 3: cutSpeed -4000 is not above 0); "
                         "negative.json (row mild_steel 6: pierceDelay -1 is negative); "
                         "negative.json (row mild_steel 12: kerfWidth -2 is negative)");
    EXPECT_EQ(itemTexts(combo(box, "chartThickness")), QStringList{"10.0 mm"});
    QSignalSpy spy(&box, &PlasmaOptionsBox::cutChartApplied);
    QTest::mouseClick(box.findChild<QPushButton*>("chartApply"), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    // The signal carries kerf width in mm, cutting speed in mm/min and pierce delay in seconds, in
    // that order.
    EXPECT_NEAR(spy[0][0].toDouble(), 1.8, 1e-9);
    EXPECT_NEAR(spy[0][1].toDouble(), 1000, 1e-9);
    EXPECT_NEAR(spy[0][2].toDouble(), 0.9, 1e-9);
    // A skipped row is never interpolated: 6 mm now lies below the one sound row.
    combo(box, "chartThickness")->setEditText("6");
    QTest::mouseClick(box.findChild<QPushButton*>("chartApply"), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 2);
    // Using the rejected 6 mm row would give 2500 here; the thinnest sound row, 10 mm, gives 1000.
    EXPECT_NEAR(spy[1][1].toDouble(), 1000, 1e-9);
    EXPECT_NEAR(spy[1][2].toDouble(), 0.9, 1e-9);
}

TEST_F(ChooserTest, ConstructorScansTheFallbackOfTheSettingsStore)
{
    const QString besideProgram = QCoreApplication::applicationDirPath() + "/cutcharts";
    // The folder beside the program is tried before the fallback, so a real one there would hide
    // what this test looks for.
    if (QDir(besideProgram).exists())
        GTEST_SKIP() << "a cutcharts folder sits beside the test program";
    {
        // SetUp removed the stored fallback, so this box finds nothing and its note names the
        // folder beside the program.
        PlasmaOptionsBox box(nullptr);
        EXPECT_EQ(note(box), "Cut-chart folder not found: " + QDir(besideProgram).absolutePath());
        EXPECT_EQ(combo(box, "chartLibrary")->count(), 0);
    }
    // Must be stored before the next box is built, since the point is that construction alone
    // picks it up, without a reload.
    QSettings().setValue("fallbackChartFolder", folder);
    PlasmaOptionsBox box(nullptr);
    EXPECT_EQ(itemTexts(combo(box, "chartLibrary")), QStringList{"Demo Shop 45"});
}

TEST_F(ChooserTest, ProcessesAndThicknessesFollowTheMaterialAndUnit)
{
    struct Case {
        const char* name;
        const char* material;
        int process;  // 0: the first listed
        bool inches;
        QStringList processes;
        QStringList thicknesses;
    };
    const Case cases[] = {
        {"one process hides its row; rows ascend with the gauge appended", "mild_steel", 0, false,
         {"45 A air"}, {"3.0 mm  (11 ga)", "6.3 mm", "10.0 mm"}},
        {"inches shown: three decimals", "mild_steel", 0, true, {"45 A air"},
         {"0.118 in  (11 ga)", "0.250 in", "0.394 in"}},
        {"two processes; an unnamed one is named by its id", "stainless", 20, false, {"45 A air", "Process 20"},
         {"12.0 mm", "16.0 mm"}},
        {"a material of the second process only", "aluminium", 0, false, {"Process 20"}, {"6.0 mm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the box is built, so the lists are first filled in this unit; a change on a
        // live box has its own test below.
        setInches(c.inches);
        PlasmaOptionsBox box(nullptr);
        box.reloadLibrariesFrom(folder, QString());
        select(combo(box, "chartMaterial"), QString(c.material));
        if (c.process)
            select(combo(box, "chartProcess"), c.process);
        EXPECT_EQ(itemTexts(combo(box, "chartProcess")), c.processes);
        EXPECT_EQ(rowShown(box, "chartProcess"), c.processes.size() > 1);
        EXPECT_EQ(itemTexts(combo(box, "chartThickness")), c.thicknesses);
        EXPECT_EQ(combo(box, "chartThickness")->currentIndex(), 0);
        ASSERT_NE(box.currentProcess(), nullptr);
        // When no process was asked for, the expected id comes from the combo itself, so this
        // checks that currentProcess agrees with the entry shown: 20 for aluminium, which the 45 A
        // process does not cut.
        EXPECT_EQ(box.currentProcess()->processId, c.process ? c.process : combo(box, "chartProcess")->currentData().toInt());
    }
}

TEST_F(ChooserTest, UnitChangeRewritesThicknessesAndKeepsTheChosenRow)
{
    PlasmaOptionsBox box(nullptr);
    box.reloadLibrariesFrom(folder, QString());
    QComboBox* thickness = combo(box, "chartThickness");
    // Thicknesses are listed in ascending order, so index 2 is the 10 mm row although the chart
    // text gives it first.
    thickness->setCurrentIndex(2);
    // Nothing is called on the box here: it has to notice the unit change by itself. 10 / 25.4 =
    // 0.3937, shown as 0.394.
    setInches(true);
    EXPECT_EQ(thickness->currentText(), "0.394 in");
    setInches(false);
    EXPECT_EQ(thickness->currentText(), "10.0 mm");
}

TEST_F(ChooserTest, ApplyFillsTheBoxAndTellsThePages)
{
    struct Case {
        const char* name;
        const char* material;
        int process;
        bool inches;
        const char* typed;  // nullptr: the listed row `item`
        int item;
        bool applied;
        // What the box holds afterwards. At 8.175 mm, halfway between 6.35 and 10, the voltage is
        // (400 + 130) / 2 = 265, so the 300 limit seen on the 6.35 mm row acts after
        // interpolation. The 6.35 mm row lacks a pierce height, so the 10 mm row's 4.5 is taken
        // whole and not averaged with 0. A missing THC delay leaves the earlier 2 s, while a
        // missing pierce height or voltage becomes 0.
        double thicknessMm, pierceH, cutH, arcVoltage, thcDelay, amps;
        // 0 is air, 1 oxygen and 2 nitrogen.
        int gas;
        // A row's own gas entry replaces the process's as a whole: the aluminium row names a gas
        // without a pressure and gets 0, not the process's 20 cut to 15. The hole diameter is 2.5
        // times the applied thickness, so 1.5 mm typed gives 3.75 even though the other values
        // come from the 3 mm row.
        double pressure, holeDia;
        // The three signal values; they are compared only when the row was applied.
        double kerf, feed, pierceSec;
        QString note;
    };
    const QString ok = "  •  verified";
    const QString unverified = "  •  UNVERIFIED — test on scrap";
    // Before each apply: THC delay 2 s and Oxygen, to show what a row leaves alone.
    const Case cases[] = {
        {"a listed book row fills every field", "mild_steel", 10, false, nullptr, 0, true,
         3, 3.8, 1.5, 120, 0.4, 45, 0, 5.5, 7.5, 1.5, 3400, 0.3, "book value" + ok},
        {"6,35 mm typed with mm shown; a row without pierce height, kerf or delay sends 0", "mild_steel", 10,
         false, "6,35 mm", 0, true, 6.35, 0, 1.6, 300, 2, 45, 0, 5.5, 15.875, 0, 1900, 0,
         "book value" + unverified + "\nTHC OFF for this row.\nDross on the bottom edge."},
        {"0.25 typed with inches shown is 6.35 mm", "mild_steel", 10, true, "0.25", 0, true,
         6.35, 0, 1.6, 300, 2, 45, 0, 5.5, 15.875, 0, 1900, 0,
         "book value" + unverified + "\nTHC OFF for this row.\nDross on the bottom edge."},
        {"a thickness between rows is interpolated and never verified", "mild_steel", 10, false, "8.175", 0, true,
         8.175, 4.5, 1.7, 265, 2, 45, 0, 5.5, 20.4375, 1.8, 1450, 0.9,
         "interpolated between the chart rows either side" + unverified},
        {"below the chart takes the thinnest row at the typed thickness", "mild_steel", 10, false, "1.5", 0, true,
         1.5, 3.8, 1.5, 120, 0.4, 45, 0, 5.5, 3.75, 1.5, 3400, 0.3,
         "thinner than the chart covers — using the thinnest row" + ok},
        {"the row's own gas beats the process gas; edge start", "stainless", 20, false, nullptr, 0, true,
         12, 5, 2, 0, 2, 60, 1, 6, 30, 2.2, 700, 1.2,
         "book value" + ok + "\nEdge start REQUIRED — this thickness will not pierce."},
        {"process gas n2 is nitrogen; pressure over 15 bar shows 15", "stainless", 20, false, nullptr, 1, true,
         16, 6, 2.5, 0, 2, 60, 2, 15, 40, 2.6, 450, 1.8, "book value" + unverified},
        {"an unknown gas name leaves the gas choice alone", "aluminium", 20, false, nullptr, 0, true,
         6, 0, 1.7, 0, 2, 60, 1, 0, 15, 0, 2100, 0, "book value" + unverified},
        {"1/4 is not a number", "mild_steel", 10, false, "1/4", 0, false, 0, 3.8, 1.5, 0, 2, 0, 1, 0, 0, 0, 0, 0,
         "Thickness \"1/4\" is not a number."},
        {"an empty thickness is not a number", "mild_steel", 10, false, "", 0, false,
         0, 3.8, 1.5, 0, 2, 0, 1, 0, 0, 0, 0, 0, "Thickness \"\" is not a number."},
        {"a leading space leaves an empty first token", "mild_steel", 10, false, " 6", 0, false,
         0, 3.8, 1.5, 0, 2, 0, 1, 0, 0, 0, 0, 0, "Thickness \" 6\" is not a number."},
        {"zero is not above 0", "mild_steel", 10, false, "0 mm", 0, false,
         0, 3.8, 1.5, 0, 2, 0, 1, 0, 0, 0, 0, 0, "Thickness \"0 mm\" is not a number."},
        {"infinity is refused, not applied", "mild_steel", 10, false, "inf", 0, false,
         0, 3.8, 1.5, 0, 2, 0, 1, 0, 0, 0, 0, 0, "Thickness \"inf\" is not a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setInches(c.inches);
        PlasmaOptionsBox box(nullptr);
        box.reloadLibrariesFrom(folder, QString());
        // Done before the apply because loading a section without an applied row clears the
        // applied record, as the new-project check below shows.
        box.loadPlasmaState(QJsonObject{{"thcDelay", 2.0}, {"plasmaGas", 1}});
        select(combo(box, "chartMaterial"), QString(c.material));
        select(combo(box, "chartProcess"), c.process);
        QComboBox* thickness = combo(box, "chartThickness");
        if (c.typed) {
            // setEditText changes the text but not the current index, which stays on a listed row.
            // The box therefore has to read the text to see what was typed.
            thickness->setEditText(c.typed);
        } else {
            thickness->setCurrentIndex(c.item);
        }
        QSignalSpy spy(&box, &PlasmaOptionsBox::cutChartApplied);
        QTest::mouseClick(box.findChild<QPushButton*>("chartApply"), Qt::LeftButton);

        EXPECT_EQ(note(box), c.note);
        const CutJobOptions out = filled(box);
        EXPECT_NEAR(out.pierceH, c.pierceH, 1e-9);
        EXPECT_NEAR(out.cutH, c.cutH, 1e-9);
        EXPECT_EQ(out.thcVoltage, c.arcVoltage);
        EXPECT_NEAR(out.thcDelay, c.thcDelay, 1e-9);
        EXPECT_EQ(out.plasmaAmps, c.amps);
        EXPECT_EQ(int(out.plasmaGas), c.gas);
        EXPECT_NEAR(out.plasmaPressure, c.pressure, 1e-9);
        EXPECT_NEAR(out.holeDia, c.holeDia, 1e-9);
        // A refused thickness must change nothing. Pierce height 3.8 and cut height 1.5 are the
        // values held before the click and happen to equal the 3 mm row's; the zero voltage, amps
        // and hole diameter show that this row was not applied.
        if (!c.applied) {
            EXPECT_EQ(spy.count(), 0);
            EXPECT_EQ(out.appliedMaterial, "");
            EXPECT_FALSE(box.savePlasmaState().contains("chartApplied"));
            continue;
        }
        EXPECT_EQ(out.appliedLibrary, "demo-shop");
        EXPECT_EQ(out.appliedProcess, c.process);
        EXPECT_EQ(out.appliedMaterial, c.material);
        EXPECT_NEAR(out.appliedThickness, c.thicknessMm, 1e-9);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_NEAR(spy[0][0].toDouble(), c.kerf, 1e-9);
        EXPECT_NEAR(spy[0][1].toDouble(), c.feed, 1e-9);
        EXPECT_NEAR(spy[0][2].toDouble(), c.pierceSec, 1e-9);
    }
}

TEST_F(ChooserTest, InchLibraryAppliesInMillimetres)
{
    const QString two = dir.path() + "/two";
    writeFiles(two, {{"imperial.json", kInchChart}, {"cm.json", kCentimetreChart}});
    PlasmaOptionsBox box(nullptr);
    box.reloadLibrariesFrom(two, QString());
    select(combo(box, "chartLibrary"), QString("imperial"));
    // The chart's 0.25 in is 6.35 mm, shown with one decimal as 6.3; the full value is what gets
    // applied below.
    EXPECT_EQ(itemTexts(combo(box, "chartThickness")), QStringList{"6.3 mm"});
    QSignalSpy spy(&box, &PlasmaOptionsBox::cutChartApplied);
    box.applyCutChart();
    ASSERT_EQ(spy.count(), 1);
    // 0.06 in x 25.4 = 1.524 mm, and 60 in/min x 25.4 = 1524 mm/min; the pierce delay is in
    // seconds and stays as it is.
    EXPECT_NEAR(spy[0][0].toDouble(), 1.524, 1e-9);
    EXPECT_NEAR(spy[0][1].toDouble(), 1524, 1e-9);
    EXPECT_NEAR(spy[0][2].toDouble(), 0.5, 1e-9);
    const CutJobOptions out = filled(box);
    EXPECT_NEAR(out.appliedThickness, 6.35, 1e-9);
    EXPECT_NEAR(out.pierceH, 3.81, 1e-9);
    EXPECT_NEAR(out.cutH, 1.524, 1e-9);
    EXPECT_NEAR(out.holeDia, 15.875, 1e-9);
    // 72.5 psi is about 4.9987 bar. The exact comparison holds because the option is read back
    // from the rounded field.
    EXPECT_EQ(out.plasmaPressure, 5.0);  // 72.5 psi, one decimal shown
    EXPECT_EQ(out.appliedLibrary, "imperial");

    // Typed in inches against an inch library: no double conversion.
    setInches(true);
    combo(box, "chartThickness")->setEditText("0.25");
    box.applyCutChart();
    EXPECT_EQ(note(box), "book value  •  verified");
    // Converting twice would give 0.25 x 25.4 x 25.4 = 161.29 mm, far off the only row.
    EXPECT_NEAR(filled(box).appliedThickness, 6.35, 1e-9);
}

TEST_F(ChooserTest, SavedThicknessTextIsReadInTheUnitItWasSavedIn)
{
    struct Case {
        const char* name;
        const char* saved;
        bool inches;  // shown when loading
        const char* shown;
        // For a listed row the index is checked as well as the text; -1 skips that check.
        int item;  // -1: typed text
        // An unlisted text is converted and rounded before it is applied: 5 mm becomes 0.19685 in,
        // which reads back as 4.99999 mm. A listed row keeps its chart value: "6.3 mm" applies
        // 6.35, where reading the number alone would interpolate at 6.3.
        double appliedMm;
        const char* note;
    };
    const Case cases[] = {
        {"mm text with inches shown picks the same row", "6.3 mm", true, "0.250 in", 1, 6.35, "book value"},
        {"inch text with mm shown picks the same row", "0.250 in", false, "6.3 mm", 1, 6.35, "book value"},
        {"the gauge does not stop the match", "3.0 mm  (11 ga)", true, "0.118 in  (11 ga)", 0, 3, "book value"},
        {"an unlisted mm text becomes inches", "5 mm", true, "0.19685 in", -1, 0.19685 * 25.4,
         "interpolated between the chart rows either side"},
        {"an unlisted inch text becomes mm", "0.2 in", false, "5.08 mm", -1, 5.08,
         "interpolated between the chart rows either side"},
        {"a text in the unit shown matches exactly", "10.0 mm", false, "10.0 mm", 2, 10, "book value"},
        {"a text without a unit is read in the unit shown", "0.25", true, "0.25", -1, 6.35, "book value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setInches(c.inches);
        PlasmaOptionsBox box(nullptr);
        box.reloadLibrariesFrom(folder, QString());
        box.loadPlasmaState(QJsonObject{{"chartLibrary", "demo-shop"},
                                        {"chartMaterial", "mild_steel"},
                                        {"chartProcess", 10},
                                        {"chartThickness", c.saved}});
        QComboBox* thickness = combo(box, "chartThickness");
        EXPECT_EQ(thickness->currentText(), c.shown);
        if (c.item >= 0) {
            EXPECT_EQ(thickness->currentIndex(), c.item);
        }
        box.applyCutChart();
        EXPECT_NEAR(filled(box).appliedThickness, c.appliedMm, 1e-9);
        // Only the start is compared, because the verified or UNVERIFIED ending and the row's
        // remarks differ between these rows.
        EXPECT_TRUE(note(box).startsWith(c.note)) << note(box).toStdString();
    }
}

TEST_F(ChooserTest, ProjectSectionKeepsTheChoiceAndNewProjectKeepsAllButTheRow)
{
    PlasmaOptionsBox first(nullptr);
    first.reloadLibrariesFrom(folder, QString());
    select(combo(first, "chartMaterial"), QString("stainless"));
    select(combo(first, "chartProcess"), 20);
    combo(first, "chartThickness")->setCurrentIndex(1);
    first.applyCutChart();
    const QJsonObject section = first.savePlasmaState();
    EXPECT_EQ(section.value("chartLibrary").toString(), "demo-shop");
    EXPECT_EQ(section.value("chartMaterial").toString(), "stainless");
    EXPECT_EQ(section.value("chartProcess").toInt(), 20);
    // The chosen thickness is saved as display text with its unit, while the applied record below
    // holds a plain number in mm. Only the text needs matching again when the unit shown has
    // changed.
    EXPECT_EQ(section.value("chartThickness").toString(), "16.0 mm");
    EXPECT_EQ(section.value("chartApplied").toObject(),
              (QJsonObject{{"library", "demo-shop"}, {"process", 20}, {"material", "stainless"},
                           {"thicknessMm", 16}}));

    PlasmaOptionsBox second(nullptr);
    second.reloadLibrariesFrom(folder, QString());
    second.loadPlasmaState(section);
    // Comparing the whole section also covers the keys not named above: whatever is saved must
    // survive a load and a second save.
    EXPECT_EQ(second.savePlasmaState(), section);

    // An empty section stands for a new project: the material and process stay chosen, but the
    // record of an applied row goes, so later output does not claim a chart row.
    second.loadPlasmaState(QJsonObject());
    const QJsonObject reset = second.savePlasmaState();
    EXPECT_EQ(reset.value("chartMaterial").toString(), "stainless");
    EXPECT_EQ(reset.value("chartProcess").toInt(), 20);
    EXPECT_FALSE(reset.contains("chartApplied"));
    EXPECT_EQ(filled(second).appliedMaterial, "");
}

TEST_F(ChooserTest, AppliedRowReachesTheMainWindowStatusBar)
{
    MainWindow window;
    auto* box = window.plasmaDockWidget()->findChild<PlasmaOptionsBox*>();
    ASSERT_NE(box, nullptr);
    // Replaces whatever the window's own box found at start-up, so the result does not depend on
    // the charts installed on the machine.
    box->reloadLibrariesFrom(folder, QString());
    QTest::mouseClick(box->findChild<QPushButton*>("chartApply"), Qt::LeftButton);
    // No choice was made, so the first material's thinnest row applies: mild steel, 3 mm. The
    // message is in mm because SetUp switched inches off.
    EXPECT_EQ(window.statusBar()->currentMessage(),
              "Cut chart applied — kerf 1.5 mm, feed 3400 mm/min, pierce 0.3 s");
}
