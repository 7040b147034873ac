/*
 * Turns a loaded triangle mesh and a form of milling values into a checked toolpath and a G-code
 * program that can be saved, and sends the model's silhouette to the Nest tab. The form is copied
 * on the GUI thread, a worker builds, checks and writes the program, and the outcome comes back to
 * be shown. A shared job record carries progress and the cancel flag between the two threads. The
 * finished program is kept with the form state it was made from, so each later edit can be
 * compared with it and the toolpath hidden or shown again.
 */
#include "pages/mill3d/mill3d_page.h"

#include "common/dialogs.h"
#include "common/file_io.h"
#include "common/gcode_save.h"
#include "common/label_styles.h"
#include "common/page_layout.h"
#include "common/units.h"
#include "engine/core/gcode_text.h"
#include "engine/core/geometry.h"
#include "engine/mill/mill_gcode.h"
#include "engine/mesh/display_mesh.h"
#include "engine/mill/toolpath.h"
#include "engine/nest/nest.h"
#include "views/path3d_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using label_style::kNeutral;
using label_style::kSuccess;
using label_style::kWarning;

// Indexed by the machining axis combo, so the order here and the order of that combo's entries
// must stay the same. Entry 0 lets the orienting code choose.
const char* const kAxisNames[] = {"auto", "z+", "z-", "x+", "x-", "y+", "y-"};

// A mesh with no triangles whose bounds have still been computed, so the page has a defined mesh
// before the first load and after a close.
quenmo::Mesh emptyMesh()
{
    quenmo::Mesh m;
    m.updateBounds();
    return m;
}

// Reads a combo index from a project. A missing key, a string or a fraction such as 2.5 gives 0,
// which selects the combo's first entry.
int intOr(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() ? v.toInt(0) : 0;
}

QString millimetres(double mm) { return QString::fromStdString(quenmo::formatNumber(mm)) + " mm"; }

// Why a toolpath failed its check, from what the check measured.
QString checkReason(const quenmo::VerifyReport& report)
{
    QStringList why;
    if (report.belowStock > 0)
        why << millimetres(report.belowStock) + " below the stock bottom";
    if (report.outsideStock > 0)
        why << millimetres(report.outsideStock) + " outside the stock outline";
    if (report.aboveClearance > 0)
        why << millimetres(report.aboveClearance) + " above the clearance height";
    if (report.maxGouge > Mill3DPage::kCheckTolerance)
        why << "gouge over the " + millimetres(Mill3DPage::kCheckTolerance) + " tolerance";
    // The check can fail for a reason none of the four measures covers; its own message is then
    // the only explanation.
    if (why.isEmpty())
        why << QString::fromStdString(report.message);
    return why.join(", ");
}

}  // namespace

// This table drives the form. Each row becomes one spin box, and its key is used for the lookup in
// readMillParams, for the value saved in a project and for the comparison with the last program.
// Renaming a key therefore loses that value from existing projects and breaks the lookup unless
// both places change.
const std::vector<MillParamDef>& millParamDefs()
{
    static const std::vector<MillParamDef> defs = {
        {"tool_dia", "Tool Ø (ball)", 4, UnitLength},
        {"stepover", "Stepover", 0.5, UnitLength},
        {"rough_stepover", "Rough stepover (0=auto)", 0, UnitLength},
        {"depth", "Rough step-down", 2, UnitLength},
        {"stock_dia", "Disc Ø (0=auto)", 0, UnitLength},
        {"stock_w", "Rect width X (0=auto)", 0, UnitLength},
        {"stock_h", "Rect length Y (0=auto)", 0, UnitLength},
        {"stock_thick", "Stock thickness", 14, UnitLength},
        {"stock_to_leave", "Stock to leave", 0, UnitLength},
        {"safe_z", "Safe Z", 5, UnitLength},
        {"feed", "Feed", 800, UnitFeed},
        {"plunge", "Plunge feed", 200, UnitFeed},
        {"spindle", "Spindle RPM", 12000, UnitPlain},
    };
    return defs;
}

