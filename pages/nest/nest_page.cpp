/*
 * Keeps a list of part outlines and a view of items that place them on a blank, fills that blank
 * on request and turns the layout into one 2D cutting program. An item names its part by index, so
 * the part list, its rows and the items have to change together. sheetContours() stands between
 * layout and program: its count of parts off the blank feeds the messages, its contours feed the
 * save. autoNest() asks for quantities, passes a prepared set of inputs to a worker through
 * runNest() while other input is held back, and replaces the layout only after an uncancelled run.
 * Planning and writing the program happen on a separate worker, from copies taken at the click.
 */
#include "pages/nest/nest_page.h"

#include "common/dialogs.h"
#include "common/dxf_drawing.h"
#include "common/file_io.h"
#include "common/gcode_save.h"
#include "common/label_styles.h"
#include "common/page_layout.h"
#include "common/time_text.h"
#include "common/units.h"
#include "engine/cut2d/cut_job_entry.h"
#include "engine/cut2d/heal.h"
#include "engine/import/mesh.h"
#include "engine/nest/nest.h"
#include "settings/laser_options_box.h"
#include "settings/plasma_options_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Items hold their angle in degrees, while the engine works in radians: placedContours()
// multiplies by this and autoNest() divides by it on the way back.
constexpr double kDegToRad = 0.017453292519943295;
// The disc is drawn as a polygon with a corner every 5 degrees. On a 1000 mm disc the drawn edge
// runs up to about 0.48 mm inside the true circle; the test for usable parts gets the diameter
// itself, not this polygon.
constexpr int kDiscPoints = 72;
using label_style::kNeutral;
using label_style::kSuccess;
using label_style::kWarning;
const char* kHint = "Drag parts to arrange by hand — SPACE rotates 90°, X / Y mirror.";

const char* kCommonCutTip =
    "Nest parts exactly one kerf apart and cut each shared line ONCE —\n"
    "the single kerf becomes the finished edge of BOTH parts.\n"
    "Saves cut length, pierces and the skeleton web between parts.\n\n"
    "Know the trade-offs: one part of each pair gets the beveled side of\n"
    "the cut, and a part is loose as soon as its last edge finishes.\n"
    "Spacing is locked to Kerf while this is on.";

// A missing key and a value of another type both give the fallback, so the text "12" is not read
// as a number.
double numberOr(const QJsonObject& o, const char* key, double fallback)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() ? v.toDouble() : fallback;
}

int intOr(const QJsonObject& o, const char* key, int fallback)
{
    // toInt() gives its default for a number that is not whole, so a stored 2.5 also ends as the
    // fallback instead of being rounded.
    const QJsonValue v = o.value(key);
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

bool boolOr(const QJsonObject& o, const char* key, bool fallback)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

using Row = FieldRow<NestForm>;

// The form, top to bottom; saving and loading walk it in the same order.
std::vector<Row> nestFields()
{
    // The first text of a row is both its name in the saved project and the key that spin(),
    // combo() and the other lookups use, so renaming one loses older saved values and breaks the
    // lookup. The order inside a choice matters too: blank() and buildJobOptions() compare the
    // position, with 1 for the disc and 1, 2, 3 for laser, waterjet and router.
    return {
        Row::choice("shape", "Blank", {"Rectangular sheet", "Round disc"}, &NestForm::shape),
        Row::choice("machine", "Machine", {"Plasma", "Laser", "Waterjet", "Router (2D)"}, &NestForm::machine),
        Row::length("sheetW", "Sheet W", 1, 100000, 10, 1, &NestForm::sheetW),
        Row::length("sheetH", "Sheet H", 1, 100000, 10, 1, &NestForm::sheetH),
        Row::length("sheetDia", QString::fromUtf8("Disc Ø"), 1, 10000, 1, 1, &NestForm::sheetDia),
        Row::length("margin", "Margin", 0, 1000, 1, 1, &NestForm::margin),
        Row::length("spacing", "Spacing", 0, 1000, 0.5, 1, &NestForm::spacing),
        Row::integer("rotations", "Rotations", 1, 16, &NestForm::rotations),
        Row::integer("qty", "Qty per part", 1, 999, &NestForm::qty),
        Row::length("kerf", "Kerf", 0, 50, 0.1, 2, &NestForm::kerf),
        Row::feed("feed", "Feed", 1, 100000, 100, 0, &NestForm::feed),
        Row::check("chainCuts", "Chain cuts (fewer pierces)", &NestForm::chainCuts),
        Row::length("chainMax", "Max link", 0.1, 1000, 1, 1, &NestForm::chainMax),
        Row::check("commonCut", "Common cut (shared line)", &NestForm::commonCut).tip(QString::fromUtf8(kCommonCutTip)),
    };
}

QString offSheetNote(int count)
{
    return QString(count == 1 ? "%1 part off the sheet, not cut" : "%1 parts off the sheet, not cut").arg(count);
}

// A result or status line with what Save G-code leaves uncut added to it.
QString withOffSheet(const QString& line, int offSheet, const char* separator = "  |  ")
{
    // A count of zero returns the line unchanged, so callers can pass every message through here
    // without a test of their own.
    return offSheet > 0 ? line + separator + offSheetNote(offSheet) : line;
}

quenmo::Profile normalised(quenmo::Profile outline)
{
    // One shift is found over all contours together, so holes keep their place in the part. An
    // outline spanning x 10 to 30 and y -5 to 5 comes out as 0 to 20 and 0 to 10, which makes an
    // item's x and y the position of the unturned part's lower left corner.
    double minX = 1e300, minY = 1e300;
    bool any = false;
    for (const quenmo::Contour& c : outline.contours)
        for (const quenmo::Vec2& p : c.points) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            any = true;
        }
    if (any)
        for (quenmo::Contour& c : outline.contours)
            for (quenmo::Vec2& p : c.points)
                p = {p.x - minX, p.y - minY};
    return outline;
}

