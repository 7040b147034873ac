// The drawn playback marks read as what they are at every size they come in.
#include "views/playback_icons.h"

#include "tests/gui_test_util.h"

#include <QImage>

#include <gtest/gtest.h>

TEST(PlaybackIcons, EachMarkReadsAsItselfInItsColour)
{
    struct Case {
        const char* shows;
        PlaybackMark mark;
        const char* reads;
    };
    const Case cases[] = {
        {"play: a triangle pointing right", PlaybackMark::Play, "play"},
        {"pause: two bars with a gap between", PlaybackMark::Pause, "pause"},
        {"stop: a square", PlaybackMark::Stop, "stop"},
    };
    const QColor colour(220, 223, 228);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const QIcon icon = playbackIcon(c.mark, colour);
        EXPECT_EQ(playbackMarkOf(icon), c.reads);
        for (int size : {16, 32}) {
            const QImage picture = icon.pixmap(size, size).toImage();
            // The assertion ends the test here, because the sample points below are worked out
            // from size and make sense only on a picture of that size.
            ASSERT_EQ(picture.size(), QSize(size, size));
            // At 16 this reads pixel (5, 8), at 32 pixel (10, 16). The point lies left of the
            // middle because the centre column would run through the gap of the pause mark.
            EXPECT_EQ(QColor(picture.pixel(size * 5 / 16, size / 2)), colour) << size;  // inside every mark
            EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << size;                           // a bare ground
            EXPECT_EQ(qAlpha(picture.pixel(size - 1, size - 1)), 0) << size;
        }
    }
}