// The material combo lists these rows after its manual entry, so row 0 is combo index 1. Projects
// store that index, so a new material belongs at the end: inserted earlier, it would shift the
// choice in saved projects.
const std::vector<MaterialFeed>& materialFeeds()
{
    static const std::vector<MaterialFeed> materials = {
        {"aluminum", 300, 0.05}, {"brass", 250, 0.05}, {"steel", 100, 0.03},  {"stainless", 60, 0.02},
        {"titanium", 50, 0.02},  {"wax", 1000, 0.1},   {"pmma", 500, 0.08},   {"zirconia", 200, 0.03},
    };
    return materials;
}

// Spindle speed comes from surface speed over tool circumference, feed from flutes, speed and chip
// load. Aluminum with a 4 mm tool of 2 flutes: 4 / 25.4 = 0.1575 in, 300 * 12 / (0.1575 * pi) is
// about 7277 RPM, feed 2 * 7277 * 0.05 is about 728 mm/min and plunge about 255. Wax with the same
// tool would need about 24255 RPM and is held at 24000.
void materialSpeeds(const MaterialFeed& material, double diameter, int flutes, double& spindle, double& feed,
                    double& plunge)
{
    // The lower bound keeps a zero or negative diameter from giving a division by zero or a
    // negative speed.
    const double inches = std::max(diameter / 25.4, 0.001);
    spindle = std::min(24000.0, material.surfaceFeetPerMin * 12.0 / (inches * quenmo::kPi));
    feed = double(std::max(flutes, 1)) * spindle * material.chipLoad;
    plunge = 0.35 * feed;
}

// What one Generate produced, handed from the worker thread to the page.
struct Mill3DPage::Outcome {
    // Empty both after a cancelled build and when the job yields no path; the cancelled flag tells
    // the two apart.
    std::vector<quenmo::Move3D> moves;
    quenmo::VerifyReport report;
    std::string program;
    bool cancelled = false;
};

