/*
 * Takes one DXF drawing through reading, optional healing, an optional shift to the origin,
 * planning and display, and writes it out as G-code. loadDxf fills `drawing`, updateWorkingProfile
 * derives `working` from it, and the plan, the preview, the saved program and the nest outline are
 * made from `working`. Form and dock changes plan on the worker through scheduleRecompute, while a
 * load or an origin change plans at once through recomputeCut; both end in showPlan. An empty
 * `working` means there is nothing to plan. dxfPath names a drawing that was read, unfoundDxf one
 * that a project refers to but that could not be read.
 */
#include "pages/cut2d/cut2d_page.h"

#include "views/cut2d_view.h"
#include "engine/cut2d/cut_job_entry.h"
#include "common/dialogs.h"
#include "common/dxf_drawing.h"
#include "common/field_table.h"
#include "engine/import/dxf.h"
#include "engine/cut2d/heal.h"
#include "settings/laser_options_box.h"
#include "settings/plasma_options_box.h"
#include "common/gcode_save.h"
#include "common/label_styles.h"
#include "common/page_layout.h"
#include "common/units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

using quenmo::Contour;

namespace {

using quenmo::CutJobOptions;
using Row = FieldRow<CutJobOptions>;

// Form order is tab order and the order a project is loaded in.
std::vector<Row> cut2dFields()
{
    using quenmo::CutSide;
    using quenmo::MachineKind;
    // The list index is cast to the enum and back, so the order of the labels must follow the
    // order of the enumerators. The constructor looks its widgets up by these keys: a key renamed
    // here must be renamed there too.
    return {
        Row::choice("machine", "Machine", {"Plasma", "Laser", "Waterjet", "Router (2D)"})
            .mapped([](const CutJobOptions& o) { return double(o.machine); },
                    [](CutJobOptions& o, double index) {
                        // An index the list does not hold (a damaged project) plans as the last.
                        o.machine = index >= 0 && index <= 2 ? MachineKind(int(index)) : MachineKind::Router2D;
                    }),
        Row::choice("side", "Cut side", {"Outside", "Inside", "On line"})
            .mapped([](const CutJobOptions& o) { return double(o.side); },
                    [](CutJobOptions& o, double index) {
                        // Index 0 and 1 are cast; 2 and whatever lies outside the list become
                        // OnLine, so a damaged project never yields an invalid enum value.
                        o.side = index >= 0 && index <= 1 ? CutSide(int(index)) : CutSide::OnLine;
                    }),
        Row::length("kerf", "Kerf", 0, 50, 0.1, 2, &CutJobOptions::kerf),
        Row::length("lead", "Lead-in", 0, 100, 0.5, 1, &CutJobOptions::lead),
        Row::plain("pierce", "Pierce", 0, 30, 0.1, 2, &CutJobOptions::pierceDelay).suffix(" s"),
        Row::feed("feed", "Feed", 1, 100000, 100, 0, &CutJobOptions::feed),
        Row::check("toOrigin", "Move part to origin")
            .shownDefault(1)
            .tip("Translate the drawing so its bottom-left corner sits at X0 Y0.\n"
                 "DXF files keep parts wherever they were drawn in CAD model space."),
    };
}

}  // namespace

// What a plan gives the page: the preview's cut paths and the statistics.
struct Cut2DPage::PlanOutcome {
    // Built in planOutcome with the feeds already scaled, so the GUI thread has only to hand the
    // paths to the view.
    QList<ViewPath> toolpath;
    PlanFigures figures;
};

namespace {

// Both wordings carry one %1 for the number. Zero takes the plural: 1 gives "1 contour not cut", 0
// or 3 the "contours" form.
QString counted(int n, const char* one, const char* many)
{
    return QString(n == 1 ? one : many).arg(n);
}

// The outline's size in the display unit, "120.0 × 80.0 mm" or "4.72 × 3.15 in".
QString boundsText(const std::vector<Contour>& contours)
{
    // Healing can drop every piece; an empty box has no size (0 x 0).
    const quenmo::Bounds2 box = quenmo::contourBounds(contours);
    const double width = box.valid ? box.max.x - box.min.x : 0.0;
    const double height = box.valid ? box.max.y - box.min.y : 0.0;
    const bool inches = outputInches();
    // Millimetres per display unit, so lengths are divided by it: 120 mm / 25.4 shows as 4.72 in.
    // In millimetres the factor leaves the number as it is.
    const double k = lengthDisplayFactor();
    const int decimals = inches ? 2 : 1;
    return QString("%1 × %2%3")
        .arg(width / k, 0, 'f', decimals)
        .arg(height / k, 0, 'f', decimals)
        .arg(inches ? " in" : " mm");
}

}  // namespace