std::vector<quenmo::Contour> placedContours(const quenmo::Profile& outline, const NestItem& item)
{
    // The check against the blank, the saved program and the fixed parts of a nest all place
    // outlines through this call, so they agree on where a part lies. A mirror is a scale of -1 on
    // its axis, and an angle of 90 is passed as 1.5708.
    return quenmo::transformContours(outline, {item.x, item.y}, item.angle * kDegToRad,
                                     {item.flipX ? -1.0 : 1.0, item.flipY ? -1.0 : 1.0});
}

// While an auto nest runs nothing but its progress dialog takes input, from
// the first moment (the dialog only appears after 400 ms), so the parts and
// the form the worker reads cannot change under it. Closing the window
// cancels the run and waits for the worker before the close goes on.
class RunGuard : public QObject {
public:
    RunGuard(QWidget* window, QWidget* dialog, std::function<void()> cancelAndWait)
        : window_(window), dialog_(dialog), cancelAndWait_(std::move(cancelAndWait))
    {
        // A filter on the application sees events before their receivers do, whichever window they
        // are for; returning true from eventFilter() drops the event.
        qApp->installEventFilter(this);
    }
    ~RunGuard() override { qApp->removeEventFilter(this); }

    // Lets all input through again although the filter stays installed until the guard is
    // destroyed.
    void release() { active_ = false; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!active_)
            return false;
        if (event->type() == QEvent::Close && receiver == window_) {
            // Switched off before the wait, so the guard no longer holds back anything once the
            // window is closing. Returning false afterwards lets the close event reach the window.
            active_ = false;
            cancelAndWait_();
            return false;
        }
        // Qt sends a shortcut to the QShortcut or QAction that owns it, which is no widget, so it
        // has to be caught before the widget test below lets it pass.
        if (event->type() == QEvent::Shortcut)
            return true;
        // Input first reaches a QWindow, which is not a widget, and is passed on to widgets from
        // there. It must get through at that stage, or the dialog's own clicks would be lost with
        // the rest.
        if (!isUserInput(event->type()) || !receiver->isWidgetType())
            return false;
        // The Cancel button and the dialog's other children reach dialog_ on the way up and keep
        // their input. The dialog is itself a child of the page, so a walk that starts at one of
        // the page's other widgets goes past it and ends in a refusal.
        for (QObject* o = receiver; o; o = o->parent())
            if (o == dialog_)
                return false;
        return true;
    }

private:
    static bool isUserInput(QEvent::Type type)
    {
        // Only the listed types are held back. Paint, resize and timer events fall to the default,
        // so the page goes on redrawing behind the dialog.
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::Drop:
        case QEvent::DragEnter:
        case QEvent::DragMove:
            return true;
        default:
            return false;
        }
    }

    // Neither pointer is owned. The guard has to be created after the dialog and destroyed before
    // it, as the order of the locals in runNest() arranges.
    QWidget* window_;
    QWidget* dialog_;
    std::function<void()> cancelAndWait_;
    bool active_ = true;
};

// Cancel, Escape and the close button all ask the worker to stop; the dialog
// stays up, and modal, until it has.
class NestProgressDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;

    void finish()
    {
        // Cleared before close(), because closeEvent() refuses to close while it is set.
        running_ = false;
        close();
    }

protected:
    // While the worker runs this only passes on the request through canceled(); hiding the dialog
    // here would leave the user with a blocked window and no sign of why.
    void reject() override
    {
        if (running_)
            emit canceled();
        else
            QProgressDialog::reject();
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (!running_)
            return QProgressDialog::closeEvent(event);
        emit canceled();
        // An accepted close event would hide the dialog, so it is ignored until finish() has been
        // called.
        event->ignore();
    }

private:
    bool running_ = true;
};

}  // namespace

// Everything the worker reads, built on the GUI thread before it starts.
struct NestPage::RunInputs {
    std::vector<quenmo::NestPartSpec> specs;
    // Runs parallel to specs and leads from a placement back to its part, since parts with no
    // copies to nest get no spec. With chosen counts 2, -1, 0 and 3, specs holds parts 0 and 3,
    // this list is {0, 3}, and a placement with partIndex 1 belongs to part 3.
    QList<int> specToPart;
    quenmo::NestSheet sheet;
    quenmo::NestOptions options;
    // The copies asked for over all specs, 5 in that example. It is the range of the progress bar,
    // and zero means there is nothing to run.
    int total = 0;
};

// Written by the worker and read on the GUI thread only after the wait for it. When no run was
// needed it stays as constructed, with no placements.
struct NestPage::RunResult {
    quenmo::NestStats stats;
    std::vector<quenmo::NestPlacement> placements;
};

