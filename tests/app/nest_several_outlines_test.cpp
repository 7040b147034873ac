// Drawings of several outlines on the Nest tab of the real main window: parts
// added through File ▸ Open…, Auto nest, Save G-code. The layout and the
// saved program (read back by the interpreter) are measured with the tests'
// own geometry: every contour on the blank, the parts apart, and the saved
// message's cut length the one the program's header states.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "engine/nest/nest.h"
#include "pages/nest/nest_page.h"
#include "tests/gui_test_util.h"
#include "tests/nest_layout_check.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"

#include "bench/nest_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using quenmo::Contour;
using quenmo::Vec2;

constexpr double kDegToRad = 0.017453292519943295;

// A set of four squares and a ring of ten small parts, drawn side by side.
quenmo::Profile partSet()
{
    // Several separate outlines in one profile make one part, so the nest has to place them as a
    // unit and keep each of them on the blank.
    quenmo::Profile set = bench::separateSquares();
    for (Contour c : bench::ringOfParts().contours) {
        // The ring is shifted 62 mm along x to stand beside the squares. The loop works on a copy
        // of each contour, which is then added to the set.
        for (Vec2& p : c.points)
            p = p + Vec2{62, 0};
        set.contours.push_back(c);
    }
    return set;
}

// The torch-on moves of a program as the interpreter made them: one polyline
// per cut, from its pierce, arcs sampled every few degrees.
std::vector<std::vector<Vec2>> cutsOf(const std::string& canonical)
{
    const rs274::Trace trace = rs274::traceOf(canonical);
    std::vector<std::vector<Vec2>> cuts;
    // Each torch start opens a new cut, and its nextMove is the index of the first move after the
    // pierce.
    for (const rs274::Start& start : trace.starts) {
        std::vector<Vec2> cut{{start.x, start.y}};
        // The cut ends at the first move with the torch off, or at the end of the program.
        for (std::size_t i = start.nextMove; i < trace.moves.size() && trace.moves[i].on; ++i) {
            const rs274::Move& m = trace.moves[i];
            if (m.kind == rs274::Move::Kind::Arc) {
                const double r = std::hypot(m.x0 - m.cx, m.y0 - m.cy);
                const double a0 = std::atan2(m.y0 - m.cy, m.x0 - m.cx);
                // An arc of 92 degrees gives int(18.4) = 18 steps, so 17 points between its ends.
                // The minimum of 2 keeps at least one point in between on a short arc, so it isn't
                // flattened to its chord.
                const int steps = std::max(2, int(std::abs(m.sweep) / (5 * kDegToRad)));
                // Starts at 1 because the arc's start is already the last point of the cut. The
                // signed sweep makes the points run in the direction of the cut.
                for (int k = 1; k < steps; ++k)
                    cut.push_back({m.cx + r * std::cos(a0 + m.sweep * k / steps),
                                   m.cy + r * std::sin(a0 + m.sweep * k / steps)});
            }
            // The end point is taken from the move itself, for lines and arcs alike, so no
            // rounding from the arc sampling carries into the next move.
            cut.push_back({m.x1, m.y1});
        }
        cuts.push_back(std::move(cut));
    }
    return cuts;
}

// Sums the straight pieces between points without closing the path. A path of one point has length
// 0, and a sampled arc comes out slightly shorter than the true one.
double pathLength(const std::vector<Vec2>& path)
{
    double length = 0;
    for (std::size_t i = 1; i < path.size(); ++i)
        length += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    return length;
}

class NestSeveralOutlines : public FreshWindowTest {
protected:
    QTemporaryDir dir;
    QStringList messages;
};

}  // namespace