// Plans and checks one outline; runs on either thread, touching no widget.
Cut2DPage::PlanOutcome Cut2DPage::planOutcome(const std::vector<Contour>& design,
                                              const quenmo::CutJobOptions& options)
{
    // The gouge check and the time estimate below read this same plan, so the figures describe the
    // very paths that the preview draws.
    const quenmo::CutPlan plan = quenmo::planCuts(design, options);
    PlanOutcome outcome;
    outcome.toolpath = planToViewPaths(plan, options.feed);
    outcome.figures.gouge = quenmo::checkKerfGouge(design, options, plan, 0.05);
    outcome.figures.time = quenmo::estimateCutTime(plan, options, 10000.0);
    outcome.figures.contoursCut = plan.contoursCut;
    outcome.figures.zeroSize = plan.zeroSize;
    return outcome;
}

// Builds the widgets first and connects them last, so that filling the form and ticking the heal
// box start no plan and no load. Form pointers can be fetched only after form.build has made the
// widgets.
Cut2DPage::Cut2DPage(QWidget* parent) : QWidget(parent), form(cut2dFields())
{
    auto* panel = new QWidget;
    panel->setMinimumWidth(220);
    auto* column = new QVBoxLayout(panel);

    auto* openButton = new QPushButton("Open DXF…");
    closeButton = new QPushButton("Close");
    // Nothing to unload yet. A successful load or an unreadable project drawing enables it,
    // clearPart disables it again.
    closeButton->setEnabled(false);
    closeButton->setToolTip("Unload this drawing and empty the page.\nThe file on disk is not changed.");
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(openButton, 1);
    fileRow->addWidget(closeButton, 0);
    column->addLayout(fileRow);

    fileLabel = new QLabel("<i>no file</i>");
    // Fixed to rich text instead of detected: showFileLabel escapes the file name, and a label
    // taken for plain text would show the escapes themselves.
    fileLabel->setTextFormat(Qt::RichText);
    fileLabel->setWordWrap(true);
    column->addWidget(fileLabel);
    column->addSpacing(8);

    auto* fields = new QFormLayout;
    form.build(fields, nullptr);
    machineCombo = form.field<QComboBox>("machine");
    sideCombo = form.field<QComboBox>("side");
    kerfSpin = form.field<UnitSpin>("kerf");
    leadSpin = form.field<UnitSpin>("lead");
    pierceSpin = form.field<UnitSpin>("pierce");
    feedSpin = form.field<UnitSpin>("feed");
    originCheck = form.field<QCheckBox>("toOrigin");
    // Made by hand and not a row of the form, so it enters neither the job options nor the project
    // state. A project's drawing is healed or not by the tick the page has at that moment.
    healCheck = new QCheckBox("Heal DXF (close gaps)");
    healCheck->setChecked(true);
    healCheck->setToolTip("Stitch separately-exported edges into closed contours and drop\n"
                          "duplicate lines. Contours that stay open are drawn in red — they\n"
                          "can't be cut as parts (a real gap, or an intentional engrave line).");
    fields->addRow(healCheck);
    column->addLayout(fields);

    column->addSpacing(8);
    auto* saveButton = new QPushButton("Save G-code…");
    auto* nestButton = new QPushButton("Add to Nest");
    nestButton->setToolTip("Send this part's outline to the Nest tab to lay out multiple copies.");
    resultLabel = new QLabel;
    resultLabel->setWordWrap(true);
    resultLabel->setStyleSheet(label_style::kNeutral);
    column->addWidget(saveButton);
    column->addWidget(nestButton);
    column->addWidget(resultLabel);
    column->addStretch();

    view = new Cut2DView(nullptr);
    layOutPanelAndView(this, panel, view, panelWidthFor(panel, 260));

    connect(openButton, &QPushButton::clicked, this, &Cut2DPage::openDxf);
    connect(closeButton, &QPushButton::clicked, this, &Cut2DPage::onCloseClicked);
    connect(saveButton, &QPushButton::clicked, this, &Cut2DPage::saveGcode);
    connect(nestButton, &QPushButton::clicked, this, &Cut2DPage::sendToNest);
    connect(machineCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &Cut2DPage::scheduleRecompute);
    connect(sideCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &Cut2DPage::scheduleRecompute);
    for (UnitSpin* spin : {kerfSpin, leadSpin, pierceSpin, feedSpin})
        connect(spin, &UnitSpin::mmValueChanged, this, &Cut2DPage::scheduleRecompute);
    // These two do not go through scheduleRecompute: they change the outline itself, so the design
    // in the view must be replaced along with the cuts.
    connect(originCheck, &QCheckBox::toggled, this, &Cut2DPage::onOriginToggled);
    connect(healCheck, &QCheckBox::toggled, this, &Cut2DPage::onHealToggled);
    connect(units::Notifier::instance(), &units::Notifier::changed, this, &Cut2DPage::onUnitsChanged);
}