NestPage::NestPage(QWidget* parent) : QWidget(parent), table(nestFields())
{
    auto* panel = new QWidget;
    panel->setMinimumWidth(230);
    auto* column = new QVBoxLayout(panel);

    auto* addButton = new QPushButton("Add parts…");
    auto* clearButton = new QPushButton("Clear");
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(addButton);
    buttonRow->addWidget(clearButton);
    column->addLayout(buttonRow);

    partListWidget = new QListWidget;
    partListWidget->setMaximumHeight(120);
    column->addWidget(partListWidget);

    auto* form = new QFormLayout;
    table.build(form, panel);
    // toggled fires only on a change, so the connection made further down does not set the
    // starting state; it is set here by hand.
    spin("chainMax")->setEnabled(false);
    column->addLayout(form);

    auto* nestButton = new QPushButton("Auto nest");
    auto* saveButton = new QPushButton("Save G-code…");
    column->addWidget(nestButton);
    column->addWidget(saveButton);
    infoLabel = new QLabel(QString::fromUtf8(kHint));
    infoLabel->setWordWrap(true);
    infoLabel->setStyleSheet(kNeutral);
    column->addWidget(infoLabel);
    column->addStretch();

    view = new NestView(nullptr);
    layOutPanelAndView(this, panel, view, panelWidthFor(panel, 280));

    connect(addButton, &QPushButton::clicked, this, &NestPage::addParts);
    connect(clearButton, &QPushButton::clicked, this, &NestPage::clearParts);
    connect(nestButton, &QPushButton::clicked, this, &NestPage::autoNest);
    connect(saveButton, &QPushButton::clicked, this, &NestPage::saveGcode);
    connect(check("chainCuts"), &QCheckBox::toggled, spin("chainMax"), &QWidget::setEnabled);
    connect(check("commonCut"), &QCheckBox::toggled, this, &NestPage::onCommonCutToggled);
    connect(spin("kerf"), &UnitSpin::mmValueChanged, this, &NestPage::onKerfChanged);
    connect(view, &NestView::layoutChanged, this, &NestPage::onLayoutChanged);
    connect(combo("shape"), qOverload<int>(&QComboBox::currentIndexChanged), this, &NestPage::updateSheetOutline);
    // The margin is not drawn, but it shrinks the area parts may use, so a change to it has to
    // recount the parts off the sheet just as a new size does.
    for (const char* key : {"sheetW", "sheetH", "sheetDia", "margin"})
        connect(spin(key), &UnitSpin::mmValueChanged, this, &NestPage::updateSheetOutline);
    // Needs the view, the info label and the form fields, so it comes after all of them are built.
    updateSheetOutline();
}

// A save still planning finishes and writes its file before the page goes.
NestPage::~NestPage() = default;

// The key has to be that of a row in nestFields() with the matching kind of widget: "kerf" belongs
// to spin(), "qty" to integer(), "shape" to combo().
UnitSpin* NestPage::spin(const char* key) const { return table.field<UnitSpin>(key); }
QSpinBox* NestPage::integer(const char* key) const { return table.field<QSpinBox>(key); }
QComboBox* NestPage::combo(const char* key) const { return table.field<QComboBox>(key); }
QCheckBox* NestPage::check(const char* key) const { return table.field<QCheckBox>(key); }

NestForm NestPage::formValues() const
{
    NestForm form;
    table.fill(form);
    return form;
}

QString NestPage::infoText() const { return infoLabel->text(); }
QString NestPage::infoStyle() const { return infoLabel->styleSheet(); }

void NestPage::setInfo(const QString& text, const char* style)
{
    infoLabel->setText(text);
    infoLabel->setStyleSheet(style);
}

void NestPage::setKerfFeed(double kerf, double feed)
{
    spin("kerf")->setMm(kerf);
    spin("feed")->setMm(feed);
}

void NestPage::addPart(QString name, quenmo::Profile outline)
{
    // A part handed over ready made carries no note of anything left out, so its row in the list
    // is a plain one.
    addOutline(name, std::move(outline), QString());
}

void NestPage::addOutline(const QString& name, quenmo::Profile outline, const QString& leftOut)
{
    // An outline without contours is dropped silently. Files never get this far in that state,
    // because loadPartOutline() has already reported them.
    if (outline.contours.empty())
        return;
    // A quantity of 0 means that none has been chosen for this part yet; the nest dialog then
    // offers the form's Qty per part.
    parts.append(NestPart{normalised(std::move(outline)), name, 0, leftOut});
    appendPartRow(parts.last());
    NestItem item;
    item.part = int(parts.size()) - 1;
    item.polygons = partPolygons(parts.last());
    // New parts are staggered so that they do not hide each other: the third one lands at (30,
    // -30), and the ninth starts again at (0, 0). From the second part on this is partly outside
    // the drawn rectangle, so such a part may count as off the sheet until it is dragged or
    // nested.
    const int n = int(view->items.size());
    item.x = (n % 8) * 15.0;
    item.y = -(n % 8) * 15.0;
    view->addItem(item);
    view->fitView();
    // Counting places and checks the whole layout, so it is done once and the result is shared by
    // the label and the status line.
    const int offSheet = offSheetCount();
    showLayoutLine(offSheet);
    emitLayoutStatus(offSheet);
}

void NestPage::addParts()
{
    const QStringList paths = dialogs::getOpenFileNames(
        this, "Add parts", lastDir, "Parts (*.dxf *.stl *.obj *.step *.stp *.iges *.igs);;All files (*.*)");
    if (paths.isEmpty())
        return;
    lastDir = QFileInfo(paths.first()).absolutePath();
    // Collected over the whole loop and shown at the end, because each addOutline() writes the
    // info line anew and would wipe a warning set in between.
    QStringList notReadWhole;
    for (const QString& path : paths) {
        std::vector<quenmo::Contour> contours;
        QString error;
        QStringList leftOut;
        if (!loadPartOutline(path, contours, error, &leftOut)) {
            dialogs::warning(this, "Part load failed", error);
            // A file that fails is reported and passed over; the others chosen with it are still
            // added.
            continue;
        }
        quenmo::Profile outline;
        outline.contours = std::move(contours);
        const QString name = QFileInfo(path).fileName();
        addOutline(name, std::move(outline), leftOut.join("; "));
        if (!leftOut.isEmpty())
            notReadWhole << QString("%1 not read whole: %2.").arg(name, leftOut.join("; "));
    }
    // Said where the part comes in: it is nested and cut as it was read.
    if (!notReadWhole.isEmpty())
        setInfo(notReadWhole.join("\n") + "\n" + infoLabel->text(), kWarning);
}

