/*
 * Builds the page where a profile, its two ends and its features are entered on a form beside a
 * view, and turns them into a toolpath and G-code. An edit goes through regenerateTube, which
 * copies the form with jobInputs, runs computeJob and passes the result to showJob; a drag in the
 * view sends the same steps through the worker instead. The features vector is the shared state:
 * an index into it is at once the list row, the overlay id and the value of selectedFeature, so
 * list, view and selection must be updated together when it changes. While nc1Active is set, the
 * imported part replaces the form's section and features as the source of the toolpath. Lengths
 * are held in millimetres whatever unit is displayed.
 */
#include "pages/tube/tube_page.h"

#include "common/dialogs.h"
#include "common/file_io.h"
#include "common/gcode_save.h"
#include "common/page_layout.h"
#include "common/spin_fields.h"
#include "common/time_text.h"
#include "common/units.h"
#include "engine/tube/nc1_toolpath.h"
#include "engine/tube/tube_gcode.h"
#include "settings/laser_options_box.h"
#include "settings/plasma_options_box.h"
#include "views/playback_icons.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using quenmo::TubeFace;
using quenmo::TubeFeature;
using quenmo::TubeToolpath;
using quenmo::Vec2;
using quenmo::Vec3;

namespace {

// Upper limit of 64 MiB passed to the reader, so that a huge file picked by mistake is not loaded
// whole into memory.
constexpr qint64 kMaxNc1Bytes = 64ll << 20;

struct SectionField {
    double value;
};

// Row labels of p1 ... p4 by section kind; empty shows "—" and disables the field.
const char* const kParamLabels[5][4] = {
    {"Outside Ø", "Inside Ø", "", ""},
    {"Width (Y)", "Height (Z)", "Wall", ""},
    {"Depth", "Flange width", "Web thk", "Flange thk"},
    {"Depth", "Flange width", "Web thk", "Flange thk"},
    {"Leg 1", "Leg 2", "Thickness", ""},
};
// Used both for the first fill of the form and by loadTubeState for a missing key, so an empty
// saved state gives the same section as a new page.
constexpr double kParamDefaults[4] = {100, 60, 4, 8};

// The bore of an imported round tube: its own wall where the file gives one, so a
// tube narrower than the form never keeps a bore wider than itself.
double nc1BoreMm(const quenmo::Nc1Part& part, double formBore)
{
    // A diameter of 100 with a wall of 4 gives a bore of 92. A wall thicker than the radius would
    // give a negative bore, so the result stops at 0, a solid bar.
    if (part.wall > 0)
        return std::max(part.diameter - 2 * part.wall, 0.0);
    // With no wall in the file the form's bore stays only if it fits: 60 is kept in a tube of 100,
    // but becomes 0 in a tube of 48.
    return formBore < part.diameter ? formBore : 0.0;
}

// Its value is read back with value() and never converted, so the fields made here stay in the
// unit of their suffix when the display unit changes.
QDoubleSpinBox* plainSpin(double lo, double hi, double value, const QString& suffix)
{
    QDoubleSpinBox* spin = makeNumberSpin(lo, hi, 1, 2, value, suffix, QString(), nullptr);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return spin;
}

// Read these fields with mm(). The order of the arguments differs from makeUnitSpin: decimals come
// before step here and after it there.
UnitSpin* unitSpin(int kind, double lo, double hi, int decimals, double step, double value)
{
    UnitSpin* spin = makeUnitSpin(kind, lo, hi, step, decimals, value);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return spin;
}

// A missing key and a value of another type, such as a number saved as text, both give the
// fallback, so a damaged state still loads.
double number(const QJsonObject& o, const char* key, double fallback)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() ? v.toDouble() : fallback;
}

int integer(const QJsonObject& o, const char* key, int fallback)
{
    const QJsonValue v = o.value(key);
    // toInt() gives 0 for a number that is not whole, so 2.5 reads as 0 and not as the fallback.
    return v.isDouble() ? v.toInt() : fallback;
}

// Saved indices are checked here against the items the combo has now; without the check a negative
// or too large index would leave nothing selected.
void setComboIndex(QComboBox* combo, int index, int fallback)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : fallback);
}

// Six significant digits with no trailing zeros: 12.50 shows as 12.5 and 40.00 as 40.
QString sizeNumber(double v) { return QString::number(v, 'g', 6); }

}  // namespace

// Returns the outline in millimetres around the feature's own centre, counter-clockwise. The last
// point is not a repeat of the first, so a caller that draws it has to close the loop itself.
std::vector<Vec2> featureLocalOutline(const TubeFeature& f)
{
    std::vector<Vec2> out;
    const double pi = quenmo::kPi;
    if (f.kind == 0) {
        // 24 points are 15 degrees apart, and i stops at 23 because 24 would repeat the first
        // point.
        for (int i = 0; i < 24; ++i) {
            const double phi = i * 2 * pi / 24;
            out.push_back({f.dia / 2 * std::cos(phi), f.dia / 2 * std::sin(phi)});
        }
    } else if (f.kind == 1) {
        // The end caps have radius r and their centres lie e from the middle. A 40 by 12 slot has
        // r = 6 and e = 14, so its tips are at 20, half the length. A slot shorter than it is wide
        // has e = 0 and becomes a circle of diameter h.
        const double r = f.h / 2, e = std::max(f.w / 2 - r, 0.0), alpha = f.angle * pi / 180;
        const double ca = std::cos(alpha), sa = std::sin(alpha);
        auto turned = [&](double x, double y) { out.push_back({x * ca - y * sa, x * sa + y * ca}); };
        // This cap runs from -90 to 90 degrees in steps of 22.5, both ends included, and the next
        // one from 90 to 270. The straight sides need no points of their own, as they are the
        // joins between the caps.
        for (int i = 0; i <= 8; ++i) {
            const double b = i * pi / 8 - pi / 2;
            turned(e + r * std::cos(b), r * std::sin(b));
        }
        for (int i = 0; i <= 8; ++i) {
            const double b = i * pi / 8 + pi / 2;
            turned(-e + r * std::cos(b), r * std::sin(b));
        }
    } else {
        out = {{-f.w / 2, -f.h / 2}, {f.w / 2, -f.h / 2}, {f.w / 2, f.h / 2}, {-f.w / 2, f.h / 2}};
    }
    return out;
}