// Runs the same three drawings through Auto nest and Save G-code on both blanks, then checks the
// result twice: first the layout, from the items in the view, then the saved program, from the
// moves the interpreter made.
TEST_F(NestSeveralOutlines, AutoNestAndSaveKeepEveryOutlineOnTheBlankAndApart)
{
    const QString setFile = dir.filePath("part_set.dxf");
    const QString bracketFile = dir.filePath("bracket_with_dimensions.dxf");
    // The drawings go through real DXF files, so the outlines take the same path through the
    // reader as a user's parts.
    for (const auto& [path, drawing] : {std::pair{setFile, partSet()}, std::pair{bracketFile, bench::linesBesideAnOutline()}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dxfOf(drawing.contours));
    }
    const QStringList files{setFile, bracketFile, QStringLiteral(TARNIVOX_TEST_DATA) + "/dxf/r12_parts.dxf"};

    // The fields are typed into the tab and also used to build the expected blank, so the page and
    // the checks work from the same numbers.
    struct Case {
        const char* name;
        int blank;  // 0 sheet, 1 disc
        double width, height, diameter;
        double spacing;
        bool commonCut;
        bool chainCuts;
        bool cutsApart;  // spacing past lead and half kerf: no cut of one part reaches another
    };
    // The second case has a spacing of 0 on purpose: with common cut the required gap comes from
    // the kerf instead.
    const Case cases[] = {
        {"sheet 340 x 220, spacing 5", 0, 340, 220, 0, 5, false, false, true},
        {"disc 290, common cut and chain cuts", 1, 0, 0, 290, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = dir.filePath(QString("sheet%1.ngc").arg(c.blank));
        dialogs::Responder r;
        r.openFiles = [&files](const QString&, const QString&, const QString&) { return files; };
        r.saveFile = [&program](const QString&, const QString&, const QString&) { return program; };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        // Ticks each part with a quantity of 3, so the three files ask for 9 copies in all.
        r.exec = [](QDialog& dialog) {
            auto* table = dialog.findChild<QTableWidget*>();
            for (int row = 0; row < table->rowCount(); ++row) {
                table->item(row, 0)->setCheckState(Qt::Checked);
                qobject_cast<QSpinBox*>(table->cellWidget(row, 1))->setValue(3);
            }
            return int(QDialog::Accepted);
        };
        dialogs::setResponder(r);

        MainWindow w;
        auto* nest = showTab<NestPage>(w, "Nest");
        ASSERT_NE(nest, nullptr);
        windowAction(w, "&Open…")->trigger();
        ASSERT_EQ(nest->partList().size(), 3) << messages.join("\n").toStdString();

        formField<QComboBox>(*nest, "Blank")->setCurrentIndex(c.blank);
        formField<UnitSpin>(*nest, "Sheet W")->setMm(c.width);
        formField<UnitSpin>(*nest, "Sheet H")->setMm(c.height);
        formField<UnitSpin>(*nest, QString::fromUtf8("Disc Ø"))->setMm(c.diameter);
        formField<UnitSpin>(*nest, "Margin")->setMm(5);
        formField<UnitSpin>(*nest, "Spacing")->setMm(c.spacing);
        byText<QCheckBox>(*nest, "Common cut (shared line)")->setChecked(c.commonCut);
        byText<QCheckBox>(*nest, "Chain cuts (fewer pierces)")->setChecked(c.chainCuts);
        const double kerf = formField<UnitSpin>(*nest, "Kerf")->mm();
        // Neighbours that share a cut line lie one kerf apart, since the single cut removes that
        // width between them. The kerf is read from the tab, so the check follows its default.
        const double gap = c.commonCut ? kerf : c.spacing;

        byText<QPushButton>(*nest, "Auto nest")->click();
        // The pattern has no end anchor because the utilization follows these two counts.
        const QRegularExpressionMatch stats =
            QRegularExpression("^placed (\\d+)  \\|  unplaced (\\d+)  \\|").match(nest->infoText());
        ASSERT_TRUE(stats.hasMatch()) << nest->infoText().toStdString();
        const int placed = stats.captured(1).toInt();
        // Each of the 9 copies must be reported as placed or unplaced. The lower bound of 6 stops
        // a nearly empty layout, which would pass the checks on gaps and edges with ease, from
        // counting as a success.
        EXPECT_EQ(placed + stats.captured(2).toInt(), 9);
        EXPECT_GE(placed, 6);
        ASSERT_EQ(nest->layoutView()->items.size(), placed) << "one item per placed copy";

        // The layout as Save G-code writes it, every contour of every item.
        std::vector<std::vector<Contour>> copies;
        // Items keep their angle in degrees and their mirroring as flags, while the transform
        // takes radians and a scale, so a flip becomes a factor of -1 on that axis.
        for (const NestItem& item : nest->layoutView()->items)
            copies.push_back(quenmo::transformContours(nest->partList()[item.part].outline, {item.x, item.y},
                                                       item.angle * kDegToRad,
                                                       {item.flipX ? -1.0 : 1.0, item.flipY ? -1.0 : 1.0}));
        // Built from the case rather than read from the page, so a field the page ignored would
        // show up as a fault. The margin matches the 5 typed in above.
        quenmo::NestSheet sheet;
        sheet.round = c.blank;
        sheet.width = c.width;
        sheet.height = c.height;
        sheet.diameter = c.diameter;
        sheet.margin = 5;
        // ADD_FAILURE lets the loop go on, so one run lists all faults of a layout, not just the
        // first.
        for (const std::string& fault : nest_check::layoutFaults(copies, {}, sheet, gap))
            ADD_FAILURE() << fault;

        windowAction(w, "&Save G-code…")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!nest->savePending(), 20000);
        QFile written(program);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const std::string text = written.readAll().toStdString();
        const rs274::Result read = rs274::check(text);
        ASSERT_TRUE(read.ok) << read.messages;
        const std::vector<std::vector<Vec2>> cuts = cutsOf(read.canonical);
        // Each placed copy has at least one outline of its own to cut, so fewer cuts than copies
        // would mean a part was dropped between layout and program.
        ASSERT_GE(cuts.size(), std::size_t(placed));

        // Measures each cut from its pierce, leads included, for the comparison with the header's
        // cut length further down.
        double torchOnLength = 0;
        for (const std::vector<Vec2>& cut : cuts) {
            torchOnLength += pathLength(cut);
            for (const Vec2& p : cut) {
                const bool onBlank = c.blank ? std::hypot(p.x, p.y) <= c.diameter / 2
                                             : p.x >= 0 && p.y >= 0 && p.x <= c.width && p.y <= c.height;
                ASSERT_TRUE(onBlank) << "a cut at (" << p.x << ", " << p.y << ")";
            }
        }
        // Skipped for common cut and chain cuts, where a cut may run along or between neighbouring
        // parts and so has no single owner.
        if (c.cutsApart) {
            // Each cut belongs to the item nearest its first cut point; it may
            // neither cross nor enter any other item.
            for (const std::vector<Vec2>& cut : cuts) {
                // The owner is found from cut[1], the first point after the pierce, so a cut needs
                // at least two points.
                ASSERT_GE(cut.size(), 2u);
                std::size_t owner = 0;
                double nearest = 1e300;
                for (std::size_t i = 0; i < copies.size(); ++i)
                    for (const Contour& contour : copies[i])
                        for (std::size_t k = 0; k + 1 < contour.points.size() + (contour.closed ? 1 : 0); ++k) {
                            // The loop visits each segment once. A closed contour of 4 points has
                            // 4 segments, the last wrapping from point 3 back to point 0 through
                            // the modulo; an open one has 3.
                            const double d = nest_check::pointToSegment(
                                cut[1], contour.points[k], contour.points[(k + 1) % contour.points.size()]);
                            if (d < nearest) {
                                nearest = d;
                                owner = i;
                            }
                        }
                for (std::size_t i = 0; i < copies.size(); ++i) {
                    if (i == owner)
                        continue;
                    for (const Contour& contour : copies[i]) {
                        // The cut is passed as an open contour, so no line is imagined from its
                        // end back to its pierce.
                        const quenmo::Contour path{cut, false};
                        ASSERT_GT(nest_check::contourDistance(path, contour), 0) << "a cut of item " << owner
                                                                                   << " crosses item " << i;
                        // A positive distance alone isn't enough, because a cut lying wholly
                        // inside another part never touches its outline. The point test catches
                        // that, and applies only to closed contours, since an open one has no
                        // inside.
                        if (contour.closed) {
                            for (const Vec2& p : cut)
                                ASSERT_FALSE(nest_check::insidePolygon(p, contour.points))
                                    << "a cut of item " << owner << " enters item " << i;
                        }
                    }
                }
            }
        }

        // The saved message counts what the program's header counts.
        const std::size_t at = text.find("cut length ");
        ASSERT_NE(at, std::string::npos);
        // 11 is the length of the searched text, trailing space included, so atof starts at the
        // number and stops at whatever follows it.
        const double headerLength = std::atof(text.c_str() + at + 11);
        const QRegularExpressionMatch saved =
            QRegularExpression(QString::fromUtf8("^Saved — est \\S+  \\((\\d+) pierces, (\\d+) mm cut\\)$"))
                .match(nest->infoText());
        ASSERT_TRUE(saved.hasMatch()) << nest->infoText().toStdString();
        // The message shows whole millimetres, so it may differ from the header by up to half of
        // one.
        EXPECT_NEAR(saved.captured(2).toDouble(), headerLength, 0.5 + 1e-3);
        EXPECT_LT(headerLength, torchOnLength) << "leads are cut too, but are not part of the cut length";
        // One pierce per cut, also with chain cuts, where several outlines can share a pierce and
        // both counts drop together.
        EXPECT_EQ(saved.captured(1).toInt(), int(cuts.size()));
        // The handlers hold references to this case's program path, which is gone after the
        // iteration.
        dialogs::setResponder({});
    }
}