void NestPage::appendPartRow(const NestPart& part)
{
    // Rows have to follow the order of parts, because autoNestDialog() uses the current row
    // directly as a part index.
    if (part.leftOut.isEmpty()) {
        partListWidget->addItem(part.name);
        return;
    }
    // Giving the list as the item's parent already adds the row, so no addItem() follows.
    auto* row = new QListWidgetItem(QString("%1  (%2)").arg(part.name, part.leftOut), partListWidget);
    row->setForeground(QColor(label_style::kWarningColour));
    row->setToolTip("The drawing was not read whole: " + part.leftOut);
}

bool NestPage::loadPartOutline(const QString& path, std::vector<quenmo::Contour>& contours, QString& error,
                               QStringList* leftOut)
{
    const QFileInfo info(path);
    // Opening a FIFO or a device would wait for a writer that never comes.
    if (info.exists() && !info.isFile()) {
        error = "not a regular file: " + path;
        return false;
    }
    // Only DXF is read as a drawing. Each other suffix, STEP and IGES included, goes to the mesh
    // loader, and its outline is the silhouette of the solid.
    if (info.suffix().toLower() == "dxf") {
        DxfDrawing drawing;
        if (!readDxfDrawing(path, drawing, error))
            return false;
        contours = quenmo::healContours(drawing.contours, 0.0, nullptr);
        // The pointer may be null for callers that do not ask. Only a DXF fills the list and a
        // mesh leaves it as it was, so addParts() passes a fresh one for each file.
        if (leftOut)
            *leftOut = dxfLeftOut(drawing);
    } else {
        quenmo::Mesh mesh;
        std::string why;
        if (!quenmo::loadMesh(path.toStdString(), mesh, why)) {
            error = why.empty() ? QString("load failed") : QString::fromStdString(why);
            return false;
        }
        // The silhouette depends on how the model lies, so the mesh is turned before it is taken.
        quenmo::orientMesh(mesh, "auto", false);
        contours = quenmo::meshSilhouette(mesh).contours;
    }
    // A file that reads well but holds nothing to cut counts as a failure too, so success means at
    // least one contour.
    if (contours.empty()) {
        error = "no outline from " + info.fileName();
        return false;
    }
    return true;
}

// Builds the shapes for the view in the part's own coordinates, without the item's position, angle
// or mirroring. They serve display only: cutting starts from the part's outline, so a change to
// these polygons would not reach the program.
QList<QPolygonF> NestPage::partPolygons(const NestPart& part)
{
    QList<QPolygonF> polygons;
    for (const quenmo::Contour& c : part.outline.contours) {
        QPolygonF polygon;
        polygon.reserve(c.points.size());
        for (const quenmo::Vec2& p : c.points)
            polygon << QPointF(p.x, p.y);
        polygons.append(polygon);
    }
    return polygons;
}

void NestPage::updateSheetOutline()
{
    QPolygonF outline;
    // The disc is centred on the origin, while the rectangle has its lower left corner there.
    // Items keep their coordinates when the shape changes, so a layout that fits one blank can lie
    // partly off the other.
    if (combo("shape")->currentIndex() == 1) {
        const double r = spin("sheetDia")->mm() / 2;
        for (int i = 0; i < kDiscPoints; ++i) {
            const double a = i * 2 * quenmo::kPi / kDiscPoints;
            outline << QPointF(r * std::cos(a), r * std::sin(a));
        }
    } else {
        const double w = spin("sheetW")->mm(), h = spin("sheetH")->mm();
        outline << QPointF(0, 0) << QPointF(w, 0) << QPointF(w, h) << QPointF(0, h);
    }
    view->setSheetOutline(outline);
    // The usable blank decides which parts are cut.
    showLayoutInfo();
}

void NestPage::clearParts()
{
    parts.clear();
    partListWidget->clear();
    view->clearLayout();
    // Also puts the first-use hint back: a result line would speak of parts that are gone.
    updateSheetOutline();
    emit status("Nest cleared.");
}

void NestPage::onCommonCutToggled(bool on)
{
    // While common cut is on, the spacing is locked and follows the kerf, here and in
    // onKerfChanged(). With spacing 5 and kerf 1.5 it becomes 1.5 when switched on; switching off
    // unlocks the field but leaves 1.5 in it.
    spin("spacing")->setEnabled(!on);
    if (on)
        spin("spacing")->setMm(spin("kerf")->mm());
}

void NestPage::onKerfChanged(double kerf)
{
    if (check("commonCut")->isChecked())
        spin("spacing")->setMm(kerf);
}

void NestPage::onLayoutChanged()
{
    const int offSheet = offSheetCount();
    showLayoutLine(offSheet);
    emitLayoutStatus(offSheet);
}

void NestPage::showLayoutLine(int offSheet)
{
    setInfo(withOffSheet(QString::fromUtf8("%1 part(s) — check spacing by eye before saving.").arg(view->items.size()),
                         offSheet),
            offSheet > 0 ? kWarning : kNeutral);
}

void NestPage::emitLayoutStatus(int offSheet)
{
    const QString line = QString("%1 part(s) in the layout").arg(view->items.size());
    emit status(withOffSheet(line, offSheet, "; "));
}

