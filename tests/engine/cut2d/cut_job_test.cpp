/*
 * Pins down the value behaviour of CutJobOptions: what a default-constructed job holds, which
 * numbers its enumerations carry, and that changing a copy leaves the source alone. Each test
 * builds its own objects, so the tests share no state and can run in any order. The expected
 * values are written out as literals, so a deliberate change to a default or an enumerator has to
 * be repeated here.
 */
#include "engine/cut2d/cut_job.h"

#include <gtest/gtest.h>

using namespace quenmo;

TEST(CutJobOptions, DefaultsAreTheJobDefaults)
{
    // Nothing is assigned after construction, so the checks below read initial values. The doubles
    // are compared exactly because no arithmetic is done on them here.
    const CutJobOptions o;
    EXPECT_EQ(o.machine, MachineKind::Plasma);
    EXPECT_EQ(o.kerf, 1.5);
    EXPECT_EQ(o.side, CutSide::Outside);
    EXPECT_EQ(o.lead, 3.0);
    EXPECT_EQ(o.pierceDelay, 0.5);
    EXPECT_EQ(o.feed, 2000.0);
    EXPECT_EQ(o.cutPct, 100.0);
    EXPECT_EQ(o.safeZ, 5.0);
    EXPECT_EQ(o.cutZ, 0.0);
    EXPECT_FALSE(o.routerZ);
    EXPECT_FALSE(o.dynamic);
    EXPECT_EQ(o.maxPower, 1000.0);
    EXPECT_EQ(o.minPower, 0.0);
    EXPECT_EQ(o.freq, 0.0);
    EXPECT_EQ(o.duty, 0.0);
    EXPECT_EQ(o.gas, GasKind::Air);
    EXPECT_EQ(o.gasBar, 0.0);
    EXPECT_FALSE(o.emitZ);
    EXPECT_EQ(o.focusZ, 0.0);
    EXPECT_EQ(o.pierceZ, 0.0);
    EXPECT_EQ(o.piercePct, 100.0);
    EXPECT_EQ(o.pierceSec, 0.0);
    EXPECT_EQ(o.passes, 1);
    EXPECT_FALSE(o.outputInches);
    EXPECT_TRUE(o.arcOutput);
    EXPECT_EQ(o.arcTol, 0.01);
    EXPECT_EQ(o.probeMode, ProbeMode::Off);
    EXPECT_EQ(o.skipDist, 50.0);
    EXPECT_EQ(o.probeTravel, 15.0);
    EXPECT_EQ(o.probeFeed, 300.0);
    EXPECT_EQ(o.floatOfs, 0.0);
    EXPECT_EQ(o.pierceH, 3.8);
    EXPECT_EQ(o.cutH, 1.5);
    EXPECT_EQ(o.thcOut, -1);
    EXPECT_EQ(o.thcVoltage, 0.0);
    EXPECT_FALSE(o.autoRef);
    EXPECT_EQ(o.thcDelay, 0.0);
    EXPECT_EQ(o.thcHmax, 0.0);
    EXPECT_EQ(o.thcHmin, 0.0);
    EXPECT_EQ(o.antiDiveFeed, 0.0);
    EXPECT_EQ(o.thcDeadband, 0.0);
    EXPECT_EQ(o.plasmaAmps, 0.0);
    EXPECT_EQ(o.plasmaGas, GasKind::Air);
    EXPECT_EQ(o.plasmaPressure, 0.0);
    EXPECT_TRUE(o.appliedLibrary.empty());
    EXPECT_EQ(o.appliedProcess, 0);
    EXPECT_TRUE(o.appliedMaterial.empty());
    EXPECT_EQ(o.appliedThickness, 0.0);
    EXPECT_FALSE(o.resolveAtController);
    EXPECT_EQ(o.holeDia, 0.0);
    EXPECT_EQ(o.holeFeed, 0.6);
    EXPECT_TRUE(o.flipHoleSide);
    EXPECT_TRUE(o.holesFirst);
    EXPECT_TRUE(o.smartLeads);
    EXPECT_EQ(o.overburn, 0.0);
    EXPECT_FALSE(o.loops);
    EXPECT_EQ(o.loopLen, 0.0);
    EXPECT_EQ(o.loopAngle, 110.0);
    EXPECT_FALSE(o.chainCuts);
    EXPECT_EQ(o.chainMax, 15.0);
    EXPECT_FALSE(o.commonCut);
    EXPECT_EQ(o.commonTol, 0.0);
    EXPECT_EQ(o.commonMinLen, 0.0);
}

TEST(CutJobOptions, EnumerationsAreStoredAsTheirNumbers)
{
    // Evaluated by the compiler: an enumeration that is not 4 bytes wide stops the build instead
    // of failing at run time.
    static_assert(sizeof(MachineKind) == 4 && sizeof(CutSide) == 4 && sizeof(ProbeMode) == 4 && sizeof(GasKind) == 4);
    // One enumerator is pinned per enumeration. With implicit numbering, a new enumerator inserted
    // ahead of Router2D would turn its 3 into 4 and fail here.
    EXPECT_EQ(static_cast<int>(MachineKind::Router2D), 3);
    EXPECT_EQ(static_cast<int>(CutSide::OnLine), 2);
    EXPECT_EQ(static_cast<int>(ProbeMode::SkipWithinRadius), 2);
    EXPECT_EQ(static_cast<int>(GasKind::Nitrogen), 2);
}

TEST(CutJobOptions, CopyIsIndependentOfItsSource)
{
    CutJobOptions source;
    source.appliedMaterial = "mild steel";
    source.appliedLibrary = "shop";
    CutJobOptions copy = source;
    copy.appliedMaterial = "aluminium";
    copy.kerf = 2.0;
    // The source must keep its own material and the kerf of 1.5 although the copy now holds 2.0,
    // while the library name, untouched since the copy, must have come across.
    EXPECT_EQ(source.appliedMaterial, "mild steel");
    EXPECT_EQ(source.kerf, 1.5);
    EXPECT_EQ(copy.appliedLibrary, "shop");
}
