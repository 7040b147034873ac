#include "engine/cut2d/detail/plan_path.h"
#include "engine/core/parallel.h"
#include "engine/core/spatial_grid.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {

// Past this a ring is sampled more coarsely rather than holding millions of flags.
constexpr long kMaxSamples = 1L << 22;

// distanceToRing(p, ring) < tolerance, stopping at the first edge close enough.
bool ringWithin(const Vec2& p, const std::vector<Vec2>& ring, double tolerance)
{
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i)
        if (distanceToSegment(p, ring[i], ring[i + 1 == n ? 0 : i + 1]) < tolerance)
            return true;
    return 1e30 < tolerance;
}

struct SharedRun {
    double s0 = 0.0;
    double s1 = 0.0;
};

// The open piece of the ring from arc length `start` to `end` (end may pass the
// perimeter, start may lie before 0): every vertex strictly inside, in order.
std::vector<Vec2> ringPiece(const std::vector<Vec2>& ring, const std::vector<double>& arcTable, double start,
                            double end)
{
    const size_t n = ring.size();
    const double perimeter = arcTable[n];
    std::vector<Vec2> piece;
    piece.push_back(pointAtArcLength(ring, arcTable, start));
    // A piece can begin before arc length 0 (a ring shorter than a few margins)
    // or end past twice the perimeter (a shared run that ends at the ring's
    // start point); taking each vertex once for every turn the piece touches
    // keeps the corners beside the start point instead of cutting across them.
    const double firstTurn = std::floor(start / perimeter);
    const double lastTurn = std::floor(end / perimeter);
    for (double turn = firstTurn; turn <= lastTurn; turn += 1.0)
        for (size_t k = 0; k < n; ++k) {
            const double position = arcTable[k] + turn * perimeter;
            if (position > start + 1e-9 && position < end - 1e-9)
                piece.push_back(ring[k]);
        }
    piece.push_back(pointAtArcLength(ring, arcTable, end));
    return piece;
}

// The lengths the pass works with, from the options.
struct CommonCutLengths {
    double tol = 0.0;         // a sample this close to another part's cut is shared
    double minLen = 0.0;      // shorter shared runs are cut anyway
    double margin = 0.0;      // a fragment runs this far into the shared run at each end
    double sampleStep = 0.0;  // spacing of the samples along a ring
};

CommonCutLengths commonCutLengths(const CutJobOptions& options)
{
    const double kerf = options.kerf;
    CommonCutLengths l;
    l.tol = options.commonTol > 0.0 ? options.commonTol : std::max(0.05, 0.03 * kerf);
    l.minLen = options.commonMinLen > 0.0 ? options.commonMinLen : 2.0 * kerf;
    l.margin = std::max(0.5, kerf / 2.0);
    l.sampleStep = std::max(0.25 * kerf, 0.25);
    return l;
}

void fillArcTable(const std::vector<Vec2>& ring, std::vector<double>& arcTable)
{
    const size_t n = ring.size();
    arcTable.assign(n + 1, 0.0);
    for (size_t k = 0; k < n; ++k)
        arcTable[k + 1] = arcTable[k] + length(ring[(k + 1) % n] - ring[k]);
}

// The sample count along a ring of this perimeter.
long sampleCount(double perimeter, double sampleStep)
{
    const double quotient = perimeter / sampleStep;
    return quotient >= static_cast<double>(kMaxSamples) ? kMaxSamples
                                                        : std::max(8L, static_cast<long>(std::floor(quotient)));
}