void NestPage::showLayoutInfo()
{
    // Refreshes the label alone and sends no status message of its own, so changing a sheet size
    // or loading a project does not announce the layout again.
    if (view->items.isEmpty())
        setInfo(QString::fromUtf8(kHint), kNeutral);
    else
        showLayoutLine(offSheetCount());
}

quenmo::NestSheet NestPage::blank() const
{
    const NestForm form = formValues();
    quenmo::NestSheet sheet;
    // Both sets of dimensions are filled in whatever the shape; this flag tells the engine which
    // of them counts.
    sheet.round = form.shape == 1 ? 1 : 0;
    sheet.width = form.sheetW;
    sheet.height = form.sheetH;
    sheet.diameter = form.sheetDia;
    sheet.margin = form.margin;
    return sheet;
}

int NestPage::offSheetCount() const
{
    int offSheet = 0;
    // Uses the same function as the save and throws the contours away, so the number shown and the
    // parts really left out of the program cannot follow different rules.
    sheetContours(view->items, offSheet);
    return offSheet;
}

quenmo::CutJobOptions NestPage::buildJobOptions() const
{
    const NestForm form = formValues();
    quenmo::CutJobOptions options;
    switch (form.machine) {
    case 1: options.machine = quenmo::MachineKind::Laser; break;
    case 2: options.machine = quenmo::MachineKind::Waterjet; break;
    case 3: options.machine = quenmo::MachineKind::Router2D; break;
    // Position 0 and any value outside the list both end as plasma.
    default: options.machine = quenmo::MachineKind::Plasma; break;
    }
    options.kerf = form.kerf;
    options.feed = form.feed;
    options.chainCuts = form.chainCuts;
    options.chainMax = form.chainMax;
    options.commonCut = form.commonCut;
    // Either box may be absent. They are asked after the form's values are set, so for an option
    // that both provide the box has the last word.
    if (plasmaBox)
        plasmaBox->fillPlasmaOptions(options);
    if (laserBox)
        laserBox->fillLaserOptions(options);
    options.outputInches = outputInches();
    options.arcOutput = arcOutput();
    return options;
}

std::vector<quenmo::Contour> NestPage::sheetContours(const QList<NestItem>& items, int& offSheet) const
{
    const quenmo::NestSheet sheet = blank();
    std::vector<quenmo::Contour> all;
    offSheet = 0;
    for (const NestItem& item : items) {
        // clearParts() and loadNestState() empty the parts before the view, so for a moment an
        // item can name a part that is gone. Such an item is skipped and is not counted as off the
        // sheet.
        if (item.part < 0 || item.part >= int(parts.size()))
            continue;
        std::vector<quenmo::Contour> placed = placedContours(parts[item.part].outline, item);
        // A part not wholly on the usable blank would be cut over the edge, or
        // out of nothing.
        if (!quenmo::onUsableSheet(placed, sheet)) {
            // A part goes in whole or not at all: if it does not fit, none of its contours are
            // cut, not even the holes that lie well inside.
            ++offSheet;
            continue;
        }
        for (quenmo::Contour& c : placed)
            all.push_back(std::move(c));
    }
    return all;
}

namespace {

// Carries the result from the worker back to the page. The time and the cut length are filled in
// only when the file was written.
struct SaveOutcome {
    QString path;
    bool written = false;
    quenmo::TimeEstimate time;
    // The plan's, as the program's header and the 2D Cut tab count it: the
    // estimate's own length adds every lead-in and lead-out at cut feed.
    double cutLength = 0.0;
    int offSheet = 0;  // parts of the layout left out of the program
};

}  // namespace

void NestPage::saveGcode()
{
    if (view->items.isEmpty()) {
        dialogs::information(this, "Save G-code", "Add parts first.");
        return;
    }
    int offSheet = 0;
    std::vector<quenmo::Contour> contours = sheetContours(view->items, offSheet);
    if (contours.empty() && offSheet > 0) {
        showLayoutLine(offSheet);
        dialogs::information(this, "Save G-code",
                             "No part lies wholly on the sheet, inside its margin: nothing to cut.\n"
                             "Drag the parts onto the sheet, or run Auto nest.");
        return;
    }
    const quenmo::CutJobOptions options = buildJobOptions();
    const QString path = gcode_save::askPath(this, lastDir + "/nest.ngc", lastDir);
    if (path.isEmpty())
        return;
    setInfo(QString::fromUtf8("Planning the sheet for %1…").arg(QFileInfo(path).fileName()), kNeutral);
    // A whole sheet can take the planner a while: it plans and writes on the
    // worker, from the layout and form as they were at the click.
    saver.post(
        [contours = std::move(contours), options, path, offSheet] {
            // This function holds only copies and no pointer to the page, so the layout and the
            // form can change while it runs. Work on labels or dialogs belongs in the second
            // function, not here.
            SaveOutcome outcome;
            outcome.path = path;
            outcome.offSheet = offSheet;
            quenmo::CutPlan plan;
            const std::string program = quenmo::make2DGcode(contours, options, &plan);
            outcome.written = file_io::writeFileAtomically(path, QByteArray::fromStdString(program));
            if (outcome.written) {
                outcome.time = quenmo::estimateCutTime(plan, options, 10000.0);
                outcome.cutLength = plan.cutLength;
            }
            return outcome;
        },
        [this](const SaveOutcome& outcome) {
            if (!outcome.written) {
                setInfo("Cannot write " + outcome.path, kWarning);
                gcode_save::warnCannotWrite(this, outcome.path);
                return;
            }
            const QString time = formatMinSec(outcome.time.totalTime);
            // The count of parts left out is the one taken at the click, so the message describes
            // the saved program even if parts were moved while it was being planned.
            setInfo(withOffSheet(QString("Saved — est %1  (%2 pierces, %3 mm cut)")
                                     .arg(time)
                                     .arg(outcome.time.pierceCount)
                                     .arg(outcome.cutLength, 0, 'f', 0),
                                 outcome.offSheet),
                    outcome.offSheet > 0 ? kWarning : kSuccess);
            const QString saved = QString("Saved %1 — est %2, %3 pierces").arg(outcome.path, time).arg(outcome.time.pierceCount);
            emit status(withOffSheet(saved, outcome.offSheet, "; "));
        });
}

