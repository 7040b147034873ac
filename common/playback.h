// The cutting head's playback along a list of paths, as a value a view owns
// and a test drives without a widget or a timer.
//
//   Playback play;
//   play.setTracks({{{10.0, 4.5}, 2000.0}, {{30.0}, 1200.0}});  // segment lengths mm, feed mm/min
//   play.start();                       // from the first track's start
//   play.tick(33);                      // one timer tick of 33 ms; false once at the end
//   head = points[play.segment()] + (points[play.segment() + 1] - points[play.segment()]) * play.fraction();
//
// - A tick moves feed / 60 * speed * ms / 1000 mm along the track where the tick
//   starts, across segment and track ends; a track without segments is passed.
// - start() rewinds and runs (false and nothing runs with no tracks); stop()
//   keeps the head where it is; toggle() is stop while running, else start.
// - Reaching the end stops it with track() == trackCount().
// - setTracks() and clear() stop and rewind. The speed survives both.
// - cycleSpeed() steps 1x -> 10x -> 50x -> 1x (starting at 10x).
#pragma once

#include <vector>

class Playback {
public:
    struct Track {
        std::vector<double> segmentLengths;  // mm, in order along the path
        double feed = 0.0;                   // mm/min
    };

    void setTracks(std::vector<Track> tracks);
    void clear();

    bool start();
    void stop();
    bool toggle();
    // Advances by one tick of `ms` milliseconds; false when not running afterwards.
    bool tick(int ms);

    bool running() const { return isRunning; }
    int trackCount() const { return static_cast<int>(tracks.size()); }
    int track() const { return trackIndex; }
    int segment() const { return segmentIndex; }
    double fraction() const { return segmentFraction; }  // along the current segment, 0..1
    double speed() const { return speedFactor; }
    double cycleSpeed();

private:
    void rewind();

    std::vector<Track> tracks;
    bool isRunning = false;
    int trackIndex = 0;
    int segmentIndex = 0;
    double segmentFraction = 0.0;
    double speedFactor = 10.0;
};
