/*
 * Creates number fields that are fully configured on return. The UnitSpin factory hands over mm
 * values and leaves conversion to the widget, while the other two set Qt's own properties
 * directly.
 */
#include "common/spin_fields.h"

#include "common/units.h"

#include <QDoubleSpinBox>
#include <QSpinBox>

UnitSpin* makeUnitSpin(int kind, double lo, double hi, double step, int decimals, double value, QWidget* parent)
{
    auto* spin = new UnitSpin(kind, parent);
    // The range must precede setMm(), which clamps to it: under the default minimum of 0, a
    // negative value would be stored as 0.
    spin->setRangeMm(lo, hi);
    spin->setDecimalsMm(decimals);
    spin->setStepMm(step);
    spin->setMm(value);
    return spin;
}

QDoubleSpinBox* makeNumberSpin(double lo, double hi, double step, int decimals, double value,
                               const QString& suffix, const QString& special, QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    // Decimals come first because QDoubleSpinBox rounds its bounds and value to them: at the
    // default of 2, a bound of 0.001 would become 0.
    spin->setDecimals(decimals);
    spin->setRange(lo, hi);
    spin->setSingleStep(step);
    spin->setValue(value);
    spin->setSuffix(suffix);
    spin->setSpecialValueText(special);
    return spin;
}

QSpinBox* makeIntegerSpin(int lo, int hi, int value, const QString& suffix, const QString& special, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(lo, hi);
    spin->setSingleStep(1);
    spin->setValue(value);
    spin->setSuffix(suffix);
    spin->setSpecialValueText(special);
    return spin;
}

QStringList gasChoices()
{
    return {"Air", "Oxygen (O2)", "Nitrogen (N2)"};
}
