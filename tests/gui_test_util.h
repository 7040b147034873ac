// Small helpers shared by the GUI tests.
#pragma once

#include "units.h"

#include <QSettings>

// Switches the display unit the way the Options dialog does: write the
// setting, then tell every unit-aware widget.
inline void setInches(bool inches)
{
    QSettings().setValue("units/outputInches", inches);
    emit units::Notifier::instance()->changed();
}
