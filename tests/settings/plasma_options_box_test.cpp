/*
 * Checks the parts of PlasmaOptionsBox that need no chart library: a JSON section goes in through
 * loadPlasmaState, fields are edited, and the result comes out through savePlasmaState and
 * fillPlasmaOptions. A load resets what the section does not name. Values are kept in mm and
 * mm/min while the display may be in inches, so stored values and shown text are compared
 * separately. The applied chart row travels with the section and is dropped once a pierce or cut
 * height is edited by hand.
 */
#include "settings/plasma_options_box.h"
#include "tests/gui_test_util.h"

#include "common/units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include <gtest/gtest.h>

using quenmo::CutJobOptions;

namespace {

CutJobOptions filled(const PlasmaOptionsBox& box)
{
    CutJobOptions out;
    box.fillPlasmaOptions(out);
    return out;
}

// Every key of the section at a value other than its default.
QJsonObject changedSection()
{
    // The chart choices are empty because no library is loaded here, which is also why there is no
    // chartLibrary key. chartApplied is kept even so: it records a row as plain data and needs no
    // chart to look it up. holeFeed is a percentage in the section, so 70 becomes the fraction 0.7
    // in CutJobOptions.
    return QJsonObject{
        {"probeMode", 2},       {"skipDist", 120},      {"pierceH", 4.25},       {"cutH", 1.75},
        {"floatOfs", 1.5},      {"probeFeed", 450},     {"resolveAtController", true},
        {"thcOut", 7},          {"thcVoltage", 128},    {"autoRef", true},       {"thcDelay", 0.35},
        {"thcHmax", 2.5},       {"thcHmin", 1},         {"antiDiveFeed", 1700},  {"thcDeadband", 3.5},
        {"plasmaAmps", 45},     {"plasmaGas", 2},       {"plasmaPressure", 5.5}, {"holeDia", 12},
        {"holeFeed", 70},       {"overburn", 2.5},      {"loops", true},         {"loopLen", 4.5},
        {"chartMaterial", ""},  {"chartProcess", 0},    {"chartThickness", ""},
        {"chartApplied", QJsonObject{{"library", "demo"}, {"process", 3}, {"material", "mild_steel"},
                                     {"thicknessMm", 6.35}}},
    };
}

class PlasmaBoxTest : public ::testing::Test {
protected:
    // Texts and suffixes below depend on the program-wide unit, so a test starts and ends in mm.
    void SetUp() override { setInches(false); }
    void TearDown() override { setInches(false); }
};

}  // namespace

TEST_F(PlasmaBoxTest, DefaultsFillOnlyThePlasmaFields)
{
    PlasmaOptionsBox box(nullptr);
    EXPECT_EQ(box.title(), "Plasma torch");
    CutJobOptions out;
    // Fields the box does not own must come back as the page left them.
    out.kerf = 2.2;
    out.feed = 1234;
    out.cutPct = 42;
    out.passes = 3;
    out.outputInches = true;
    out.flipHoleSide = false;
    out.probeTravel = 9;
    // From here the fields do belong to the box, and the odd values must be overwritten with -1,
    // 0.6 and an empty name. Clearing appliedMaterial matters, as options reused from an earlier
    // job would otherwise still name a chart row.
    out.thcOut = 12;
    out.holeFeed = 0.1;
    out.appliedMaterial = "stale";
    box.fillPlasmaOptions(out);

    // safeZ is not set above, so a default struct supplies the value to compare it with.
    const CutJobOptions d;
    EXPECT_EQ(out.probeMode, quenmo::ProbeMode::Off);
    EXPECT_EQ(out.skipDist, 50);
    EXPECT_EQ(out.pierceH, 3.8);
    EXPECT_EQ(out.cutH, 1.5);
    EXPECT_EQ(out.floatOfs, 0);
    EXPECT_EQ(out.probeFeed, 300);
    EXPECT_EQ(out.thcOut, -1);
    // The field shows 60 % and the option holds the fraction.
    EXPECT_EQ(out.holeFeed, 0.6);
    for (double v : {out.thcVoltage, out.thcDelay, out.thcHmax, out.thcHmin, out.antiDiveFeed,
                     out.thcDeadband, out.plasmaAmps, out.plasmaPressure, out.holeDia, out.overburn,
                     out.loopLen, out.appliedThickness})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(out.plasmaGas, quenmo::GasKind::Air);
    EXPECT_FALSE(out.autoRef);
    EXPECT_FALSE(out.loops);
    EXPECT_FALSE(out.resolveAtController);
    EXPECT_EQ(out.appliedLibrary, "");
    EXPECT_EQ(out.appliedMaterial, "");
    EXPECT_EQ(out.appliedProcess, 0);

    EXPECT_EQ(out.kerf, 2.2);
    EXPECT_EQ(out.feed, 1234);
    EXPECT_EQ(out.cutPct, 42);
    EXPECT_EQ(out.passes, 3);
    EXPECT_TRUE(out.outputInches);
    EXPECT_FALSE(out.flipHoleSide);
    EXPECT_EQ(out.probeTravel, 9);
    EXPECT_EQ(out.safeZ, d.safeZ);
}