// A hole of 20 at 100 along a round tube reads "Hole Ø20  X100 ∠0°" and then its face. The faces
// must belong to the section the feature is shown on, since element is just an index into them.
QString tubeFeatureText(const TubeFeature& f, bool roundTube, const std::vector<TubeFace>& faces)
{
    const QString kind = f.kind == 0 ? "Hole" : f.kind == 1 ? "Slot" : "Notch";
    const QString size = f.kind == 0 ? "Ø" + sizeNumber(f.dia) : sizeNumber(f.w) + "×" + sizeNumber(f.h);
    const QString place = roundTube ? "X" + sizeNumber(f.posV) + " ∠" + sizeNumber(f.angle) + "°"
                                    : "X" + sizeNumber(f.posV) + " U" + sizeNumber(f.posU);
    // A feature keeps its index when the section type changes, so it can point past the last face
    // of the new section; it is then listed with "?".
    const QString face = f.element >= 0 && f.element < int(faces.size())
                             ? QString::fromStdString(faces[size_t(f.element)].name)
                             : QString("?");
    // One arg() call with all four texts replaces the markers in a single pass, so a percent sign
    // inside a face name is not taken for another marker.
    return QString("%1 %2  %3  @ %4").arg(kind, size, place, face);
}

TubePage::TubePage(QWidget* parent) : QWidget(parent)
{
    // Has to come first, because the two calls after it use the widgets created there.
    buildForm();
    onSectionTypeChanged();
    regenerateTube();
}

TubePage::~TubePage() = default;