// A plan still running finishes first; its result is dropped with the page.
Cut2DPage::~Cut2DPage() = default;

void Cut2DPage::openDxf()
{
    const QString path = dialogs::getOpenFileName(this, "Open DXF", lastDir, "DXF drawings (*.dxf)");
    if (!path.isEmpty())
        loadDxf(path);
}

// Reads into locals and touches the page only after the read succeeded: a failed load warns,
// returns false and leaves the earlier drawing and its plan in place. A caller that wants an empty
// page on failure clears it first, as loadCut2DState does.
bool Cut2DPage::loadDxf(const QString& path)
{
    DxfDrawing read;
    QString error;
    if (!readDxfDrawing(path, read, error)) {
        dialogs::warning(this, "DXF load failed", error.isEmpty() ? QString("unknown error") : error);
        return false;
    }
    std::vector<Contour> contours = std::move(read.contours);

    // Cleared outside the branch, so a load without healing does not repeat the report of the
    // previous file.
    healReport.clear();
    if (healCheck->isChecked()) {
        quenmo::HealStats stats{};
        contours = quenmo::healContours(contours, 0.0, &stats);
        healReport = QString("healed: %1 gaps, %2 loops closed, %3 dup")
                         .arg(stats.gapsBridged)
                         .arg(stats.loopsClosed)
                         .arg(stats.duplicatesRemoved);
        // Open chains are named only when there are some: with 2 left over the report ends in ", 2
        // OPEN".
        if (stats.chainsLeftOpen >= 1)
            healReport += QString(", %1 OPEN").arg(stats.chainsLeftOpen);
    }

    drawing = std::move(contours);
    dxfPath = path;
    // A drawing has been read, so the reference to an unread one lapses; the next project save
    // writes dxfPath.
    unfoundDxf.clear();
    lastDir = QFileInfo(path).absolutePath();
    // Only the contours were moved out of `read` above; its list of skipped entities and its notes
    // are still whole here.
    skippedEntities = std::move(read.skipped);
    readNotes = read.notes;
    // Must come before the label, the design and the plan, which all read `working`.
    updateWorkingProfile();

    showFileLabel();
    view->setDesign(profileToViewPaths(working));
    closeButton->setEnabled(true);
    recomputeCut();
    view->fitView();
    const QStringList leftOut = leftOutParts();
    emit status(QString("Loaded %1 — %2 contours, %3%4%5")
                    .arg(QFileInfo(path).fileName(), QString::number(working.size()), boundsText(working),
                         leftOut.isEmpty() ? QString() : "; " + leftOut.join("; "),
                         healReport.isEmpty() ? QString() : "  (" + healReport + ")"));
    return true;
}

QStringList Cut2DPage::leftOutParts() const { return dxfLeftOut(skippedEntities, readNotes); }

void Cut2DPage::showFileLabel()
{
    const QStringList leftOut = leftOutParts();
    // The label is rich text: the file name must not be read as markup. One
    // arg() call fills every marker, so a "%2" in a file name stays as typed.
    fileLabel->setText(QString("%1  (%2 contours, %3%4)")
                           .arg(QFileInfo(dxfPath).fileName().toHtmlEscaped(), QString::number(working.size()),
                                boundsText(working),
                                leftOut.isEmpty() ? QString() : ("; " + leftOut.join("; ")).toHtmlEscaped()));
}