TEST_F(PlasmaBoxTest, ProbeFieldsFollowTheResolveAndProbeChoices)
{
    struct Case {
        const char* name;
        // When on, the controller does the probing and the local fields are disabled. The re-probe
        // distance needs two conditions: this off and probe choice 2.
        bool resolve;
        int probe;
        bool localProbe;  // probe combo, float offset, probe feed
        bool reprobe;
    };
    const Case cases[] = {
        {"off, no probing: re-probe distance unused", false, 0, true, false},
        {"off, every pierce: re-probe distance unused", false, 1, true, false},
        {"off, skip within radius: re-probe distance used", false, 2, true, true},
        {"controller resolves: all probe fields are the machine's", true, 2, false, false},
        {"controller resolves, probing off", true, 0, false, false},
    };
    // One box serves the cases in turn, so a field left in the state of the case before would be
    // noticed.
    PlasmaOptionsBox box(nullptr);
    auto* resolve = box.findChild<QCheckBox*>("resolveAtController");
    auto* probe = box.findChild<QComboBox*>("probeMode");
    ASSERT_TRUE(resolve && probe);
    // These fields are found by their form label, so a label reworded in the box must be changed
    // here too.
    QWidget* floatOffset = formField<QWidget>(box, "Float offset");
    QWidget* probeFeed = formField<QWidget>(box, "Probe/plunge feed");
    QWidget* reprobe = formField<QWidget>(box, "Re-probe beyond");
    ASSERT_TRUE(floatOffset && probeFeed && reprobe);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe->setCurrentIndex(c.probe);
        resolve->setChecked(c.resolve);
        EXPECT_EQ(probe->isEnabled(), c.localProbe);
        EXPECT_EQ(floatOffset->isEnabled(), c.localProbe);
        EXPECT_EQ(probeFeed->isEnabled(), c.localProbe);
        EXPECT_EQ(reprobe->isEnabled(), c.reprobe);
        // Disabling a field does not change its value: with the controller resolving, choice 2
        // still reaches the options.
        EXPECT_EQ(int(filled(box).probeMode), c.probe);
        EXPECT_EQ(filled(box).resolveAtController, c.resolve);
    }
}

TEST_F(PlasmaBoxTest, AntiDiveField)
{
    struct Case {
        const char* name;
        bool inches;
        double before;      // mm/min held before the edit
        const char* typed;  // keys typed into the emptied field
        const char* pasted; // or text pasted over the whole field
        double stored;      // mm/min
        const char* shown;
    };
    // 12.34 is typed key by key: 12.3 is accepted, the second decimal is refused, and the
    // whole-number mm display then shows 12 for the stored 12.3. 47.2 in/min is stored as 47.2 *
    // 25.4 = 1198.88 mm/min. The cases that begin at 500 would expose a field that falls back to
    // its old value when it should be off.
    const Case cases[] = {
        {"1200 typed in mm is 1200 mm/min", false, 0, "1200", nullptr, 1200, "1200"},
        {"47.2 typed in inches is 47.2 in/min", true, 0, "47.2", nullptr, 47.2 * 25.4, "47.2"},
        {"0 is off and shows the placeholder", false, 500, "0", nullptr, 0, ""},
        {"an emptied field is off, not the old value", false, 500, "", nullptr, 0, ""},
        {"an emptied field in inches is off", true, 500, "", nullptr, 0, ""},
        {"the word off is refused, leaving the field empty", false, 500, "off", nullptr, 0, ""},
        {"a second decimal is refused", false, 0, "12.34", nullptr, 12.3, "12"},
        {"above the range reads as the top, not the old value", false, 500, "2000000", nullptr, 1000000,
         "1000000"},
        {"a lone point is no number: off, not the old value", false, 500, ".", nullptr, 0, ""},
        {"grouped 1,200 pasted is refused, not read as 0", false, 500, nullptr, "1,200", 500, "500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setInches(c.inches);
        PlasmaOptionsBox box(nullptr);
        // The earlier value is loaded as mm/min even when inches are shown.
        box.loadPlasmaState(QJsonObject{{"antiDiveFeed", c.before}});
        auto* edit = formField<QLineEdit>(box, "Anti-dive: hold the height under");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->placeholderText(), "off");
        // With the whole text selected, insert replaces it in one step, as a paste does, so 1,200
        // is judged as a whole and the old 500 stays. keyClicks sends single keys that are judged
        // one by one; Backspace empties the field first, which is the entire edit in the cases
        // with nothing to type.
        edit->selectAll();
        if (c.pasted) {
            edit->insert(c.pasted);
        } else {
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, c.typed);
        }
        // Return ends the edit, after which the shown text must match the stored value: a typed 0
        // becomes an empty field, so that the placeholder shows.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_NEAR(filled(box).antiDiveFeed, c.stored, 1e-9);
        EXPECT_NEAR(box.savePlasmaState().value("antiDiveFeed").toDouble(), c.stored, 1e-9);
        EXPECT_EQ(edit->text(), c.shown);
    }
}