// Widgets are all created and filled before the first connect(). Adding items to a combo already
// changes its index, and a handler run at that point would use widgets that do not exist yet.
void TubePage::buildForm()
{
    auto* panel = new QWidget;
    panel->setMinimumWidth(270);
    auto* column = new QVBoxLayout(panel);

    auto* sectionBox = new QGroupBox("Section");
    auto* sectionForm = new QFormLayout(sectionBox);
    sectionType = new QComboBox;
    sectionType->addItems({"Round tube", "Rectangular", "I-beam", "Channel", "Angle"});
    sectionForm->addRow("Type", sectionType);
    for (int i = 0; i < 4; ++i) {
        // The same four fields serve all section kinds; onSectionTypeChanged only relabels them
        // and disables the ones a kind does not use.
        params[i] = unitSpin(UnitLength, 0, 3000, 2, 1, kParamDefaults[i]);
        paramLabels[i] = new QLabel;
        sectionForm->addRow(paramLabels[i], params[i]);
    }
    lengthSpin = unitSpin(UnitLength, 1, 20000, 1, 10, 600);
    sectionForm->addRow("Length", lengthSpin);
    nc1Label = new QLabel;
    nc1Label->setStyleSheet("color:#7fb2e5;");
    nc1Label->setWordWrap(true);
    nc1Label->setTextFormat(Qt::PlainText);  // the file's texts are shown, never interpreted
    nc1Label->hide();
    sectionForm->addRow(nc1Label);
    clearNc1Button = new QPushButton("Clear NC1 import");
    clearNc1Button->hide();
    sectionForm->addRow(clearNc1Button);
    column->addWidget(sectionBox);

    auto* endsBox = new QGroupBox("End conditions");
    auto* endsForm = new QFormLayout(endsBox);
    for (int e = 0; e < 2; ++e) {
        endKind[e] = new QComboBox;
        endKind[e]->addItems({"None", "Square", "Miter"});
        endAngle[e] = makeNumberSpin(-89, 89, 1, 2, 0, " °", QString(), nullptr);
        endAngle[e]->setButtonSymbols(QAbstractSpinBox::NoButtons);
        auto* row = new QHBoxLayout;
        row->addWidget(endKind[e]);
        row->addWidget(endAngle[e]);
        endsForm->addRow(e == 0 ? "End A" : "End B", row);
    }
    column->addWidget(endsBox);

    auto* featureBox = new QGroupBox("Features");
    auto* featureForm = new QFormLayout(featureBox);
    featureType = new QComboBox;
    featureType->addItems({"Hole", "Slot", "Notch"});
    featureForm->addRow("Type", featureType);
    elementCombo = new QComboBox;
    featureForm->addRow("Element", elementCombo);
    axialSpin = plainSpin(-20000, 20000, 100, " mm");
    featureForm->addRow("Axial X", axialSpin);
    // Label and suffix are those of a round tube; onSectionTypeChanged switches both to a distance
    // in millimetres for the flat-sided sections.
    acrossLabel = new QLabel("Angle around");
    acrossSpin = plainSpin(-20000, 20000, 0, " °");
    featureForm->addRow(acrossLabel, acrossSpin);
    diaSpin = plainSpin(0.1, 2000, 20, " mm");
    featureForm->addRow("Ø", diaSpin);
    slotLengthSpin = plainSpin(0.1, 2000, 40, " mm");
    featureForm->addRow("Slot length", slotLengthSpin);
    slotWidthSpin = plainSpin(0.1, 2000, 12, " mm");
    featureForm->addRow("Slot width", slotWidthSpin);
    auto* addButton = new QPushButton("Add feature");
    featureForm->addRow(addButton);
    featureList = new QListWidget;
    featureList->setMaximumHeight(110);
    featureForm->addRow(featureList);
    auto* removeButton = new QPushButton("Remove selected");
    featureForm->addRow(removeButton);
    column->addWidget(featureBox);

    auto* processBox = new QGroupBox("Reach && process");  // "&&" shows one "&"
    auto* processForm = new QFormLayout(processBox);
    torchSpin = unitSpin(UnitLength, 0, 500, 1, 1, 50);
    processForm->addRow("Torch Ø", torchSpin);
    autoRatCheck = new QCheckBox("Auto rat-hole in unreachable fillets");
    autoRatCheck->setChecked(true);
    processForm->addRow(QString(), autoRatCheck);
    ratSpin = unitSpin(UnitLength, 0, 100, 1, 0.5, 10);
    processForm->addRow("Rat-hole R", ratSpin);
    machineCombo = new QComboBox;
    machineCombo->addItems({"Plasma", "Laser"});
    processForm->addRow("Machine", machineCombo);
    kerfSpin = unitSpin(UnitLength, 0, 50, 2, 0.1, 1.5);
    processForm->addRow("Kerf", kerfSpin);
    // Holds seconds, not a length, though it is read with mm() like the other fields of its class.
    pierceSpin = unitSpin(UnitPlain, 0, 30, 2, 0.1, 0.5);
    pierceSpin->setSuffix(" s");
    processForm->addRow("Pierce", pierceSpin);
    feedSpin = unitSpin(UnitFeed, 1, 100000, 0, 100, 2000);
    processForm->addRow("Feed", feedSpin);
    column->addWidget(processBox);

    column->addSpacing(6);
    playButton = new QPushButton("Play simulation");
    playButton->setIcon(playbackIcon(PlaybackMark::Play, playButton->palette().color(QPalette::ButtonText)));
    column->addWidget(playButton);
    auto* saveButton = new QPushButton("Save G-code…");
    column->addWidget(saveButton);
    resultLabel = new QLabel;
    resultLabel->setWordWrap(true);
    resultLabel->setStyleSheet("color:#9aa0a8;");
    column->addWidget(resultLabel);
    column->addStretch();

    QScrollArea* scroll = verticalScroller(panel);
    scroll->setMinimumWidth(290);
    view = new TubeView;
    layOutPanelAndView(this, scroll, view, panelWidthFor(scroll, 310));

    connect(sectionType, &QComboBox::currentIndexChanged, this, [this] {
        onSectionTypeChanged();
        updateFeatureList();  // the list names the faces of the section now chosen
        regenerateTube();
    });
    // Each of these changes rebuilds the toolpath at once and on the calling thread, unlike a drag
    // in the view, which goes through the worker.
    for (UnitSpin* spin : {params[0], params[1], params[2], params[3], lengthSpin, torchSpin, ratSpin, kerfSpin,
                           pierceSpin, feedSpin})
        connect(spin, &UnitSpin::mmValueChanged, this, [this] { regenerateTube(); });
    for (int e = 0; e < 2; ++e) {
        connect(endAngle[e], &QDoubleSpinBox::valueChanged, this, [this] { regenerateTube(); });
        connect(endKind[e], &QComboBox::currentIndexChanged, this, [this] { regenerateTube(); });
    }
    connect(machineCombo, &QComboBox::currentIndexChanged, this, [this] { regenerateTube(); });
    connect(autoRatCheck, &QCheckBox::toggled, this, [this] { regenerateTube(); });
    connect(addButton, &QPushButton::clicked, this, [this] { addFeature(); });
    connect(removeButton, &QPushButton::clicked, this, [this] { removeSelectedFeature(); });
    // The test stops a row that is already the selection from being selected and loaded into the
    // editor again.
    connect(featureList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != selectedFeature)
            selectFeature(row);
    });
    for (QComboBox* combo : {featureType, elementCombo})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { applyFeatureEditor(); });
    for (QDoubleSpinBox* spin : {axialSpin, acrossSpin, diaSpin, slotLengthSpin, slotWidthSpin})
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this] { applyFeatureEditor(); });
    connect(playButton, &QPushButton::clicked, view, &TubeView::togglePlay);
    // The button follows the state the view reports and not its own clicks, so it also shows the
    // right text when playback ends by other means.
    connect(view, &TubeView::playingChanged, this, [this](bool on) {
        playButton->setText(on ? "Pause simulation" : "Play simulation");
        playButton->setIcon(playbackIcon(on ? PlaybackMark::Pause : PlaybackMark::Play,
                                         playButton->palette().color(QPalette::ButtonText)));
    });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveGcode(); });
    connect(clearNc1Button, &QPushButton::clicked, this, [this] { clearNc1(); });
    // Rebuilding reads outputInches() again, which picks the unit of the result line and is also
    // passed on in the cut options.
    connect(units::Notifier::instance(), &units::Notifier::changed, this, [this] { regenerateTube(); });
    connect(view, &TubeView::featureSelected, this, [this](int id) { selectFeature(id); });
    connect(view, &TubeView::featureDragMove, this, [this](int id, double du, double dv) { onDragMove(id, du, dv); });
    connect(view, &TubeView::featureDragResize, this,
            [this](int id, double du, double dv) { onDragResize(id, du, dv); });
    connect(view, &TubeView::featureDeleteRequested, this, [this](int id) { onDeleteRequested(id); });
}

