/*
 * Reads the unit settings and converts between stored mm values and shown ones. A UnitSpin keeps
 * its range, step and value in mm, and refreshUnits() derives the shown ones from them after a
 * setter call or the Notifier's signal. Edits travel the other way through onEdited().
 */
#include "common/units.h"

#include "engine/core/geometry.h"

#include <QSettings>

#include <algorithm>

bool outputInches()
{
    QSettings settings;
    return settings.value("units/outputInches", false).toBool();
}

bool arcOutput()
{
    QSettings settings;
    return settings.value("post/arcOutput", true).toBool();
}

double lengthDisplayFactor()
{
    return outputInches() ? quenmo::kMmPerInch : 1.0;
}

namespace units {

Notifier* Notifier::instance()
{
    static Notifier notifier;
    return &notifier;
}

}  // namespace units

UnitSpin::UnitSpin(int kind, QWidget* parent) : QDoubleSpinBox(parent), kind(kind)
{
    connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &UnitSpin::onEdited);
    if (kind == UnitLength || kind == UnitFeed)
        connect(units::Notifier::instance(), &units::Notifier::changed, this, &UnitSpin::refreshUnits);
    refreshUnits();
}

double UnitSpin::displayFactor() const
{
    return kind != UnitPlain ? lengthDisplayFactor() : 1.0;
}

void UnitSpin::setDecimalsMm(int n)
{
    decimalsMm = n;
    refreshUnits();
}

void UnitSpin::setRangeMm(double lo, double hi)
{
    minMm = lo;
    maxMm = hi;
    refreshUnits();
}

void UnitSpin::setStepMm(double step)
{
    stepMm = step;
    refreshUnits();
}

void UnitSpin::refreshUnits()
{
    const double factor = displayFactor();
    // New decimals or a new range can make the widget round or clamp its value and emit
    // valueChanged; the flag makes onEdited() ignore that, so mmValue survives.
    refreshing = true;
    // Inches get two more decimals and at least 3: a field with 2 in mm shows 4, one with 0 shows
    // 3.
    setDecimals((kind != UnitPlain && factor > 1.0) ? std::max(decimalsMm + 2, 3) : decimalsMm);
    setRange(minMm / factor, maxMm / factor);
    setSingleStep(stepMm / factor);
    const bool inches = outputInches();
    if (kind == UnitLength)
        setSuffix(inches ? " in" : " mm");
    else if (kind == UnitFeed)
        setSuffix(inches ? " in/min" : " mm/min");
    // Starting from mmValue keeps rounding from piling up across unit switches: 10 mm may show as
    // 0.3937 in, yet returns as 10.
    setValue(mmValue / factor);
    refreshing = false;
}

void UnitSpin::onEdited(double shown)
{
    if (refreshing)
        return;
    mmValue = shown * displayFactor();
    emit mmValueChanged(mmValue);
}

void UnitSpin::setMm(double x)
{
    mmValue = x > maxMm ? maxMm : (x < minMm ? minMm : x);
    refreshing = true;
    setValue(mmValue / displayFactor());
    refreshing = false;
    // Emitted by hand because onEdited() was muted above; it fires even when the value is
    // unchanged.
    emit mmValueChanged(mmValue);
}