// Sets near[k] for each of the m samples along the ring that lies within tol of
// a neighbour ring. Returns the first sample that does not, or -1.
long markSharedSamples(const std::vector<Vec2>& ring, const std::vector<double>& arcTable, long m,
                       const std::vector<int>& neighbours, const std::vector<PlanPath>& paths,
                       const std::vector<Bounds2>& boxes, double tol, std::vector<char>& near)
{
    const double perimeter = arcTable[ring.size()];
    near.assign(static_cast<size_t>(m), 0);
    long firstFar = -1;
    for (long k = 0; k < m; ++k) {
        const Vec2 sample = pointAtArcLength(ring, arcTable, static_cast<double>(k) * perimeter / m);
        for (const int other : neighbours)
            if (contains(boxes[other], sample, tol) && ringWithin(sample, paths[other].points, tol)) {
                near[k] = 1;
                break;
            }
        if (!near[k] && firstFar < 0)
            firstFar = k;
    }
    return firstFar;
}

// The runs of shared samples at least minLen long, as arc lengths, walking once
// round the ring from the first sample that is not shared.
void findSharedRuns(const std::vector<char>& near, long firstFar, double perimeter, double minLen,
                    std::vector<SharedRun>& runs)
{
    const long m = static_cast<long>(near.size());
    runs.clear();
    const long l = firstFar;
    long runStart = -1;
    for (long a = 1; a <= m; ++a) {
        const bool isNear = a < m && near[(l + a) % m];
        if (isNear && runStart < 0) {
            runStart = a;
        } else if (!isNear && runStart >= 0) {
            const SharedRun run{static_cast<double>(l + runStart) * perimeter / m,
                                static_cast<double>(l + a) * perimeter / m};
            if (run.s1 - run.s0 >= minLen)
                runs.push_back(run);
            runStart = -1;
        }
    }
}

// The open pieces of the ring between consecutive shared runs, each running
// `margin` into the runs beside it.
void makeFragments(const PlanPath& path, const std::vector<double>& arcTable, const std::vector<SharedRun>& runs,
                   double margin, std::vector<PlanPath>& fragments)
{
    const double perimeter = arcTable[path.points.size()];
    fragments.clear();
    for (size_t j = 0; j < runs.size(); ++j) {
        const double start = runs[j].s1 - margin;
        const double end = (j + 1 < runs.size() ? runs[j + 1].s0 : runs[0].s0 + perimeter) + margin;
        if (!(start < end))
            continue;
        PlanPath fragment;
        fragment.points = ringPiece(path.points, arcTable, start, end);
        fragment.closed = false;
        fragment.hole = path.hole;
        fragment.small = path.small;
        fragment.fragment = true;
        fragment.offset = path.offset;
        fragment.group = path.group;
        fragment.source = path.source;
        fragments.push_back(std::move(fragment));
    }
}

}  // namespace

Vec2 pointAtArcLength(const std::vector<Vec2>& ring, const std::vector<double>& arcTable, double s)
{
    if (ring.empty())
        return {};
    const size_t n = std::min(ring.size(), arcTable.empty() ? size_t(0) : arcTable.size() - 1);
    if (n == 0)
        return ring[0];
    const double perimeter = arcTable[n];
    if (!(perimeter > 0.0) || !std::isfinite(perimeter) || !std::isfinite(s))
        return ring[0];
    s = std::fmod(s, perimeter);
    if (s < 0.0)
        s += perimeter;
    size_t k = static_cast<size_t>(std::upper_bound(arcTable.begin(), arcTable.begin() + n + 1, s) - arcTable.begin());
    k = std::clamp<size_t>(k, 1, n);
    const Vec2& a = ring[k - 1];
    const Vec2& b = ring[k % n];
    const double span = arcTable[k] - arcTable[k - 1];
    const double f = span > 1e-12 ? (s - arcTable[k - 1]) / span : 0.0;
    return a + (b - a) * f;
}

bool nearOtherPart(const Vec2& p, const std::vector<ProcessedPath>& processed, const PlanPath& current,
                   double tolerance)
{
    for (const ProcessedPath& entry : processed)
        if (entry.group != current.group && contains(entry.box, p, tolerance) &&
            ringWithin(p, entry.points, tolerance))
            return true;
    return false;
}