// Copies the fields as they stand, in millimetres. Disabled ones are copied too, so p3 and p4
// still hold numbers for a round tube, which has no use for them.
quenmo::TubeSection TubePage::currentSection() const
{
    quenmo::TubeSection s;
    s.kind = sectionType->currentIndex();
    s.p1 = params[0]->mm();
    s.p2 = params[1]->mm();
    s.p3 = params[2]->mm();
    s.p4 = params[3]->mm();
    s.length = lengthSpin->mm();
    return s;
}

void TubePage::onSectionTypeChanged()
{
    // An empty selection gives index -1, which would read before the start of the label table; the
    // limit of 4 matches its last row.
    const int kind = std::clamp(sectionType->currentIndex(), 0, 4);
    for (int i = 0; i < 4; ++i) {
        const QString text = kParamLabels[kind][i];
        paramLabels[i]->setText(text.isEmpty() ? "—" : text);
        params[i]->setEnabled(!text.isEmpty());
    }
    acrossLabel->setText(kind == 0 ? "Angle around" : "Across");
    acrossSpin->setSuffix(kind == 0 ? " °" : " mm");
    // The face is remembered by position, not by name. If the new section has fewer faces, the
    // combo stays on the first one, which Qt selects when an item is added to an empty combo.
    const int remembered = elementCombo->currentIndex();
    elementCombo->clear();
    for (const TubeFace& face : quenmo::tubeSectionFaces(currentSection()))
        elementCombo->addItem(QString::fromStdString(face.name));
    if (remembered >= 0 && remembered < elementCombo->count())
        elementCombo->setCurrentIndex(remembered);
}

quenmo::CutJobOptions TubePage::tubeCutOptions() const
{
    quenmo::CutJobOptions o;
    o.machine = machineCombo->currentIndex() == 1 ? quenmo::MachineKind::Laser : quenmo::MachineKind::Plasma;
    o.kerf = kerfSpin->mm();
    o.pierceDelay = pierceSpin->mm();
    o.feed = feedSpin->mm();
    // Either box can be absent, so each is tested before use. They run after the page's own values
    // are set and so can overwrite them.
    if (plasmaBox)
        plasmaBox->fillPlasmaOptions(o);
    if (laserBox)
        laserBox->fillLaserOptions(o);
    // These two are set last so that they hold whatever the boxes wrote.
    o.outputInches = outputInches();
    o.arcOutput = false;
    return o;
}

// Takes a copy of everything a build needs, so that computeJob never touches a widget and can run
// away from the form.
TubePage::JobInputs TubePage::jobInputs() const
{
    JobInputs in;
    in.nc1 = nc1Active;
    in.options = tubeCutOptions();
    // With an import active the section, features, ends and reach keep their defaults, as
    // computeJob builds from the part alone.
    if (nc1Active) {
        in.part = nc1Part;
        return in;
    }
    in.section = currentSection();
    in.features = features;
    in.endA = {endKind[0]->currentIndex(), endAngle[0]->value()};
    in.endB = {endKind[1]->currentIndex(), endAngle[1]->value()};
    in.reach.torchDia = torchSpin->mm();
    in.reach.autoRat = autoRatCheck->isChecked();
    in.reach.ratR = ratSpin->mm();
    return in;
}

// Works only on its argument and has to stay free of page members: the task given to the worker
// calls it without capturing this.
TubePage::Job TubePage::computeJob(const JobInputs& in)
{
    Job job;
    if (in.nc1)
        job.toolpath = quenmo::buildNc1Toolpath(in.part, in.options);
    else
        job.toolpath = quenmo::buildSectionToolpath(in.section, in.features, in.endA, in.endB, in.options, in.reach,
                                                    &job.notes, &job.overruns);
    // The job carries the features and section it was built from, so notesText can name an
    // overrunning feature even if the form has changed since. The feature numbers in overruns
    // index this copy.
    job.features = in.features;
    job.section = in.section;
    return job;
}

TubeToolpath TubePage::buildTubeToolpath(std::vector<quenmo::FilletNote>* notes) const
{
    Job job = computeJob(jobInputs());
    if (notes)
        *notes = std::move(job.notes);
    // The move is needed because a member of a local variable is not moved by a plain return; the
    // whole toolpath would be copied.
    return std::move(job.toolpath);
}

void TubePage::regenerateTube()
{
    // What is shown now must not be overtaken by an older drag's rebuild.
    worker.discard();
    // Runs the complete build before returning, so the view and the result text match the form
    // when the caller goes on.
    showJob(computeJob(jobInputs()));
}