// Fills every widget before connecting its signals, so the starting values do not run the change
// handlers.
Mill3DPage::Mill3DPage(QWidget* parent) : QWidget(parent), mesh(emptyMesh())
{
    auto* panel = new QWidget;
    panel->setMinimumWidth(250);
    auto* panelLayout = new QVBoxLayout(panel);

    auto* loadRow = new QHBoxLayout;
    auto* loadButton = new QPushButton("Load model…");
    closeButton = new QPushButton("Close");
    closeButton->setEnabled(false);
    closeButton->setToolTip("Unload this model and empty the page.\nThe file on disk is not changed.");
    loadRow->addWidget(loadButton, 1);
    loadRow->addWidget(closeButton, 0);
    panelLayout->addLayout(loadRow);

    fileLabel = new QLabel("<i>no model</i>");
    // The label is always read as HTML, so a file name must be escaped before it is put here.
    fileLabel->setTextFormat(Qt::RichText);
    fileLabel->setWordWrap(true);
    panelLayout->addWidget(fileLabel);

    auto* formHost = new QWidget;
    form = new QFormLayout(formHost);
    form->setContentsMargins(0, 0, 4, 0);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);  // a narrow panel puts a field under its label
    strategyCombo = new QComboBox;
    // The entry's position is the strategy number handed to the engine: 0 finish, 1 rough, 2 both.
    strategyCombo->addItems({"Finish (parallel)", "Rough (Z-level)", "Rough + Finish"});
    form->addRow("Strategy", strategyCombo);
    materialCombo = new QComboBox;
    // Index 0 leaves the typed spindle and feeds in force; a later entry replaces them when the
    // job is read.
    materialCombo->addItem("(manual feeds)");
    for (const MaterialFeed& m : materialFeeds())
        materialCombo->addItem(m.name);
    form->addRow("Material", materialCombo);
    stockCombo = new QComboBox;
    stockCombo->addItems({"Rectangular (sheet/plate)", "Disc (round blank)"});
    form->addRow("Stock shape", stockCombo);
    axisCombo = new QComboBox;
    // Same order as kAxisNames, which is indexed with this combo's position.
    axisCombo->addItems({"Auto (lay flat)", "Z+ up", "Z- up", "X+ up", "X- up", "Y+ up", "Y- up"});
    form->addRow("Machining axis", axisCombo);
    flipCheck = new QCheckBox("Flip top / bottom");
    // The row has no label text, so the list of changes names it by the check box's own text.
    form->addRow("", flipCheck);
    for (const MillParamDef& def : millParamDefs()) {
        auto* spin = new UnitSpin(def.kind);
        spin->setRangeMm(-1000000.0, 1000000.0);
        spin->setDecimalsMm(3);
        spin->setMm(def.value);
        spin->setMinimumWidth(70);  // the range alone would ask for a wide field
        // The map finds a spin box by its table key; the form's row order comes from the table
        // alone.
        fields.insert(def.key, spin);
        form->addRow(def.label, spin);
    }
    // Every choice reads whole: the panel opens as wide as its longest one.
    for (QComboBox* c : {strategyCombo, materialCombo, stockCombo, axisCombo})
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    panelLayout->addWidget(verticalScroller(formHost), 1);

    generateButton = new QPushButton("Generate");
    saveButton = new QPushButton("Save G-code…");
    auto* nestButton = new QPushButton("Add to Nest");
    nestButton->setToolTip("Send this model's footprint (silhouette, at the current\n"
                           "orientation) to the Nest tab — e.g. pack crowns into a disc.");
    panelLayout->addWidget(generateButton);
    // Shown while a toolpath is being built.
    const ProgressRow progressRow = makeProgressRow();
    progressBar = progressRow.bar;
    cancelButton = progressRow.cancel;
    panelLayout->addLayout(progressRow.layout);
    panelLayout->addWidget(saveButton);
    panelLayout->addWidget(nestButton);
    resultLabel = new QLabel;
    resultLabel->setWordWrap(true);
    resultLabel->setStyleSheet(kNeutral);
    panelLayout->addWidget(resultLabel);

    view = new Path3DView;
    layOutPanelAndView(this, panel, view, panelWidthFor(panel, 300));

    progressTimer = new QTimer(this);
    // The first tick comes 100 ms after a build starts, and only a tick shows the bar, so a
    // shorter build ends without it.
    progressTimer->setInterval(100);
    connect(progressTimer, &QTimer::timeout, this, [this] { pollProgress(); });

    connect(loadButton, &QPushButton::clicked, this, &Mill3DPage::openModel);
    connect(closeButton, &QPushButton::clicked, this, [this] { onCloseClicked(); });
    connect(generateButton, &QPushButton::clicked, this, &Mill3DPage::generateToolpath);
    connect(cancelButton, &QPushButton::clicked, this, &Mill3DPage::cancelGeneration);
    connect(saveButton, &QPushButton::clicked, this, &Mill3DPage::saveGcode);
    connect(nestButton, &QPushButton::clicked, this, &Mill3DPage::sendToNest);
    // The axis and the flip are connected twice: here to redraw the model, and below to judge
    // whether the program still fits the form.
    connect(axisCombo, &QComboBox::currentIndexChanged, this, [this] { onOrientationChanged(); });
    connect(flipCheck, &QCheckBox::toggled, this, [this] { onOrientationChanged(); });
    // Every choice and number shapes the job: a program made from other values goes out of date.
    for (QComboBox* c : {strategyCombo, materialCombo, stockCombo, axisCombo})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { followForm(); });
    connect(flipCheck, &QCheckBox::toggled, this, [this] { followForm(); });
    // The const view keeps the loop from detaching the Qt container, which would copy it if it
    // were shared.
    for (UnitSpin* spin : std::as_const(fields))
        connect(spin, &UnitSpin::mmValueChanged, this, [this] { followForm(); });
}

Mill3DPage::~Mill3DPage()
{
    // The worker waits for a running build: let it stop at its next row.
    if (job)
        job->cancel = true;
}

QString Mill3DPage::resultText() const { return resultLabel->text(); }
QString Mill3DPage::fileText() const { return fileLabel->text(); }

// A null style keeps the colours the line already has.
void Mill3DPage::setResult(const QString& text, const char* style)
{
    resultLabel->setText(text);
    if (style)
        resultLabel->setStyleSheet(style);
}

void Mill3DPage::openModel()
{
    const QString path = dialogs::getOpenFileName(
        this, "Load model", lastDir, "3D models (*.stl *.obj *.step *.stp *.iges *.igs);;All files (*.*)");
    if (!path.isEmpty())
        loadModel(path);
}

