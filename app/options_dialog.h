// Tools ▸ Options: the display and output unit and arc output. Both are
// settings-store values read afresh by outputInches() and arcOutput().
#pragma once

#include <QString>

class QWidget;

// Runs the dialog; on OK stores both settings, tells every unit-aware widget
// and returns the status text to show. Cancel returns an empty text.
QString runOptionsDialog(QWidget* parent);