void TubePage::scheduleRegenerate()
{
    // The inputs are copied while this line runs, before the task is posted, so the task reads no
    // widget and later edits do not alter it.
    worker.post([inputs = jobInputs()] { return computeJob(inputs); }, [this](const Job& job) { showJob(job); });
}

void TubePage::showJob(const Job& job)
{
    // The outline and the overlays come from the form as it is now, while the toolpath and the
    // notes come from the job. After a drag the two can differ until the last rebuild arrives.
    const quenmo::TubeSection section = currentSection();
    view->setSectionOutline(quenmo::sectionOutline(section), section.length);
    view->setTubeToolpath(job.toolpath);
    updateFeatureOverlays();

    const QString notes = notesText(job);
    // What the torch cannot reach, or cuts off its face, reads as a warning.
    resultLabel->setStyleSheet(notes.isEmpty() ? "color:#9aa0a8;" : "color:#e0a040;");
    if (job.toolpath.moves.empty()) {
        resultLabel->setText("Set an end condition or add a feature." + notes);
        return;
    }
    const bool inches = outputInches();
    // Feed is in millimetres per minute, so 1000 mm at 2000 takes 30 seconds. Only the cut length
    // is counted, not pierces or moves between cuts. The lower limit of 1 keeps the division away
    // from zero.
    const double seconds = job.toolpath.cutLength / std::max(feedSpin->mm(), 1.0) * 60;
    resultLabel->setText(QString("%1 moves  |  %2 %3 cut  |  est %4%5")
                             .arg(job.toolpath.moves.size())
                             .arg(inches ? job.toolpath.cutLength / 25.4 : job.toolpath.cutLength, 0, 'f', 0)
                             .arg(inches ? " in" : " mm")
                             .arg(formatMinSec(seconds))
                             .arg(notes));
}

// Each note starts with a line break, so the text can be appended to either message in showJob,
// and an empty result means there is nothing to warn about.
QString TubePage::notesText(const Job& job) const
{
    QString notes;
    for (const quenmo::FilletNote& n : job.notes) {
        // Fillets the torch can reach are also in the list but need no warning. The rat-hole part
        // is added only where a radius above zero was recorded.
        if (!n.unreachable)
            continue;
        const QString rat =
            n.ratHoleRadius > 0 ? QString(" → rat-hole r%1").arg(n.ratHoleRadius, 0, 'f', 0) : QString();
        notes += QString("\n%1: fillet unreachable (torch Ø%2)%3")
                     .arg(QString::fromStdString(n.faceName))
                     .arg(torchSpin->mm(), 0, 'f', 0)
                     .arg(rat);
    }
    // Taken from the job's section and not from the form, since the overruns refer to that
    // section's faces.
    const std::vector<TubeFace> faces = quenmo::tubeSectionFaces(job.section);
    const bool round = job.section.kind == 0;
    for (const quenmo::FeatureOverrun& o : job.overruns) {
        if (o.feature < 0 || o.feature >= int(job.features.size()))
            continue;
        QStringList past;
        // Only positive overruns are listed: 1.5 past the edge and 0 past both ends gives just
        // "1.50 mm past the face edge".
        auto add = [&](double mm, const char* where) {
            if (mm > 0)
                past << QString("%1 mm past %2").arg(mm, 0, 'f', 2).arg(where);
        };
        add(o.pastEdge, "the face edge");
        add(o.pastEndA, "end A");
        add(o.pastEndB, "end B");
        notes += QString("\n%1: cut runs %2")
                     .arg(tubeFeatureText(job.features[size_t(o.feature)], round, faces), past.join(", "));
    }
    return notes;
}

QString TubePage::resultText() const { return resultLabel->text(); }
// isHidden() is true only after an explicit hide(), so the text is also returned while the page
// itself is not on screen; isVisible() would fail there.
QString TubePage::nc1Text() const { return nc1Label->isHidden() ? QString() : nc1Label->text(); }

TubeFeature TubePage::featureFromEditor() const
{
    TubeFeature f;
    f.kind = featureType->currentIndex();
    // An empty combo reports -1, which is turned into the first face.
    f.element = std::max(elementCombo->currentIndex(), 0);
    f.posV = axialSpin->value();
    // One field serves two meanings: degrees around a round tube, or millimetres across a flat
    // face. The member that is not set keeps its default.
    if (sectionType->currentIndex() == 0)
        f.angle = acrossSpin->value();
    else
        f.posU = acrossSpin->value();
    // All sizes are stored whatever the kind, so turning a hole into a slot and back keeps its
    // diameter.
    f.dia = diaSpin->value();
    f.w = slotLengthSpin->value();
    f.h = slotWidthSpin->value();
    return f;
}

void TubePage::loadFeatureIntoEditor(int index)
{
    if (index < 0 || index >= int(features.size()))
        return;
    const TubeFeature& f = features[size_t(index)];
    // Without the blockers the first setter would reach applyFeatureEditor, which would overwrite
    // this same feature with a half-filled editor, and f refers to that very element.
    const QSignalBlocker b1(featureType), b2(elementCombo), b3(axialSpin), b4(acrossSpin), b5(diaSpin),
        b6(slotLengthSpin), b7(slotWidthSpin);
    featureType->setCurrentIndex(std::clamp(f.kind, 0, 2));
    elementCombo->setCurrentIndex(f.element);
    axialSpin->setValue(f.posV);
    acrossSpin->setValue(sectionType->currentIndex() == 0 ? f.angle : f.posU);
    diaSpin->setValue(f.dia);
    slotLengthSpin->setValue(f.w);
    slotWidthSpin->setValue(f.h);
}

