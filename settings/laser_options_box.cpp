#include "settings/laser_options_box.h"

#include "common/spin_fields.h"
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

LaserOptionsBox::LaserOptionsBox(QWidget* parent) : QGroupBox("Laser process", parent)
{
    setToolTip("Machine-wide laser settings (apply when Machine = Laser).");
    auto* column = new QVBoxLayout(this);

    auto* powerGroup = new QGroupBox("Power", this);
    auto* power = new QFormLayout(powerGroup);
    dynamicCheck = new QCheckBox("Dynamic power (M4 — scaled to actual speed)", powerGroup);
    dynamicCheck->setChecked(true);
    dynamicCheck->setToolTip("M4: the controller scales power with actual feed, so corners\n"
                             "and accel ramps don't burn deeper. M3 = constant power.");
    power->addRow(dynamicCheck);
    maxPowerSpin = makeNumberSpin(1, 100000, 50, 0, 1000, QString(), QString(), powerGroup);
    power->addRow("Max power (S)", maxPowerSpin);
    cutPctSpin = makeIntegerSpin(1, 100, 100, " %", QString(), powerGroup);
    cutPctSpin->setToolTip("Cutting power as a % of max S. In M3 (constant) mode this is the\n"
                           "only way to cut below full power; in M4 it sets the feed-scaled ceiling.");
    power->addRow("Cut power", cutPctSpin);
    minPowerSpin = makeIntegerSpin(0, 99, 0, " %", "off", powerGroup);
    minPowerSpin->setToolTip("Corner clamp: never drop below this % of power in dynamic mode\n"
                             "(too little power stalls the cut; KX-LASER directive).");
    power->addRow("Min power", minPowerSpin);
    column->addWidget(powerGroup);

    auto* beamGroup = new QGroupBox("Beam && assist gas", this);
    auto* beam = new QFormLayout(beamGroup);
    freqSpin = makeNumberSpin(0, 100000, 100, 0, 0, QString(), "CW", beamGroup);
    beam->addRow("Frequency (Hz)", freqSpin);
    dutySpin = makeIntegerSpin(0, 100, 0, " %", "—", beamGroup);
    beam->addRow("Duty cycle", dutySpin);
    gasCombo = makeGasCombo(beamGroup);
    gasCombo->setToolTip("O2 low pressure for carbon steel (burn assist);\n"
                         "N2 high pressure for stainless/aluminum (melt ejection).");
    beam->addRow("Assist gas", gasCombo);
    gasBarSpin = makeNumberSpin(0, 30, 0.5, 1, 0, QString(), "—", beamGroup);
    beam->addRow("Pressure (bar)", gasBarSpin);
    column->addWidget(beamGroup);

    auto* focusGroup = new QGroupBox("Focus && pierce", this);
    auto* focus = new QFormLayout(focusGroup);
    emitZCheck = new QCheckBox("Emit Z moves (focus choreography)", focusGroup);
    focus->addRow(emitZCheck);
    focusZSpin = makeUnitSpin(UnitLength, -50, 50, 0.1, 2, 0, focusGroup);
    focusZSpin->setToolTip("Cutting focus height. Negative = focus inside the material\n"
                           "(typical for N2 cutting of thicker stock).");
    focus->addRow("Focus Z", focusZSpin);

    // 0 is the middle of the usable range, so a special text at the minimum
    // cannot say "at focus"; a note beside the field does, while it reads 0.
    auto* pierceRow = new QWidget(focusGroup);
    auto* pierceLayout = new QHBoxLayout(pierceRow);
    pierceLayout->setContentsMargins(0, 0, 0, 0);
    pierceZSpin = makeUnitSpin(UnitLength, -50, 50, 0.5, 2, 0, pierceRow);
    pierceZSpin->setToolTip("Pierce standoff: stay high during the pierce blast to protect\n"
                            "the nozzle from spatter, then descend to the cutting focus.");
    pierceAtFocus = new QLabel(pierceRow);
    pierceAtFocus->setStyleSheet("color: #9aa0a8;");
    pierceAtFocus->setMinimumWidth(pierceAtFocus->fontMetrics().horizontalAdvance("at focus") + 4);
    pierceLayout->addWidget(pierceZSpin, 1);
    pierceLayout->addWidget(pierceAtFocus);
    focus->addRow("Pierce Z", pierceRow);
    connect(pierceZSpin, &UnitSpin::mmValueChanged, this, [this] { refreshPierceHint(); });
    refreshPierceHint();

    piercePctSpin = makeIntegerSpin(1, 100, 100, " %", QString(), focusGroup);
    focus->addRow("Pierce power", piercePctSpin);
    pierceSecSpin = makeNumberSpin(0, 30, 0.1, 2, 0, QString(), "off", focusGroup);
    focus->addRow("Pierce dwell (s)", pierceSecSpin);
    passesSpin = makeIntegerSpin(1, 20, 1, QString(), QString(), focusGroup);
    passesSpin->setToolTip("Repeat each closed cut loop N times (thick material).");
    focus->addRow("Passes", passesSpin);
    column->addWidget(focusGroup);
    column->addStretch();
}

