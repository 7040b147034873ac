#include "plasma_options_box.h"

#include "units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const double kAntiDiveMax = 1000000.0;

// An emptied field must count as finished input (it means "off"), and digit
// grouping is refused outright: "1,200" would otherwise pass the validator
// and then fail to read as a number.
class AntiDiveValidator : public QDoubleValidator {
public:
    explicit AntiDiveValidator(QObject* parent) : QDoubleValidator(0.0, kAntiDiveMax, 1, parent)
    {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        setLocale(c);
        setNotation(QDoubleValidator::StandardNotation);
    }

    State validate(QString& input, int& pos) const override
    {
        if (input.trimmed().isEmpty())
            return Acceptable;
        return QDoubleValidator::validate(input, pos);
    }
};

UnitSpin* makeUnitSpin(int kind, double lo, double hi, double step, int decimals, double value,
                       QWidget* parent)
{
    auto* spin = new UnitSpin(kind, parent);
    spin->setRangeMm(lo, hi);
    spin->setDecimalsMm(decimals);
    spin->setStepMm(step);
    spin->setMm(value);
    return spin;
}

QDoubleSpinBox* makeNumber(double lo, double hi, double step, int decimals, const QString& suffix,
                           const QString& special, QWidget* parent)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setDecimals(decimals);
    spin->setRange(lo, hi);
    spin->setSingleStep(step);
    spin->setValue(lo);
    spin->setSuffix(suffix);
    spin->setSpecialValueText(special);
    return spin;
}

QSpinBox* makeInteger(int lo, int hi, int value, const QString& suffix, const QString& special,
                      QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(lo, hi);
    spin->setSingleStep(1);
    spin->setValue(value);
    spin->setSuffix(suffix);
    spin->setSpecialValueText(special);
    return spin;
}

QComboBox* makeGasCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->addItems({"Air", "Oxygen (O2)", "Nitrogen (N2)"});
    return combo;
}

bool selectByData(QComboBox* combo, const QVariant& data)
{
    const int index = combo->findData(data);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

}  // namespace