// Returns false with the page's model, program and preview untouched: the file is read into a
// local mesh, and the page's state is replaced only after the read succeeded. The read runs on the
// GUI thread under a wait cursor.
bool Mill3DPage::loadModel(const QString& path)
{
    // The text after the last dot in lower case, so "Part.STEP" gives "step". Without a dot it
    // stays empty and the mesh loader decides.
    const int dot = path.lastIndexOf('.');
    const QString suffix = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    if (suffix == "step" || suffix == "stp" || suffix == "iges" || suffix == "igs") {
        dialogs::warning(this, "STEP/IGES",
                         "STEP/IGES needs an OCCT build of Tarnivox.\n"
                         "Export STL from your CAD, or rebuild with -DWITH_OCCT=ON.");
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    quenmo::Mesh loaded = emptyMesh();
    std::string error;
    // A file that reads well but holds no triangles counts as a failure too. The error text may
    // then be empty, which is why the warning has a fallback.
    const bool ok = quenmo::loadMesh(path.toStdString(), loaded, error) && !loaded.triangles.empty();
    // Restored before any warning opens, or the dialog would show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        dialogs::warning(this, "Model load failed",
                         error.empty() ? QString("unknown error") : QString::fromStdString(error));
        return false;
    }
    // A running build belongs to the old model; dropping its job first keeps its outcome from
    // being shown for the new one.
    stopGeneration();
    mesh = std::move(loaded);
    modelPath = path;
    missingModelPath.clear();
    lastDir = QFileInfo(path).absolutePath();
    closeButton->setEnabled(true);
    const QString name = QFileInfo(path).fileName();
    const int count = int(mesh.triangles.size());
    fileLabel->setText(name.toHtmlEscaped() + QString("  (%1 tris)").arg(count));
    forgetProgram();
    view->clearPreview();
    showOrientedModel();
    setResult("Model loaded. Set params, then Generate.", kNeutral);
    emit status(QString("Loaded %1 — %2 triangles").arg(name).arg(count));
    return true;
}

// Works on a copy, so the stored mesh keeps the file's orientation and turning the axis several
// times does not add up.
quenmo::Mesh Mill3DPage::orientedMesh() const
{
    quenmo::Mesh oriented = mesh;
    // A combo with no selection has index -1, for instance after a project gave an index it does
    // not have; that becomes 0, the automatic axis.
    const int index = std::clamp(axisCombo->currentIndex(), 0, 6);
    quenmo::orientMesh(oriented, kAxisNames[index], flipCheck->isChecked());
    return oriented;
}

void Mill3DPage::onOrientationChanged()
{
    if (!mesh.triangles.empty())
        showOrientedModel();
}

// Orients the model as orientedMesh does, but on a worker, so a large mesh does not hold up the
// form.
void Mill3DPage::showOrientedModel()
{
    const int index = std::clamp(axisCombo->currentIndex(), 0, 6);
    // The mesh and the widget values are copied here on the GUI thread, because the worker must
    // not touch widgets or a mesh the page may replace. The lambda is mutable since it turns its
    // own copy.
    meshWorker.post(
        [model = mesh, axis = std::string(kAxisNames[index]), flip = flipCheck->isChecked()]() mutable {
            quenmo::orientMesh(model, axis, flip);
            return quenmo::buildDisplayMesh(model, 30.0);
        },
        [this](quenmo::DisplayMesh& shown) { view->setPreviewDisplayMesh(std::move(shown)); });
}