TEST_F(PlasmaBoxTest, AntiDiveTextFollowsTheDisplayUnit)
{
    PlasmaOptionsBox box(nullptr);
    box.loadPlasmaState(QJsonObject{{"antiDiveFeed", 1200}});
    auto* edit = formField<QLineEdit>(box, "Anti-dive: hold the height under");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "1200");
    setInches(true);
    EXPECT_EQ(edit->text(), "47.2");
    // 1200 / 25.4 = 47.244 is shown as 47.2, which read back would be 1198.88. The exact 1200
    // shows that changing the unit rewrites the text without touching the value.
    EXPECT_EQ(filled(box).antiDiveFeed, 1200);
    setInches(false);
    EXPECT_EQ(edit->text(), "1200");
}

TEST_F(PlasmaBoxTest, SectionRoundTrip)
{
    const QJsonObject section = changedSection();
    PlasmaOptionsBox first(nullptr);
    first.loadPlasmaState(section);
    EXPECT_EQ(compactJson(first.savePlasmaState()), compactJson(section));

    // The second box gets nothing but the first one's output, so a value that was loaded but not
    // saved would be lost here.
    PlasmaOptionsBox second(nullptr);
    second.loadPlasmaState(first.savePlasmaState());
    EXPECT_EQ(compactJson(second.savePlasmaState()), compactJson(section));

    const CutJobOptions out = filled(second);
    EXPECT_EQ(out.probeMode, quenmo::ProbeMode::SkipWithinRadius);
    EXPECT_EQ(out.skipDist, 120);
    EXPECT_EQ(out.pierceH, 4.25);
    EXPECT_EQ(out.thcOut, 7);
    EXPECT_EQ(out.thcDelay, 0.35);
    EXPECT_EQ(out.antiDiveFeed, 1700);
    EXPECT_EQ(out.plasmaGas, quenmo::GasKind::Nitrogen);
    EXPECT_EQ(out.holeFeed, 0.7);
    EXPECT_TRUE(out.loops);
    EXPECT_EQ(out.appliedLibrary, "demo");
    EXPECT_EQ(out.appliedProcess, 3);
    EXPECT_EQ(out.appliedMaterial, "mild_steel");
    EXPECT_EQ(out.appliedThickness, 6.35);
}

TEST_F(PlasmaBoxTest, SectionRoundTripInInchDisplayKeepsMillimetres)
{
    setInches(true);
    PlasmaOptionsBox box(nullptr);
    // The section is in mm although inches are already shown when it loads. At one decimal, 1700
    // mm/min is 66.9 in/min, and saving from that text would give 1699.26.
    box.loadPlasmaState(changedSection());
    EXPECT_EQ(compactJson(box.savePlasmaState()), compactJson(changedSection()));
}

TEST_F(PlasmaBoxTest, EmptySectionResetsToDefaults)
{
    const QString defaults = compactJson(PlasmaOptionsBox(nullptr).savePlasmaState());
    PlasmaOptionsBox box(nullptr);
    box.loadPlasmaState(changedSection());
    // The first load moves the fields off their defaults; without it, this one would have nothing
    // to reset.
    box.loadPlasmaState(QJsonObject());
    EXPECT_EQ(compactJson(box.savePlasmaState()), defaults);
    EXPECT_FALSE(box.savePlasmaState().contains("chartApplied"));
    EXPECT_EQ(filled(box).appliedMaterial, "");
    EXPECT_EQ(formField<QLineEdit>(box, "Anti-dive: hold the height under")->text(), "");
}

TEST_F(PlasmaBoxTest, KeysOfAnotherTypeReadAsDefaults)
{
    const QString defaults = compactJson(PlasmaOptionsBox(nullptr).savePlasmaState());
    PlasmaOptionsBox box(nullptr);
    box.loadPlasmaState(changedSection());
    // This load must undo the first even for the keys it names. 2.5 is a number but not a whole
    // one, and -300 has the right type but lies below the range, where the feed reads as off. A
    // chartApplied that is not an object counts as no applied row.
    box.loadPlasmaState(QJsonObject{{"pierceH", "4"},
                                    {"thcOut", 2.5},
                                    {"loops", 1},
                                    {"probeMode", true},
                                    {"antiDiveFeed", -300},
                                    {"chartApplied", "demo"}});
    EXPECT_EQ(compactJson(box.savePlasmaState()), defaults);
}