QJsonObject NestPage::saveNestState() const
{
    QJsonObject state;
    table.save(state);
    QJsonArray partArray;
    for (const NestPart& part : parts) {
        QJsonArray contours;
        for (const quenmo::Contour& c : part.outline.contours) {
            // Points are stored as one flat list: (0,0), (10,0), (0,5) becomes [0, 0, 10, 0, 0,
            // 5].
            QJsonArray pts;
            for (const quenmo::Vec2& p : c.points) {
                pts.append(p.x);
                pts.append(p.y);
            }
            contours.append(QJsonObject{{"closed", c.closed}, {"pts", pts}});
        }
        QJsonObject saved{{"name", part.name}, {"qty", part.qty}, {"contours", contours}};
        if (!part.leftOut.isEmpty())
            saved["leftOut"] = part.leftOut;
        partArray.append(saved);
    }
    state["parts"] = partArray;
    QJsonArray itemArray;
    // Items refer to parts by their position in the array above, so that order is part of the
    // format. The angle is saved in degrees, and the polygons are left out because loading
    // rebuilds them from the part.
    for (const NestItem& item : view->items)
        itemArray.append(QJsonObject{{"part", item.part}, {"x", item.x}, {"y", item.y}, {"rot", item.angle},
                                     {"flipX", item.flipX}, {"flipY", item.flipY}});
    state["items"] = itemArray;
    return state;
}

void NestPage::loadNestState(const QJsonObject& state)
{
    // The old layout goes before the form: each sheet field loaded recounts
    // the parts off the blank, which must not walk parts about to go.
    parts.clear();
    partListWidget->clear();
    view->clearLayout();
    // Common cut goes first: switched on after the spacing was read, it would
    // overwrite the saved spacing with the kerf.
    check("commonCut")->setChecked(boolOr(state, "commonCut", NestForm{}.commonCut));
    table.load(state);
    updateSheetOutline();
    for (const QJsonValue& value : state.value("parts").toArray()) {
        const QJsonObject o = value.toObject();
        NestPart part;
        part.name = o.value("name").toString();
        part.qty = intOr(o, "qty", 0);
        part.leftOut = o.value("leftOut").toString();
        for (const QJsonValue& cv : o.value("contours").toArray()) {
            const QJsonObject co = cv.toObject();
            quenmo::Contour c;
            c.closed = boolOr(co, "closed", true);
            const QJsonArray pts = co.value("pts").toArray();
            // Reads the flat list in pairs and ignores a last number without a partner: five
            // numbers give two points.
            for (int i = 0; i + 1 < pts.size(); i += 2)
                c.points.push_back({pts[i].toDouble(), pts[i + 1].toDouble()});
            part.outline.contours.push_back(std::move(c));
        }
        // The row is made before the part is moved into the list, since the move may leave its
        // name and note empty. A part is kept even when it has no contours; dropping it would
        // shift the indices that the items use.
        appendPartRow(part);
        parts.append(std::move(part));
    }
    QList<NestItem> items;
    for (const QJsonValue& value : state.value("items").toArray()) {
        const QJsonObject o = value.toObject();
        const int index = intOr(o, "part", -1);
        // An item without a valid part is dropped, so each item handed to the view has an outline
        // behind it.
        if (index < 0 || index >= int(parts.size()))
            continue;
        NestItem item;
        item.part = index;
        item.polygons = partPolygons(parts[index]);
        item.x = numberOr(o, "x", 0);
        item.y = numberOr(o, "y", 0);
        item.angle = numberOr(o, "rot", 0);
        item.flipX = boolOr(o, "flipX", false);
        item.flipY = boolOr(o, "flipY", false);
        items.append(item);
    }
    view->setItems(items);
    view->fitView();
    showLayoutInfo();
}

