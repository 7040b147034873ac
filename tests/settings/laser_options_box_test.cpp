/*
 * Checks LaserOptionsBox as a store of laser settings: a JSON section goes in through
 * loadLaserState and comes out as JSON from saveLaserState and as CutJobOptions from
 * fillLaserOptions. A load starts from the defaults, so a key that is absent or of the wrong type
 * gives its default and not the earlier value. Heights stay in mm inside the box whatever unit is
 * displayed, and the fixture puts the shared display unit back to mm around each test.
 */
#include "settings/laser_options_box.h"
#include "tests/gui_test_util.h"

#include "common/units.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using quenmo::CutJobOptions;

namespace {

CutJobOptions filled(const LaserOptionsBox& box)
{
    CutJobOptions out;
    box.fillLaserOptions(out);
    return out;
}

QJsonObject changedSection()
{
    // These values differ from the defaults, lie within the field ranges and fit the decimals of
    // the fields, so they can come back unchanged, and a key the box failed to load or save shows
    // up as a difference.
    return QJsonObject{
        {"dynamic", false}, {"maxPower", 24000}, {"cutPct", 80},     {"minPower", 15},
        {"freq", 5000},     {"duty", 60},        {"gas", 2},         {"gasBar", 12.5},
        {"emitZ", true},    {"focusZ", -1.25},   {"pierceZ", 3.5},   {"piercePct", 90},
        {"pierceSec", 0.4}, {"passes", 3},
    };
}

// The two height spins, in form order (focus, then pierce).
QList<UnitSpin*> heightSpins(LaserOptionsBox& box)
{
    return box.findChildren<UnitSpin*>();
}

class LaserBoxTest : public ::testing::Test {
protected:
    // The unit is program-wide, so a test that ended in inches would change the suffixes and
    // ranges the next one sees.
    void SetUp() override { setInches(false); }
    void TearDown() override { setInches(false); }
};

}  // namespace

TEST_F(LaserBoxTest, DefaultsFillOnlyTheLaserFields)
{
    LaserOptionsBox box(nullptr);
    EXPECT_EQ(box.title(), "Laser process");
    CutJobOptions out;
    // The laser box does not own these five fields. They hold marker values to show that the fill
    // leaves them alone, since the plasma box writes to the same options struct.
    out.kerf = 0.2;
    out.feed = 4000;
    out.pierceH = 0;
    out.thcOut = 4;
    out.outputInches = true;
    box.fillLaserOptions(out);

    EXPECT_TRUE(out.dynamic);
    EXPECT_EQ(out.maxPower, 1000);
    EXPECT_EQ(out.cutPct, 100);
    EXPECT_EQ(out.minPower, 0);
    EXPECT_EQ(out.freq, 0);
    EXPECT_EQ(out.duty, 0);
    EXPECT_EQ(out.gas, quenmo::GasKind::Air);
    EXPECT_EQ(out.gasBar, 0);
    EXPECT_FALSE(out.emitZ);
    EXPECT_EQ(out.focusZ, 0);
    EXPECT_EQ(out.pierceZ, 0);
    EXPECT_EQ(out.piercePct, 100);
    EXPECT_EQ(out.pierceSec, 0);
    EXPECT_EQ(out.passes, 1);

    EXPECT_EQ(out.kerf, 0.2);
    EXPECT_EQ(out.feed, 4000);
    EXPECT_EQ(out.pierceH, 0);
    EXPECT_EQ(out.thcOut, 4);
    EXPECT_TRUE(out.outputInches);
}

TEST_F(LaserBoxTest, SectionRoundTrip)
{
    LaserOptionsBox first(nullptr);
    first.loadLaserState(changedSection());
    // Comparing whole sections as text also catches a key that is extra or gone, which checks of
    // single fields would pass over.
    EXPECT_EQ(compactJson(first.saveLaserState()), compactJson(changedSection()));

    LaserOptionsBox second(nullptr);
    second.loadLaserState(first.saveLaserState());
    const CutJobOptions out = filled(second);
    EXPECT_FALSE(out.dynamic);
    EXPECT_EQ(out.maxPower, 24000);
    EXPECT_EQ(out.cutPct, 80);
    EXPECT_EQ(out.minPower, 15);
    EXPECT_EQ(out.freq, 5000);
    EXPECT_EQ(out.duty, 60);
    EXPECT_EQ(out.gas, quenmo::GasKind::Nitrogen);
    EXPECT_EQ(out.gasBar, 12.5);
    EXPECT_TRUE(out.emitZ);
    EXPECT_EQ(out.focusZ, -1.25);
    EXPECT_EQ(out.pierceZ, 3.5);
    EXPECT_EQ(out.piercePct, 90);
    EXPECT_EQ(out.pierceSec, 0.4);
    EXPECT_EQ(out.passes, 3);

    // An empty section is a new project: every default comes back.
    second.loadLaserState(QJsonObject());
    EXPECT_EQ(compactJson(second.saveLaserState()), compactJson(LaserOptionsBox(nullptr).saveLaserState()));
}