// Writes only what the form holds; other members, such as the tool's flute count, keep what the
// caller put there. Each key asked for must exist in millParamDefs, because the looked-up spin box
// is used without a null check.
void Mill3DPage::readMillParams(quenmo::Stock& stock, quenmo::MillTool& tool, quenmo::Params3D& params) const
{
    auto value = [this](const char* key) { return fields.value(key)->mm(); };
    const int strategy = strategyCombo->currentIndex();
    // An index other than 1 or 2, including -1 for no selection, means finishing.
    params.strategy = (strategy == 1 || strategy == 2) ? strategy : 0;
    if (stockCombo->currentIndex() == 1) {
        stock.cylinder = 1;
        stock.diameter = value("stock_dia");
        stock.cylinderThickness = value("stock_thick");
    } else {
        stock.cylinder = 0;
        stock.width = value("stock_w");
        stock.length = value("stock_h");
        stock.height = value("stock_thick");
    }
    tool.diameter = value("tool_dia");
    params.stepover = value("stepover");
    params.roughStepover = value("rough_stepover");
    params.stepDown = value("depth");
    params.stockToLeave = value("stock_to_leave");
    params.safeZ = value("safe_z");
    params.feed = value("feed");
    params.plunge = value("plunge");
    params.spindle = value("spindle");
    // Must come after the tool diameter and the typed feeds are read: the material's speeds depend
    // on the first and overwrite the second. The spin boxes go on showing the typed numbers.
    if (materialCombo->currentIndex() > 0) {
        const QString name = materialCombo->currentText();
        for (const MaterialFeed& m : materialFeeds())
            if (name == m.name)
                materialSpeeds(m, tool.diameter, tool.flutes, params.spindle, params.feed, params.plunge);
    }
}

void Mill3DPage::jobRecords(quenmo::Stock& stock, quenmo::MillTool& tool, quenmo::Params3D& params) const
{
    // The records' own initialisers are the values a job starts from.
    stock = quenmo::Stock{};
    tool = quenmo::MillTool{};
    params = quenmo::Params3D{};
    readMillParams(stock, tool, params);
}

// Takes a snapshot of the model and the form, refuses a job that is too large, then hands the
// copies to the worker. A refusal leaves an earlier program in place.
void Mill3DPage::generateToolpath()
{
    if (mesh.triangles.empty()) {
        resultLabel->setText("Load a model first.");
        return;
    }
    if (job)
        return;  // one build at a time; Cancel stops the running one
    quenmo::Mesh oriented = orientedMesh();
    // The local name hides the page's form layout. It is taken together with the mesh, before the
    // build, so that edits made during the run show up as changes afterwards.
    QJsonObject form = saveMill3DState();
    quenmo::Stock stock;
    quenmo::MillTool tool;
    quenmo::Params3D params;
    jobRecords(stock, tool, params);

    // Values the spins allow (a stepover of 0.001 over a large stock) would
    // take hours and more memory than the machine has: count first.
    const quenmo::RasterWork work = quenmo::estimateRasterWork(oriented, stock, tool, params);
    // Written as a negated comparison so that a count that is not a number is refused as well.
    if (!(work.points <= kMaxPoints)) {
        const QString text = QString("Too many toolpath points: about %1 million (the limit is %2 million). "
                                     "Raise the stepover or the step-down, or use a smaller stock.")
                                 .arg(work.points / 1e6, 0, 'f', 1)
                                 .arg(kMaxPoints / 1e6, 0, 'f', 0);
        showNews(text, kWarning);
        emit status("Toolpath not generated — too many toolpath points");
        return;
    }

    emit status("Generating toolpath…");
    job = std::make_shared<Job>();
    // At least 1, because the progress poll divides by it.
    job->rows = std::max<int64_t>(work.rows, 1);
    job->form = std::move(form);
    // Set anew for each build, since the poll turns the bar into a busy indicator when the rows
    // are done.
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    progressTimer->start();
    generateButton->setEnabled(false);
    // The worker's share keeps the job alive after the page lets go of its own, and the comparison
    // on delivery uses it to recognise the job.
    std::shared_ptr<Job> running = job;
    worker.post(
        [running, oriented = std::move(oriented), stock, tool, params]() mutable {
            Outcome outcome;
            quenmo::MillRun run;
            // These point into the shared job, so the counter and the flag stay valid for as long
            // as the lambda holds it.
            run.rowsDone = &running->rowsDone;
            run.cancel = &running->cancel;
            outcome.moves = quenmo::build3DToolpath(oriented, stock, tool, params, run);
            // A build stopped halfway may have left part of a path; it is dropped before it can be
            // checked or written out.
            if (running->cancel) {
                outcome.cancelled = true;
                outcome.moves.clear();
                return outcome;
            }
            if (outcome.moves.empty())
                return outcome;
            outcome.report =
                quenmo::verify3DToolpath(oriented, stock, tool, params, outcome.moves, kCheckTolerance, run);
            // The same bytes make3DGcode gives for these inputs, without
            // building the toolpath a second time.
            outcome.program = quenmo::writeMillGcode(outcome.moves, tool, params, stock);
            // Read again at the end, so a cancel during the check or the writing discards the
            // program even though it is complete.
            outcome.cancelled = running->cancel;
            return outcome;
        },
        [this, running](Outcome& outcome) {
            if (job != running)
                return;  // overtaken by a close, a new model or a project load
            // Clears the job and brings Generate back before anything is shown. Setting its cancel
            // flag no longer matters, as the outcome already holds its own answer.
            stopGeneration();
            showOutcome(outcome, running->form);
        });
}

