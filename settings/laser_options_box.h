// Machine-wide laser process settings: power, pulsing, assist gas, focus and
// pierce, passes. Every page that builds a cutting job copies them in through
// fillLaserOptions; the box saves itself as the project section "laser".
#pragma once

#include "engine/cut2d/cut_job.h"

#include <QGroupBox>
#include <QJsonObject>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class UnitSpin;

class LaserOptionsBox : public QGroupBox {
public:
    explicit LaserOptionsBox(QWidget* parent = nullptr);

    void fillLaserOptions(quenmo::CutJobOptions& out) const;
    QJsonObject saveLaserState() const;
    void loadLaserState(const QJsonObject& section);

private:
    void refreshPierceHint();

    QCheckBox* dynamicCheck = nullptr;
    QDoubleSpinBox* maxPowerSpin = nullptr;
    QSpinBox* cutPctSpin = nullptr;
    QSpinBox* minPowerSpin = nullptr;
    QDoubleSpinBox* freqSpin = nullptr;
    QSpinBox* dutySpin = nullptr;
    QComboBox* gasCombo = nullptr;
    QDoubleSpinBox* gasBarSpin = nullptr;
    QCheckBox* emitZCheck = nullptr;
    UnitSpin* focusZSpin = nullptr;
    UnitSpin* pierceZSpin = nullptr;
    QSpinBox* piercePctSpin = nullptr;
    QDoubleSpinBox* pierceSecSpin = nullptr;
    QSpinBox* passesSpin = nullptr;
    QLabel* pierceAtFocus = nullptr;
};
