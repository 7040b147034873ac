/*
 * Shows the torch settings and a cut-chart chooser, and copies both into a cutting job. Most
 * settings come from a table of rows; the anti-dive speed and the chart row in use are kept in
 * members beside it. The chooser is a chain: library, material, process and thickness, where a
 * change in one refills those after it. Applying a chart looks the row up, writes its values into
 * the fields and remembers which row it was, until a height is edited by hand. Loading a project
 * follows the same chain, with a flag that keeps loaded heights from counting as hand edits.
 */
#include "settings/plasma_options_box.h"

#include "common/field_table.h"
#include "common/spin_fields.h"
#include "common/units.h"
#include "engine/core/geometry.h"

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
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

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

    // Return and focus-out finish only acceptable text: a number above the
    // range or a lone "." would otherwise stay shown while every program kept
    // the old value. Above the range reads as the top, no number as off.
    void fixup(QString& input) const override
    {
        // With the top at 1000000, "2500000" becomes "1000000" and a lone "." becomes empty. The
        // 'f' format matters: the default one would write the top as 1e+06, which the validator
        // refuses.
        bool ok = false;
        const double value = input.trimmed().toDouble(&ok);
        if (!ok)
            input.clear();
        else if (value > top())
            input = QString::number(top(), 'f', 0);
    }
};