// Only an outcome with moves replaces the kept program; a cancelled or empty one reports its news
// and leaves the earlier program as it was.
void Mill3DPage::showOutcome(Outcome& outcome, const QJsonObject& form)
{
    if (outcome.cancelled) {
        showNews("Generation cancelled.", kNeutral);
        emit status("Toolpath generation cancelled");
        return;
    }
    if (outcome.moves.empty()) {
        showNews("No toolpath produced (check stock / tool / params).", kWarning);
        return;
    }
    const quenmo::VerifyReport& report = outcome.report;
    gcode = std::move(outcome.program);
    generatedForm = form;
    view->setPreviewToolpath(std::move(outcome.moves));  // the outcome is the page's alone: no copy
    const QString word = report.ok ? "PASS" : "CHECK";
    // The count is taken from the report because the moves now belong to the view. A line reads
    // like "15230 pts  |  gouge 0.0123 mm  |  PASS".
    QString line =
        QString("%1 pts  |  gouge %2 mm  |  %3").arg(report.moveCount).arg(report.maxGouge, 0, 'f', 4).arg(word);
    if (!report.ok)
        line += " — " + checkReason(report);
    // Text, style and status are kept so that followForm can bring them back when the form returns
    // to these values.
    generatedResult = line;
    generatedStyle = report.ok ? kSuccess : kWarning;
    generatedStatus = QString("Toolpath ready — %1 points, verify %2").arg(report.moveCount).arg(word);
    setResult(generatedResult, generatedStyle);
    saveButton->setEnabled(true);
    emit status(generatedStatus);
    followForm();  // the form may have changed while the job ran
}

// Compares the present form with the one stored at Generate and returns the labels of what
// differs: the model, then the choices, then the numbers in table order. Changing only the
// stepover from 0.5 to 0.4 gives just "Stepover".
QStringList Mill3DPage::changesSinceGenerate() const
{
    const QJsonObject now = saveMill3DState();
    QStringList changed;
    if (now.value("model") != generatedForm.value("model"))
        changed << "Model";
    // The keys must be spelt as in saveMill3DState. A key missing from both states compares equal,
    // so its change would go unreported.
    const std::pair<const char*, QWidget*> choices[] = {{"strategy", strategyCombo}, {"material", materialCombo},
                                                        {"stockShape", stockCombo},  {"axis", axisCombo},
                                                        {"flip", flipCheck}};
    for (const auto& [key, widget] : choices) {
        if (now.value(key) == generatedForm.value(key))
            continue;
        const auto* label = qobject_cast<QLabel*>(form->labelForField(widget));
        changed << (label && !label->text().isEmpty() ? label->text() : flipCheck->text());
    }
    const QJsonObject values = now.value("fields").toObject();
    const QJsonObject then = generatedForm.value("fields").toObject();
    for (const MillParamDef& def : millParamDefs())
        if (values.value(def.key) != then.value(def.key))
            changed << def.label;
    return changed;
}

// With two edits it reads "The last toolpath is out of date: Stepover, Safe Z changed since it was
// generated."
QString Mill3DPage::outOfDateNote() const
{
    return QString("The last toolpath is out of date: %1 changed since it was generated.")
        .arg(changesSinceGenerate().join(", "));
}

// The given style applies only while the program fits the form; beside an out-of-date note the
// line turns to the warning style.
void Mill3DPage::showNews(const QString& text, const char* style)
{
    // A program kept from an earlier form is said to be out of date beside the news.
    if (programMatchesForm())
        setResult(text, style);
    else
        setResult(text + " " + outOfDateNote(), kWarning);
}