TEST_F(LaserBoxTest, LoadedValuesAreClampedOrTypedOrDefault)
{
    struct Case {
        const char* name;
        QJsonObject section;
        const char* key;  // key of the saved section to check
        double saved;
    };
    const Case cases[] = {
        {"cut power above 100 % is clamped", {{"cutPct", 150}}, "cutPct", 100},
        {"zero passes is clamped to one", {{"passes", 0}}, "passes", 1},
        {"a fractional percentage is no int: default", {{"cutPct", 50.5}}, "cutPct", 100},
        {"a string is no number: default", {{"maxPower", "500"}}, "maxPower", 1000},
        {"a number is no bool: default", {{"dynamic", 0}}, "dynamic", 1},
        {"an unknown gas shows the last one", {{"gas", 5}}, "gas", 2},
        {"focus below -50 mm is clamped", {{"focusZ", -80}}, "focusZ", -50},
        {"pressure above 30 bar is clamped", {{"gasBar", 99}}, "gasBar", 30},
        {"max power below 1 is clamped", {{"maxPower", 0}}, "maxPower", 1},
        {"min power of 100 % is clamped to 99", {{"minPower", 100}}, "minPower", 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaserOptionsBox box(nullptr);
        // The changed section goes in first so that a default can be told from a leftover: after
        // cutPct 80, the value 50.5 must give 100, neither 80 nor a truncated 50. Numbers of the
        // right type but out of range go to the nearest limit instead, such as 150 to 100.
        box.loadLaserState(changedSection());
        box.loadLaserState(c.section);
        const QJsonValue v = box.saveLaserState().value(c.key);
        EXPECT_EQ(v.isBool() ? double(v.toBool()) : v.toDouble(), c.saved);
    }

    LaserOptionsBox box(nullptr);
    box.loadLaserState(QJsonObject{{"gas", 5}});
    EXPECT_EQ(filled(box).gas, quenmo::GasKind::Nitrogen);
}

TEST_F(LaserBoxTest, HeightsShowInchesButKeepMillimetres)
{
    LaserOptionsBox box(nullptr);
    box.loadLaserState(changedSection());
    setInches(true);
    const QList<UnitSpin*> spins = heightSpins(box);
    ASSERT_EQ(spins.size(), 2);
    EXPECT_EQ(spins[0]->decimals(), 4);
    EXPECT_EQ(spins[0]->suffix(), " in");
    // 50 / 25.4 = 1.96850, so the limits become 1.9685 at four decimals.
    EXPECT_NEAR(spins[0]->maximum(), 1.9685, 1e-9);
    EXPECT_NEAR(spins[0]->minimum(), -1.9685, 1e-9);
    // -1.25 mm is -0.0492 in at four decimals, and converting that back would give -1.24968. The
    // exact -1.25 shows that the box keeps the mm value and does not read it back from the
    // display.
    EXPECT_EQ(compactJson(box.saveLaserState()), compactJson(changedSection()));
    EXPECT_EQ(filled(box).focusZ, -1.25);
    EXPECT_EQ(filled(box).pierceZ, 3.5);
}

TEST_F(LaserBoxTest, PierceZOfZeroReadsAtFocus)
{
    LaserOptionsBox box(nullptr);
    // Goes through the labels by text and ignores whether they are hidden, so the box has to
    // change the text itself when Pierce Z leaves 0.
    auto note = [&box] {
        for (auto* label : box.findChildren<QLabel*>())
            if (label->text() == "at focus")
                return true;
        return false;
    };
    EXPECT_TRUE(note());
    box.loadLaserState(QJsonObject{{"pierceZ", 2}});
    EXPECT_FALSE(note());
    box.loadLaserState(QJsonObject());
    EXPECT_TRUE(note());
}

TEST_F(LaserBoxTest, NumberFieldsShowTheirRangesStepsAndTexts)
{
    // The columns are label, lowest, highest, step, decimals, starting value, suffix and the text
    // shown in place of the lowest value. Min power can therefore read "off" at 0, while Max
    // power, whose lowest value is 1, has no such text.
    const std::vector<NumberField> cases = {
        {"Max power (S)", 1, 100000, 50, 0, 1000, "", ""},
        {"Cut power", 1, 100, 1, -1, 100, " %", ""},
        {"Min power", 0, 99, 1, -1, 0, " %", "off"},
        {"Frequency (Hz)", 0, 100000, 100, 0, 0, "", "CW"},
        {"Duty cycle", 0, 100, 1, -1, 0, " %", "—"},
        {"Pressure (bar)", 0, 30, 0.5, 1, 0, "", "—"},
        {"Focus Z", -50, 50, 0.1, 2, 0, " mm", ""},
        {"Pierce Z", -50, 50, 0.5, 2, 0, " mm", ""},
        {"Pierce power", 1, 100, 1, -1, 100, " %", ""},
        {"Pierce dwell (s)", 0, 30, 0.1, 2, 0, "", "off"},
        {"Passes", 1, 20, 1, -1, 1, "", ""},
    };
    LaserOptionsBox box(nullptr);
    expectNumberFields(box, cases);
}