// Words the stored millimetre figures again without a new plan. While dxfPath is empty the label
// holds "no file" or a "not found" note, which must not be replaced by the size of an empty
// outline.
void Cut2DPage::onUnitsChanged()
{
    if (!dxfPath.isEmpty())
        showFileLabel();
    if (figuresShown)
        showStatistics();
}

// Starts from `drawing` each time, so unticking the box brings the CAD coordinates back and
// repeated calls do not add up shifts.
void Cut2DPage::updateWorkingProfile()
{
    working = drawing;
    if (!originCheck->isChecked() || working.empty())
        return;
    const quenmo::Bounds2 box = quenmo::contourBounds(working);
    // Without a valid box there is no corner to shift by, and the outline stays as drawn.
    if (!box.valid)
        return;
    for (Contour& c : working)
        for (quenmo::Vec2& p : c.points) {
            // One offset for the whole drawing keeps holes and parts in place relative to each
            // other. With a box from (100, 50) to (220, 130), the point (220, 130) moves to (120,
            // 80).
            p.x -= box.min.x;
            p.y -= box.min.y;
        }
}

// The part may jump a long way between its CAD position and the origin, so the view is fitted
// again after the redraw.
void Cut2DPage::onOriginToggled()
{
    updateWorkingProfile();
    view->setDesign(profileToViewPaths(working));
    recomputeCut();
    view->fitView();
}

// Reads the file again, because `drawing` holds the contours as they were after healing and the
// raw ones are not kept.
void Cut2DPage::onHealToggled()
{
    if (!dxfPath.isEmpty())
        loadDxf(dxfPath);
}

// Reads widgets, so it belongs on the GUI thread. The form is filled in first and the docks after
// it: where a dock writes a field that the form also sets, the dock wins. Either dock may be
// absent.
quenmo::CutJobOptions Cut2DPage::buildCutJobOptions() const
{
    quenmo::CutJobOptions options;
    form.fill(options);
    if (plasmaBox)
        plasmaBox->fillPlasmaOptions(options);
    if (laserBox)
        laserBox->fillLaserOptions(options);
    options.outputInches = outputInches();
    options.arcOutput = arcOutput();
    return options;
}

// A large sheet takes a good part of a second to plan: form changes plan on
// the worker so that the window keeps painting and taking input meanwhile.
void Cut2DPage::scheduleRecompute()
{
    // With no outline a form change has nothing to plan. Otherwise the worker gets its own copies
    // of outline and options, so edits made during a plan cannot reach into it.
    if (working.empty())
        return;
    // The settings boxes and the settings store are read here, on the GUI thread.
    planner.post([design = working, options = buildCutJobOptions()] { return planOutcome(design, options); },
                 [this](const PlanOutcome& outcome) { showPlan(outcome); });
}

bool Cut2DPage::planPending() const
{
    return planner.busy();
}

void Cut2DPage::recomputeCut()
{
    // Planned here and now: whatever a running plan brings back is already old.
    planner.discard();
    // The discard stands before this check on purpose: a plan of an earlier outline must not
    // appear once the outline is empty.
    if (working.empty())
        return;
    showPlan(planOutcome(working, buildCutJobOptions()));
}

// Common end of worker plans and immediate ones. It sets widgets, so it runs on the GUI thread.
void Cut2DPage::showPlan(const PlanOutcome& outcome)
{
    view->setToolpath(outcome.toolpath);
    // Kept in millimetres after the plan is gone, for onUnitsChanged to word again.
    shownFigures = outcome.figures;
    figuresShown = true;
    showStatistics();
    ++shownPlans;
}