PlasmaOptionsBox::PlasmaOptionsBox(QWidget* parent) : QGroupBox("Plasma torch", parent)
{
    setToolTip("Machine-wide torch settings (apply when Machine = Plasma).\n"
               "Pierce height 0 = XY-only output for tables without a Z axis.");
    auto* column = new QVBoxLayout(this);

    auto* chartGroup = new QGroupBox("Material (cut chart)", this);
    chartForm = new QFormLayout(chartGroup);
    column->addWidget(chartGroup);

    auto* heightsGroup = new QGroupBox("Heights && probing", this);
    auto* heights = new QFormLayout(heightsGroup);
    resolveCheck = new QCheckBox("Resolve at controller (Drovelin runs the pierce)", heightsGroup);
    resolveCheck->setObjectName("resolveAtController");
    resolveCheck->setToolTip(
        "For a Drovelin plasma profile. The program names the cut-chart row and\n"
        "the machine probes, pierces and sets its cut height from ITS copy of the\n"
        "row, with its own corrections. The program then has no probe, Z moves or\n"
        "pierce dwell of its own; the probe settings below are the machine's.\n"
        "Needs an applied cut chart. Off: the heights are written into the program\n"
        "and it runs on any controller.");
    heights->addRow(resolveCheck);
    probeCombo = new QComboBox(heightsGroup);
    probeCombo->addItems({"Off (manual Z zero)", "Every pierce", "Skip within radius"});
    probeCombo->setObjectName("probeMode");
    probeCombo->setToolTip("IHS plate probing before piercing. Plates warp — probe every\n"
                           "pierce for bowed sheets, or skip re-probing near the last probe.");
    heights->addRow("Probe (IHS)", probeCombo);
    skipDistSpin = makeUnitSpin(UnitLength, 1, 5000, 10, 0, 50, heightsGroup);
    heights->addRow("Re-probe beyond", skipDistSpin);
    pierceHeightSpin = makeUnitSpin(UnitLength, 0, 50, 0.1, 2, 3.8, heightsGroup);
    pierceHeightSpin->setObjectName("pierceHeight");
    pierceHeightSpin->setToolTip("Height above the plate for the pierce (typically 1.5-2x cut height).\n"
                                 "0 disables all Z output.");
    heights->addRow("Pierce height", pierceHeightSpin);
    cutHeightSpin = makeUnitSpin(UnitLength, 0.1, 50, 0.1, 2, 1.5, heightsGroup);
    cutHeightSpin->setObjectName("cutHeight");
    heights->addRow("Cut height", cutHeightSpin);
    floatOffsetSpin = makeUnitSpin(UnitLength, 0, 20, 0.1, 2, 0, heightsGroup);
    floatOffsetSpin->setToolTip("Float-switch over-travel: how far the head keeps moving after\n"
                                "the tip touches the plate before the switch trips.");
    heights->addRow("Float offset", floatOffsetSpin);
    probeFeedSpin = makeUnitSpin(UnitFeed, 10, 5000, 50, 0, 300, heightsGroup);
    heights->addRow("Probe/plunge feed", probeFeedSpin);
    column->addWidget(heightsGroup);

    auto* thcGroup = new QGroupBox("Height control (THC)", this);
    auto* thc = new QFormLayout(thcGroup);
    arcVoltageSpin = makeNumber(0, 300, 1, 0, " V", "off", thcGroup);
    arcVoltageSpin->setToolTip(
        "Target arc VOLTAGE = commanded torch height (the core plasma setpoint:\n"
        "higher volts → the THC holds the torch higher). From the cut chart per\n"
        "material/thickness/amps. 0 = off (rely on Auto reference).");
    thc->addRow("Arc voltage", arcVoltageSpin);
    autoRefCheck = new QCheckBox("Auto reference (sample arc voltage at cut start)", thcGroup);
    autoRefCheck->setToolTip(
        "AUTOREF: the THC samples the actual arc voltage once the cut settles and\n"
        "uses THAT as the reference instead of the fixed setpoint — compensates\n"
        "consumable wear.");
    thc->addRow(autoRefCheck);
    thcDelaySpin = makeNumber(0, 5, 0.05, 2, " s", "off", thcGroup);
    thcDelaySpin->setToolTip(
        "DELAY: wait this long after the arc fires before THC engages, so the arc\n"
        "voltage settles first (otherwise it captures a bad reference).");
    thc->addRow("THC delay", thcDelaySpin);
    heightPlusSpin = makeUnitSpin(UnitLength, 0, 50, 0.5, 1, 0, thcGroup);
    heightPlusSpin->setToolTip("HEIGHTMAX: how far ABOVE cut height the THC may raise the torch\n"
                               "(the up limit of the correction window).");
    thc->addRow("Height correction +", heightPlusSpin);
    heightMinusSpin = makeUnitSpin(UnitLength, 0, 50, 0.5, 1, 0, thcGroup);
    heightMinusSpin->setToolTip("HEIGHTMIN: how far BELOW cut height the THC may lower the torch\n"
                                "(the down limit — keep small to protect the tip).");
    thc->addRow("Height correction −", heightMinusSpin);
    antiDiveEdit = new QLineEdit(thcGroup);
    antiDiveEdit->setValidator(new AntiDiveValidator(antiDiveEdit));
    antiDiveEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    antiDiveEdit->setPlaceholderText("off");
    antiDiveEdit->setToolTip(
        "ANTIDIVE: the torch holds its height while it cuts slower than this speed\n"
        "(slowing in corners raises arc voltage and would drive the torch down\n"
        "into the plate). Set it a little under the cut feed. Empty or 0 = off.");
    thc->addRow("Anti-dive: hold the height under", antiDiveEdit);
    deadbandSpin = makeNumber(0, 20, 0.5, 1, " V", "off", thcGroup);
    deadbandSpin->setToolTip("DEADBAND: voltage tolerance around the setpoint before the torch is\n"
                             "moved — avoids the head hunting on normal arc-voltage ripple.");
    thc->addRow("Deadband", deadbandSpin);
    thcOutputSpin = makeInteger(-1, 63, -1, QString(), "off", thcGroup);
    thcOutputSpin->setToolTip("Digital output for THC enable: emits M62/M63 P<n> around each cut.\n"
                              "-1 = never emit.");
    thc->addRow("THC output #", thcOutputSpin);
    holeDiaSpin = makeUnitSpin(UnitLength, 0, 500, 1, 1, 0, thcGroup);
    holeDiaSpin->setSpecialValueText("off");
    holeDiaSpin->setToolTip("Hole rule: closed contours smaller than this Ø cut with THC\n"
                            "frozen and reduced feed (small holes distort arc voltage).");
    thc->addRow("Skip holes under Ø", holeDiaSpin);
    holeFeedSpin = makeInteger(10, 100, 60, " %", QString(), thcGroup);
    thc->addRow("Hole feed", holeFeedSpin);
    overburnSpin = makeUnitSpin(UnitLength, 0, 25, 0.5, 1, 0, thcGroup);
    overburnSpin->setSpecialValueText("off");
    overburnSpin->setToolTip("Keep cutting this far past 360° on holes — smooths the divot\n"
                             "where the arc crosses the lead-in kerf. Holes get no lead-out.");
    thc->addRow("Hole overburn", overburnSpin);
    loopsCheck = new QCheckBox("Corner loops (sharp outside corners)", thcGroup);
    loopsCheck->setToolTip("Loop out into scrap at sharp corners so the machine never\n"
                           "decelerates ON the part edge — dross-free square corners.");
    thc->addRow(loopsCheck);
    loopLenSpin = makeUnitSpin(UnitLength, 0, 50, 0.5, 1, 0, thcGroup);
    loopLenSpin->setSpecialValueText("auto");
    thc->addRow("Loop length", loopLenSpin);
    column->addWidget(thcGroup);

    auto* consoleGroup = new QGroupBox("Power console (amps / gas / pressure)", this);
    consoleGroup->setToolTip(
        "The plasma power supply's process. Sent to a serial console (power\n"
        "supplies etc.) by the Drovelin controller; on a manual machine these are a record\n"
        "the operator dials by hand.");
    auto* console = new QFormLayout(consoleGroup);
    ampsSpin = makeNumber(0, 800, 5, 0, " A", "off", consoleGroup);
    ampsSpin->setToolTip("AMPS: cut current (defines the process with material/thickness).\n"
                         "0 = not emitted / set manually.");
    console->addRow("Cut current", ampsSpin);
    gasCombo = makeGasCombo(consoleGroup);
    gasCombo->setToolTip("Plasma/shield gas selection sent to the console.");
    console->addRow("Gas", gasCombo);
    pressureSpin = makeNumber(0, 15, 0.1, 1, " bar", "off", consoleGroup);
    pressureSpin->setToolTip("Gas/air PRESSURE. 0 = not emitted (manual regulator knob).");
    console->addRow("Pressure", pressureSpin);
    column->addWidget(consoleGroup);
    column->addStretch();

    connect(probeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PlasmaOptionsBox::updateProbeEnables);
    connect(resolveCheck, &QCheckBox::toggled, this, &PlasmaOptionsBox::updateProbeEnables);
    connect(pierceHeightSpin, &UnitSpin::mmValueChanged, this, &PlasmaOptionsBox::onHeightEdited);
    connect(cutHeightSpin, &UnitSpin::mmValueChanged, this, &PlasmaOptionsBox::onHeightEdited);
    connect(antiDiveEdit, &QLineEdit::editingFinished, this, &PlasmaOptionsBox::onAntiDiveEdited);
    connect(units::Notifier::instance(), &units::Notifier::changed, this,
            &PlasmaOptionsBox::refreshAntiDiveText);

    updateProbeEnables();
}