bool NestPage::autoNestDialog(QList<int>& chosen, const QList<int>& onSheet)
{
    QDialog dialog(this);
    dialog.setWindowTitle("Auto nest");
    auto* layout = new QVBoxLayout(&dialog);
    auto* note = new QLabel("Tick the parts to nest and set how many of each.\n"
                            "Unticked parts stay where they are on the sheet; the nest fits around them.");
    note->setWordWrap(true);
    layout->addWidget(note);

    const int count = int(parts.size());
    // This local variable hides the form's member of the same name; inside this function the form
    // is reached through helpers such as integer().
    auto* table = new QTableWidget(count, 3);
    table->setHorizontalHeaderLabels({"Part", "Qty", "On sheet"});
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // A list can have a current row with nothing selected, so the selection is checked first. With
    // a row selected only that part starts ticked; without one, all of them do.
    const int selectedRow = partListWidget->selectedItems().isEmpty() ? -1 : partListWidget->currentRow();
    QList<QSpinBox*> spins;
    for (int i = 0; i < count; ++i) {
        const bool ticked = selectedRow < 0 || selectedRow == i;
        auto* name = new QTableWidgetItem(parts[i].name);
        name->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        name->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        table->setItem(i, 0, name);
        auto* qty = new QSpinBox;
        qty->setRange(0, 999);
        // The part's own last count wins over the form: a stored 3 is offered as 3, a stored 0
        // with Qty per part at 4 is offered as 4.
        qty->setValue(parts[i].qty >= 1 ? parts[i].qty : integer("qty")->value());
        qty->setEnabled(ticked);
        qty->setToolTip("How many to nest. 0 removes this part from the sheet.");
        table->setCellWidget(i, 1, qty);
        spins.append(qty);
        auto* sheetCount = new QTableWidgetItem(QString::number(i < onSheet.size() ? onSheet[i] : 0));
        sheetCount->setFlags(Qt::ItemIsEnabled);
        sheetCount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(i, 2, sheetCount);
    }
    // Connected after the table is filled, so building the rows does not trigger it. The signal
    // also comes for other columns, hence the test for the tick column.
    connect(table, &QTableWidget::itemChanged, &dialog, [&spins](QTableWidgetItem* item) {
        if (item->column() == 0 && item->row() < spins.size())
            spins[item->row()]->setEnabled(item->checkState() == Qt::Checked);
    });
    layout->addWidget(table);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("Nest");
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Grows with the number of rows up to a limit: 3 parts give a height of 240, 20 parts stop at
    // 560.
    dialog.resize(440, std::min(30 * count + 150, 560));

    if (dialogs::exec(dialog) != QDialog::Accepted)
        return false;
    // From here -1 means unticked, 0 means ticked with no copies, and more is the number to nest.
    // It is filled only after the dialog is accepted, so a cancelled one changes neither this list
    // nor the stored quantities.
    chosen = QList<int>(count, -1);
    for (int i = 0; i < count; ++i)
        if (table->item(i, 0)->checkState() == Qt::Checked) {
            chosen[i] = spins[i]->value();
            parts[i].qty = chosen[i];
        }
    return true;
}

void NestPage::autoNest()
{
    if (parts.isEmpty()) {
        infoLabel->setText("Add parts first.");
        return;
    }
    const int partCount = int(parts.size());
    // Counts the copies of each part now in the layout, for the dialog's last column.
    QList<int> onSheet(partCount, 0);
    for (const NestItem& item : view->items)
        if (item.part >= 0 && item.part < partCount)
            ++onSheet[item.part];
    QList<int> chosen;
    if (!autoNestDialog(chosen, onSheet))
        return;
    // Only unticked parts stop here. A part ticked with 0 goes on, because that is how its copies
    // are taken off the sheet.
    if (std::all_of(chosen.begin(), chosen.end(), [](int c) { return c < 0; })) {
        setInfo("No part ticked: nothing to nest.", kNeutral);
        return;
    }

    const NestForm form = formValues();
    RunInputs inputs;
    inputs.sheet = blank();
    inputs.options.gap = form.spacing;
    // A spacing of zero is replaced by half the kerf plus 1 mm, so a kerf of 1.5 gives 1.75.
    // Common cut is handled afterwards and overrides both with exactly one kerf, the distance at
    // which two parts share a cut.
    if (inputs.options.gap <= 0)
        inputs.options.gap = form.kerf * 0.5 + 1;
    if (form.commonCut) {
        inputs.options.gap = form.kerf;
        inputs.options.commonCut = true;
    }
    inputs.options.rotations = form.rotations;
    inputs.options.step = 0;
    // Helper threads only share the scan of a row; the layout is the one a single thread finds.
    inputs.options.threads = std::clamp(QThread::idealThreadCount(), 1, 8);

    QList<NestItem> kept;
    for (const NestItem& item : view->items) {
        // Items of ticked parts are left out of kept, so the new placements replace their old
        // copies instead of adding to them. An item without a valid part stays in the layout, but
        // has no outline to pass on as an obstacle.
        const bool unticked = item.part < 0 || item.part >= partCount || chosen[item.part] < 0;
        if (!unticked)
            continue;
        kept.append(item);
        if (item.part >= 0 && item.part < partCount) {
            quenmo::Profile placed;
            placed.contours = placedContours(parts[item.part].outline, item);
            // The nester receives these already moved, turned and mirrored, in sheet coordinates,
            // as the areas it has to fit around.
            inputs.options.fixedParts.push_back(std::move(placed));
        }
    }
    for (int i = 0; i < partCount; ++i)
        if (chosen[i] > 0) {
            inputs.specs.push_back({parts[i].outline, chosen[i]});
            inputs.specToPart.append(i);
            inputs.total += chosen[i];
        }

    RunResult result;
    // With no copies asked for the run is skipped, and the rest of the function simply leaves the
    // ticked parts off the sheet.
    if (inputs.total > 0 && !runNest(inputs, result)) {
        setInfo("Nest cancelled: the layout is unchanged.", kNeutral);
        emit status("Auto nest cancelled");
        return;
    }
    // The parts are checked again before the placements name them.
    for (const quenmo::NestPlacement& p : result.placements)
        if (p.partIndex < 0 || p.partIndex >= int(inputs.specToPart.size()) ||
            inputs.specToPart[p.partIndex] >= int(parts.size())) {
            setInfo("The parts changed while nesting: the layout is unchanged.", kWarning);
            return;
        }
    for (const NestItem& item : kept)
        if (item.part >= int(parts.size())) {
            setInfo("The parts changed while nesting: the layout is unchanged.", kWarning);
            return;
        }

    // The view is touched for the first time when this list is complete, so each early return
    // above leaves the old layout as it was.
    QList<NestItem> layout = kept;
    for (const quenmo::NestPlacement& p : result.placements) {
        NestItem item;
        item.part = inputs.specToPart[p.partIndex];
        item.polygons = partPolygons(parts[item.part]);
        item.x = p.dx;
        item.y = p.dy;
        // Turned back into the degrees that items use: 1.5708 becomes 90. A placement gives a
        // shift and an angle but no mirroring.
        item.angle = p.angleRad / kDegToRad;
        layout.append(item);
    }
    view->setItems(layout);
    view->fitView();

    const quenmo::NestStats& stats = result.stats;
    // Parts kept where they were may lie off the blank; those are not cut.
    const int offSheet = offSheetCount();
    const char* layoutStyle = offSheet > 0 ? kWarning : kNeutral;
    // Nothing asked for is kept apart from nothing placed: the first is a normal result, the
    // second a warning. The wording of that warning depends on whether there were fixed parts that
    // could have taken the room.
    if (inputs.total == 0) {
        setInfo(withOffSheet(QString("%1 part(s) on the sheet.").arg(view->items.size()), offSheet), layoutStyle);
    } else if (result.placements.empty()) {
        setInfo(withOffSheet(inputs.options.fixedParts.empty() ? "Nothing placed (parts too big for the blank?)."
                                                               : "Nothing placed: no room left around the parts on the sheet.",
                             offSheet),
                kWarning);
    } else {
        const QString utilisation = QString::number(stats.utilizationPercent, 'f', 1);
        setInfo(withOffSheet(QString("placed %1  |  unplaced %2  |  utilization %3%")
                                 .arg(stats.placed)
                                 .arg(stats.unplaced)
                                 .arg(utilisation),
                             offSheet),
                stats.unplaced != 0 || offSheet > 0 ? kWarning : kSuccess);
        const QString line = QString("Auto nest: %1 placed, %2 unplaced, %3% utilization")
                                 .arg(stats.placed)
                                 .arg(stats.unplaced)
                                 .arg(utilisation);
        emit status(withOffSheet(line, offSheet, "; "));
    }
}