void Cut2DPage::showStatistics()
{
    const PlanFigures& f = shownFigures;
    const bool inches = outputInches();
    const double k = lengthDisplayFactor();
    const char* unit = inches ? "in" : "mm";
    // The counts add up to the contours of the file label: those cut (one may
    // give several cuts), those the plan cannot cut, those with nothing to cut.
    QString counts = QString("%1 cuts").arg(f.gouge.cutCount);
    // The contour count is added only where it differs: 5 cuts made from 4 contours read "5 cuts
    // from 4 contours", 4 cuts from 4 contours just "4 cuts".
    if (f.contoursCut != f.gouge.cutCount)
        counts += counted(f.contoursCut, " from %1 contour", " from %1 contours");
    QStringList notes;
    if (f.gouge.uncut > 0)
        notes << counted(f.gouge.uncut, "%1 contour not cut", "%1 contours not cut");
    if (f.zeroSize > 0)
        notes << counted(f.zeroSize, "%1 contour of zero size", "%1 contours of zero size");
    // Serves twice: each phrase becomes a note, and a single one is enough to turn PASS into
    // CHECK, with the warning style, even when the gouge check itself passed.
    const QStringList leftOut = leftOutParts();
    notes << leftOut;
    // A check of what was read passes nothing that was left out of it.
    const bool pass = f.gouge.pass && leftOut.isEmpty();
    // One pass fills every marker: an entity name with a "%2" in it stays as the file has it.
    const QString checkLine = QString("%1  |  %2 %3 cut  |  gouge %4 %3  %5%6")
                                  .arg(counts, QString::number(f.gouge.cutLength / k, 'f', inches ? 2 : 1),
                                       QString::fromLatin1(unit), QString::number(f.gouge.maxGouge / k, 'f', 4),
                                       QString::fromLatin1(pass ? "PASS" : "CHECK"),
                                       notes.isEmpty() ? QString() : "  |  " + notes.join("  |  "));
    // Chained arg() calls will do here, because counts and times bring no text from the file that
    // could hold a marker.
    const QString timeLine = QString("est %1  (%2 pierces, cut %3, rapid %4)")
                                 .arg(formatMinSec(f.time.totalTime))
                                 .arg(f.time.pierceCount)
                                 .arg(formatMinSec(f.time.cutTime))
                                 .arg(formatMinSec(f.time.rapidTime));
    resultLabel->setText(checkLine + "\n" + timeLine);
    resultLabel->setStyleSheet(pass ? label_style::kSuccess : label_style::kWarning);
}

QList<ViewPath> Cut2DPage::profileToViewPaths(const std::vector<Contour>& contours)
{
    QList<ViewPath> paths;
    paths.reserve(static_cast<qsizetype>(contours.size()));
    for (const Contour& c : contours) {
        ViewPath path;
        path.pts.reserve(static_cast<qsizetype>(c.points.size()));
        for (const quenmo::Vec2& p : c.points)
            path.pts.append(QPointF(p.x, p.y));
        // Carried over so that the view can tell an open contour from a closed one.
        path.closed = c.closed;
        path.feed = 2000.0;
        paths.append(std::move(path));
    }
    return paths;
}

QList<ViewPath> Cut2DPage::planToViewPaths(const quenmo::CutPlan& plan, double feed)
{
    QList<ViewPath> paths;
    paths.reserve(static_cast<qsizetype>(plan.paths.size()));
    for (const quenmo::CutPath& cut : plan.paths) {
        ViewPath path;
        path.pts.reserve(static_cast<qsizetype>(cut.points.size()));
        for (const quenmo::Vec2& p : cut.points)
            path.pts.append(QPointF(p.x, p.y));
        // The cut's points are taken as the full path; no closing segment is added to them.
        path.closed = false;
        // The job feed times the cut's own factor: 3000 mm/min at a scale of 0.5 is shown as 1500.
        path.feed = feed * cut.feedScale;
        paths.append(std::move(path));
    }
    return paths;
}

void Cut2DPage::onCloseClicked()
{
    // The name is taken before clearPart, which empties both paths. Closing also works for a
    // project drawing that was never read, and thereby drops its reference.
    const QString shown = dxfPath.isEmpty() ? unfoundDxf : dxfPath;
    const QString fileName = shown.isEmpty() ? QString() : QFileInfo(shown).fileName();
    clearPart();
    emit status(fileName.isEmpty() ? QString("2D Cut cleared.") : QString("Closed %1.").arg(fileName));
}

// Empties the page but keeps the form, the heal tick and the last folder. It emits no status,
// since loadCut2DState uses it as a silent first step.
void Cut2DPage::clearPart()
{
    // Goes first: a plan still running for the old outline would otherwise fill the emptied page
    // again.
    planner.discard();
    unfoundDxf.clear();
    drawing.clear();
    working.clear();
    dxfPath.clear();
    healReport.clear();
    skippedEntities.clear();
    readNotes = {};
    // Stops a later unit change from writing the old statistics back into the cleared label.
    figuresShown = false;
    fileLabel->setText("<i>no file</i>");
    resultLabel->clear();
    view->clearView();
    closeButton->setEnabled(false);
}