void PlasmaOptionsBox::updateProbeEnables()
{
    const bool local = !resolveCheck->isChecked();
    probeCombo->setEnabled(local);
    floatOffsetSpin->setEnabled(local);
    probeFeedSpin->setEnabled(local);
    skipDistSpin->setEnabled(local && probeCombo->currentIndex() == 2);
}

void PlasmaOptionsBox::onAntiDiveEdited()
{
    bool ok = false;
    double value = antiDiveEdit->text().trimmed().toDouble(&ok);
    if (!ok)
        value = 0.0;
    if (outputInches())
        value *= 25.4;
    antiDiveFeed = std::max(value, 0.0);
    refreshAntiDiveText();
}

void PlasmaOptionsBox::refreshAntiDiveText()
{
    if (antiDiveFeed <= 0.0) {
        antiDiveEdit->clear();
        return;
    }
    if (outputInches())
        antiDiveEdit->setText(QString::number(antiDiveFeed / 25.4, 'f', 1));
    else
        antiDiveEdit->setText(QString::number(antiDiveFeed, 'f', 0));
}

void PlasmaOptionsBox::clearAppliedRow()
{
    appliedLibrary.clear();
    appliedProcess = 0;
    appliedMaterial.clear();
    appliedThickness = 0.0;
}

void PlasmaOptionsBox::onHeightEdited()
{
    if (loading || appliedMaterial.isEmpty())
        return;
    clearAppliedRow();
    if (noteLabel)
        noteLabel->setText("Heights edited by hand — the program no longer names a chart row. "
                           "Apply again to go back to the chart.");
}

