/*
 * Moves a position, held as track, segment and fraction, by a distance budget worked out for each
 * tick. Both setTracks() and start() go through rewind(), so a run begins at the first track.
 * After that tick() spends its budget segment by segment until the position passes the last track.
 */
#include "common/playback.h"

#include <algorithm>
#include <utility>

void Playback::setTracks(std::vector<Track> newTracks)
{
    isRunning = false;
    tracks = std::move(newTracks);
    rewind();
}

void Playback::clear()
{
    setTracks({});
}

void Playback::rewind()
{
    trackIndex = 0;
    segmentIndex = 0;
    segmentFraction = 0.0;
}

bool Playback::start()
{
    rewind();
    isRunning = !tracks.empty();
    return isRunning;
}

void Playback::stop()
{
    isRunning = false;
}

bool Playback::toggle()
{
    if (isRunning || tracks.empty()) {
        stop();
        return false;
    }
    return start();
}

bool Playback::tick(int ms)
{
    if (!isRunning)
        return false;
    const int count = trackCount();
    if (trackIndex >= count) {
        stop();
        return false;
    }
    // At 1200 mm/min and 10x, a 33 ms tick gives 1200 / 60 * 10 * 33 / 1000 = 6.6 mm.
    double budget = tracks[trackIndex].feed / 60.0 * speedFactor * ms / 1000.0;
    while (budget > 0.0 && trackIndex < count) {
        const std::vector<double>& lengths = tracks[trackIndex].segmentLengths;
        if (segmentIndex < static_cast<int>(lengths.size())) {
            const double length = lengths[segmentIndex];
            const double rest = (1.0 - segmentFraction) * length;
            // With 6.6 mm to spend on segments of 4 and 10 mm, the first is passed and the second
            // stops at fraction 0.26. A zero-length segment is passed without using any budget.
            if (rest > budget) {
                segmentFraction += budget / std::max(length, 1e-9);
                break;
            }
            ++segmentIndex;
            budget -= rest;
            segmentFraction = 0.0;
        } else {
            ++trackIndex;
            segmentIndex = 0;
            segmentFraction = 0.0;
        }
    }
    if (trackIndex >= count)
        stop();
    return isRunning;
}

double Playback::cycleSpeed()
{
    if (speedFactor >= 50.0)
        speedFactor = 1.0;
    else if (speedFactor >= 10.0)
        speedFactor = 50.0;
    else
        speedFactor = 10.0;
    return speedFactor;
}