// Runs after every form change. With a program made at stepover 0.5, typing 0.4 hides the toolpath
// and blocks the save button, typing 0.3 only rewrites the note, and typing 0.5 again restores the
// drawing, the result line and the status without a new build.
void Mill3DPage::followForm()
{
    if (gcode.empty())
        return;
    const bool matches = programMatchesForm();
    saveButton->setEnabled(matches);
    // The view's shown flag serves as the memory of the last verdict: when both agree there is no
    // transition, so the status message is not sent again.
    if (matches == view->toolpathShown()) {
        if (!matches)
            setResult(outOfDateNote(), kWarning);  // name what differs now
        return;
    }
    // The view keeps the program's moves and the user's framing; only their drawing follows.
    view->setToolpathShown(matches);
    if (matches) {
        setResult(generatedResult, generatedStyle);
        emit status(generatedStatus);
    } else {
        setResult(outOfDateNote(), kWarning);
        emit status("Toolpath out of date — press Generate");
    }
}

// An empty program text is the mark for "nothing generated" that followForm and saveGcode test.
// The kept style needs no reset, as it is read only while a program exists.
void Mill3DPage::forgetProgram()
{
    gcode.clear();
    generatedForm = {};
    generatedResult.clear();
    generatedStatus.clear();
    saveButton->setEnabled(true);  // it says what is missing
}

// Runs on the GUI thread and reads the counter the worker advances; 250 of 1000 rows gives 0.25.
void Mill3DPage::pollProgress()
{
    if (!job)
        return;
    const double done = double(job->rowsDone.load()) / double(job->rows);
    if (done >= 1.0)
        progressBar->setRange(0, 0);  // rows done: the check and the program take a while more
    else
        showProgressFraction(progressBar, done);
    // Quick builds never show the bar.
    progressBar->show();
    cancelButton->show();
}

// Only raises the flag. The job stays set and Generate stays off until the worker returns its
// cancelled outcome, unlike stopGeneration, which drops the job at once.
void Mill3DPage::cancelGeneration()
{
    if (job)
        job->cancel = true;
}

// Ends the page's interest in a build, finished or not, and resets the progress widgets. It may be
// called with no job running.
void Mill3DPage::stopGeneration()
{
    if (job) {
        // Must precede the reset: afterwards the page has no way left to reach the flag the worker
        // watches.
        job->cancel = true;
        job.reset();
        worker.discard();
    }
    progressTimer->stop();
    progressBar->hide();
    cancelButton->hide();
    generateButton->setEnabled(true);
}

void Mill3DPage::saveGcode()
{
    if (gcode.empty()) {
        dialogs::information(this, "Save G-code", "Generate a toolpath first.");
        return;
    }
    // Reached from the File menu while the button is off: the program kept
    // from the last Generate is not what the form now describes.
    if (!programMatchesForm()) {
        // Cancel is the default button, so pressing Enter does not save an outdated program.
        const auto answer = dialogs::question(
            this, "Save G-code",
            QString("The last program was generated before %1 changed: it does not match the form.\n"
                    "Save that program anyway?")
                .arg(changesSinceGenerate().join(", ")),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Save) {
            emit status("G-code not saved — the toolpath is out of date; press Generate");
            return;
        }
    }
    // Drops only the last suffix: "crown.v2.stl" suggests "crown.v2.ngc".
    const QString suggested = lastDir + "/" + QFileInfo(modelPath).completeBaseName() + ".ngc";
    const QString path = gcode_save::askPath(this, suggested, lastDir);
    if (path.isEmpty())
        return;
    QString error;
    if (!file_io::writeFileAtomically(path, QByteArray::fromStdString(gcode), &error)) {
        dialogs::warning(this, "Save G-code", "Cannot write " + path + (error.isEmpty() ? QString() : "\n" + error));
        return;
    }
    emit status("Saved " + path);
}