// The one place where list, view and editor are brought to the same selection. Any index outside
// the vector, including -1, means no selection and leaves the editor as it is.
void TubePage::selectFeature(int id)
{
    if (id < 0 || id >= int(features.size()))
        id = -1;
    selectedFeature = id;
    {
        const QSignalBlocker block(featureList);
        featureList->setCurrentRow(id);
    }
    view->setSelectedFeature(id);
    if (id >= 0)
        loadFeatureIntoEditor(id);
}

void TubePage::addFeature()
{
    features.push_back(featureFromEditor());
    updateFeatureList();
    regenerateTube();
    // Selecting comes last, because the list row and the overlay for the new index exist only
    // after the two calls above. From then on the editor changes the new feature.
    selectFeature(int(features.size()) - 1);
}

// Runs on each change in the editor. With nothing selected it does nothing, so the fields can be
// filled in beforehand for the next feature to add.
void TubePage::applyFeatureEditor()
{
    if (selectedFeature < 0 || selectedFeature >= int(features.size()))
        return;
    features[size_t(selectedFeature)] = featureFromEditor();
    updateFeatureList();
    regenerateTube();
}

// The index must be valid; both callers check it. With feature 3 selected, erasing 1 moves the
// selection to 2, which is the same feature under its new number.
void TubePage::eraseFeature(int index)
{
    features.erase(features.begin() + index);
    // The selection follows its feature, or goes with it.
    if (selectedFeature == index)
        selectedFeature = -1;
    else if (selectedFeature > index)
        --selectedFeature;
    updateFeatureList();
    // Overlay ids are indices, so the view needs the shifted number too; the rebuild that follows
    // sends it the renumbered overlays.
    view->setSelectedFeature(selectedFeature);
    regenerateTube();
}

void TubePage::removeSelectedFeature()
{
    const int row = featureList->currentRow();
    if (row < 0 || row >= int(features.size()))
        return;
    eraseFeature(row);
}

void TubePage::updateFeatureList()
{
    // The rebuild keeps the selection: clearing the list must not read as the
    // user choosing no row.
    const QSignalBlocker block(featureList);
    featureList->clear();
    const std::vector<TubeFace> faces = quenmo::tubeSectionFaces(currentSection());
    const bool round = sectionType->currentIndex() == 0;
    for (const TubeFeature& f : features)
        featureList->addItem(tubeFeatureText(f, round, faces));
    // A value of -1 leaves no row chosen.
    featureList->setCurrentRow(selectedFeature);
}

// Gives the view an outline and drag axes for each feature, worked out from the current form
// without building a toolpath, which is why a drag can call it on every move. Features on a face
// the section does not have get no overlay.
void TubePage::updateFeatureOverlays()
{
    const std::vector<TubeFace> faces = quenmo::tubeSectionFaces(currentSection());
    std::vector<TubeFeatureOverlay> overlays;
    for (size_t i = 0; i < features.size(); ++i) {
        const TubeFeature& f = features[i];
        if (f.element < 0 || f.element >= int(faces.size()))
            continue;
        const TubeFace& face = faces[size_t(f.element)];
        TubeFeatureOverlay o;
        o.id = int(i);
        o.axisV = {1, 0, 0};
        o.twoSizes = f.kind != 0;
        o.halfU = f.kind == 0 ? f.dia / 2 : f.w / 2;
        o.halfV = f.kind == 0 ? f.dia / 2 : f.h / 2;
        const double r = face.diameter / 2;
        auto onSurface = [&](double u, double v) -> Vec3 {
            if (face.wrapped) {
                // Distance along the surface divided by the radius gives the angle. With diameter
                // 100 and 90 degrees the arc is 78.54, and 78.54 / 50 = 1.571 radians, so the
                // point lies at Y 50, Z 0. Zero degrees is at +Z.
                const double psi = r > 1e-6 ? (u + f.angle / 360 * quenmo::kPi * face.diameter) / r : 0.0;
                return {f.posV + v, r * std::sin(psi), r * std::cos(psi)};
            }
            const quenmo::TubeMove m = quenmo::facePointToMove(face, 0, f.posU + u, f.posV + v);
            return {m.surfaceX, m.surfaceY, m.surfaceZ};
        };
        if (face.wrapped) {
            const double theta = r > 1e-6 ? f.angle * quenmo::kPi / 180 : 0.0;
            o.centre = {f.posV, r * std::sin(theta), r * std::cos(theta)};
            // The unit tangent of the circle at the centre, pointing the way the angle grows, so
            // that a positive move across increases the angle.
            o.axisU = {0, std::cos(theta), -std::sin(theta)};
        } else {
            o.centre = onSurface(0, 0);
            o.axisU = {0, face.dirY, face.dirZ};
        }
        const std::vector<Vec2> local = featureLocalOutline(f);
        for (size_t j = 0; j < local.size(); ++j) {
            const Vec2 a = local[j], b = local[(j + 1) % local.size()];
            // Edges are cut into pieces of at most 2 mm so that a straight side bends with a round
            // tube: a 40 mm side gives 20 pieces. At least one piece keeps the corner of a very
            // short edge.
            const int n = std::max(1, int(std::ceil(quenmo::length(b - a) / 2)));
            // k stops before n, as the end of one edge is the start of the next and would be added
            // twice.
            for (int k = 0; k < n; ++k) {
                const Vec2 p = a + (b - a) * (double(k) / n);
                o.outline.push_back(onSurface(p.x, p.y));
            }
        }
        overlays.push_back(std::move(o));
    }
    view->setFeatureOverlays(overlays);
}