TEST_F(PlasmaBoxTest, HandEditOfAHeightDropsTheAppliedRow)
{
    for (const char* height : {"pierceHeight", "cutHeight"}) {
        SCOPED_TRACE(height);
        PlasmaOptionsBox box(nullptr);
        box.loadPlasmaState(changedSection());
        // Loading set both heights without dropping the row.
        EXPECT_EQ(filled(box).appliedMaterial, "mild_steel");

        auto* spin = box.findChild<QDoubleSpinBox*>(height);
        ASSERT_NE(spin, nullptr);
        // 5.0 differs from the loaded 4.25 and 1.75. A spin box signals a change only when its
        // value really changes, so setting the loaded height again would not drop the row.
        spin->setValue(5.0);
        const CutJobOptions out = filled(box);
        EXPECT_EQ(std::string(height) == "pierceHeight" ? out.pierceH : out.cutH, 5.0);
        EXPECT_EQ(out.appliedLibrary, "");
        EXPECT_EQ(out.appliedProcess, 0);
        EXPECT_EQ(out.appliedMaterial, "");
        EXPECT_EQ(out.appliedThickness, 0.0);
        // The row goes from the saved section as well as from the options, so reloading the
        // project cannot bring it back.
        EXPECT_FALSE(box.savePlasmaState().contains("chartApplied"));
        EXPECT_EQ(box.findChild<QLabel*>("chartNote")->text(),
                  "Heights edited by hand — the program no longer names a chart row. "
                  "Apply again to go back to the chart.");
    }
}

TEST_F(PlasmaBoxTest, FieldsHoldTheirRanges)
{
    PlasmaOptionsBox box(nullptr);
    // Numbers out of range move to the nearest limit rather than to the default. Hole feed is
    // limited as a percentage: 5 goes up to 10 %, which is 0.1 in the options. 1e300 must come
    // down to 1000000 and be shown in plain digits.
    box.loadPlasmaState(QJsonObject{{"pierceH", 80}, {"cutH", 0}, {"thcVoltage", 900}, {"holeFeed", 5},
                                    {"plasmaPressure", 40}, {"antiDiveFeed", 1e300}});
    const CutJobOptions out = filled(box);
    EXPECT_EQ(out.pierceH, 50);
    EXPECT_EQ(out.cutH, 0.1);
    EXPECT_EQ(out.thcVoltage, 300);
    EXPECT_EQ(out.holeFeed, 0.1);
    EXPECT_EQ(out.plasmaPressure, 15);
    EXPECT_EQ(out.antiDiveFeed, 1000000);
    EXPECT_EQ(formField<QLineEdit>(box, "Anti-dive: hold the height under")->text(), "1000000");
}

TEST_F(PlasmaBoxTest, NumberFieldsShowTheirRangesStepsAndTexts)
{
    // After the label come lowest, highest, step, decimals, starting value, suffix and the text
    // for the lowest value. Pierce height may go to 0, which a chart row without one applies,
    // while cut height stops at 0.1. The tops of 300 V and 15 bar also limit larger chart values
    // when a row is applied. THC output has its off at -1, so that 0 remains a number that can be
    // chosen.
    const std::vector<NumberField> cases = {
        {"Re-probe beyond", 1, 5000, 10, 0, 50, " mm", ""},
        {"Pierce height", 0, 50, 0.1, 2, 3.8, " mm", ""},
        {"Cut height", 0.1, 50, 0.1, 2, 1.5, " mm", ""},
        {"Float offset", 0, 20, 0.1, 2, 0, " mm", ""},
        {"Probe/plunge feed", 10, 5000, 50, 0, 300, " mm/min", ""},
        {"Arc voltage", 0, 300, 1, 0, 0, " V", "off"},
        {"THC delay", 0, 5, 0.05, 2, 0, " s", "off"},
        {"Height correction +", 0, 50, 0.5, 1, 0, " mm", ""},
        {"Height correction −", 0, 50, 0.5, 1, 0, " mm", ""},
        {"Deadband", 0, 20, 0.5, 1, 0, " V", "off"},
        {"THC output #", -1, 63, 1, -1, -1, "", "off"},
        {"Skip holes under Ø", 0, 500, 1, 1, 0, " mm", "off"},
        {"Hole feed", 10, 100, 1, -1, 60, " %", ""},
        {"Hole overburn", 0, 25, 0.5, 1, 0, " mm", "off"},
        {"Loop length", 0, 50, 0.5, 1, 0, " mm", "auto"},
        {"Cut current", 0, 800, 5, 0, 0, " A", "off"},
        {"Pressure", 0, 15, 0.1, 1, 0, " bar", "off"},
    };
    PlasmaOptionsBox box(nullptr);
    expectNumberFields(box, cases);
}