void PlasmaOptionsBox::fillPlasmaOptions(quenmo::CutJobOptions& out) const
{
    using quenmo::GasKind;
    using quenmo::ProbeMode;
    const int probe = probeCombo->currentIndex();
    out.probeMode = probe == 1 ? ProbeMode::EveryPierce
                               : (probe == 2 ? ProbeMode::SkipWithinRadius : ProbeMode::Off);
    out.skipDist = skipDistSpin->mm();
    out.pierceH = pierceHeightSpin->mm();
    out.cutH = cutHeightSpin->mm();
    out.floatOfs = floatOffsetSpin->mm();
    out.probeFeed = probeFeedSpin->mm();
    out.thcOut = thcOutputSpin->value();
    out.thcVoltage = arcVoltageSpin->value();
    out.thcDelay = thcDelaySpin->value();
    out.thcDeadband = deadbandSpin->value();
    out.autoRef = autoRefCheck->isChecked();
    out.thcHmax = heightPlusSpin->mm();
    out.thcHmin = heightMinusSpin->mm();
    out.antiDiveFeed = antiDiveFeed;
    out.plasmaAmps = ampsSpin->value();
    out.plasmaGas = GasKind(gasCombo->currentIndex());
    out.plasmaPressure = pressureSpin->value();
    out.holeDia = holeDiaSpin->mm();
    out.holeFeed = holeFeedSpin->value() / 100.0;
    out.overburn = overburnSpin->mm();
    out.loops = loopsCheck->isChecked();
    out.loopLen = loopLenSpin->mm();
    out.appliedLibrary = appliedLibrary.toStdString();
    out.appliedProcess = appliedProcess;
    out.appliedMaterial = appliedMaterial.toStdString();
    out.appliedThickness = appliedThickness;
    out.resolveAtController = resolveCheck->isChecked();
}

QJsonObject PlasmaOptionsBox::savePlasmaState() const
{
    QJsonObject s;
    s.insert("probeMode", probeCombo->currentIndex());
    s.insert("skipDist", skipDistSpin->mm());
    s.insert("pierceH", pierceHeightSpin->mm());
    s.insert("cutH", cutHeightSpin->mm());
    s.insert("floatOfs", floatOffsetSpin->mm());
    s.insert("probeFeed", probeFeedSpin->mm());
    s.insert("resolveAtController", resolveCheck->isChecked());
    s.insert("thcOut", thcOutputSpin->value());
    s.insert("thcVoltage", arcVoltageSpin->value());
    s.insert("autoRef", autoRefCheck->isChecked());
    s.insert("thcDelay", thcDelaySpin->value());
    s.insert("thcHmax", heightPlusSpin->mm());
    s.insert("thcHmin", heightMinusSpin->mm());
    s.insert("antiDiveFeed", antiDiveFeed);
    s.insert("thcDeadband", deadbandSpin->value());
    s.insert("plasmaAmps", ampsSpin->value());
    s.insert("plasmaGas", gasCombo->currentIndex());
    s.insert("plasmaPressure", pressureSpin->value());
    s.insert("holeDia", holeDiaSpin->mm());
    s.insert("holeFeed", holeFeedSpin->value());
    s.insert("overburn", overburnSpin->mm());
    s.insert("loops", loopsCheck->isChecked());
    s.insert("loopLen", loopLenSpin->mm());
    if (libraryCombo && libraryCombo->currentIndex() >= 0)
        s.insert("chartLibrary", libraryCombo->currentData().toString());
    s.insert("chartMaterial", materialCombo && materialCombo->currentIndex() >= 0
                                  ? materialCombo->currentData().toString()
                                  : QString());
    s.insert("chartProcess", processCombo && processCombo->currentIndex() >= 0
                                 ? processCombo->currentData().toInt()
                                 : 0);
    s.insert("chartThickness", thicknessCombo ? thicknessCombo->currentText() : QString());
    if (!appliedMaterial.isEmpty()) {
        QJsonObject applied;
        applied.insert("library", appliedLibrary);
        applied.insert("process", appliedProcess);
        applied.insert("material", appliedMaterial);
        applied.insert("thicknessMm", appliedThickness);
        s.insert("chartApplied", applied);
    }
    return s;
}