void LaserOptionsBox::refreshPierceHint()
{
    pierceAtFocus->setText(pierceZSpin->mm() == 0.0 ? "at focus" : QString());
}

void LaserOptionsBox::fillLaserOptions(quenmo::CutJobOptions& out) const
{
    out.dynamic = dynamicCheck->isChecked();
    out.maxPower = maxPowerSpin->value();
    out.cutPct = cutPctSpin->value();
    out.minPower = minPowerSpin->value();
    out.duty = dutySpin->value();
    out.piercePct = piercePctSpin->value();
    out.freq = freqSpin->value();
    out.gasBar = gasBarSpin->value();
    out.pierceSec = pierceSecSpin->value();
    out.gas = quenmo::GasKind(gasCombo->currentIndex());
    out.emitZ = emitZCheck->isChecked();
    out.focusZ = focusZSpin->mm();
    out.pierceZ = pierceZSpin->mm();
    out.passes = passesSpin->value();
}

QJsonObject LaserOptionsBox::saveLaserState() const
{
    QJsonObject s;
    s.insert("dynamic", dynamicCheck->isChecked());
    s.insert("maxPower", maxPowerSpin->value());
    s.insert("cutPct", cutPctSpin->value());
    s.insert("minPower", minPowerSpin->value());
    s.insert("freq", freqSpin->value());
    s.insert("duty", dutySpin->value());
    s.insert("gas", gasCombo->currentIndex());
    s.insert("gasBar", gasBarSpin->value());
    s.insert("emitZ", emitZCheck->isChecked());
    s.insert("focusZ", focusZSpin->mm());
    s.insert("pierceZ", pierceZSpin->mm());
    s.insert("piercePct", piercePctSpin->value());
    s.insert("pierceSec", pierceSecSpin->value());
    s.insert("passes", passesSpin->value());
    return s;
}

void LaserOptionsBox::loadLaserState(const QJsonObject& s)
{
    dynamicCheck->setChecked(s.value("dynamic").toBool(true));
    maxPowerSpin->setValue(s.value("maxPower").toDouble(1000));
    cutPctSpin->setValue(s.value("cutPct").toInt(100));
    minPowerSpin->setValue(s.value("minPower").toInt(0));
    freqSpin->setValue(s.value("freq").toDouble(0));
    dutySpin->setValue(s.value("duty").toInt(0));
    gasCombo->setCurrentIndex(s.value("gas").toInt(0));
    gasBarSpin->setValue(s.value("gasBar").toDouble(0));
    emitZCheck->setChecked(s.value("emitZ").toBool(false));
    focusZSpin->setMm(s.value("focusZ").toDouble(0));
    pierceZSpin->setMm(s.value("pierceZ").toDouble(0));
    piercePctSpin->setValue(s.value("piercePct").toInt(100));
    pierceSecSpin->setValue(s.value("pierceSec").toDouble(0));
    passesSpin->setValue(s.value("passes").toInt(1));
}