// Runs nestParts on a worker thread behind the progress dialog; false when
// the run was cancelled.
bool NestPage::runNest(RunInputs& inputs, RunResult& result)
{
    std::atomic<int> progressCounter{0};
    std::atomic<bool> cancelFlag{false};
    // Called during the nesting, so it touches only the two atomics and no widget. Returning false
    // is what asks the nester to stop, so a cancel takes effect at the next progress call and not
    // at once.
    inputs.options.progress = [&progressCounter, &cancelFlag](int done, int) {
        progressCounter.store(done);
        return !cancelFlag.load();
    };

    NestProgressDialog dialog("Nesting…", "Cancel", 0, inputs.total, this);
    dialog.setWindowTitle("Auto nest");
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(400);
    // With the defaults the dialog would reset and hide itself when the bar reaches its maximum,
    // which can happen before the worker has returned.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    // QProgressDialog hides itself on Cancel; this one stays until the worker is back.
    // (Its own connection is made by name, so it is undone by name.)
    QObject::disconnect(&dialog, SIGNAL(canceled()), &dialog, SLOT(cancel()));
    // This only sets the flag and shows that the request was taken; the dialog closes in finish(),
    // once the thread has ended.
    connect(&dialog, &QProgressDialog::canceled, this, [&cancelFlag, &dialog] {
        cancelFlag.store(true);
        if (auto* button = dialog.findChild<QPushButton*>())
            button->setEnabled(false);
        dialog.setLabelText(QString::fromUtf8("Cancelling…"));
    });

    // The thread works on the caller's inputs and result by reference, so neither may be read or
    // changed here until the wait further down has returned.
    QThread* thread = QThread::create(
        [&inputs, &result] { quenmo::nestParts(inputs.specs, inputs.sheet, inputs.options, &result.stats, &result.placements); });
    QEventLoop loop;
    // Queued: an end that comes before the loop runs waits in the queue for it.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // The way out for a closing window: it blocks the GUI thread until the worker has seen the
    // flag and ended.
    runCancel = [&cancelFlag, thread] {
        cancelFlag.store(true);
        thread->wait();
    };
    // In place before the thread starts, so no click can change the parts between the start of the
    // run and the dialog's appearance.
    RunGuard guard(window(), &dialog, [this] { runCancel(); });

    QTimer timer;
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, this, [&] {
        // After a cancel the bar and the text are left alone, otherwise the next tick would
        // replace "Cancelling…" with a part number.
        if (cancelFlag.load())
            return;
        const int counter = progressCounter.load();
        // The page polls the counter ten times a second instead of being called by the worker.
        // With 2 of 5 done the bar stands at 2 and the text says part 3 of 5; with all 5 done the
        // limit keeps it from saying part 6.
        dialog.setValue(std::min(counter, inputs.total));
        dialog.setLabelText(
            QString::fromUtf8("Nesting part %1 of %2…").arg(std::min(counter + 1, inputs.total)).arg(inputs.total));
    });
    timer.start();
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    // The loop only ends early when the application quits: stop the worker then.
    if (!thread->isFinished())
        cancelFlag.store(true);
    // Returns at once after a normal end. It is needed all the same: a QThread must not be deleted
    // while it runs, and the result may be read only after this.
    thread->wait();
    delete thread;
    timer.stop();
    // Input that arrived during the run is swallowed here, before the guard goes.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    runCancel = nullptr;
    guard.release();
    dialog.finish();
    // The answer comes from the nester's own statistics and not from cancelFlag: closing a
    // QProgressDialog emits canceled() as well, so the flag can be set even after a run that
    // finished.
    return !result.stats.cancelled;
}