void PlasmaOptionsBox::loadPlasmaState(const QJsonObject& s)
{
    struct LoadingScope {
        bool& flag;
        explicit LoadingScope(bool& f) : flag(f) { flag = true; }
        ~LoadingScope() { flag = false; }
    } scope(loading);

    probeCombo->setCurrentIndex(s.value("probeMode").toInt(0));
    skipDistSpin->setMm(s.value("skipDist").toDouble(50));
    pierceHeightSpin->setMm(s.value("pierceH").toDouble(3.8));
    cutHeightSpin->setMm(s.value("cutH").toDouble(1.5));
    floatOffsetSpin->setMm(s.value("floatOfs").toDouble(0));
    probeFeedSpin->setMm(s.value("probeFeed").toDouble(300));
    resolveCheck->setChecked(s.value("resolveAtController").toBool(false));
    thcOutputSpin->setValue(s.value("thcOut").toInt(-1));
    arcVoltageSpin->setValue(s.value("thcVoltage").toDouble(0));
    autoRefCheck->setChecked(s.value("autoRef").toBool(false));
    thcDelaySpin->setValue(s.value("thcDelay").toDouble(0));
    heightPlusSpin->setMm(s.value("thcHmax").toDouble(0));
    heightMinusSpin->setMm(s.value("thcHmin").toDouble(0));
    // Held to the field's own range, so a stray file value cannot show as a
    // three-hundred-digit number.
    antiDiveFeed = std::clamp(s.value("antiDiveFeed").toDouble(0), 0.0, kAntiDiveMax);
    refreshAntiDiveText();
    deadbandSpin->setValue(s.value("thcDeadband").toDouble(0));
    ampsSpin->setValue(s.value("plasmaAmps").toDouble(0));
    gasCombo->setCurrentIndex(s.value("plasmaGas").toInt(0));
    pressureSpin->setValue(s.value("plasmaPressure").toDouble(0));
    holeDiaSpin->setMm(s.value("holeDia").toDouble(0));
    holeFeedSpin->setValue(s.value("holeFeed").toInt(60));
    overburnSpin->setMm(s.value("overburn").toDouble(0));
    loopsCheck->setChecked(s.value("loops").toBool(false));
    loopLenSpin->setMm(s.value("loopLen").toDouble(0));

    if (libraryCombo)
        selectByData(libraryCombo, s.value("chartLibrary").toString());
    if (materialCombo)
        selectByData(materialCombo, s.value("chartMaterial").toString());
    if (processCombo)
        selectByData(processCombo, s.value("chartProcess").toInt(-1));
    const QString thickness = s.value("chartThickness").toString();
    if (thicknessCombo && !thickness.isEmpty()) {
        const int index = thicknessCombo->findText(thickness, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            thicknessCombo->setCurrentIndex(index);
        else
            thicknessCombo->setEditText(thickness);
    }

    const QJsonObject applied = s.value("chartApplied").toObject();
    appliedLibrary = applied.value("library").toString();
    appliedProcess = applied.value("process").toInt(0);
    appliedMaterial = applied.value("material").toString();
    appliedThickness = applied.value("thicknessMm").toDouble(0);
}