// Needs a model but no toolpath. The silhouette is taken from the oriented mesh, so it follows the
// axis and flip now chosen.
void Mill3DPage::sendToNest()
{
    if (mesh.triangles.empty()) {
        emit status("Load a model first — nothing to nest.");
        return;
    }
    const quenmo::Profile outline = quenmo::meshSilhouette(orientedMesh());
    if (outline.contours.empty()) {
        emit status("No silhouette from this model.");
        return;
    }
    const QString name = modelPath.isEmpty() ? QString("3D part") : QFileInfo(modelPath).fileName();
    emit nestPart(name, outline);
    emit status(name + " silhouette sent to Nest");
}

// Empties the page of its model and program but leaves the form's choices and numbers alone.
void Mill3DPage::clearModel()
{
    stopGeneration();
    // A display mesh still being prepared would otherwise appear after the model was closed.
    meshWorker.discard();
    mesh = emptyMesh();
    modelPath.clear();
    missingModelPath.clear();
    forgetProgram();
    fileLabel->setText("<i>no model</i>");
    setResult(QString(), kNeutral);
    view->clearPreview();
    closeButton->setEnabled(false);
}

void Mill3DPage::onCloseClicked()
{
    // Taken first, because clearModel empties the path.
    const QString name = modelPath.isEmpty() ? QString() : QFileInfo(modelPath).fileName();
    clearModel();
    emit status(name.isEmpty() ? QString("Mill 3D cleared.") : QString("Closed %1.").arg(name));
}

// Serves three purposes: the project file, the snapshot stored with a program and the present side
// of changesSinceGenerate. A new form control has to be added here to be saved, and to that
// comparison to be named as changed.
QJsonObject Mill3DPage::saveMill3DState() const
{
    QJsonObject state;
    // With no model loaded, the path of one that could not be read is written back, so saving the
    // project again keeps the reference.
    state["model"] = modelPath.isEmpty() ? missingModelPath : modelPath;
    state["strategy"] = strategyCombo->currentIndex();
    state["material"] = materialCombo->currentIndex();
    state["stockShape"] = stockCombo->currentIndex();
    state["axis"] = axisCombo->currentIndex();
    state["flip"] = flipCheck->isChecked();
    QJsonObject values;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        values[it.key()] = it.value()->mm();
    state["fields"] = values;
    return state;
}

// Restores the form first and the model last. Choices missing from the state go to their first
// entry and the flip goes off, while a number the state does not name keeps its present value.
void Mill3DPage::loadMill3DState(const QJsonObject& state)
{
    // The program goes with the project it was made in: the form filled
    // below does not put it out of date.
    forgetProgram();
    strategyCombo->setCurrentIndex(intOr(state, "strategy"));
    materialCombo->setCurrentIndex(intOr(state, "material"));
    stockCombo->setCurrentIndex(intOr(state, "stockShape"));
    axisCombo->setCurrentIndex(intOr(state, "axis"));
    const QJsonValue flip = state.value("flip");
    flipCheck->setChecked(flip.isBool() && flip.toBool());
    const QJsonObject values = state.value("fields").toObject();
    // Keys that have no spin box are skipped, and a value that is not a number becomes 0.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (UnitSpin* spin = fields.value(it.key()))
            spin->setMm(it.value().isDouble() ? it.value().toDouble() : 0.0);

    const QJsonValue modelValue = state.value("model");
    const QString path = modelValue.isString() ? modelValue.toString() : QString();
    // The previous project's model and toolpath go first: kept after a failed
    // load, they would be saved into this project.
    clearModel();
    if (path.isEmpty())
        return;
    const bool found = QFileInfo(path).isFile();
    // For a missing file the test stops before loadModel, so no warning dialog opens; a file that
    // exists but cannot be read does open one.
    if (!found || !loadModel(path)) {
        // Set only now because clearModel above wipes it; saveMill3DState then writes it back.
        missingModelPath = path;
        closeButton->setEnabled(true);  // Close lets the user drop the reference
        const QString why = found ? "Mill 3D: cannot read model — " : "Mill 3D: model not found — ";
        fileLabel->setText("<i>missing:</i> " + QFileInfo(path).fileName().toHtmlEscaped());
        setResult(why + path, kWarning);
        emit status(why + path);
        // Carries the bare file name, while the result line and the status message give the full
        // path.
        emit loadProblem(why + QFileInfo(path).fileName());
    }
}