// du is the movement across the face and dv the one along the tube, both in millimetres. They are
// added to the present position, so each call must bring only the new part of the movement.
void TubePage::onDragMove(int id, double du, double dv)
{
    if (id < 0 || id >= int(features.size()))
        return;
    TubeFeature& f = features[size_t(id)];
    f.posV += dv;
    if (sectionType->currentIndex() != 0) {
        f.posU += du;
    } else {
        // Turns a distance on the surface into degrees by way of the circumference: 10 mm on a
        // diameter of 100 is 10 / 314.16 * 360, about 11.5 degrees. A tube without a diameter
        // keeps its angle.
        const double c = quenmo::kPi * params[0]->mm();
        if (c > 1e-6)
            f.angle += du / c * 360;
    }
    updateFeatureList();
    if (id == selectedFeature)
        loadFeatureIntoEditor(id);
    // The handles follow the pointer at once; the toolpath follows when its
    // rebuild (one for a burst of moves) is done.
    updateFeatureOverlays();
    scheduleRegenerate();
}

void TubePage::onDragResize(int id, double du, double dv)
{
    if (id < 0 || id >= int(features.size()))
        return;
    TubeFeature& f = features[size_t(id)];
    if (f.kind == 0) {
        // The centre stays in place, so moving one side by du changes the size by twice that: 20
        // dragged by 1.5 becomes 23. The limit of 0.5 holds when the handle is pulled past the
        // centre.
        f.dia = std::max(f.dia + 2 * du, 0.5);
    } else {
        f.w = std::max(f.w + 2 * du, 0.5);
        f.h = std::max(f.h + 2 * dv, 0.5);
    }
    updateFeatureList();
    if (id == selectedFeature)
        loadFeatureIntoEditor(id);
    updateFeatureOverlays();
    scheduleRegenerate();
}

void TubePage::onDeleteRequested(int id)
{
    if (id < 0 || id >= int(features.size()))
        return;
    if (dialogs::question(this, "Delete feature", "Delete the selected feature?", QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) != QMessageBox::Yes)
        return;
    eraseFeature(id);
}

void TubePage::saveGcode()
{
    // Built afresh from the form, so the program does not depend on a drag rebuild that is still
    // pending. It comes before the path question, so an empty job is reported without asking for a
    // file name.
    const TubeToolpath toolpath = buildTubeToolpath(nullptr);
    if (toolpath.moves.empty()) {
        dialogs::information(this, "Save G-code", "Set an end condition or add a feature first.");
        return;
    }
    const QString path = gcode_save::askPath(this, lastDir + "/section.ngc", lastDir);
    if (path.isEmpty())
        return;
    const std::string program = quenmo::writeTubeGcode(toolpath, tubeCutOptions());
    if (!gcode_save::write(this, path, QByteArray::fromStdString(program)))
        return;
    emit status("Saved " + path);
}

void TubePage::openInput()
{
    const QString path =
        dialogs::getOpenFileName(this, "Open DSTV NC1", lastDir, "DSTV NC1 (*.nc1 *.nc);;All files (*)");
    if (!path.isEmpty())
        openNc1File(path);
}

// Reads into local variables first; the current import and the form change only once the file has
// passed all checks, so a rejected file leaves them as they were.
void TubePage::openNc1File(const QString& path)
{
    lastDir = QFileInfo(path).absolutePath();
    QByteArray data;
    if (!file_io::readRegularFile(path, kMaxNc1Bytes, data)) {
        dialogs::warning(this, "Open NC1", "Cannot read " + path);
        return;
    }
    quenmo::Nc1Part part;
    std::string error;
    if (!quenmo::readNc1(data.toStdString(), part, &error)) {
        dialogs::warning(this, "Open NC1", "Not a usable DSTV NC1 file:\n" + QString::fromStdString(error));
        return;
    }
    if (part.profileKind != 0) {
        dialogs::information(this, "Open NC1",
                             "Only round (CHS) profiles are supported so far — this file is " +
                                 QString::fromStdString(part.profile) + ".");
        return;
    }
    // part is empty or unspecified after the move, so everything below reads nc1Part.
    nc1Part = std::move(part);
    // Set before the form is filled, because a changed field starts a rebuild at once and that
    // rebuild should already use the imported part.
    nc1Active = true;
    sectionType->setCurrentIndex(0);
    params[0]->setMm(nc1Part.diameter);
    // Reads the bore still in the form as the fallback for a file without a wall.
    params[1]->setMm(nc1BoreMm(nc1Part, params[1]->mm()));
    lengthSpin->setMm(nc1Part.length);
    nc1Label->setText(QString("NC1: %1 — %2, L %3 mm, qty %4 (%5)")
                          .arg(QString::fromStdString(nc1Part.piece), QString::fromStdString(nc1Part.profile))
                          .arg(nc1Part.length, 0, 'f', 1)
                          .arg(nc1Part.quantity)
                          .arg(QString::fromStdString(nc1Part.grade)));
    nc1Label->show();
    clearNc1Button->show();
    emit status(QString("Loaded %1: %2 end cut(s), %3 hole(s) — parametric features suspended.")
                    .arg(QFileInfo(path).fileName())
                    .arg(nc1Part.endCuts.size())
                    .arg(nc1Part.holes.size()));
    // Needed even though the fields above can rebuild by themselves: a part with the same
    // dimensions as the form may change none of them.
    regenerateTube();
}