QString materialText(const QString& id)
{
    // "mild_steel" becomes "Mild steel". The test for empty text guards the access to the first
    // character.
    QString text = id;
    text.replace('_', ' ');
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The thickness text of the chooser for a value in mm.
QString thicknessNumber(double mm, bool inches)
{
    // Three decimals in inches, one in millimetres: 12.7 mm reads "0.500" or "12.7".
    // selectSavedThickness compares these rounded texts, so a change of decimals also changes
    // which saved thicknesses find their row.
    return inches ? QString::number(mm / quenmo::kMmPerInch, 'f', 3) : QString::number(mm, 'f', 1);
}

// A thickness typed or saved as text: its first token, a decimal comma taken
// as a point. Not-a-number, infinite or not above 0 gives false.
bool readThicknessNumber(const QString& text, double& value)
{
    // Splitting gives at least one part even for empty text, so first() has something to return.
    // "6,5 mm" gives 6.5. The value is written on failure too, so callers may use it only after
    // true.
    QString token = text.split(' ').first();
    token.replace(',', '.');
    bool ok = false;
    value = token.toDouble(&ok);
    return ok && std::isfinite(value) && value > 0.0;
}

using quenmo::CutJobOptions;
using Row = FieldRow<CutJobOptions>;

// Form order is tab order; a row's default is the job record's own.
std::vector<Row> plasmaFields()
{
    // The group names must match those passed to build in the constructor, and the keys those it
    // looks fields up by. The custom row has no member of the job record; its widget comes from
    // the function given to the "thc" build, and its value is handled by hand.
    return {
        Row::check("resolveAtController", "Resolve at controller (Drovelin runs the pierce)",
                   &CutJobOptions::resolveAtController)
            .group("heights")
            .name("resolveAtController")
            .tip("For a Drovelin plasma profile. The program names the cut-chart row and\n"
                 "the machine probes, pierces and sets its cut height from ITS copy of the\n"
                 "row, with its own corrections. The program then has no probe, Z moves or\n"
                 "pierce dwell of its own; the probe settings below are the machine's.\n"
                 "Needs an applied cut chart. Off: the heights are written into the program\n"
                 "and it runs on any controller."),
        Row::choice("probeMode", "Probe (IHS)", {"Off (manual Z zero)", "Every pierce", "Skip within radius"},
                    &CutJobOptions::probeMode)
            .mapped([](const CutJobOptions& o) { return double(o.probeMode); },
                    [](CutJobOptions& o, double index) {
                        // Entry 1 is every pierce, entry 2 the radius mode, and any other index
                        // turns probing off. The reading side passes the enum value as the index,
                        // so the list order and the enum must agree; updateProbeEnables also
                        // counts on entry 2.
                        o.probeMode = index == 1 ? quenmo::ProbeMode::EveryPierce
                                                 : (index == 2 ? quenmo::ProbeMode::SkipWithinRadius
                                                               : quenmo::ProbeMode::Off);
                    })
            .group("heights")
            .name("probeMode")
            .tip("IHS plate probing before piercing. Plates warp — probe every\n"
                 "pierce for bowed sheets, or skip re-probing near the last probe."),
        Row::length("skipDist", "Re-probe beyond", 1, 5000, 10, 0, &CutJobOptions::skipDist).group("heights"),
        Row::length("pierceH", "Pierce height", 0, 50, 0.1, 2, &CutJobOptions::pierceH)
            .group("heights")
            .name("pierceHeight")
            .tip("Height above the plate for the pierce (typically 1.5-2x cut height).\n"
                 "0 disables all Z output."),
        Row::length("cutH", "Cut height", 0.1, 50, 0.1, 2, &CutJobOptions::cutH).group("heights").name("cutHeight"),
        Row::length("floatOfs", "Float offset", 0, 20, 0.1, 2, &CutJobOptions::floatOfs)
            .group("heights")
            .tip("Float-switch over-travel: how far the head keeps moving after\n"
                 "the tip touches the plate before the switch trips."),
        Row::feed("probeFeed", "Probe/plunge feed", 10, 5000, 50, 0, &CutJobOptions::probeFeed).group("heights"),

        Row::number("thcVoltage", "Arc voltage", 0, 300, 1, 0, &CutJobOptions::thcVoltage)
            .suffix(" V")
            .special("off")
            .group("thc")
            .tip("Target arc VOLTAGE = commanded torch height (the core plasma setpoint:\n"
                 "higher volts → the THC holds the torch higher). From the cut chart per\n"
                 "material/thickness/amps. 0 = off (rely on Auto reference)."),
        Row::check("autoRef", "Auto reference (sample arc voltage at cut start)", &CutJobOptions::autoRef)
            .group("thc")
            .tip("AUTOREF: the THC samples the actual arc voltage once the cut settles and\n"
                 "uses THAT as the reference instead of the fixed setpoint — compensates\n"
                 "consumable wear."),
        Row::number("thcDelay", "THC delay", 0, 5, 0.05, 2, &CutJobOptions::thcDelay)
            .suffix(" s")
            .special("off")
            .group("thc")
            .tip("DELAY: wait this long after the arc fires before THC engages, so the arc\n"
                 "voltage settles first (otherwise it captures a bad reference)."),
        Row::length("thcHmax", "Height correction +", 0, 50, 0.5, 1, &CutJobOptions::thcHmax)
            .group("thc")
            .tip("HEIGHTMAX: how far ABOVE cut height the THC may raise the torch\n"
                 "(the up limit of the correction window)."),
        Row::length("thcHmin", "Height correction −", 0, 50, 0.5, 1, &CutJobOptions::thcHmin)
            .group("thc")
            .tip("HEIGHTMIN: how far BELOW cut height the THC may lower the torch\n"
                 "(the down limit — keep small to protect the tip)."),
        Row::custom("antiDiveFeed", "Anti-dive: hold the height under").group("thc"),
        Row::number("thcDeadband", "Deadband", 0, 20, 0.5, 1, &CutJobOptions::thcDeadband)
            .suffix(" V")
            .special("off")
            .group("thc")
            .tip("DEADBAND: voltage tolerance around the setpoint before the torch is\n"
                 "moved — avoids the head hunting on normal arc-voltage ripple."),
        Row::integer("thcOut", "THC output #", -1, 63, &CutJobOptions::thcOut)
            .special("off")
            .group("thc")
            .tip("Digital output for THC enable: emits M62/M63 P<n> around each cut.\n"
                 "-1 = never emit."),
        Row::length("holeDia", "Skip holes under Ø", 0, 500, 1, 1, &CutJobOptions::holeDia)
            .special("off")
            .group("thc")
            .tip("Hole rule: closed contours smaller than this Ø cut with THC\n"
                 "frozen and reduced feed (small holes distort arc voltage)."),
        Row::integer("holeFeed", "Hole feed", 10, 100, &CutJobOptions::holeFeed, 100.0).suffix(" %").group("thc"),
        Row::length("overburn", "Hole overburn", 0, 25, 0.5, 1, &CutJobOptions::overburn)
            .special("off")
            .group("thc")
            .tip("Keep cutting this far past 360° on holes — smooths the divot\n"
                 "where the arc crosses the lead-in kerf. Holes get no lead-out."),
        Row::check("loops", "Corner loops (sharp outside corners)", &CutJobOptions::loops)
            .group("thc")
            .tip("Loop out into scrap at sharp corners so the machine never\n"
                 "decelerates ON the part edge — dross-free square corners."),
        Row::length("loopLen", "Loop length", 0, 50, 0.5, 1, &CutJobOptions::loopLen).special("auto").group("thc"),

        Row::number("plasmaAmps", "Cut current", 0, 800, 5, 0, &CutJobOptions::plasmaAmps)
            .suffix(" A")
            .special("off")
            .group("console")
            .tip("AMPS: cut current (defines the process with material/thickness).\n"
                 "0 = not emitted / set manually."),
        Row::choice("plasmaGas", "Gas", gasChoices(), &CutJobOptions::plasmaGas)
            .group("console")
            .tip("Plasma/shield gas selection sent to the console."),
        Row::number("plasmaPressure", "Pressure", 0, 15, 0.1, 1, &CutJobOptions::plasmaPressure)
            .suffix(" bar")
            .special("off")
            .group("console")
            .tip("Gas/air PRESSURE. 0 = not emitted (manual regulator knob)."),
    };
}

bool selectByData(QComboBox* combo, const QVariant& data)
{
    // When the data is not found the selection stays as it was. Callers that ignore the result
    // rely on this: a freshly filled list then keeps its first item.
    const int index = combo->findData(data);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

}  // namespace

PlasmaOptionsBox::PlasmaOptionsBox(QWidget* parent) : QGroupBox("Plasma torch", parent), fields(plasmaFields())
{
    setToolTip("Machine-wide torch settings (apply when Machine = Plasma).\n"
               "Pierce height 0 = XY-only output for tables without a Z axis.");
    auto* column = new QVBoxLayout(this);

    auto* chartGroup = new QGroupBox("Material (cut chart)", this);
    chartForm = new QFormLayout(chartGroup);
    libraryCombo = new QComboBox(chartGroup);
    libraryCombo->setObjectName("chartLibrary");
    libraryCombo->setToolTip("Cut-chart libraries found in cutcharts/ beside the exe.\n"
                             "Drop a vendor chart in that folder and it appears here.");
    // The row count before the row is added is the index the new row will get. It is kept for
    // setRowVisible, so no row may be inserted above it later.
    libraryRow = chartForm->rowCount();
    chartForm->addRow("Library", libraryCombo);
    materialCombo = new QComboBox(chartGroup);
    materialCombo->setObjectName("chartMaterial");
    chartForm->addRow("Material", materialCombo);
    processCombo = new QComboBox(chartGroup);
    processCombo->setObjectName("chartProcess");
    processCombo->setToolTip("Which torch process cuts this material — amperage, gas and\n"
                             "consumable set. Shown only when more than one applies.");
    processRow = chartForm->rowCount();
    chartForm->addRow("Process", processCombo);
    thicknessCombo = new QComboBox(chartGroup);
    thicknessCombo->setObjectName("chartThickness");
    thicknessCombo->setEditable(true);
    // Without this, Return would add the typed text to the list as an item that carries no
    // thickness.
    thicknessCombo->setInsertPolicy(QComboBox::NoInsert);
    thicknessCombo->setToolTip("Chart thicknesses. Type a thickness that isn't listed and the\n"
                               "row is interpolated — speeds and heights blend, but pierce\n"
                               "delay and THC flags come from the THICKER row.");
    chartForm->addRow("Thickness", thicknessCombo);
    applyButton = new QPushButton("Apply cut chart", chartGroup);
    applyButton->setObjectName("chartApply");
    applyButton->setToolTip("Load this row's feed / kerf / pierce delay into the cutting\n"
                            "pages and its heights into the fields below.\n"
                            "Values are STARTING POINTS — tune for your machine and consumables.");
    chartForm->addRow(applyButton);
    noteLabel = new QLabel(chartGroup);
    noteLabel->setObjectName("chartNote");
    // The note shows text from chart and project files; as plain text, any markup in it appears as
    // written.
    noteLabel->setTextFormat(Qt::PlainText);
    noteLabel->setWordWrap(true);
    chartForm->addRow(noteLabel);
    column->addWidget(chartGroup);

    auto* heightsGroup = new QGroupBox("Heights && probing", this);
    fields.build(new QFormLayout(heightsGroup), heightsGroup, "heights");
    column->addWidget(heightsGroup);

    auto* thcGroup = new QGroupBox("Height control (THC)", this);
    // Creates the widget for the custom row of this group. It sets antiDiveEdit, so the group must
    // be built before the connections below use that pointer.
    fields.build(new QFormLayout(thcGroup), thcGroup, "thc", [this](const Row&, QWidget* parent) {
        antiDiveEdit = new QLineEdit(parent);
        antiDiveEdit->setValidator(new AntiDiveValidator(antiDiveEdit));
        antiDiveEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        antiDiveEdit->setPlaceholderText("off");
        antiDiveEdit->setToolTip(
            "ANTIDIVE: the torch holds its height while it cuts slower than this speed\n"
            "(slowing in corners raises arc voltage and would drive the torch down\n"
            "into the plate). Set it a little under the cut feed. Empty or 0 = off.");
        return antiDiveEdit;
    });
    column->addWidget(thcGroup);

    auto* consoleGroup = new QGroupBox("Power console (amps / gas / pressure)", this);
    consoleGroup->setToolTip(
        "The plasma power supply's process. Sent to a serial console (power\n"
        "supplies etc.) by the Drovelin controller; on a manual machine these are a record\n"
        "the operator dials by hand.");
    fields.build(new QFormLayout(consoleGroup), consoleGroup, "console");
    column->addWidget(consoleGroup);
    column->addStretch();

    // The fields exist once the three groups are built. The type asked for has to fit the kind of
    // row: UnitSpin for lengths and feeds, QDoubleSpinBox for plain numbers, QComboBox for
    // choices.
    resolveCheck = fields.field<QCheckBox>("resolveAtController");
    probeCombo = fields.field<QComboBox>("probeMode");
    skipDistSpin = fields.field<UnitSpin>("skipDist");
    pierceHeightSpin = fields.field<UnitSpin>("pierceH");
    cutHeightSpin = fields.field<UnitSpin>("cutH");
    floatOffsetSpin = fields.field<UnitSpin>("floatOfs");
    probeFeedSpin = fields.field<UnitSpin>("probeFeed");
    arcVoltageSpin = fields.field<QDoubleSpinBox>("thcVoltage");
    thcDelaySpin = fields.field<QDoubleSpinBox>("thcDelay");
    holeDiaSpin = fields.field<UnitSpin>("holeDia");
    ampsSpin = fields.field<QDoubleSpinBox>("plasmaAmps");
    gasCombo = fields.field<QComboBox>("plasmaGas");
    pressureSpin = fields.field<QDoubleSpinBox>("plasmaPressure");

    connect(probeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PlasmaOptionsBox::updateProbeEnables);
    connect(resolveCheck, &QCheckBox::toggled, this, &PlasmaOptionsBox::updateProbeEnables);
    // Qt runs the slots of a signal in the order they were connected. These stand before
    // fields.onChange so that a height edit has dropped the applied chart row by the time changed
    // tells listeners to read the options.
    connect(pierceHeightSpin, &UnitSpin::mmValueChanged, this, &PlasmaOptionsBox::onHeightEdited);
    connect(cutHeightSpin, &UnitSpin::mmValueChanged, this, &PlasmaOptionsBox::onHeightEdited);
    connect(antiDiveEdit, &QLineEdit::editingFinished, this, &PlasmaOptionsBox::onAntiDiveEdited);
    fields.onChange(this, [this] { emit changed(); });
    connect(libraryCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PlasmaOptionsBox::refreshMaterials);
    connect(materialCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PlasmaOptionsBox::refreshProcesses);
    connect(processCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PlasmaOptionsBox::refreshThicknesses);
    connect(applyButton, &QPushButton::clicked, this, &PlasmaOptionsBox::applyCutChart);
    connect(thicknessCombo, &QComboBox::currentTextChanged, this, &PlasmaOptionsBox::onThicknessEdited);
    connect(units::Notifier::instance(), &units::Notifier::changed, this, &PlasmaOptionsBox::onUnitsChanged);

    // Neither the starting state of the fields nor the empty chooser has sent a signal, so both
    // are brought up to date by direct calls.
    updateProbeEnables();
    reloadLibraries();
}

// ---- cut-chart chooser ----

void PlasmaOptionsBox::reloadLibraries()
{
    reloadLibrariesFrom(programCutChartFolder(), fallbackChartFolder());
}

void PlasmaOptionsBox::reloadLibrariesFrom(const QString& chartFolder, const QString& fallbackFolder)
{
    // From here until the new scan is stored, currentEntry finds no entry for any index and
    // returns null. Pointers taken from the old entries end here too.
    entries.clear();
    {
        // Clearing the list and adding its first item both change the current index. Unblocked,
        // each change would run refreshMaterials while the list is half filled; one call after
        // this scope replaces them.
        const QSignalBlocker blocker(libraryCombo);
        libraryCombo->clear();
        CutChartScan scan = scanCutChartFolder(pickCutChartFolder(chartFolder, fallbackFolder));
        entries = std::move(scan.entries);
        for (const CutChartEntry& entry : entries) {
            const QString id = QString::fromStdString(entry.library.id);
            const QString name = QString::fromStdString(entry.library.name);
            // The id travels as item data, and it is what the project file stores. A library
            // without a name shows its id instead.
            libraryCombo->addItem(name.isEmpty() ? id : name, id);
        }
        const bool loaded = !entries.empty();
        materialCombo->setEnabled(loaded);
        processCombo->setEnabled(loaded);
        thicknessCombo->setEnabled(loaded);
        // Four outcomes: folder found but no library in it, folder missing, libraries loaded with
        // something left out, and nothing to report. The text is kept in scanNote because
        // loadPlasmaState shows it again for a project that names no chart row.
        if (!loaded && scan.folderExists)
            scanNote = QString("No cut-chart libraries in %1").arg(scan.folder);
        else if (!loaded)
            scanNote = QString("Cut-chart folder not found: %1").arg(scan.folder);
        else if (!scan.skipped.isEmpty())
            scanNote = "Skipped: " + scan.skipped.join("; ");
        else
            scanNote.clear();
        if (!scanNote.isEmpty())
            noteLabel->setText(scanNote);
        // With a single library there is nothing to choose. Its item is still the current one, so
        // the hidden row goes on feeding the chain.
        chartForm->setRowVisible(libraryRow, entries.size() > 1);
    }
    // Also needed when nothing was loaded: it empties the material, process and thickness lists.
    refreshMaterials();
}

const CutChartEntry* PlasmaOptionsBox::currentEntry() const
{
    const int index = libraryCombo->currentIndex();
    // Covers an empty list, whose index is -1, and entries that are being replaced. The pointer
    // returned holds until the next reload.
    if (index < 0 || size_t(index) >= entries.size())
        return nullptr;
    return &entries[size_t(index)];
}

void PlasmaOptionsBox::refreshMaterials()
{
    // Read before the list is cleared. A material that the new library also has stays chosen;
    // otherwise the first one is.
    const QString remembered = materialCombo->currentData().toString();
    const QSignalBlocker blocker(materialCombo);
    materialCombo->clear();
    if (const CutChartEntry* entry = currentEntry()) {
        // A set, so a large library with many materials is not walked once per row.
        std::set<std::string> seen;
        for (const quenmo::PowerSupply& supply : entry->library.powerSupplies)
            for (const quenmo::CutProcess& process : supply.processes)
                for (const quenmo::CutRow& row : process.cuts) {
                    // insert reports false for a material already listed, so each appears once, in
                    // the order of its first row.
                    if (!seen.insert(row.material).second)
                        continue;
                    const QString id = QString::fromStdString(row.material);
                    materialCombo->addItem(materialText(id), id);
                }
    }
    selectByData(materialCombo, remembered);
    // The blocker holds back the signal that would normally do this, so the next step of the chain
    // is called directly.
    refreshProcesses();
}

std::vector<const quenmo::CutProcess*> PlasmaOptionsBox::processesForMaterial(const QString& materialId) const
{
    std::vector<const quenmo::CutProcess*> found;
    const CutChartEntry* entry = currentEntry();
    if (!entry || materialId.isEmpty())
        return found;
    const std::string material = materialId.toStdString();
    for (const quenmo::PowerSupply& supply : entry->library.powerSupplies)
        for (const quenmo::CutProcess& process : supply.processes)
            for (const quenmo::CutRow& row : process.cuts)
                if (row.material == material) {
                    // One matching row is enough; going on would list the process once for each
                    // thickness it cuts. The pointers lead into entries and hold until the next
                    // reload.
                    found.push_back(&process);
                    break;
                }
    return found;
}

void PlasmaOptionsBox::refreshProcesses()
{
    // An empty list gives an invalid value here, and the test below then leaves the first process
    // chosen.
    const QVariant remembered = processCombo->currentData();
    const QSignalBlocker blocker(processCombo);
    processCombo->clear();
    for (const quenmo::CutProcess* process : processesForMaterial(materialCombo->currentData().toString())) {
        const QString name = QString::fromStdString(process->name);
        // The item data is the process id, by which currentProcess finds the process again. The
        // position in the list would not do, since the list holds just the processes that cut the
        // chosen material.
        processCombo->addItem(name.isEmpty() ? QString("Process %1").arg(process->processId) : name,
                              int(process->processId));
    }
    if (remembered.isValid())
        selectByData(processCombo, remembered.toInt());
    chartForm->setRowVisible(processRow, processCombo->count() > 1);
    refreshThicknesses();
}

const quenmo::CutProcess* PlasmaOptionsBox::currentProcess() const
{
    const CutChartEntry* entry = currentEntry();
    if (!entry || processCombo->currentIndex() < 0)
        return nullptr;
    return entry->library.findProcess(processCombo->currentData().toInt());
}

double PlasmaOptionsBox::displayLengthFactor() const { return lengthDisplayFactor(); }

void PlasmaOptionsBox::refreshThicknesses()
{
    // Filling blocks the combo's signals, so onThicknessEdited does not run and the shown text is
    // copied here. onUnitsChanged calls fillThicknesses directly instead, because there the stored
    // text must survive.
    fillThicknesses();
    thicknessText = thicknessCombo->currentText();
}

// A choice or a typed thickness; a bare number is kept with the unit it was
// typed in, so a unit switch or a project opened in the other unit reads it right.
void PlasmaOptionsBox::onThicknessEdited(const QString& text)
{
    // A typed "6" is stored as "6 mm" while millimetres are shown. A list text such as "6.0 mm"
    // has more than one part and is stored unchanged. The unit is the one the list was last filled
    // in, not the one set at this moment.
    double typed = 0.0;
    const bool bare = text.split(' ', Qt::SkipEmptyParts).size() == 1 && readThicknessNumber(text, typed);
    thicknessText = bare ? text.trimmed() + (thicknessInches ? " in" : " mm") : text;
}

// The list is rewritten in the new unit; the chosen row stays, a typed
// thickness is converted, and the text the project holds does not change.
void PlasmaOptionsBox::onUnitsChanged()
{
    // All of this is read before the list is cleared. The text counts as typed when no row is
    // selected or when it differs from the selected row's own text.
    const QString kept = thicknessText;
    const int selected = thicknessCombo->currentIndex();
    const QString text = thicknessCombo->currentText();
    const bool typed = !text.isEmpty() && (selected < 0 || text != thicknessCombo->itemText(selected));
    fillThicknesses();
    // Converted from the text as typed, not from a rounded conversion of it.
    if (typed)
        selectSavedThickness(kept);
    // Putting converted text into the field runs onThicknessEdited, which replaces the stored
    // text. With the original put back, a typed 6.4 mm that showed as 0.251969 in reads 6.4 mm
    // again after switching back.
    thicknessText = kept;
    refreshAntiDiveText();
}

void PlasmaOptionsBox::fillThicknesses()
{
    // The chosen row is remembered by its thickness in library units, which does not depend on the
    // unit shown or on rounding in the text.
    const int selected = thicknessCombo->currentIndex();
    const QVariant remembered = selected >= 0 ? thicknessCombo->itemData(selected) : QVariant();
    const QSignalBlocker blocker(thicknessCombo);
    thicknessCombo->clear();
    // Set before the early return, so that text typed with no chart loaded is still stored with
    // the right unit.
    thicknessInches = outputInches();
    const CutChartEntry* entry = currentEntry();
    const quenmo::CutProcess* process = currentProcess();
    if (!entry || !process)
        return;
    const std::string material = materialCombo->currentData().toString().toStdString();
    std::vector<const quenmo::CutRow*> rows;
    for (const quenmo::CutRow& row : process->cuts)
        if (row.material == material)
            rows.push_back(&row);
    // Sorted thinnest first; the stable sort keeps rows of equal thickness in chart order.
    std::stable_sort(rows.begin(), rows.end(), [](const quenmo::CutRow* a, const quenmo::CutRow* b) {
        return a->thickness < b->thickness;
    });
    const bool inches = outputInches();
    for (const quenmo::CutRow* row : rows) {
        const double mm = entry->factors.length * row->thickness;
        // The text must begin with the number, one space and the unit, since selectSavedThickness
        // splits it at spaces. A row of 0.5 with a length factor of 25.4 is 12.7 mm and reads
        // "12.7 mm" or "0.500 in", with the gauge after it if there is one.
        QString text = thicknessNumber(mm, inches) + (inches ? " in" : " mm");
        if (!row->gauge.empty())
            text += QString("  (%1)").arg(QString::fromStdString(row->gauge));
        thicknessCombo->addItem(text, row->thickness);
    }
    // The thinnest row is the choice when the remembered thickness is not in the new list. An
    // exact comparison will do, because both sides are chart values that were never rounded.
    int index = 0;
    if (remembered.isValid()) {
        for (int i = 0; i < thicknessCombo->count(); ++i)
            if (thicknessCombo->itemData(i).toDouble() == remembered.toDouble()) {
                index = i;
                break;
            }
    }
    // An empty list gets -1, which applyCutChart and onUnitsChanged take as no row selected.
    thicknessCombo->setCurrentIndex(thicknessCombo->count() > 0 ? index : -1);
}

// Works in three stages: settle the thickness in library units, look the row up, then convert it
// and spread it over the fields. Every early return comes before the first field is written, so a
// failed attempt leaves the settings and the applied row alone.
void PlasmaOptionsBox::applyCutChart()
{
    const CutChartEntry* entry = currentEntry();
    const quenmo::CutProcess* process = currentProcess();
    if (!entry || !process)
        return;
    const double lengthFactor = entry->factors.length;

    double thickness = 0.0;  // library units
    const int selected = thicknessCombo->currentIndex();
    const QString text = thicknessCombo->currentText();
    // An untouched list item gives the chart's own value, not the rounded text. A row of 0.1875 in
    // shows as "4.8 mm"; read back from that text it would be 0.18898 in and would miss its row.
    if (selected >= 0 && text == thicknessCombo->itemText(selected)) {
        thickness = thicknessCombo->itemData(selected).toDouble();
    } else {
        double typed = 0.0;
        if (!readThicknessNumber(text, typed)) {
            noteLabel->setText(QString("Thickness \"%1\" is not a number.").arg(text));
            return;
        }
        // From the unit shown to millimetres, then to library units: 12.7 typed in millimetres for
        // a library in inches is 12.7 / 25.4 = 0.5. A length factor of 0 would divide by zero, so
        // the value then stays in millimetres.
        thickness = typed * displayLengthFactor();
        if (lengthFactor != 0.0)
            thickness /= lengthFactor;
    }

    const QString material = materialCombo->currentData().toString();
    quenmo::CutLookupResult result =
        quenmo::lookupCut(entry->library, process->processId, material.toStdString(), thickness, nullptr, 0.0);
    if (!result.found) {
        noteLabel->setText(QString("No chart rows for %1 in %2.")
                               .arg(materialCombo->currentText(), processCombo->currentText()));
        return;
    }
    // The lookup worked in library units. This converts the result to mm, mm/min and bar, so it
    // has to come before any value of the row is put into a field.
    const double pressure = result.applyUnitFactors(entry->factors);
    const quenmo::CutRow& row = result.row;

    // Setting the heights runs onHeightEdited. Without the flag, applying a second row would count
    // as a hand edit, clear the applied row and show the wrong note.
    loading = true;
    pierceHeightSpin->setMm(row.hasPierceHeight ? row.pierceHeight : 0.0);
    cutHeightSpin->setMm(row.cutHeight);
    loading = false;

    // These four members name the row in the job. A material that is not empty is the sign that a
    // row is applied.
    appliedLibrary = QString::fromStdString(entry->library.id);
    appliedProcess = process->processId;
    appliedMaterial = material;
    // The thickness asked for, not that of the row found, in millimetres: 0.5 with a factor of
    // 25.4 gives 12.7. With a factor of 0 it is taken as it stands, matching the conversion above.
    appliedThickness = thickness * (lengthFactor == 0.0 ? 1.0 : lengthFactor);

    // A row without an arc voltage switches the setpoint off, while a row without a THC delay
    // leaves the operator's delay in place.
    arcVoltageSpin->setValue(row.hasArcVoltage ? row.arcVoltage : 0.0);
    if (row.hasThcDelay)
        thcDelaySpin->setValue(row.thcDelay);
    ampsSpin->setValue(process->amperage);
    pressureSpin->setValue(pressure);

    // A gas given by the row wins over that of the process. A name not listed here leaves the
    // choice unchanged. The indexes are enum values, so the order of gasChoices must follow
    // GasKind.
    const std::string gas = row.plasmaGas.present ? row.plasmaGas.gas : process->plasmaGas.gas;
    if (gas == "air")
        gasCombo->setCurrentIndex(int(quenmo::GasKind::Air));
    else if (gas == "o2" || gas == "oxygen")
        gasCombo->setCurrentIndex(int(quenmo::GasKind::Oxygen));
    else if (gas == "n2" || gas == "nitrogen")
        gasCombo->setCurrentIndex(int(quenmo::GasKind::Nitrogen));

    // The hole rule grows with the plate: a 6 mm row sets 15 mm, and smaller closed contours then
    // count as holes.
    holeDiaSpin->setMm(2.5 * row.thickness);

    // Kerf, cutting speed and pierce delay have no fields in this box, so they go out with the
    // signal. A kerf or delay the chart does not give is sent as 0.
    emit cutChartApplied(row.hasKerfWidth ? row.kerfWidth : 0.0, row.cutSpeed,
                         row.hasPierceDelay ? row.pierceDelay : 0.0);
    noteLabel->setText(cutRowNote(result));
    // Sent even if no field changed its value, because the applied row is itself part of the job.
    emit changed();
}

QString PlasmaOptionsBox::cutRowNote(const quenmo::CutLookupResult& result)
{
    // The first line says how the row was found and whether it is verified. Further lines follow
    // just for what applies: overridden fields, THC off, edge start and the chart's own remarks.
    QString note = QString::fromStdString(result.message);
    if (note.isEmpty())
        note = QString::fromUtf8(quenmo::lookupKindName(int(result.kind)));
    note += result.verified ? "  •  verified" : "  •  UNVERIFIED — test on scrap";
    if (!result.overriddenFields.empty()) {
        QStringList names;
        for (const std::string& name : result.overriddenFields)
            names << QString::fromStdString(name);
        note += "\nMachine override: " + names.join(", ");
    }
    if (!result.row.thcEnabled)
        note += "\nTHC OFF for this row.";
    if (result.row.edgeStartRequired)
        note += "\nEdge start REQUIRED — this thickness will not pierce.";
    if (!result.row.notes.empty())
        note += "\n" + QString::fromStdString(result.row.notes);
    return note;
}

// A thickness text saved while the other display unit was shown ("6.4 mm"
// with inches shown) is matched in the unit it was written in, and otherwise
// kept as typed text converted to the unit shown, so that Apply cannot read
// millimetres as inches.
void PlasmaOptionsBox::selectSavedThickness(const QString& text)
{
    // "0.250 in" splits into the number and its unit; a gauge comes in later parts. Selecting a
    // row or setting text here runs onThicknessEdited and so changes thicknessText, which is why
    // both callers put their own text back afterwards.
    const QStringList tokens = text.split(' ');
    const QString savedUnit = tokens.size() >= 2 ? tokens[1] : QString();
    const bool inches = outputInches();
    const QString shownUnit = inches ? "in" : "mm";
    double saved = 0.0;
    if ((savedUnit == "mm" || savedUnit == "in") && savedUnit != shownUnit && readThicknessNumber(text, saved)) {
        const bool savedInches = savedUnit == "in";
        // The saved number and each row are rounded alike before they are compared. "4.8 mm"
        // opened with inches shown finds the row of 0.1875 in, because 0.1875 * 25.4 = 4.7625 also
        // rounds to 4.8.
        const QString savedNumber = thicknessNumber(savedInches ? saved * quenmo::kMmPerInch : saved, savedInches);
        const CutChartEntry* entry = currentEntry();
        const double lengthFactor = entry ? entry->factors.length : 1.0;
        for (int i = 0; i < thicknessCombo->count(); ++i) {
            const double mm = lengthFactor * thicknessCombo->itemData(i).toDouble();
            if (thicknessNumber(mm, savedInches) == savedNumber) {
                thicknessCombo->setCurrentIndex(i);
                return;
            }
        }
        const double shown = savedInches == inches ? saved
                             : savedInches          ? saved * quenmo::kMmPerInch
                                                    : saved / quenmo::kMmPerInch;
        // Six significant digits lose less than the list's three decimals: 6.4 mm becomes
        // "0.251969 in", where the list format would give 0.252.
        thicknessCombo->setEditText(QString::number(shown, 'g', 6) + " " + shownUnit);
        return;
    }
    // In the same unit, or with no unit, the whole text must match, gauge included. Otherwise it
    // is kept as a typed thickness, which Apply can still read.
    const int index = thicknessCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        thicknessCombo->setCurrentIndex(index);
    else
        thicknessCombo->setEditText(text);
}

void PlasmaOptionsBox::updateProbeEnables()
{
    // While the controller runs the pierce, the probe settings are greyed out but keep their
    // values. The re-probe distance also needs the third probe mode, index 2.
    const bool local = !resolveCheck->isChecked();
    probeCombo->setEnabled(local);
    floatOffsetSpin->setEnabled(local);
    probeFeedSpin->setEnabled(local);
    skipDistSpin->setEnabled(local && probeCombo->currentIndex() == 2);
}

void PlasmaOptionsBox::onAntiDiveEdited()
{
    // Return or leaving the field without an edit keeps the stored value: the
    // shown text is rounded (1200 mm/min reads "47.2" in inches).
    if (antiDiveEdit->text() == antiDiveShown)
        return;
    const double before = antiDiveFeed;
    bool ok = false;
    // Empty text is not a number and so becomes 0, which means off.
    double value = antiDiveEdit->text().trimmed().toDouble(&ok);
    if (!ok)
        value = 0.0;
    // The member is kept per minute in millimetres whatever unit is shown: 47.3 typed in inches is
    // stored as 1201.42.
    if (outputInches())
        value *= quenmo::kMmPerInch;
    antiDiveFeed = std::max(value, 0.0);
    // Rewrites the text in its normal form and notes it as shown. The field reports the end of
    // editing on Return and again on losing focus; the second report then finds the same text and
    // returns early.
    refreshAntiDiveText();
    if (antiDiveFeed != before)
        emit changed();
}

void PlasmaOptionsBox::refreshAntiDiveText()
{
    // Off is shown as an empty field, where the placeholder says "off".
    if (antiDiveFeed <= 0.0)
        antiDiveEdit->clear();
    else if (outputInches())
        antiDiveEdit->setText(QString::number(antiDiveFeed / quenmo::kMmPerInch, 'f', 1));
    else
        antiDiveEdit->setText(QString::number(antiDiveFeed, 'f', 0));
    // onAntiDiveEdited compares against this to tell an edit from a mere visit to the field, so
    // every rewrite of the text has to end here.
    antiDiveShown = antiDiveEdit->text();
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
    // Does nothing while an applied chart or a project sets the heights, or when no row is
    // applied. Just the pierce and cut heights lead here: changing the arc voltage or current, for
    // example, keeps the row named.
    if (loading || appliedMaterial.isEmpty())
        return;
    clearAppliedRow();
    noteLabel->setText("Heights edited by hand — the program no longer names a chart row. "
                       "Apply again to go back to the chart.");
}

void PlasmaOptionsBox::fillPlasmaOptions(quenmo::CutJobOptions& out) const
{
    // The table covers the rows; the members below it are copied by hand. An empty material tells
    // the job that no chart row is applied.
    fields.fill(out);
    out.antiDiveFeed = antiDiveFeed;
    out.appliedLibrary = appliedLibrary.toStdString();
    out.appliedProcess = appliedProcess;
    out.appliedMaterial = appliedMaterial.toStdString();
    out.appliedThickness = appliedThickness;
}

QStringList PlasmaOptionsBox::chartChoiceKeys()
{
    // The keys under which savePlasmaState writes the four choices of the chooser; the two lists
    // must stay in step. "chartApplied" is not among them, as it names the row used by the job and
    // not a selection.
    return {"chartLibrary", "chartMaterial", "chartProcess", "chartThickness"};
}

QJsonObject PlasmaOptionsBox::savePlasmaState() const
{
    QJsonObject s;
    fields.save(s);
    s.insert("antiDiveFeed", antiDiveFeed);
    // With no library loaded the key is left out, while material and process are written as empty
    // text and 0.
    if (libraryCombo->currentIndex() >= 0)
        s.insert("chartLibrary", libraryCombo->currentData().toString());
    s.insert("chartMaterial",
             materialCombo->currentIndex() >= 0 ? materialCombo->currentData().toString() : QString());
    s.insert("chartProcess", processCombo->currentIndex() >= 0 ? processCombo->currentData().toInt() : 0);
    // The stored text and not the one in the field: it carries a unit even for a bare typed
    // number, and a change of display unit does not alter it.
    s.insert("chartThickness", thicknessText);
    if (!appliedMaterial.isEmpty()) {
        QJsonObject applied;
        applied.insert("library", appliedLibrary);
        applied.insert("process", appliedProcess);
        applied.insert("material", appliedMaterial);
        // In millimetres, so it can be read back without the library it came from.
        applied.insert("thicknessMm", appliedThickness);
        s.insert("chartApplied", applied);
    }
    return s;
}

void PlasmaOptionsBox::loadPlasmaState(const QJsonObject& s)
{
    // Keeps onHeightEdited quiet until the method ends, including the final signal. The flag goes
    // to false and not back to an earlier value, so these scopes must not be nested.
    struct LoadingScope {
        bool& flag;
        explicit LoadingScope(bool& f) : flag(f) { flag = true; }
        ~LoadingScope() { flag = false; }
    } scope(loading);

    fields.load(s);
    // Held to the field's own range, so a stray file value cannot show as a
    // three-hundred-digit number.
    antiDiveFeed = std::clamp(s.value("antiDiveFeed").toDouble(0), 0.0, kAntiDiveMax);
    refreshAntiDiveText();

    // The order matters: each selection refills the lists after it, so a thickness chosen before
    // its process would be lost. A library, material or process that is not available here leaves
    // the current choice standing.
    selectByData(libraryCombo, s.value("chartLibrary").toString());
    selectByData(materialCombo, s.value("chartMaterial").toString());
    selectByData(processCombo, s.value("chartProcess").toInt(-1));
    const QString thickness = s.value("chartThickness").toString();
    if (!thickness.isEmpty()) {
        selectSavedThickness(thickness);
        // Selecting the thickness has replaced the stored text. Putting the file's own text back
        // means that saving again writes the same thickness.
        thicknessText = thickness;
    }

    // Read apart from the chooser, so the job keeps its row even if that library is not loaded. A
    // project without this object gets an empty material and 0, which drops the row of the project
    // before.
    const QJsonObject applied = s.value("chartApplied").toObject();
    appliedLibrary = applied.value("library").toString();
    appliedProcess = applied.value("process").toInt(0);
    appliedMaterial = applied.value("material").toString();
    appliedThickness = applied.value("thicknessMm").toDouble(0);
    // The note of a row applied before (another project's) says nothing of this one.
    const bool inches = outputInches();
    noteLabel->setText(appliedMaterial.isEmpty()
                           ? scanNote
                           : QString("Chart row named by the project: %1, %2 %3")
                                 .arg(materialText(appliedMaterial),
                                      thicknessNumber(appliedThickness, inches),
                                      inches ? "in" : "mm"));
    // The anti-dive speed and the applied row are not fields of the table, so a project that
    // differs in nothing else still has to be announced.
    emit changed();
}
