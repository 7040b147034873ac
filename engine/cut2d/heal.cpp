#include "engine/cut2d/heal.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace quenmo {

namespace {

struct CellKey {
    long long x = 0;
    long long y = 0;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y; }
};

struct CellKeyHash {
    size_t operator()(const CellKey& k) const
    {
        const unsigned long long h = static_cast<unsigned long long>(k.x) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (static_cast<unsigned long long>(k.y) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2)));
    }
};

struct KeyHash {
    size_t operator()(const std::vector<long long>& key) const
    {
        unsigned long long h = 1469598103934665603ull;
        for (long long v : key)
            h = (h ^ static_cast<unsigned long long>(v)) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

// Clamped first so far-out coordinates still give a defined integer.
long long quantise(double v, double q)
{
    const double s = std::clamp(v / q, -9.0e18, 9.0e18);
    return std::llround(s);
}

CellKey cellOf(const Vec2& p, double q)
{
    return {quantise(p.x, q), quantise(p.y, q)};
}

// Equal keys exactly when the decimal text keys of the quantised points agree:
// the sorted vertex set for closed contours, the direction-free sequence otherwise.
std::vector<long long> closedKey(const std::vector<Vec2>& points, double q)
{
    std::vector<CellKey> cells;
    cells.reserve(points.size());
    for (const Vec2& p : points)
        cells.push_back(cellOf(p, q));
    std::sort(cells.begin(), cells.end(),
              [](const CellKey& a, const CellKey& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    std::vector<long long> key;
    key.reserve(cells.size() * 2);
    for (const CellKey& c : cells) {
        key.push_back(c.x);
        key.push_back(c.y);
    }
    return key;
}

std::vector<long long> pieceKey(const std::vector<Vec2>& points, double q)
{
    const size_t n = points.size();
    std::vector<long long> forward, backward;
    forward.reserve(n * 2);
    backward.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const CellKey f = cellOf(points[i], q);
        const CellKey b = cellOf(points[n - 1 - i], q);
        forward.push_back(f.x);
        forward.push_back(f.y);
        backward.push_back(b.x);
        backward.push_back(b.y);
    }
    return std::min(forward, backward);
}

enum class JoinKind { EndToStart, EndToEnd, StartToEnd, StartToStart };

struct Join {
    JoinKind kind = JoinKind::EndToStart;
    double gap = 0.0;
};

// The four end distances in their fixed order; the first wins a tie.
Join nearestEnds(const Vec2& chainStart, const Vec2& chainEnd, const std::vector<Vec2>& piece)
{
    const Vec2& ps = piece.front();
    const Vec2& pe = piece.back();
    const double d[4] = {length(chainEnd - ps), length(chainEnd - pe), length(chainStart - pe),
                         length(chainStart - ps)};
    Join best{JoinKind::EndToStart, d[0]};
    for (int k = 1; k < 4; ++k)
        if (d[k] < best.gap)
            best = {static_cast<JoinKind>(k), d[k]};
    return best;
}

// Piece ends hashed by their quantised cell. A point within t <= q of a query
// point lies at most two cells away on each axis (rounding to nearest). Each
// cell lists its pieces in ascending order; used pieces are skipped and swept
// out lazily, so many ends in one cell (a star of lines) stay cheap.
class EndIndex {
public:
    EndIndex(const std::vector<std::vector<Vec2>>& pool, const std::vector<char>& used, double q)
        : pool_(pool), used_(used), q_(q)
    {
        cells_.reserve(pool.size() * 2);
        for (int i = 0; i < static_cast<int>(pool.size()); ++i) {
            const CellKey a = cellOf(pool[i].front(), q);
            const CellKey b = cellOf(pool[i].back(), q);
            cells_[a].items.push_back(i);
            if (!(b == a))
                cells_[b].items.push_back(i);
        }
    }

    // Called once the piece is marked used.
    void retire(int index)
    {
        const CellKey a = cellOf(pool_[index].front(), q_);
        const CellKey b = cellOf(pool_[index].back(), q_);
        retireIn(a);
        if (!(b == a))
            retireIn(b);
    }

    // Smallest unused piece index >= from with an end within t of either chain
    // end, or -1: the piece a scan of the pool from `from` would join next.
    int firstJoinable(int from, const Vec2& chainStart, const Vec2& chainEnd, double t) const
    {
        int best = -1;
        visitNear(chainEnd, from, chainStart, chainEnd, t, best);
        visitNear(chainStart, from, chainStart, chainEnd, t, best);
        return best;
    }

private:
    struct Cell {
        std::vector<int> items;
        size_t head = 0;  // items before it are all used
        size_t dead = 0;  // used items still listed
    };

    void retireIn(const CellKey& key)
    {
        auto it = cells_.find(key);
        if (it == cells_.end())
            return;
        Cell& cell = it->second;
        ++cell.dead;
        while (cell.head < cell.items.size() && used_[cell.items[cell.head]])
            ++cell.head;
        if (cell.dead * 2 > cell.items.size()) {
            cell.items.erase(std::remove_if(cell.items.begin(), cell.items.end(), [&](int j) { return used_[j] != 0; }),
                             cell.items.end());
            cell.head = 0;
            cell.dead = 0;
        }
    }

    void visitNear(const Vec2& around, int from, const Vec2& chainStart, const Vec2& chainEnd, double t,
                   int& best) const
    {
        const CellKey c = cellOf(around, q_);
        for (long long dy = -2; dy <= 2; ++dy)
            for (long long dx = -2; dx <= 2; ++dx) {
                auto it = cells_.find({c.x + dx, c.y + dy});
                if (it == cells_.end())
                    continue;
                const Cell& cell = it->second;
                auto k = std::lower_bound(cell.items.begin() + static_cast<long>(cell.head), cell.items.end(), from);
                for (; k != cell.items.end(); ++k) {
                    const int j = *k;
                    if (best >= 0 && j >= best)
                        break;
                    if (used_[j])
                        continue;
                    if (nearestEnds(chainStart, chainEnd, pool_[j]).gap <= t) {
                        best = j;  // ascending: nothing later in this cell can be earlier
                        break;
                    }
                }
            }
    }

    const std::vector<std::vector<Vec2>>& pool_;
    const std::vector<char>& used_;
    double q_;
    std::unordered_map<CellKey, Cell, CellKeyHash> cells_;
};

}  // namespace

std::vector<Contour> healContours(const std::vector<Contour>& input, double tolerance, HealStats* stats)
{
    HealStats counts;
    std::vector<Contour> out;

    double t = tolerance;
    if (!(t > 0.0) || !std::isfinite(t)) {
        const Bounds2 all = contourBounds(input);
        const double diagonal = all.valid ? std::hypot(all.max.x - all.min.x, all.max.y - all.min.y) : 0.0;
        t = std::max(0.05, 1e-4 * diagonal);
    }
    const double q = std::max(1e-6, t);

    std::unordered_set<std::vector<long long>, KeyHash> closedKeys;
    std::unordered_set<std::vector<long long>, KeyHash> openKeys;
    std::vector<std::vector<Vec2>> pool;
    for (const Contour& c : input) {
        if (c.points.size() < 2 || !allFinite(c.points))
            continue;
        if (c.closed && c.points.size() >= 3) {
            if (closedKeys.insert(closedKey(c.points, q)).second)
                out.push_back(c);
            else
                ++counts.duplicatesRemoved;
        } else {
            if (openKeys.insert(pieceKey(c.points, q)).second)
                pool.push_back(c.points);
            else
                ++counts.duplicatesRemoved;
        }
    }

    std::vector<char> used(pool.size(), 0);
    EndIndex ends(pool, used, q);
    std::vector<Vec2> front;  // points before the seed, nearest the seed first
    std::vector<Vec2> back;   // the seed and everything after it
    for (int seed = 0; seed < static_cast<int>(pool.size()); ++seed) {
        if (used[seed])
            continue;
        used[seed] = 1;
        ends.retire(seed);
        front.clear();
        back.assign(pool[seed].begin(), pool[seed].end());

        // Scans of the pool from its start, each joining every piece it meets
        // in order, until one scan joins nothing.
        int from = 0;
        bool joinedThisScan = false;
        for (;;) {
            const Vec2 chainStart = front.empty() ? back.front() : front.back();
            const Vec2 chainEnd = back.back();
            const int j = ends.firstJoinable(from, chainStart, chainEnd, t);
            if (j < 0) {
                if (!joinedThisScan)
                    break;
                from = 0;
                joinedThisScan = false;
                continue;
            }
            const std::vector<Vec2>& piece = pool[j];
            const Join join = nearestEnds(chainStart, chainEnd, piece);
            switch (join.kind) {
            case JoinKind::EndToStart:
                back.insert(back.end(), piece.begin() + 1, piece.end());
                break;
            case JoinKind::EndToEnd:
                back.insert(back.end(), piece.rbegin() + 1, piece.rend());
                break;
            case JoinKind::StartToEnd:
                front.insert(front.end(), piece.rbegin() + 1, piece.rend());
                break;
            case JoinKind::StartToStart:
                front.insert(front.end(), piece.begin() + 1, piece.end());
                break;
            }
            used[j] = 1;
            ends.retire(j);
            ++counts.gapsBridged;
            counts.maxGapBridged = std::max(counts.maxGapBridged, join.gap);
            joinedThisScan = true;
            from = j + 1;
        }

        Contour chain;
        chain.points.reserve(front.size() + back.size());
        chain.points.insert(chain.points.end(), front.rbegin(), front.rend());
        chain.points.insert(chain.points.end(), back.begin(), back.end());
        chain.closed = false;
        if (chain.points.size() >= 3 && length(chain.points.front() - chain.points.back()) <= t) {
            chain.points.pop_back();
            chain.closed = true;
            ++counts.loopsClosed;
        } else {
            ++counts.chainsLeftOpen;
        }
        out.push_back(std::move(chain));
    }

    if (stats)
        *stats = counts;
    return out;
}

}  // namespace quenmo