// The form keeps the imported diameter, bore and length. The features were never removed during
// the import, so they come back on that tube.
void TubePage::clearNc1()
{
    nc1Active = false;
    nc1Label->hide();
    clearNc1Button->hide();
    emit status("NC1 import cleared — back to parametric features.");
    regenerateTube();
}

// Values are saved in millimetres and degrees and choices as combo indices, so reordering the
// items of a combo would change the meaning of saved states. The keys must match those in
// loadTubeState.
QJsonObject TubePage::saveTubeState() const
{
    QJsonObject s;
    s["type"] = sectionType->currentIndex();
    const char* keys[4] = {"p1", "p2", "p3", "p4"};
    for (int i = 0; i < 4; ++i)
        s[keys[i]] = params[i]->mm();
    s["length"] = lengthSpin->mm();
    s["endAKind"] = endKind[0]->currentIndex();
    s["endAAng"] = endAngle[0]->value();
    s["endBKind"] = endKind[1]->currentIndex();
    s["endBAng"] = endAngle[1]->value();
    s["torchDia"] = torchSpin->mm();
    s["autoRat"] = autoRatCheck->isChecked();
    s["ratR"] = ratSpin->mm();
    s["machine"] = machineCombo->currentIndex();
    s["kerf"] = kerfSpin->mm();
    s["pierce"] = pierceSpin->mm();
    s["feed"] = feedSpin->mm();
    s["solid"] = view->isSolid();
    s["solidColor"] = view->solidColor().name(QColor::HexRgb);
    QJsonArray list;
    for (const TubeFeature& f : features) {
        QJsonObject o;
        o["type"] = f.kind;
        o["element"] = f.element;
        o["posV"] = f.posV;
        o["posU"] = f.posU;
        o["angle"] = f.angle;
        o["dia"] = f.dia;
        o["w"] = f.w;
        o["h"] = f.h;
        list.append(o);
    }
    s["features"] = list;
    return s;
}

void TubePage::loadTubeState(const QJsonObject& s)
{
    // Nothing selected while the form refills, so no editor change lands on a
    // feature of the list being replaced.
    selectFeature(-1);
    // Changing the type or a field here can already rebuild with the old features; the calls at
    // the end replace whatever that showed.
    setComboIndex(sectionType, integer(s, "type", 0), 0);
    const char* keys[4] = {"p1", "p2", "p3", "p4"};
    for (int i = 0; i < 4; ++i)
        params[i]->setMm(number(s, keys[i], kParamDefaults[i]));
    lengthSpin->setMm(number(s, "length", 600));
    setComboIndex(endKind[0], integer(s, "endAKind", 0), 0);
    endAngle[0]->setValue(number(s, "endAAng", 0));
    setComboIndex(endKind[1], integer(s, "endBKind", 0), 0);
    endAngle[1]->setValue(number(s, "endBAng", 0));
    torchSpin->setMm(number(s, "torchDia", 50));
    const QJsonValue autoRat = s.value("autoRat");
    // toBool() alone would read a missing key as false, while the default for this box is on.
    autoRatCheck->setChecked(autoRat.isBool() ? autoRat.toBool() : true);
    ratSpin->setMm(number(s, "ratR", 10));
    setComboIndex(machineCombo, integer(s, "machine", 0), 0);
    kerfSpin->setMm(number(s, "kerf", 1.5));
    pierceSpin->setMm(number(s, "pierce", 0.5));
    feedSpin->setMm(number(s, "feed", 2000));
    const QJsonValue solid = s.value("solid");
    view->setSolid(solid.isBool() && solid.toBool());
    // A missing colour takes the default grey, while text that is no colour leaves the view's
    // present one.
    const QColor colour(s.value("solidColor").toString("#969ca8"));
    if (colour.isValid())
        view->setSolidColor(colour);

    features.clear();
    // A missing or mistyped list reads as an empty array, so the page is left without features.
    for (const QJsonValue& v : s.value("features").toArray()) {
        const QJsonObject o = v.toObject();
        TubeFeature f;
        f.kind = integer(o, "type", 0);
        f.element = integer(o, "element", 0);
        f.posV = number(o, "posV", 0);
        f.posU = number(o, "posU", 0);
        f.angle = number(o, "angle", 0);
        f.dia = number(o, "dia", 10);
        f.w = number(o, "w", 20);
        f.h = number(o, "h", 8);
        features.push_back(f);
    }
    {
        const QSignalBlocker b1(featureType), b2(elementCombo), b3(axialSpin), b4(acrossSpin), b5(diaSpin),
            b6(slotLengthSpin), b7(slotWidthSpin);
        // Called even if the type did not change, since the combo sends no signal then. It comes
        // after the dimensions are loaded, so the faces are those of the loaded section.
        onSectionTypeChanged();
    }
    updateFeatureList();
    regenerateTube();
}
