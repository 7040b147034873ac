#include "engine/import/dxf.h"

#include "engine/core/file_read.h"
#include "engine/core/number_text.h"
#include "engine/core/read_error.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>

namespace quenmo {

namespace {

// 5 degrees: the angular step of arcs, bulges and circles.
constexpr double kArcStep = 0.08726646259971647;
constexpr int kCirclePoints = 72;
// Once whole turns are dropped no arc needs more than 73 steps; anything past
// this bound comes from a NaN and would otherwise run away.
constexpr double kMaxArcSteps = 1000.0;
// Bounds for files from outside: a real drawing stays far below both, and a
// device or a runaway file can't take all memory.
constexpr std::size_t kMaxFileBytes = std::size_t(512) << 20;
constexpr std::size_t kMaxPoints = 20'000'000;
// A closing vertex this close to the first one (file units) repeats it.
constexpr double kSameVertex = 1e-9;

std::string_view trim(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The C conversions skip leading white space of their own, a wider set than
// the trim takes (vertical tab and form feed too).
std::string_view skipCSpace(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    return s.substr(i);
}

// The C integer conversion: optional sign, then digits up to the first other
// character; text gives 0. Saturates instead of overflowing.
int toInt(std::string_view s)
{
    s = skipCSpace(s);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min(v * 10 + (s[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        v = -v;
    return static_cast<int>(std::clamp(v, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

// The C floating conversion with its white-space skip; text gives 0.
double toDouble(std::string_view s)
{
    s = skipCSpace(s);
    double v = 0.0;
    parseCDouble(s.data(), s.data() + s.size(), v);
    return v;
}

double unitScale(int insunits)
{
    switch (insunits) {
    case 1: return kMmPerInch;
    case 2: return 304.8;
    case 5: return 10.0;
    case 6: return 1000.0;
    default: return 1.0;
    }
}

enum class Entity { None, Line, Circle, Arc, LwPolyline, Other };

Entity entityKind(std::string_view name)
{
    if (name == "LINE")
        return Entity::Line;
    if (name == "CIRCLE")
        return Entity::Circle;
    if (name == "ARC")
        return Entity::Arc;
    if (name == "LWPOLYLINE")
        return Entity::LwPolyline;
    return Entity::Other;
}

// Appends the interior points of the bulge arc from p0 to p1. False when the
// step count is past the sane bound.
bool appendBulgeArc(std::vector<Vec2>& pts, const Vec2& p0, const Vec2& p1, double bulge)
{
    const double theta = 4.0 * std::atan(bulge);
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < 1e-9 || std::fabs(theta) < 1e-6)
        return true;
    const double h = std::cos(theta / 2) * d / (2 * std::sin(theta / 2));
    const Vec2 centre{(p0.x + p1.x) / 2 + h * (-dy / d), (p0.y + p1.y) / 2 + h * (dx / d)};
    const double r = length(p0 - centre);
    const double phi0 = std::atan2(p0.y - centre.y, p0.x - centre.x);
    const double steps = std::max(2.0, std::ceil(std::fabs(theta) / kArcStep));
    if (!(steps <= kMaxArcSteps))
        return false;
    const int n = static_cast<int>(steps);
    for (int i = 1; i < n; ++i) {
        const double phi = phi0 + i * theta / n;
        pts.push_back({centre.x + r * std::cos(phi), centre.y + r * std::sin(phi)});
    }
    return true;
}

class Interpreter {
public:
    Interpreter(std::vector<Contour>& out, std::vector<DxfSkipped>& skipped) : out_(out), skipped_(skipped)
    {
        for (int i = 0; i < kCirclePoints; ++i) {
            const double a = (i * 360.0 / kCirclePoints) * kPi / 180.0;
            unitCircle_[i] = {std::cos(a), std::sin(a)};
        }
    }

    // Returns false once interpretation has to stop ("EOF" or too many points).
    bool pair(int code, std::string_view value)
    {
        if (inPolyline_ && polylinePair(code, value))
            return !tooLarge_;
        if (code == 0) {
            completeEntity();
            sectionNamePending_ = false;
            if (value == "SECTION") {
                sectionNamePending_ = true;
                sawSection_ = true;
            } else if (value == "ENDSEC") {
                inEntities_ = false;
            } else if (value == "EOF") {
                sawEof_ = true;
                return false;
            } else if (inEntities_) {
                if (value == "POLYLINE") {
                    startPolyline();
                } else {
                    entity_ = entityKind(value);
                    if (entity_ == Entity::Other && !value.empty())
                        countSkipped(value);
                }
            }
            return !tooLarge_;
        }
        if (code == 2 && sectionNamePending_) {
            sectionNamePending_ = false;
            inEntities_ = value == "ENTITIES";
        } else if (inEntities_) {
            entityPair(code, value);
        } else if (code == 9) {
            atInsUnits_ = value == "$INSUNITS";
        } else if (code == 70 && atInsUnits_) {
            scale_ = unitScale(toInt(value));
            atInsUnits_ = false;
        }
        return !tooLarge_;
    }

    void finish()
    {
        if (tooLarge_)
            return;
        if (inPolyline_) {
            completeVertex();
            finishPolyline();
        }
        completeEntity();
    }

    double scale() const { return scale_; }
    bool sawEof() const { return sawEof_; }
    // A "SECTION" or "EOF" marker was met: the text is laid out as DXF.
    bool sawDxfMarker() const { return sawSection_ || sawEof_; }
    bool tooLarge() const { return tooLarge_; }
    std::size_t dropped() const { return dropped_; }
    void countDropped(std::size_t n) { dropped_ += n; }

private:
    void countSkipped(std::string_view name)
    {
        for (DxfSkipped& entry : skipped_)
            if (entry.entity == name) {
                ++entry.count;
                return;
            }
        skipped_.push_back({std::string(name), 1});
    }

    double number(std::string_view value)
    {
        const double v = toDouble(value);
        if (!std::isfinite(v))
            invalidNumber_ = true;
        return v;
    }

    bool extrusionPair(int code, std::string_view value)
    {
        switch (code) {
        case 210: extrusion_.x = number(value); return true;
        case 220: extrusion_.y = number(value); return true;
        case 230: extrusion_.z = number(value); return true;
        default: return false;
        }
    }

    // Extrusion (0, 0, -1) is what a mirror in CAD leaves: object X runs
    // against world X.
    bool mirrored() const
    {
        return extrusion_.z < 0 && std::fabs(extrusion_.x) <= 1e-9 * -extrusion_.z &&
               std::fabs(extrusion_.y) <= 1e-9 * -extrusion_.z;
    }

    // True when the pair is done; false when it is a code 0 pair that ended the
    // polyline and still has to be handled as an ordinary code 0 pair.
    bool polylinePair(int code, std::string_view value)
    {
        if (code == 0) {
            completeVertex();
            if (value == "VERTEX") {
                inVertex_ = true;
                vertex_ = {};
                vertexBulge_ = 0.0;
                return true;
            }
            finishPolyline();
            return value == "SEQEND";
        }
        if (inVertex_) {
            if (code == 10)
                vertex_.x = number(value);
            else if (code == 20)
                vertex_.y = number(value);
            else if (code == 42)
                vertexBulge_ = number(value);
        } else if (code == 70) {
            flags_ = toInt(value);
        } else {
            extrusionPair(code, value);
        }
        return true;
    }

    void startPolyline()
    {
        inPolyline_ = true;
        inVertex_ = false;
        vertices_.clear();
        bulges_.clear();
        flags_ = 0;
    }

    void completeVertex()
    {
        if (!inVertex_)
            return;
        vertices_.push_back(vertex_);
        bulges_.push_back(vertexBulge_);
        inVertex_ = false;
        checkVertexCount();
    }

    // One polyline of a runaway file could otherwise take all memory before
    // it is complete and counted.
    void checkVertexCount()
    {
        if (pointCount_ + vertices_.size() > kMaxPoints)
            tooLarge_ = true;
    }

    void finishPolyline()
    {
        emitBulgeContour((flags_ & 1) != 0);
        inPolyline_ = false;
        inVertex_ = false;
        entity_ = Entity::None;
        clearEntityState();
    }

    void entityPair(int code, std::string_view value)
    {
        switch (entity_) {
        case Entity::None:
            return;
        case Entity::LwPolyline:
            if (code == 70) {
                flags_ = toInt(value);
            } else if (code == 10) {
                pendingX_ = number(value);
                xPending_ = true;
            } else if (code == 20) {
                if (xPending_) {
                    vertices_.push_back({pendingX_, number(value)});
                    bulges_.push_back(0.0);
                    xPending_ = false;
                    checkVertexCount();
                }
            } else if (code == 42) {
                if (!bulges_.empty())
                    bulges_.back() = number(value);
            } else {
                extrusionPair(code, value);
            }
            return;
        default:
            switch (code) {
            case 10: x_ = number(value); break;
            case 20: y_ = number(value); break;
            case 11: x2_ = number(value); break;
            case 21: y2_ = number(value); break;
            case 40: radius_ = number(value); break;
            case 50: startAngle_ = number(value); break;
            case 51: endAngle_ = number(value); break;
            default: extrusionPair(code, value); break;
            }
        }
    }

    void completeEntity()
    {
        switch (entity_) {
        case Entity::Line:
            // LINE coordinates are world coordinates whatever its extrusion.
            if (Contour* c = startContour(2)) {
                c->closed = false;
                c->points.push_back({x_, y_});
                c->points.push_back({x2_, y2_});
            }
            break;
        case Entity::Circle: emitCircle(); break;
        case Entity::Arc: emitArc(); break;
        case Entity::LwPolyline: emitBulgeContour((flags_ & 1) != 0); break;
        default: break;
        }
        entity_ = Entity::None;
        clearEntityState();
    }

    void clearEntityState()
    {
        xPending_ = false;
        flags_ = 0;
        vertices_.clear();
        bulges_.clear();
        extrusion_ = {0.0, 0.0, 1.0};
        invalidNumber_ = false;
    }

    // A new contour of about `points` points at the end of the output, or null
    // when the entity read a non-finite number or the drawing is too large.
    Contour* startContour(std::size_t points)
    {
        if (invalidNumber_) {
            ++dropped_;
            return nullptr;
        }
        pointCount_ += points;
        if (pointCount_ > kMaxPoints) {
            tooLarge_ = true;
            return nullptr;
        }
        Contour& c = out_.emplace_back();
        c.points.reserve(points);
        return &c;
    }

    void emitCircle()
    {
        const double cx = mirrored() ? -x_ : x_;
        Contour* c = startContour(kCirclePoints);
        if (!c)
            return;
        for (const Vec2& u : unitCircle_)
            c->points.push_back({cx + radius_ * u.x, y_ + radius_ * u.y});
    }

    void emitArc()
    {
        double cx = x_, start = startAngle_, end = endAngle_;
        if (mirrored()) {
            // Mirroring reverses the sense: the arc runs counter-clockwise from
            // the mirrored end angle to the mirrored start angle.
            cx = -x_;
            start = 180.0 - endAngle_;
            end = 180.0 - startAngle_;
        }
        const double a0 = start * kPi / 180.0;
        double a1 = end * kPi / 180.0;
        double sweep = 0.0;
        if (a0 > a1) {
            a1 += 2 * kPi;
            sweep = a1 - a0;
            if (sweep < 0.0) {
                // The start lies more than a turn past the end (400 to 10
                // degrees): one added turn is not enough, the angles count
                // modulo a turn like every other arc.
                double rest = std::fmod(end - start, 360.0);
                if (rest < 0.0)
                    rest += 360.0;
                sweep = rest * kPi / 180.0;
            }
        } else if (end - start > 360.0) {
            // Whole turns add nothing; a multiple of 360 degrees stays one full turn.
            const double rest = std::fmod(end - start, 360.0);
            sweep = (rest == 0.0 ? 360.0 : rest) * kPi / 180.0;
        } else {
            sweep = a1 - a0;
        }
        const double steps = std::max(2.0, std::ceil(sweep / kArcStep));
        if (!(steps <= kMaxArcSteps)) {
            ++dropped_;
            return;
        }
        const int n = static_cast<int>(steps);
        Contour* c = startContour(static_cast<std::size_t>(n) + 1);
        if (!c)
            return;
        c->closed = false;
        // Only the start's place on the circle matters; far outside a turn its
        // radians could overflow.
        const double first = std::fabs(start) > 360.0 ? std::fmod(start, 360.0) * kPi / 180.0 : a0;
        for (int i = 0; i <= n; ++i) {
            const double a = first + i * sweep / n;
            c->points.push_back({cx + radius_ * std::cos(a), y_ + radius_ * std::sin(a)});
        }
    }

    void emitBulgeContour(bool closed)
    {
        // A closed contour never repeats its first point: the closing edge
        // would have no length (and no direction for a lead or a corner).
        while (closed && vertices_.size() > 1 && length(vertices_.back() - vertices_.front()) < kSameVertex) {
            vertices_.pop_back();
            if (bulges_.size() > vertices_.size())
                bulges_.resize(vertices_.size());
        }
        const std::size_t n = vertices_.size();
        if (n < 2)
            return;
        if (mirrored()) {
            // The mirror also turns every bulge arc the other way round.
            for (Vec2& v : vertices_)
                v.x = -v.x;
            for (double& b : bulges_)
                b = -b;
        }
        Contour* c = startContour(n);
        if (!c)
            return;
        c->closed = closed;
        for (std::size_t i = 0; i < n; ++i) {
            c->points.push_back(vertices_[i]);
            if ((i + 1 < n || closed) && i < bulges_.size() && std::fabs(bulges_[i]) > 1e-10) {
                const std::size_t before = c->points.size();
                if (!appendBulgeArc(c->points, vertices_[i], vertices_[(i + 1) % n], bulges_[i])) {
                    out_.pop_back();
                    ++dropped_;
                    return;
                }
                pointCount_ += c->points.size() - before;
                if (pointCount_ > kMaxPoints) {
                    tooLarge_ = true;
                    return;
                }
            }
        }
    }

    std::vector<Contour>& out_;
    std::vector<DxfSkipped>& skipped_;
    std::array<Vec2, kCirclePoints> unitCircle_;

    Entity entity_ = Entity::None;
    double x_ = 0.0, y_ = 0.0, x2_ = 0.0, y2_ = 0.0;
    double radius_ = 0.0, startAngle_ = 0.0, endAngle_ = 0.0;
    int flags_ = 0;
    std::vector<Vec2> vertices_;
    std::vector<double> bulges_;
    double pendingX_ = 0.0;
    bool xPending_ = false;
    Vec3 extrusion_{0.0, 0.0, 1.0};
    bool invalidNumber_ = false;

    bool inPolyline_ = false;
    bool inVertex_ = false;
    Vec2 vertex_;
    double vertexBulge_ = 0.0;

    bool inEntities_ = false;
    bool sectionNamePending_ = false;
    bool atInsUnits_ = false;
    double scale_ = 1.0;

    std::size_t pointCount_ = 0;
    bool tooLarge_ = false;
    bool sawEof_ = false;
    bool sawSection_ = false;
    std::size_t dropped_ = 0;
};

// Reads the whole file, or fails when it is past the size bound.
bool readWhole(std::ifstream& in, std::string& text)
{
    constexpr std::size_t chunk = std::size_t(1) << 20;
    std::size_t used = 0;
    while (in) {
        if (used > kMaxFileBytes)
            return false;
        text.resize(used + chunk);
        in.read(&text[used], static_cast<std::streamsize>(chunk));
        used += static_cast<std::size_t>(in.gcount());
    }
    text.resize(used);
    return used <= kMaxFileBytes;
}

// The signature that opens every binary DXF file.
constexpr std::string_view kBinaryDxfSignature = "AutoCAD Binary DXF";

// ASCII DXF holds no NUL and no control characters but line ends, tabs and
// form feeds; images, archives and binary drawings do.
bool holdsBinaryData(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' && byte != '\v')
            return true;
    }
    return false;
}

// Why a file that gave no contour is no ASCII DXF drawing, or empty when it is
// one (laid out as DXF, with nothing readable in it).
std::string notAsciiDxf(const std::string& text, bool sawDxfMarker)
{
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return "the file is empty: no DXF drawing in it";
    if (text.compare(0, kBinaryDxfSignature.size(), kBinaryDxfSignature) == 0)
        return "binary DXF is not read: save the drawing as ASCII DXF";
    // Laid out as DXF, it is one, whatever stray bytes it holds (a DOS
    // end-of-file mark after "EOF", a NUL padding a copy).
    if (sawDxfMarker)
        return {};
    if (holdsBinaryData(text))
        return "not a DXF drawing: the file holds binary data, not DXF text";
    return "not a DXF drawing: the file has no DXF sections";
}

}  // namespace

bool readDxf(const std::string& path, std::vector<Contour>& out, std::string* error,
             std::vector<DxfSkipped>* skipped, DxfReadNotes* notes)
{
    std::vector<DxfSkipped> skippedHere;
    std::vector<DxfSkipped>& skippedTypes = skipped ? *skipped : skippedHere;
    skippedTypes.clear();
    std::ifstream in;
    std::uintmax_t size = 0;
    if (!openRegularFile(path, std::ios::openmode(), in, size, error))
        return false;
    out.clear();
    const std::string tooLarge = "DXF file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
    if (size > kMaxFileBytes)
        return readFailed(error, tooLarge);
    std::string text;
    if (!readWhole(in, text))  // the file may have grown since it was sized
        return readFailed(error, tooLarge);

    Interpreter interpreter(out, skippedTypes);
    const char* pos = text.data();
    const char* const end = pos + text.size();
    auto nextLine = [&](std::string_view& line) {
        if (pos >= end)
            return false;
        const char* nl = static_cast<const char*>(std::memchr(pos, '\n', static_cast<std::size_t>(end - pos)));
        const char* stop = nl ? nl : end;
        line = std::string_view(pos, static_cast<std::size_t>(stop - pos));
        pos = nl ? nl + 1 : end;
        return true;
    };
    std::string_view codeLine, valueLine;
    if (nextLine(codeLine)) {
        while (nextLine(valueLine)) {
            if (!interpreter.pair(toInt(trim(codeLine)), trim(valueLine)))
                break;
            if (!nextLine(codeLine))
                break;
        }
    }
    interpreter.finish();

    if (interpreter.tooLarge()) {
        out.clear();
        return readFailed(error, "DXF drawing has more than " + std::to_string(kMaxPoints) + " points");
    }

    // Tessellation ran in file units so step counts don't depend on the units.
    // Finite numbers can still overflow on the way (a huge radius, the scale):
    // such a contour is dropped rather than handed on.
    const double scale = interpreter.scale();
    const auto before = out.size();
    out.erase(std::remove_if(out.begin(), out.end(),
                             [scale](Contour& c) {
                                 for (Vec2& p : c.points) {
                                     if (scale != 1.0)
                                         p = p * scale;
                                     if (!isFinite(p))
                                         return true;
                                 }
                                 return false;
                             }),
              out.end());
    interpreter.countDropped(before - out.size());
    const std::string notDxf = out.empty() ? notAsciiDxf(text, interpreter.sawDxfMarker()) : std::string();
    if (notes) {
        // Only a DXF text can be cut short; a file of another kind is refused for what it is.
        notes->cutShort = !interpreter.sawEof() && notDxf.empty();
        notes->dropped = static_cast<int>(std::min<std::size_t>(interpreter.dropped(), INT_MAX));
    }

    if (!notDxf.empty())
        return readFailed(error, notDxf);
    if (out.empty()) {
        std::string message = "no supported entities found in DXF";
        if (!skippedTypes.empty()) {
            message += " (skipped:";
            for (size_t i = 0; i < skippedTypes.size(); ++i)
                message += (i ? ", " : " ") + std::to_string(skippedTypes[i].count) + " " + skippedTypes[i].entity;
            message += ")";
        }
        if (interpreter.dropped() > 0)
            message += " (" + std::to_string(interpreter.dropped()) + " dropped for invalid numbers or runaway arcs)";
        // A download cut short before its entities reads as an empty drawing: say which it is.
        if (!interpreter.sawEof())
            message += " (the file ends before its EOF)";
        return readFailed(error, message);
    }
    return true;
}

}  // namespace quenmo