void Cut2DPage::saveGcode()
{
    if (working.empty()) {
        dialogs::information(this, "Save G-code", "Open a DXF first.");
        return;
    }
    // completeBaseName cuts at the last dot only: "plate.v2.dxf" suggests "plate.v2.ngc".
    const QString suggested = lastDir + "/" + QFileInfo(dxfPath).completeBaseName() + ".ngc";
    const QString path = gcode_save::askPath(this, suggested, lastDir);
    if (path.isEmpty())
        return;
    // The program is made from the form as it stands now and not from the previewed plan, so a
    // replan still under way does not delay or alter what is saved.
    const quenmo::CutJobOptions options = buildCutJobOptions();
    const std::string program = quenmo::make2DGcode(working, options, nullptr);
    if (!gcode_save::write(this, path, QByteArray::fromStdString(program)))
        return;
    emit status("Saved " + path);
}

void Cut2DPage::sendToNest()
{
    if (working.empty()) {
        emit status("Load a DXF first — nothing to nest.");
        return;
    }
    const QString name = dxfPath.isEmpty() ? QString("2D part") : QFileInfo(dxfPath).fileName();
    quenmo::Profile outline;
    // Healed and shifted as the page shows it, but the bare outline: no kerf offset or lead-in
    // goes to the nest.
    outline.contours = working;
    emit nestPart(name, outline);
    emit status(name + " sent to Nest");
}

// The page keeps the pointers without owning the docks, and either may be null. Each call adds
// connections, so calling it again with the same dock would connect that dock twice.
void Cut2DPage::setSettingsBoxes(PlasmaOptionsBox* plasma, LaserOptionsBox* laser)
{
    plasmaBox = plasma;
    laserBox = laser;
    // Every setting of the docks enters the job: the preview and its
    // statistics follow them as they follow the form.
    if (plasmaBox)
        connect(plasmaBox, &PlasmaOptionsBox::changed, this, &Cut2DPage::scheduleRecompute);
    if (laserBox)
        connect(laserBox, &LaserOptionsBox::changed, this, &Cut2DPage::scheduleRecompute);
}

// Reads the fields back instead of returning the arguments: the kerf row ends at 50, so a chart
// kerf of 60 comes back as 50. The pierce field is a plain row, so its "mm" value is in seconds.
Cut2DPage::ChartValuesTaken Cut2DPage::applyCutChart(double kerf, double feed, double pierceSec)
{
    kerfSpin->setMm(kerf);
    feedSpin->setMm(feed);
    pierceSpin->setMm(pierceSec);
    return {kerfSpin->mm(), feedSpin->mm(), pierceSpin->mm()};
}

QJsonObject Cut2DPage::saveCut2DState() const
{
    QJsonObject state;
    // An unread drawing keeps its reference, so saving a project while its file is out of reach
    // does not lose the link.
    state["dxf"] = dxfPath.isEmpty() ? unfoundDxf : dxfPath;
    form.save(state);
    return state;
}

// The form goes in before the drawing, so that loadDxf plans with the project's own settings. A
// plan that these form changes start for the old outline is dropped by the discard in clearPart.
void Cut2DPage::loadCut2DState(const QJsonObject& state)
{
    form.load(state);

    const QJsonValue dxfValue = state.value("dxf");
    const QString path = dxfValue.isString() ? dxfValue.toString() : QString();
    // The previous project's drawing goes first: kept after a failed load,
    // the next save would write it into this project.
    clearPart();
    if (path.isEmpty())
        return;
    // The reference stays in the project (an unmounted share, a moved folder)
    // until the user opens or closes a drawing.
    QString why;
    QString label;
    // Tested before loadDxf, which opens a warning dialog on failure: a missing file is reported
    // on the label and by signal only.
    if (!QFileInfo::exists(path)) {
        why = "2D Cut: DXF not found — ";
        label = "<i>not found:</i> ";
    } else if (!loadDxf(path)) {
        why = "2D Cut: cannot read DXF — ";
        label = "<i>cannot read:</i> ";
    }
    if (why.isEmpty())
        return;
    // Set after clearPart, which empties it. The close button is enabled below so that the user
    // can let go of the reference.
    unfoundDxf = path;
    const QString name = QFileInfo(path).fileName();
    fileLabel->setText(label + name.toHtmlEscaped());
    closeButton->setEnabled(true);
    emit status(why + path);
    emit loadProblem(why + name);
}

QString Cut2DPage::resultText() const { return resultLabel->text(); }
QString Cut2DPage::fileText() const { return fileLabel->text(); }
