// Display units: what a UnitSpin shows in mm and inches, what it holds, and
// which signals a unit switch and a code change send.
#include "tests/gui_test_util.h"
#include "common/units.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The unit choice is kept in QSettings, which all tests in the process share. Clearing it on both
// sides keeps a test that ends in inches from changing the next one.
class UnitsTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

TEST_F(UnitsTest, EmptyStoreReadsMillimetresAndArcsOn)
{
    EXPECT_FALSE(outputInches());
    EXPECT_TRUE(arcOutput());
}

TEST_F(UnitsTest, DecimalsSuffixesAndRangesInBothUnits)
{
    struct Case {
        const char* name;
        int kind;
        int decimalsMm;
        bool inches;
        // Lengths gain two decimals in inches but never show fewer than three: 2 becomes 4, 3
        // becomes 5, and 0 becomes 3, not 2. A plain number keeps its own count.
        int decimals;
        const char* suffix;
        double maximum;
        double step;
    };
    const Case cases[] = {
        {"length in mm keeps its settings", UnitLength, 2, false, 2, " mm", 1000000.0, 1.0},
        {"length in inches gains two decimals", UnitLength, 2, true, 4, " in", 1000000.0 / 25.4, 1.0 / 25.4},
        {"whole-mm length shows three decimals in inches", UnitLength, 0, true, 3, " in", 1000000.0 / 25.4,
         1.0 / 25.4},
        {"three-decimal length shows five in inches", UnitLength, 3, true, 5, " in", 1000000.0 / 25.4, 1.0 / 25.4},
        {"feed in mm/min", UnitFeed, 0, false, 0, " mm/min", 1000000.0, 1.0},
        {"feed in in/min", UnitFeed, 0, true, 3, " in/min", 1000000.0 / 25.4, 1.0 / 25.4},
        {"plain number ignores inches", UnitPlain, 2, true, 2, "", 1000000.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unit is set before the spin box is built, so this covers what a new box picks up;
        // switching an existing one is tested separately.
        setInches(c.inches);
        UnitSpin spin(c.kind);
        spin.setDecimalsMm(c.decimalsMm);
        EXPECT_EQ(spin.decimals(), c.decimals);
        EXPECT_EQ(spin.suffix(), QString(c.suffix));
        EXPECT_DOUBLE_EQ(spin.minimum(), 0.0);
        // The spin box rounds its bounds to the shown decimals.
        EXPECT_NEAR(spin.maximum(), c.maximum, 0.5 * std::pow(10.0, -c.decimals));
        EXPECT_NEAR(spin.singleStep(), c.step, 1e-9);
    }
}

TEST_F(UnitsTest, SwitchingUnitsKeepsEveryHeldValueBitForBit)
{
    UnitSpin length(UnitLength);
    UnitSpin feed(UnitFeed);
    UnitSpin plain(UnitPlain);
    plain.setSuffix(" %");
    plain.setDecimalsMm(1);
    // The value has more digits than the box shows. Read back from the display it would change:
    // 12.3456789012345 mm shows as 0.4861 in, which is 12.34694 mm. Hence the held value must be
    // stored apart from the shown one.
    const double lengthMm = 12.3456789012345;
    const double feedMm = 2539.999999;
    length.setMm(lengthMm);
    feed.setMm(feedMm);
    plain.setMm(42.25);

    // setMm emits the signal itself, so the spy is attached after the values are set and counts
    // only what the unit switches send.
    QSignalSpy lengthSpy(&length, &UnitSpin::mmValueChanged);
    for (bool inches : {true, false, true, false})
        setInches(inches);
    // EXPECT_EQ is meant here: EXPECT_DOUBLE_EQ would let a difference in the last bits through.
    EXPECT_EQ(length.mm(), lengthMm);
    EXPECT_EQ(feed.mm(), feedMm);
    EXPECT_EQ(plain.mm(), 42.25);
    EXPECT_EQ(plain.suffix(), QString(" %"));
    EXPECT_EQ(plain.decimals(), 1);
    EXPECT_EQ(lengthSpy.count(), 0) << "a unit refresh is not an edit";
}

TEST_F(UnitsTest, ShownValueFollowsTheUnitAndAnEditStoresInchesTimes25_4)
{
    UnitSpin length(UnitLength);
    length.setMm(25.4);
    setInches(true);
    EXPECT_DOUBLE_EQ(length.value(), 1.0);
    EXPECT_EQ(length.text(), QString("1.0000 in"));

    QSignalSpy spy(&length, &UnitSpin::mmValueChanged);
    // Ctrl+A selects the shown number, so the typed digits replace it and are not added to it.
    QTest::keyClick(&length, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&length, "2.5");
    QTest::keyClick(&length, Qt::Key_Enter);
    // Typing may send a signal for intermediate values such as 2 before 2.5 is complete, so only
    // the last one is compared.
    ASSERT_GE(spy.count(), 1);
    EXPECT_DOUBLE_EQ(length.mm(), 2.5 * 25.4);
    EXPECT_DOUBLE_EQ(spy.last().at(0).toDouble(), 2.5 * 25.4);
}

TEST_F(UnitsTest, SetMmClampsAndAlwaysEmitsOnce)
{
    struct Case {
        const char* name;
        double value;
        double held;
    };
    const Case cases[] = {
        {"inside the range", 5.0, 5.0},
        {"unchanged value still emits", 5.0, 5.0},
        {"above the range holds the maximum", 500.0, 100.0},
        {"below the range holds the minimum", -3.0, 1.0},
    };
    // One spin box serves all rows, so their order matters: the second row sets the 5.0 that the
    // first one left behind.
    UnitSpin spin(UnitLength);
    spin.setRangeMm(1.0, 100.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(&spin, &UnitSpin::mmValueChanged);
        spin.setMm(c.value);
        ASSERT_EQ(spy.count(), 1);
        // The signal carries the value after clamping, not the one asked for: 500 arrives as 100
        // and -3 as 1.
        EXPECT_EQ(spy.at(0).at(0).toDouble(), c.held);
        EXPECT_EQ(spin.mm(), c.held);
    }
}

TEST_F(UnitsTest, NarrowedRangeLeavesTheHeldValueUntilTheNextSet)
{
    UnitSpin spin(UnitLength);
    spin.setMm(50.0);
    QSignalSpy spy(&spin, &UnitSpin::mmValueChanged);
    // Only the shown value follows the new range at once, from 50 to 10. The held 50 stays and no
    // signal is sent, so narrowing a range does not count as an edit.
    spin.setRangeMm(0.0, 10.0);
    EXPECT_EQ(spin.mm(), 50.0);
    EXPECT_DOUBLE_EQ(spin.value(), 10.0);
    EXPECT_EQ(spy.count(), 0);
    // Setting the held value again applies the range: 50 is clamped to the new maximum of 10.
    spin.setMm(spin.mm());
    EXPECT_EQ(spin.mm(), 10.0);
}

}  // namespace
