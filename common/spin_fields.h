// Field factories shared by the settings boxes and pages, so every number field
// is set up the same way.
#pragma once

#include <QString>
#include <QStringList>

class QDoubleSpinBox;
class QSpinBox;
class QWidget;
class UnitSpin;

// A UnitSpin configured range, decimals, step, then value (in mm, mm/min or plain).
UnitSpin* makeUnitSpin(int kind, double lo, double hi, double step, int decimals, double value,
                       QWidget* parent = nullptr);

// A plain number field; `special` is shown at the lower bound when not empty.
QDoubleSpinBox* makeNumberSpin(double lo, double hi, double step, int decimals, double value,
                               const QString& suffix, const QString& special, QWidget* parent);

QSpinBox* makeIntegerSpin(int lo, int hi, int value, const QString& suffix, const QString& special,
                          QWidget* parent);

// The gas chooser's items; an index is the GasKind value (0 air, 1 oxygen, 2 nitrogen).
QStringList gasChoices();
