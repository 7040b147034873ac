/*
 * Builds the laser settings form from one table of rows, each tying a key, a label, a range and a
 * member of the job record together. The constructor builds the rows group by group into three
 * boxes, and filling a job, saving and loading then go through the same table. The pierce height
 * has an extra note beside it, kept up to date by a signal of its spin box. Changes to the fields
 * are passed on as the single signal changed.
 */
#include "settings/laser_options_box.h"

#include "common/label_styles.h"
#include "common/units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

using quenmo::CutJobOptions;
using Row = FieldRow<CutJobOptions>;

// Form order is tab order; a row's default is the job record's own.
std::vector<Row> laserFields(QLabel*& pierceAtFocus)
{
    // 0 is the middle of the usable range, so a special text at the minimum
    // cannot say "at focus"; a note beside the field does, while it reads 0.
    auto pierceFrame = [&pierceAtFocus](QWidget* parent) {
        auto* frame = new QWidget(parent);
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(0, 0, 0, 0);
        pierceAtFocus = new QLabel(frame);
        pierceAtFocus->setStyleSheet(label_style::kNeutral);
        // The width is reserved for the text even while the label is empty, so the row does not
        // shift when the note comes and goes.
        pierceAtFocus->setMinimumWidth(pierceAtFocus->fontMetrics().horizontalAdvance("at focus") + 4);
        row->addWidget(pierceAtFocus);
        return frame;
    };
    // The group names must match the strings the constructor passes to build, and "pierceZ" is
    // also the key by which it finds the spin box again.
    return {
        // Dynamic power is the box's starting choice; a bare job record writes M3.
        Row::check("dynamic", "Dynamic power (M4 — scaled to actual speed)", &CutJobOptions::dynamic)
            .shownDefault(1)
            .group("power")
            .tip("M4: the controller scales power with actual feed, so corners\n"
                 "and accel ramps don't burn deeper. M3 = constant power."),
        Row::number("maxPower", "Max power (S)", 1, 100000, 50, 0, &CutJobOptions::maxPower).group("power"),
        Row::integer("cutPct", "Cut power", 1, 100, &CutJobOptions::cutPct)
            .suffix(" %")
            .group("power")
            .tip("Cutting power as a % of max S. In M3 (constant) mode this is the\n"
                 "only way to cut below full power; in M4 it sets the feed-scaled ceiling."),
        Row::integer("minPower", "Min power", 0, 99, &CutJobOptions::minPower)
            .suffix(" %")
            .special("off")
            .group("power")
            .tip("Corner clamp: never drop below this % of power in dynamic mode\n"
                 "(too little power stalls the cut; KX-LASER directive)."),

        Row::number("freq", "Frequency (Hz)", 0, 100000, 100, 0, &CutJobOptions::freq).special("CW").group("beam"),
        Row::integer("duty", "Duty cycle", 0, 100, &CutJobOptions::duty).suffix(" %").special("—").group("beam"),
        Row::choice("gas", "Assist gas", gasChoices(), &CutJobOptions::gas)
            .group("beam")
            .tip("O2 low pressure for carbon steel (burn assist);\n"
                 "N2 high pressure for stainless/aluminum (melt ejection)."),
        Row::number("gasBar", "Pressure (bar)", 0, 30, 0.5, 1, &CutJobOptions::gasBar).special("—").group("beam"),

        Row::check("emitZ", "Emit Z moves (focus choreography)", &CutJobOptions::emitZ).group("focus"),
        Row::length("focusZ", "Focus Z", -50, 50, 0.1, 2, &CutJobOptions::focusZ)
            .group("focus")
            .tip("Cutting focus height. Negative = focus inside the material\n"
                 "(typical for N2 cutting of thicker stock)."),
        Row::length("pierceZ", "Pierce Z", -50, 50, 0.5, 2, &CutJobOptions::pierceZ)
            .framed(pierceFrame)
            .group("focus")
            .tip("Pierce standoff: stay high during the pierce blast to protect\n"
                 "the nozzle from spatter, then descend to the cutting focus."),
        Row::integer("piercePct", "Pierce power", 1, 100, &CutJobOptions::piercePct).suffix(" %").group("focus"),
        Row::number("pierceSec", "Pierce dwell (s)", 0, 30, 0.1, 2, &CutJobOptions::pierceSec)
            .special("off")
            .group("focus"),
        Row::integer("passes", "Passes", 1, 20, &CutJobOptions::passes)
            .group("focus")
            .tip("Repeat each closed cut loop N times (thick material)."),
    };
}

}  // namespace

// The rows take a reference to the pierceAtFocus member, not its value. The table is initialised
// before that pointer gets its null default, so the label must not be created until the
// constructor body builds the focus group.
LaserOptionsBox::LaserOptionsBox(QWidget* parent) : QGroupBox("Laser process", parent), fields(laserFields(pierceAtFocus))
{
    setToolTip("Machine-wide laser settings (apply when Machine = Laser).");
    auto* column = new QVBoxLayout(this);

    auto* powerGroup = new QGroupBox("Power", this);
    fields.build(new QFormLayout(powerGroup), powerGroup, "power");
    column->addWidget(powerGroup);

    // The doubled ampersand shows as a single one; alone it would mark a shortcut letter.
    auto* beamGroup = new QGroupBox("Beam && assist gas", this);
    fields.build(new QFormLayout(beamGroup), beamGroup, "beam");
    column->addWidget(beamGroup);

    auto* focusGroup = new QGroupBox("Focus && pierce", this);
    fields.build(new QFormLayout(focusGroup), focusGroup, "focus");
    column->addWidget(focusGroup);
    column->addStretch();

    // Can be looked up only once the focus group is built, because the build creates the spin box.
    pierceZSpin = fields.field<UnitSpin>("pierceZ");
    connect(pierceZSpin, &UnitSpin::mmValueChanged, this, [this] { refreshPierceHint(); });
    fields.onChange(this, [this] { emit changed(); });
    // The connection reacts to later changes only, so the note for the starting value is set here.
    refreshPierceHint();
}

void LaserOptionsBox::refreshPierceHint()
{
    // An exact comparison with zero: 0.5 or -0.5 clears the note, and going back to 0 brings it
    // back.
    pierceAtFocus->setText(pierceZSpin->mm() == 0.0 ? "at focus" : QString());
}

void LaserOptionsBox::fillLaserOptions(quenmo::CutJobOptions& out) const
{
    // Writes into the caller's record, so other option boxes can add their own settings to the
    // same job.
    fields.fill(out);
}

QJsonObject LaserOptionsBox::saveLaserState() const
{
    QJsonObject s;
    fields.save(s);
    return s;
}

void LaserOptionsBox::loadLaserState(const QJsonObject& s)
{
    fields.load(s);
}
