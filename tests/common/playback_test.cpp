// The head's playback: distance per tick from the feed under the head, passing
// segment and path ends, and what start, stop and a new path list do.
#include "common/playback.h"

#include <gtest/gtest.h>

namespace {

Playback::Track track(std::vector<double> lengths, double feed)
{
    return Playback::Track{std::move(lengths), feed};
}

TEST(Playback, TicksMoveFeedTimesSpeedAcrossSegmentsAndTracks)
{
    struct Case {
        const char* name;
        std::vector<Playback::Track> tracks;
        int ticks;  // of 33 ms at 10x
        bool running;
        // When the last track has been passed, track equals the number of tracks and segment is 0:
        // with two tracks the head ends at 2, 0.
        int track, segment;
        // The share of the current segment already covered. A tick of 33 mm over segments of 20
        // and 100 leaves 13 mm in the second, so 0.13. In the last case 600 mm/min gives 3.3 mm: 3
        // use up the first track, and 0.3 of 1000 is 0.0003. The faster feed of the second track
        // does not count until the next tick.
        double fraction;
    };
    // 6000 mm/min at 10x for 33 ms: 33 mm per tick.
    const Case cases[] = {
        {"part of the first segment", {track({100}, 6000)}, 1, true, 0, 0, 0.33},
        {"into the second segment", {track({20, 100}, 6000)}, 1, true, 0, 1, 0.13},
        {"a track without segments is passed", {track({10}, 6000), track({}, 6000), track({100}, 6000)}, 1, true, 2, 0,
         0.23},
        {"the end stops with the head past the last track", {track({10}, 6000), track({10}, 6000)}, 1, false, 2, 0, 0.0},
        {"a zero-length segment is stepped over", {track({0, 100}, 6000)}, 1, true, 0, 1, 0.33},
        {"the feed of the track where the tick starts", {track({3}, 600), track({1000}, 60000)}, 1, true, 1, 0,
         0.0003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playback play;
        play.setTracks(c.tracks);
        ASSERT_TRUE(play.start());
        for (int i = 0; i < c.ticks; ++i)
            play.tick(33);
        EXPECT_EQ(play.running(), c.running);
        EXPECT_EQ(play.track(), c.track);
        EXPECT_EQ(play.segment(), c.segment);
        // The fraction comes from divisions and sums of doubles, so it is compared with a
        // tolerance, while the indices must match exactly.
        EXPECT_NEAR(play.fraction(), c.fraction, 1e-9);
    }
}

TEST(Playback, StartStopToggleAndNewTracks)
{
    Playback play;
    // start() and toggle() return whether the playback runs afterwards, so both give false for an
    // empty list.
    EXPECT_FALSE(play.start()) << "nothing to play";
    EXPECT_FALSE(play.toggle());
    EXPECT_FALSE(play.running());
    EXPECT_FALSE(play.tick(33)) << "a stopped playback does not move";
    EXPECT_EQ(play.track(), 0);

    play.setTracks({track({100}, 6000), track({100}, 6000)});
    EXPECT_TRUE(play.toggle());
    // Four ticks move the head 4 * 33 = 132 mm: past the 100 mm of the first track and 32 mm into
    // the second.
    for (int i = 0; i < 4; ++i)
        play.tick(33);
    EXPECT_EQ(play.track(), 1);
    EXPECT_FALSE(play.toggle());
    EXPECT_EQ(play.track(), 1) << "a stop keeps the head where it is";
    EXPECT_FALSE(play.tick(33));
    EXPECT_EQ(play.track(), 1);
    EXPECT_TRUE(play.toggle());
    EXPECT_EQ(play.track(), 0) << "starting again rewinds";

    // The speed starts at 10x and the steps go round: 10 to 50, then back to 1, then 10 again.
    EXPECT_EQ(play.cycleSpeed(), 50.0);
    // The playback is running at this point, so new tracks must stop it as well as put the head
    // back at the start.
    play.setTracks({track({10}, 600)});
    EXPECT_FALSE(play.running());
    EXPECT_EQ(play.track(), 0);
    EXPECT_EQ(play.speed(), 50.0) << "the speed survives new tracks";
    EXPECT_EQ(play.cycleSpeed(), 1.0);
    EXPECT_EQ(play.cycleSpeed(), 10.0);
    play.clear();
    EXPECT_EQ(play.trackCount(), 0);
    EXPECT_FALSE(play.start());
}

}  // namespace