std::vector<int> commonCutPass(std::vector<PlanPath>& paths, const std::vector<int>& order,
                               const CutJobOptions& options)
{
    const CommonCutLengths lengths = commonCutLengths(options);
    const double tol = lengths.tol;

    const int sourceCount = static_cast<int>(paths.size());
    auto ringPath = [&](int i) { return paths[i].closed && paths[i].points.size() >= 3; };

    // A ring is processed once visited, kept, cut into pieces or dropped, so
    // the rings processed before one are those earlier in the order: each
    // ring can be sampled on its own, on the threads, and the new order is
    // put together afterwards.
    std::vector<Bounds2> boxes(sourceCount);
    for (int i = 0; i < sourceCount; ++i)
        if (ringPath(i))
            boxes[i] = pointBounds(paths[i].points);
    const SpatialGrid grid = buildSpatialGrid(boxes);
    std::vector<long> visitedAt(sourceCount, -1);
    std::vector<char> examined(order.size(), 0);
    bool anyProcessed = false;
    for (size_t j = 0; j < order.size(); ++j) {
        const int index = order[j];
        if (index < 0 || index >= sourceCount || !ringPath(index))
            continue;
        examined[j] = anyProcessed;
        anyProcessed = true;
        visitedAt[index] = static_cast<long>(j);
    }

    enum Outcome : char { Keep, Drop, Split };
    std::vector<char> outcome(order.size(), Keep);
    std::vector<std::vector<PlanPath>> pieces(order.size());
    parallelFor(order.size(), options.threads, 16, [&](size_t, size_t begin, size_t end) {
        std::vector<int> found;
        std::vector<int> neighbours;
        std::vector<double> arcTable;
        std::vector<char> near;
        std::vector<SharedRun> runs;
        for (size_t j = begin; j < end; ++j) {
            if (!examined[j])
                continue;
            const int index = order[j];
            const PlanPath& path = paths[index];
            const std::vector<Vec2>& ring = path.points;
            fillArcTable(ring, arcTable);
            const double perimeter = arcTable[ring.size()];

            // Only rings of other parts already cut whose widened box meets
            // this ring's box can hold a sample.
            const Bounds2& box = boxes[index];
            const double pad = tol + 1e-9 * (1.0 + std::max({std::fabs(box.min.x), std::fabs(box.min.y),
                                                             std::fabs(box.max.x), std::fabs(box.max.y)}));
            querySpatialGrid(grid, widened(box, pad), found);
            neighbours.clear();
            for (const int other : found)
                if (visitedAt[other] >= 0 && visitedAt[other] < static_cast<long>(j) &&
                    paths[other].group != path.group)
                    neighbours.push_back(other);

            if (neighbours.empty() || !std::isfinite(perimeter) || !(lengths.sampleStep > 0.0))
                continue;
            const long m = sampleCount(perimeter, lengths.sampleStep);
            const long firstFar = markSharedSamples(ring, arcTable, m, neighbours, paths, boxes, tol, near);
            if (firstFar < 0) {
                // Every bit of this ring is cut already by its neighbours.
                outcome[j] = Drop;
                continue;
            }
            findSharedRuns(near, firstFar, perimeter, lengths.minLen, runs);
            if (runs.empty())
                continue;
            makeFragments(path, arcTable, runs, lengths.margin, pieces[j]);
            outcome[j] = Split;
        }
    });

    std::vector<int> newOrder;
    newOrder.reserve(order.size());
    for (size_t j = 0; j < order.size(); ++j) {
        const int index = order[j];
        if (index < 0 || index >= sourceCount || outcome[j] == Drop)
            continue;
        if (outcome[j] == Keep) {
            newOrder.push_back(index);
            continue;
        }
        for (PlanPath& fragment : pieces[j]) {
            newOrder.push_back(static_cast<int>(paths.size()));
            paths.push_back(std::move(fragment));
        }
    }
    return newOrder;
}

}  // namespace quenmo
