/*
 * Runs the Engrave form, which turns a picture or a typed text into laser G-code and shows a live
 * preview of it. One table of rows drives the form: building the widgets, reading them into
 * EngraveSettings and storing them in a project walk the same rows, matched to their widgets by
 * index. A form change normally ends in updateEngravePreview, which copies the form into an
 * EngraveJob and posts it to a background worker; showPreview then puts the result in the view.
 * Saving hands the same kind of job to a second worker and shares a cancel flag with it. While the
 * source is text, the size fields show the text's size and the image's own size waits in
 * imageSizeAside, so code that touches width or height must keep the two apart.
 */
#include "pages/engrave/engrave_page.h"

#include "common/background_worker.h"
#include "common/dialogs.h"
#include "common/dxf_drawing.h"
#include "common/file_io.h"
#include "common/gcode_save.h"
#include "common/label_styles.h"
#include "common/page_layout.h"
#include "common/picture_read.h"
#include "common/spin_fields.h"
#include "common/units.h"
#include "engine/cut2d/heal.h"
#include "settings/laser_options_box.h"
#include "views/engrave_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using quenmo::Contour;

namespace {

// Decides the widget a row gets in buildForm and the JSON type it has in a project. Length and
// Feed both become a UnitSpin, whose value is read and set through mm().
enum class Kind { Integer, Number, Length, Feed, Check, Choice };
// The form layout a row lands in. SourceRow goes above the image buttons, the other two below
// them.
enum Group { SourceRow, TextGroup, RasterGroup };

}  // namespace

// One row of the form: its project key, label, widget and range, and the
// settings member it fills; the member's initialiser is the default.
struct EngravePage::Field {
    // Serves both as the project's JSON key and as the name rowOf looks up, so a renamed key makes
    // older projects fall back to the default for that row.
    const char* key;
    const char* label;  // the check box text for a check row
    Kind kind;
    Group group;
    double lo = 0, hi = 0, step = 1;
    int decimals = 0;
    const char* suffix = "";
    const char* tooltip = "";
    const char* items = "";  // choices, separated by '|'
    // Exactly one of these three pointers is set, by the row builders below. Readers test number,
    // then flag, and take choice for the rest, so a row with none of them set would go through a
    // null member pointer.
    double EngraveSettings::*number = nullptr;
    bool EngraveSettings::*flag = nullptr;
    int EngraveSettings::*choice = nullptr;
};

namespace {

using Field = EngravePage::Field;
using S = EngraveSettings;

// Covers Integer, Number, Length and Feed alike: even a whole-number row is kept as a double in
// the settings.
Field numberRow(const char* key, const char* label, Kind kind, Group group, double lo, double hi, double step,
                int decimals, double S::*member, const char* suffix = "", const char* tooltip = "")
{
    // The braces fill the leading members in declaration order, so key, label, kind and group must
    // stay first and in this order in Field.
    Field f{key, label, kind, group};
    f.lo = lo;
    f.hi = hi;
    f.step = step;
    f.decimals = decimals;
    f.number = member;
    f.suffix = suffix;
    f.tooltip = tooltip;
    return f;
}

Field checkRow(const char* key, const char* label, bool S::*member, const char* tooltip = "")
{
    Field f{key, label, Kind::Check, RasterGroup};
    f.flag = member;
    f.tooltip = tooltip;
    return f;
}

// The position of an item in the list is the value stored in the settings and in projects: with
// "Left|Center|Right", choosing Right stores 2. Reordering the items changes what saved projects
// mean, so new choices belong at the end.
Field choiceRow(const char* key, const char* label, Group group, const char* items, int S::*member,
                const char* tooltip = "")
{
    Field f{key, label, Kind::Choice, group};
    f.items = items;
    f.choice = member;
    f.tooltip = tooltip;
    return f;
}

// In form order.
const std::vector<Field>& formRows()
{
    // Built once and never changed afterwards. The page's fields vector holds the widget of row i
    // at index i, which works only because each call returns this same table.
    static const std::vector<Field> rows = {
        choiceRow("source", "Source", SourceRow, "Image|Text", &S::source),
        numberRow("textHeight", "Text height", Kind::Length, TextGroup, 0.5, 1000, 1, 2, &S::textHeight, "",
                  "Height of the text block (mm)."),
        numberRow("letterSpacing", "Letter spacing", Kind::Number, TextGroup, -50, 200, 1, 2, &S::letterSpacing, " %"),
        numberRow("lineSpacing", "Line spacing", Kind::Number, TextGroup, -50, 300, 1, 2, &S::lineSpacing, " %"),
        choiceRow("align", "Align", TextGroup, "Left|Center|Right", &S::align),
        choiceRow("renderMode", "Render", TextGroup, "Fill (raster)|Outline (vector)", &S::renderMode),
        choiceRow("outlineSide", "Outline side", TextGroup, "Score on-line|Cut outside|Cut inside", &S::outlineSide,
                  "Outline mode: trace the glyph edges, or offset a cut outside/inside them."),
        numberRow("brightness", "Brightness", Kind::Integer, RasterGroup, -100, 100, 1, 0, &S::brightness),
        numberRow("contrast", "Contrast", Kind::Integer, RasterGroup, -100, 100, 1, 0, &S::contrast),
        numberRow("gamma", "Gamma", Kind::Number, RasterGroup, 0.1, 3, 0.05, 2, &S::gamma),
        checkRow("invert", "Invert (engrave light on dark)", &S::invert),
        numberRow("rotate", "Rotate", Kind::Number, RasterGroup, -360, 360, 1, 2, &S::rotate, " °"),
        numberRow("width", "Width", Kind::Length, RasterGroup, 1, 3000, 1, 2, &S::width),
        numberRow("height", "Height", Kind::Length, RasterGroup, 1, 3000, 1, 2, &S::height),
        checkRow("lockAspect", "Lock aspect", &S::lockAspect),
        numberRow("originX", "Origin X", Kind::Length, RasterGroup, -3000, 3000, 1, 2, &S::originX),
        numberRow("originY", "Origin Y", Kind::Length, RasterGroup, -3000, 3000, 1, 2, &S::originY),
        numberRow("pxPerMm", "Resolution", Kind::Number, RasterGroup, 1, 40, 1, 2, &S::pxPerMm, " px/mm",
                  "X resolution: pixels per mm along a scan line."),
        numberRow("lineMm", "Line step", Kind::Length, RasterGroup, 0.02, 2, 0.01, 3, &S::lineMm, "",
                  "Y scan-line spacing (line interval). Smaller = finer + slower."),
        choiceRow("mode", "Mode", RasterGroup, "Grayscale (variable power)|Dither (black/white)", &S::mode),
        numberRow("powerMin", "Power min", Kind::Integer, RasterGroup, 0, 100, 1, 0, &S::powerMin, " %"),
        numberRow("powerMax", "Power max", Kind::Integer, RasterGroup, 1, 100, 1, 0, &S::powerMax, " %"),
        numberRow("sMax", "Full-power S", Kind::Number, RasterGroup, 1, 100000, 1, 2, &S::sMax, "",
                  "S value at full power (matches the laser's S scale)."),
        numberRow("feed", "Feed", Kind::Feed, RasterGroup, 1, 100000, 100, 0, &S::feed),
        numberRow("overscan", "Overscan", Kind::Length, RasterGroup, 0, 50, 0.5, 1, &S::overscan),
        checkRow("bidir", "Bidirectional (boustrophedon)", &S::bidir),
        numberRow("skipBelow", "Skip below", Kind::Number, RasterGroup, 0, 50, 1, 2, &S::skipBelow, " %",
                  "Pixels whose burn power falls below this are skipped (laser off)."),
        checkRow("cutBorder", "Cut border after engrave", &S::cutBorder,
                 "Cut a rectangular border (or the loaded outline) AFTER engraving,\n"
                 "so the part stays attached to the sheet while it is engraved."),
        numberRow("cutMargin", "Border margin", Kind::Length, RasterGroup, 0, 100, 0.5, 1, &S::cutMargin),
    };
    return rows;
}

// The order a project sets the fields in; the image's size, "text" and "font" go between.
const char* const kLoadOrderBeforeText[] = {"brightness", "contrast", "gamma",     "invert",    "rotate",
                                            "lockAspect", "originX",  "originY",   "pxPerMm",   "lineMm",
                                            "mode",       "powerMin", "powerMax",  "sMax",      "feed",
                                            "overscan",   "bidir",    "skipBelow", "cutBorder", "cutMargin"};
// "source" comes last because its change handler sets the image's size aside and renders the text,
// so the size, the text, the font and the text options must be in place by then. "width" and
// "height" are in neither list; loadImageSize sets them.
const char* const kLoadOrderAfterFont[] = {"textHeight", "letterSpacing", "lineSpacing", "align",
                                           "renderMode", "outlineSide",   "source"};

// Reads the member from a default-constructed EngraveSettings, so one initialiser feeds both the
// widget's starting value and the fallback for a project that lacks the key. A flag comes back as
// 0 or 1.
double defaultOf(const Field& f)
{
    const EngraveSettings defaults;
    if (f.number)
        return defaults.*f.number;
    if (f.flag)
        return defaults.*f.flag ? 1 : 0;
    return defaults.*f.choice;
}

// The value of a project key, or the field's default when it is missing or
// of the wrong type (a fraction for an integer field counts as wrong).
double projectValue(const QJsonObject& state, const Field& f)
{
    // A missing key gives an undefined value, which fails the type tests below and so ends in the
    // default too.
    const QJsonValue v = state.value(f.key);
    switch (f.kind) {
    case Kind::Check:
        return v.isBool() ? (v.toBool() ? 1 : 0) : defaultOf(f);
    case Kind::Integer:
    case Kind::Choice:
        // For "mode", 1 is accepted, while 1.5 differs from its floor of 1 and gives the default
        // 0. The 1e9 limit keeps the number within an int, which setFieldValue later casts it to.
        return v.isDouble() && v.toDouble() == std::floor(v.toDouble()) && std::fabs(v.toDouble()) < 1e9
            ? v.toDouble()
            : defaultOf(f);
    // Only the type is checked here; a number outside the row's range is passed on for the widget
    // to deal with.
    default:
        return v.isDouble() ? v.toDouble() : defaultOf(f);
    }
}

// Stands in for the processed picture until one is delivered: the view stretches the single white
// pixel over the whole engraving area, so size and position show at once.
QImage placeholderPicture()
{
    // A new QImage has undefined pixels, so the fill is required.
    QImage white(1, 1, QImage::Format_Grayscale8);
    white.fill(255);
    return white;
}

// Blocks a widget's signals for a change made from code, then restores them.
template <typename F>
void quietly(QWidget* w, F change)
{
    // The earlier state is put back, not simply "unblocked", so a call inside another blocked
    // stretch does not switch the signals on too soon.
    const bool was = w->blockSignals(true);
    change();
    w->blockSignals(was);
}

}  // namespace

EngravePage::EngravePage(QWidget* parent) : QWidget(parent)
{
    // The font and the workers must exist before buildForm, which shows the font's name and
    // connects to saveWorker.
    font = QApplication::font();
    font.setPointSize(48);
    previewWorker = new BackgroundWorker("engrave preview", this);
    saveWorker = new BackgroundWorker("engrave save", this);
    buildForm();
    updateSourceWidgets();
}

// A preview or save still running finishes first; its result is dropped with the page.
EngravePage::~EngravePage() = default;

// Creates the widgets with their defaults and connects them only at the end. Setting the defaults
// therefore triggers no handler, and when a handler can first run, the view, the labels and the
// whole fields vector exist.
void EngravePage::buildForm()
{
    auto* panel = new QWidget;
    panel->setMinimumWidth(240);
    auto* column = new QVBoxLayout(panel);

    auto* sourceForm = new QFormLayout;
    auto* textForm = new QFormLayout;
    auto* rasterForm = new QFormLayout;

    openButton = new QPushButton("Open image…");
    closeImageButton = new QPushButton("Close");
    closeImageButton->setObjectName("closeImage");
    closeImageButton->setToolTip("Unload this image.\nThe file on disk is not changed.");
    closeImageButton->setEnabled(false);
    imageInfo = new QLabel("<i>no image</i>");
    imageInfo->setTextFormat(Qt::RichText);
    imageInfo->setWordWrap(true);

    textGroup = new QGroupBox("Text");
    textGroup->setLayout(textForm);
    textEdit = new QPlainTextEdit;
    textEdit->setPlaceholderText("Text to engrave (one or more lines)");
    textEdit->setMaximumHeight(80);
    fontName = new QLabel(fontLabel(font));
    fontName->setWordWrap(true);
    auto* fontButton = new QPushButton("Choose font…");
    textForm->addRow("Text", textEdit);
    textForm->addRow("Font", fontName);
    textForm->addRow(QString(), fontButton);

    const std::vector<Field>& rows = formRows();
    // Sized up front so that index i is the widget of formRows()[i]; fieldValue, setFieldValue and
    // settings depend on this pairing.
    fields.assign(rows.size(), nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Field& f = rows[i];
        QWidget* w = nullptr;
        switch (f.kind) {
        case Kind::Integer:
            w = makeIntegerSpin(int(f.lo), int(f.hi), int(defaultOf(f)), f.suffix, QString(), nullptr);
            break;
        case Kind::Number:
            w = makeNumberSpin(f.lo, f.hi, f.step, f.decimals, defaultOf(f), f.suffix, QString(), nullptr);
            break;
        case Kind::Length:
        case Kind::Feed:
            w = makeUnitSpin(f.kind == Kind::Length ? UnitLength : UnitFeed, f.lo, f.hi, f.step, f.decimals,
                             defaultOf(f));
            break;
        case Kind::Check: {
            auto* check = new QCheckBox(f.label);
            check->setChecked(defaultOf(f) != 0);
            w = check;
            break;
        }
        case Kind::Choice: {
            auto* combo = new QComboBox;
            combo->addItems(QString(f.items).split('|'));
            combo->setCurrentIndex(int(defaultOf(f)));
            w = combo;
            break;
        }
        }
        // A row without a tooltip has an empty string, not a null pointer, so looking at its first
        // character is enough.
        if (*f.tooltip)
            w->setToolTip(f.tooltip);
        fields[i] = w;
        QFormLayout* form = f.group == SourceRow ? sourceForm : f.group == TextGroup ? textForm : rasterForm;
        // A check box spans the row: its text is its label.
        if (f.kind == Kind::Check)
            form->addRow(w);
        else
            form->addRow(f.label, w);
    }

    column->addLayout(sourceForm);
    auto* imageButtons = new QHBoxLayout;
    imageButtons->addWidget(openButton, 1);
    imageButtons->addWidget(closeImageButton, 0);
    column->addLayout(imageButtons);
    column->addWidget(imageInfo);
    column->addWidget(textGroup);
    column->addSpacing(6);
    column->addLayout(rasterForm);

    loadOutlineButton = new QPushButton("Load cut outline (DXF)…");
    loadOutlineButton->setToolTip("Optional: cut this DXF outline instead of the bounding-box border.");
    closeOutlineButton = new QPushButton("Close");
    closeOutlineButton->setObjectName("closeOutline");
    closeOutlineButton->setToolTip(
        "Drop the loaded outline and go back to the bounding-box border.\nThe file on disk is not changed.");
    closeOutlineButton->setEnabled(false);
    auto* outlineButtons = new QHBoxLayout;
    outlineButtons->addWidget(loadOutlineButton, 1);
    outlineButtons->addWidget(closeOutlineButton, 0);
    column->addLayout(outlineButtons);
    outlineNote = new QLabel;
    outlineNote->setObjectName("outlineNote");
    outlineNote->setWordWrap(true);
    outlineNote->setTextFormat(Qt::PlainText);
    outlineNote->setStyleSheet(label_style::kWarning);
    outlineNote->setVisible(false);
    column->addWidget(outlineNote);

    column->addSpacing(6);
    saveButton = new QPushButton("Save G-code…");
    resultLabel = new QLabel;
    resultLabel->setWordWrap(true);
    resultLabel->setStyleSheet(label_style::kNeutral);
    column->addWidget(saveButton);
    // Shown while a program is being written: a large raster takes seconds.
    const ProgressRow progressRow = makeProgressRow();
    saveProgress = progressRow.bar;
    cancelSaveButton = progressRow.cancel;
    cancelSaveButton->setObjectName("cancelSave");
    cancelSaveButton->setToolTip("Stop writing this G-code file. Nothing is written; a file already there stays as it was.");
    column->addLayout(progressRow.layout);
    // Puts the save button, bar and cancel button into their idle state, so it has to come after
    // all three are created.
    showSaving(false);
    column->addWidget(resultLabel);
    column->addStretch();

    QScrollArea* scroll = verticalScroller(panel);
    scroll->setMinimumWidth(260);

    view = new EngraveView(nullptr);
    layOutPanelAndView(this, scroll, view, panelWidthFor(scroll, 280));

    connect(openButton, &QPushButton::clicked, this, &EngravePage::openImage);
    connect(closeImageButton, &QPushButton::clicked, this, &EngravePage::onCloseImage);
    connect(closeOutlineButton, &QPushButton::clicked, this, &EngravePage::onDropOutline);
    connect(saveButton, &QPushButton::clicked, this, &EngravePage::saveGcode);
    connect(cancelSaveButton, &QPushButton::clicked, this, &EngravePage::cancelSave);
    connect(saveWorker, &BackgroundWorker::progressChanged, this,
            [this](double done) { showProgressFraction(saveProgress, done); });
    connect(loadOutlineButton, &QPushButton::clicked, this, &EngravePage::onLoadOutline);
    connect(fontButton, &QPushButton::clicked, this, &EngravePage::onChooseFont);
    connect(textEdit, &QPlainTextEdit::textChanged, this, &EngravePage::updateEngravePreview);
    // The statistics line shows sizes in the chosen unit, so a change of units needs a new preview
    // although no form value changed.
    connect(units::Notifier::instance(), &units::Notifier::changed, this, &EngravePage::updateEngravePreview);
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString key = rows[i].key;
        if (key == "lockAspect")
            continue;  // takes effect at the next width change or image load
        QWidget* w = fields[i];
        // Picks the handler by key. "source" and "renderMode" share one because both change which
        // widgets are enabled and how the view should be framed. The handlers take no arguments,
        // which lets one pointer serve signals that carry a double, an int or a bool.
        const auto react = key == "width"                               ? &EngravePage::onWidthChanged
                         : key == "height"                              ? &EngravePage::onHeightChanged
                         : key == "rotate"                              ? &EngravePage::onRotateChanged
                         : key == "source" || key == "renderMode" ? &EngravePage::onSourceChanged
                                                                        : &EngravePage::updateEngravePreview;
        if (auto* spin = qobject_cast<UnitSpin*>(w))
            connect(spin, &UnitSpin::mmValueChanged, this, react);
        else if (auto* number = qobject_cast<QDoubleSpinBox*>(w))
            connect(number, qOverload<double>(&QDoubleSpinBox::valueChanged), this, react);
        else if (auto* integer = qobject_cast<QSpinBox*>(w))
            connect(integer, qOverload<int>(&QSpinBox::valueChanged), this, react);
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            connect(check, &QCheckBox::toggled, this, react);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, react);
    }
}

// Gives -1 for an unknown key, but callers index fields and formRows() with the result directly.
// The key passed in must therefore be one of the table's.
int EngravePage::rowOf(const char* key) const
{
    const std::vector<Field>& rows = formRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (qstrcmp(rows[i].key, key) == 0)
            return int(i);
    return -1;
}

// Brings every kind of widget down to one double: a check box to 0 or 1, a combo box to its index.
// UnitSpin is tried first so that lengths and feeds are read through mm().
double EngravePage::fieldValue(int row) const
{
    QWidget* w = fields[row];
    if (auto* spin = qobject_cast<UnitSpin*>(w))
        return spin->mm();
    if (auto* number = qobject_cast<QDoubleSpinBox*>(w))
        return number->value();
    if (auto* integer = qobject_cast<QSpinBox*>(w))
        return integer->value();
    if (auto* check = qobject_cast<QCheckBox*>(w))
        return check->isChecked() ? 1 : 0;
    return static_cast<QComboBox*>(w)->currentIndex();
}

// The counterpart of fieldValue. Signals stay on, so a value that really changes runs the row's
// handler, preview included; code that must avoid this goes through quietly instead. Integers and
// choices are cut to int, which loses nothing for values that passed projectValue.
void EngravePage::setFieldValue(int row, double value)
{
    QWidget* w = fields[row];
    if (auto* spin = qobject_cast<UnitSpin*>(w))
        spin->setMm(value);
    else if (auto* number = qobject_cast<QDoubleSpinBox*>(w))
        number->setValue(value);
    else if (auto* integer = qobject_cast<QSpinBox*>(w))
        integer->setValue(int(value));
    else if (auto* check = qobject_cast<QCheckBox*>(w))
        check->setChecked(value != 0);
    else
        static_cast<QComboBox*>(w)->setCurrentIndex(int(value));
}

// The widgets are the only store of the form's values, and each call reads them afresh. For a text
// source, width and height are what the fields show, that is the text's size; imageSizeMm gives
// the image's.
EngraveSettings EngravePage::settings() const
{
    EngraveSettings s;
    const std::vector<Field>& rows = formRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const double v = fieldValue(int(i));
        if (rows[i].number)
            s.*rows[i].number = v;
        else if (rows[i].flag)
            s.*rows[i].flag = v != 0;
        else
            s.*rows[i].choice = int(v);
    }
    return s;
}

QString EngravePage::resultText() const { return resultLabel->text(); }

bool EngravePage::previewPending() const { return previewWorker->busy(); }

bool EngravePage::savePending() const { return saveWorker->busy(); }

// Shows or enables what the current source can use. Hiding the outline buttons does not drop a
// loaded outline: it stays in the page and is still copied into each job.
void EngravePage::updateSourceWidgets()
{
    const EngraveSettings s = settings();
    const bool text = s.source == 1;
    const bool fill = s.renderMode == 0;
    for (QWidget* w : {static_cast<QWidget*>(openButton), static_cast<QWidget*>(closeImageButton),
                       static_cast<QWidget*>(imageInfo), static_cast<QWidget*>(loadOutlineButton),
                       static_cast<QWidget*>(closeOutlineButton)})
        w->setVisible(!text);
    // The note keeps its text while hidden, so returning to the image source brings it back; an
    // empty note stays hidden in either case.
    outlineNote->setVisible(!text && !outlineNote->text().isEmpty());
    textGroup->setVisible(text);
    fields[rowOf("outlineSide")]->setEnabled(text && !fill);
    // Text sets its own size: filled, the rendered block fixes "Width" and
    // "Height"; as outlines, "Text height" scales the glyphs and nothing reads them.
    for (const char* key : {"width", "height", "lockAspect"})
        fields[rowOf(key)]->setEnabled(!text);
    view->setHint(text ? "Type the text to engrave" : "Open an image to engrave");
}

// Gates both preview and save. A loaded image does not count while the source is text, nor does
// typed text while the source is the image.
bool EngravePage::hasEngraveSource() const
{
    if (settings().source != 1)
        return !image.isNull();
    return !isBlankText(textEdit->toPlainText());
}

void EngravePage::openImage()
{
    const QString path =
        dialogs::getOpenFileName(this, "Open image", lastDir, "Images (*.png *.jpg *.jpeg *.bmp *.gif)");
    if (!path.isEmpty())
        loadEngraveImage(path);
}

// A failed read returns before any member is touched, so the picture loaded earlier stays in use.
bool EngravePage::loadEngraveImage(const QString& path)
{
    const QFileInfo info(path);
    PictureRead read = readPicture(path);
    if (read.image.isNull()) {
        dialogs::warning(this, "Open image", "Could not read " + path + "\n" + read.error);
        return false;
    }
    image = std::move(read.image);
    imagePath = path;
    missingImagePath.clear();
    lastDir = info.absolutePath();
    // The proportion must be renewed before the height is derived from it. An unturned 800×600
    // image gives 0.75, so with the lock on and a width of 100 mm the height becomes 75 mm.
    updateAspect();
    if (settings().lockAspect)
        syncEngraveHeight();
    const QString info3 = QString("%1  (%2×%3 px)").arg(info.fileName()).arg(image.width()).arg(image.height());
    // Plain text: a file name is shown as it is, and its two spaces stay two.
    imageInfo->setTextFormat(Qt::PlainText);
    imageInfo->setText(info3);
    closeImageButton->setEnabled(true);
    // Without this reset, updateEngravePreview would show the previous image stretched to the new
    // size until the worker delivers.
    shownPicture = QImage();
    updateEngravePreview();
    fitPreview();
    emit status(QString("Loaded %1 (%2×%3 px)").arg(info.fileName()).arg(image.width()).arg(image.height()));
    return true;
}

// Leaves the source choice and the form values alone, but empties the view even if text is
// selected, so a caller that still wants a text preview must ask for it afterwards.
void EngravePage::clearEngraveImage()
{
    image = QImage();
    imagePath.clear();
    missingImagePath.clear();
    imageInfo->setTextFormat(Qt::RichText);
    imageInfo->setText("<i>no image</i>");
    // Dropped before the view is cleared: a result delivered later through showPreview would bring
    // the closed picture back.
    previewWorker->discard();
    shownPicture = QImage();
    view->clearImage();
    resultLabel->clear();
    closeImageButton->setEnabled(false);
}

void EngravePage::onCloseImage()
{
    // Taken before the clearing, which empties imagePath. It is blank when the project only
    // referred to a missing file, and then the general message is shown.
    const QString name = imagePath.isEmpty() ? QString() : QFileInfo(imagePath).fileName();
    clearEngraveImage();
    emit status(name.isEmpty() ? QString("Engrave image cleared.") : QString("Closed %1.").arg(name));
}

// Derives the height from the width, never the other way round. It starts no preview of its own,
// so its callers run updateEngravePreview afterwards.
void EngravePage::syncEngraveHeight()
{
    // While text is the source, the fields belong to the text, so the lock works on the image's
    // size kept aside and leaves the fields alone.
    if (imageSizeAside) {
        imageSizeAside->setHeight(imageSizeAside->width() * aspect);
        return;
    }
    auto* height = static_cast<UnitSpin*>(fields[rowOf("height")]);
    const double width = fieldValue(rowOf("width"));
    // With signals on, onHeightChanged would start a preview in addition to the caller's.
    quietly(height, [&] { height->setMm(width * aspect); });
}

// Both fields change without their handlers running. During a text preview those handlers would
// write the text's size over the image's kept in imageSizeAside and call updateEngravePreview
// again from within itself; with the lock on, the width would also rewrite the height.
void EngravePage::setSizeFields(QSizeF sizeMm)
{
    auto* width = static_cast<UnitSpin*>(fields[rowOf("width")]);
    auto* height = static_cast<UnitSpin*>(fields[rowOf("height")]);
    quietly(width, [&] { width->setMm(sizeMm.width()); });
    quietly(height, [&] { height->setMm(sizeMm.height()); });
}

// An image set to 120×80 mm is put aside as 120×80 when the source turns to text, the fields then
// follow the text, and switching back restores 120×80 and empties the slot. The slot is filled
// just while text is the source. A change of render mode also comes here and does nothing, since
// neither condition holds.
void EngravePage::keepImageSize()
{
    const bool text = settings().source == 1;
    if (text && !imageSizeAside) {
        imageSizeAside = QSizeF(fieldValue(rowOf("width")), fieldValue(rowOf("height")));
    } else if (!text && imageSizeAside) {
        setSizeFields(*imageSizeAside);
        imageSizeAside.reset();
    }
}

// The image's size whichever source is selected; saving a project relies on it.
QSizeF EngravePage::imageSizeMm() const
{
    return imageSizeAside ? *imageSizeAside : QSizeF(fieldValue(rowOf("width")), fieldValue(rowOf("height")));
}

void EngravePage::loadImageSize(const QJsonObject& state)
{
    // Set straight into the image's size, kept aside or not: a project's size
    // equal to what the fields show must not leave the last image's behind.
    const std::vector<Field>& rows = formRows();
    // Set without signals, so a locked aspect left from the previous image cannot recompute the
    // height from the new width.
    setSizeFields(QSizeF(projectValue(state, rows[rowOf("width")]), projectValue(state, rows[rowOf("height")])));
    // Read back from the fields, so the size kept aside is the one they accepted, not the raw
    // project number.
    if (imageSizeAside)
        imageSizeAside = QSizeF(fieldValue(rowOf("width")), fieldValue(rowOf("height")));
}

void EngravePage::updateAspect()
{
    // The picture is engraved as turned, so its turned bounding box is what
    // the lock keeps in proportion; unturned, that is the image itself.
    const QSize size = turnedSize(image.size(), settings().rotate);
    // Height over width: 800×400 pixels give 0.5. A width of 0 or 1 divides by 1, so an empty size
    // gives 0 instead of a division by zero.
    aspect = double(size.height()) / (size.width() < 2 ? 1 : size.width());
}

// A turn changes the bounding box and with it the proportion, so the height follows if the lock is
// on. Without an image there is nothing to measure and the last proportion stays.
void EngravePage::onRotateChanged()
{
    if (!image.isNull()) {
        updateAspect();
        if (settings().lockAspect)
            syncEngraveHeight();
    }
    updateEngravePreview();
}

void EngravePage::onWidthChanged()
{
    // While the text shows its own size, a width set from code (a project)
    // is the image's.
    if (imageSizeAside)
        imageSizeAside->setWidth(fieldValue(rowOf("width")));
    // Comes after the width kept aside is updated, because syncEngraveHeight derives the height
    // from that width when there is one.
    if (settings().lockAspect)
        syncEngraveHeight();
    updateEngravePreview();
}

// The width does not follow, even with the lock on. A height set by hand holds until the next
// change of width, turn or image recomputes it.
void EngravePage::onHeightChanged()
{
    if (imageSizeAside)
        imageSizeAside->setHeight(fieldValue(rowOf("height")));
    updateEngravePreview();
}

// The order matters. keepImageSize must read the size fields before updateEngravePreview
// overwrites them with the text's size, and fitPreview must come after the preview is posted
// because it asks whether the worker is busy.
void EngravePage::onSourceChanged()
{
    keepImageSize();
    updateSourceWidgets();
    updateEngravePreview();
    fitPreview();
}

// Does the whole adjustment in the calling thread and returns when it is done, unlike the posted
// previews.
QImage EngravePage::processedEngraveImage() const { return engraveJobPicture(makeJob(), nullptr); }

// Errors are not reported: on failure the caller gets the grid as engraveRasterGrid left it.
quenmo::RasterGrid EngravePage::makeRasterGrid(const QImage& processed) const
{
    quenmo::RasterGrid grid;
    engraveRasterGrid(processed, settings(), grid, nullptr);
    return grid;
}

QList<QList<QPointF>> EngravePage::borderContours() const { return borderPolylines(settings(), outline); }

QImage EngravePage::renderTextImage() const
{
    return renderEngraveText({textEdit->toPlainText(), font}, settings(), nullptr);
}

std::vector<Contour> EngravePage::textToContours() const
{
    return textOutlineContours({textEdit->toPlainText(), font}, settings());
}

// Takes the job by value and completes it with choices kept outside this form. Without a laser box
// the laser options stay as the cut job function set them, while the output unit and the arc
// choice are filled in either way.
quenmo::CutJobOptions EngravePage::filledCutJob(quenmo::CutJobOptions job) const
{
    if (laserBox)
        laserBox->fillLaserOptions(job);
    job.outputInches = outputInches();
    job.arcOutput = arcOutput();
    return job;
}

void EngravePage::textCutOptions(quenmo::CutJobOptions& options) const
{
    options = filledCutJob(textCutJob(settings()));
}

// Reads widgets, so it has to run in the page's thread; the result holds copies, which lets a
// worker use it while the form goes on changing. The settings are read once and the rest is
// derived from them, so the parts of a job agree with each other.
EngraveJob EngravePage::makeJob() const
{
    EngraveJob job;
    job.settings = settings();
    job.picture = job.settings.source == 1 ? QImage() : image;
    job.text = {textEdit->toPlainText(), font};
    job.outline = outline;
    job.inches = outputInches();
    // Outline text is cut along its glyphs, so the single cutJob slot holds the text's job here
    // and the border's job in the other branch.
    if (job.textOutlineMode()) {
        job.glyphs = textOutlineContours(job.text, job.settings);
        job.cutJob = filledCutJob(textCutJob(job.settings));
    } else {
        job.cutJob = filledCutJob(borderCutJob(job.settings));
    }
    return job;
}

std::string EngravePage::buildEngraveGcode() const { return buildEngraveProgram(makeJob()).text; }

// Call it after updateEngravePreview. It frames what the view shows now and, if a preview is still
// being made, leaves a note in fitOnDelivery for showPreview to frame once more.
void EngravePage::fitPreview()
{
    view->fitView();
    // The picture that arrives may frame differently (a text block's first render).
    fitOnDelivery = previewWorker->busy();
}

// Takes one of three ways: clear the view when there is nothing to engrave, show glyph outlines,
// or show a raster picture. The last two update the view at once from what is cheap to know and
// leave the statistics and the processed picture to the worker.
void EngravePage::updateEngravePreview()
{
    if (!hasEngraveSource()) {
        // A preview of the former source may still be under way, and its delivery would refill the
        // view.
        previewWorker->discard();
        shownPicture = QImage();
        view->clearImage();
        resultLabel->clear();
        return;
    }
    EngraveSettings s = settings();
    const bool outlineMode = s.source == 1 && s.renderMode != 0;
    if (outlineMode) {
        // Forgotten so that going back to a raster mode starts from the placeholder and not from
        // an old picture.
        shownPicture = QImage();
        // Made before the size fields are set, which is harmless here because outline jobs do not
        // use width and height. The raster branch below needs the opposite order.
        const EngraveJob job = makeJob();
        // The greyed size fields show the block the glyphs really make.
        const quenmo::Bounds2 ink = quenmo::contourBounds(job.glyphs);
        // Without any ink there are no bounds, and the fields keep their last size.
        if (ink.valid)
            setSizeFields(QSizeF(ink.max.x - ink.min.x, ink.max.y - ink.min.y));
        view->setImage(QImage(), QPointF(0, 0), QSizeF());
        view->setOverlayPaths(closedPolylines(job.glyphs));
        // The job is captured by value, since the form may change before the worker gets to it.
        previewWorker->post([job] { return buildEngravePreview(job); },
                            [this](const EngravePreviewResult& r) { showPreview(r); });
        return;
    }
    if (s.source == 1) {
        // The text block's picture, as turned, fixes the size: about one grid
        // column per picture pixel.
        const QSize size = turnedSize(textImageSize({textEdit->toPlainText(), font}, s), s.rotate);
        // At 10 px/mm a block of 480×120 pixels becomes 48×12 mm. An empty size, as a blank text
        // gives, leaves the fields alone.
        if (!size.isEmpty())
            setSizeFields(QSizeF(size.width() / s.pxPerMm, size.height() / s.pxPerMm));
    }
    // Built after the size fields are set, so that the job carries the text's new size; the
    // settings are then taken from the job so that the view is placed by the same numbers.
    const EngraveJob job = makeJob();
    s = job.settings;
    // A picture shown earlier stays up, placed at the new size, until the new one arrives, which
    // avoids a flash of white at every change.
    if (shownPicture.isNull())
        shownPicture = placeholderPicture();
    view->setImage(shownPicture, QPointF(s.originX, s.originY), QSizeF(s.width, s.height));
    view->setOverlayPaths(borderPolylines(s, outline));
    previewWorker->post([job] { return buildEngravePreview(job); },
                        [this](const EngravePreviewResult& r) { showPreview(r); });
}

// The delivery end of updateEngravePreview. The settings are read again here, so the picture is
// placed where the form stands now.
void EngravePage::showPreview(const EngravePreviewResult& result)
{
    resultLabel->setText(result.label);
    const EngraveSettings s = settings();
    // In outline mode the result has no picture and the glyph paths are already in the view, so
    // only the label changes.
    if (!(s.source == 1 && s.renderMode != 0)) {
        // A preview that failed has a null picture: the placeholder takes its place and the label
        // says what went wrong.
        shownPicture = result.picture.isNull() ? placeholderPicture() : result.picture;
        view->setImage(shownPicture, QPointF(s.originX, s.originY), QSizeF(s.width, s.height));
    }
    // If another preview is already waiting, the view is not framed yet; the request stays for the
    // last delivery, whose picture is the one that remains.
    if (fitOnDelivery && !previewWorker->busy()) {
        fitOnDelivery = false;
        view->fitView();
    }
}

void EngravePage::onLoadOutline()
{
    const QString path = dialogs::getOpenFileName(this, "Load cut outline", lastDir, "DXF drawings (*.dxf)");
    if (!path.isEmpty())
        loadEngraveOutline(path);
}

// When the drawing cannot be read, the outline loaded before stays as it was. On success the new
// outline replaces it and the border is switched on, since an outline has no effect without the
// border.
bool EngravePage::loadEngraveOutline(const QString& path)
{
    DxfDrawing read;
    QString error;
    if (!readDxfDrawing(path, read, error)) {
        dialogs::warning(this, "Load outline", error.isEmpty() ? QString("unknown error") : error);
        return false;
    }
    outline = quenmo::healContours(read.contours, 0.0, nullptr);
    outlinePath = path;
    missingOutlinePath.clear();
    const QString name = QFileInfo(path).fileName();
    // A drawing cut short keeps its outline and loses its holes: the border
    // would cut the part without them.
    const QStringList leftOut = dxfLeftOut(read);
    showOutlineNote(leftOut.isEmpty() ? QString() : name + ": " + leftOut.join("; "));
    static_cast<QCheckBox*>(fields[rowOf("cutBorder")])->setChecked(true);
    closeOutlineButton->setEnabled(true);
    // Needed although the check box is connected to the preview: setChecked emits nothing when the
    // box was already ticked, and the view would keep the old border.
    updateEngravePreview();
    emit status("Cut outline: " + name + (leftOut.isEmpty() ? QString() : " — " + leftOut.join("; ")));
    return true;
}

// Stores the text even when text is the source and the note must stay hidden; updateSourceWidgets
// shows it when the image source returns.
void EngravePage::showOutlineNote(const QString& text)
{
    outlineNote->setText(text);
    outlineNote->setVisible(!text.isEmpty() && settings().source != 1);
}

// Also forgets a reference to a missing file, so the next project save no longer carries it. The
// border option keeps its state, and if it is on, the rectangle is cut.
void EngravePage::onDropOutline()
{
    outline.clear();
    outlinePath.clear();
    missingOutlinePath.clear();
    showOutlineNote(QString());
    closeOutlineButton->setEnabled(false);
    updateEngravePreview();
    emit status("Cut outline dropped — the border falls back to the bounding box.");
}

void EngravePage::onChooseFont()
{
    QFontDialog dialog(font, this);
    dialog.setWindowTitle("Choose font");
    if (dialogs::exec(dialog) != QDialog::Accepted)
        return;
    font = dialog.currentFont();
    fontName->setText(fontLabel(font));
    // Changing the font member emits no signal, so the preview has to be asked for.
    updateEngravePreview();
}

// Checks everything that can be refused cheaply before asking for a path, then builds and writes
// in the save worker.
void EngravePage::saveGcode()
{
    if (!hasEngraveSource()) {
        dialogs::information(this, "Save G-code", "Open an image or enter text first.");
        return;
    }
    // One save at a time: a second would replace saveCancel, and the first could no longer be
    // cancelled.
    if (saveWorker->busy()) {
        dialogs::information(this, "Save G-code", "The last G-code file is still being written.");
        return;
    }
    const EngraveSettings s = settings();
    // Outline text makes no raster, so the limit on pixels does not apply to it.
    if (!(s.source == 1 && s.renderMode != 0)) {
        const QString tooLarge = rasterSizeProblem(s);
        if (!tooLarge.isEmpty()) {
            dialogs::warning(this, "Save G-code", tooLarge);
            return;
        }
    }
    // Only the last suffix goes: "photo.final.png" suggests "photo.final.ngc". Without an image
    // the suggestion is "engrave.ngc".
    const QString base = imagePath.isEmpty() ? QString("engrave") : QFileInfo(imagePath).completeBaseName();
    const QString path = gcode_save::askPath(this, lastDir + "/" + base + ".ngc", lastDir);
    if (path.isEmpty())
        return;

    // What the worker hands back to the page. If cancelled and written are both false and problem
    // is empty, the program was built but the file could not be written.
    struct Outcome {
        QString problem;    // the job could not be built
        bool written = false;
        bool cancelled = false;
    };
    const EngraveJob job = makeJob();
    // A fresh flag for each save, so an earlier cancel cannot stop this one. The worker holds its
    // own share, which keeps the flag alive after showSaving drops the page's, and it is atomic
    // because the page sets it while the worker reads it.
    saveCancel = std::make_shared<std::atomic<bool>>(false);
    showSaving(true);
    emit status("Writing " + path + " …");
    // The first function works from its captured copies and does not touch the page; the second
    // one updates the widgets and shows the messages.
    saveWorker->post(
        [job, path, cancel = saveCancel](const BackgroundWorker::Run& run) {
            Outcome outcome;
            // Reports the progress and answers whether to go on. The building and the writing both
            // call it, so Cancel works in either stage.
            auto going = [&](double done) {
                run.progress(done);
                return !cancel->load();
            };
            const EngraveProgram program = buildEngraveProgram(job, going);
            if (program.cancelled) {
                outcome.cancelled = true;
                return outcome;
            }
            // An empty program with no error text still has to give a reason, because an empty
            // problem would be taken for a failed write.
            if (program.text.empty()) {
                outcome.problem = program.error.isEmpty() ? QString("Nothing to write.") : program.error;
                return outcome;
            }
            // The text can run to hundreds of megabytes: written from where it lies, not copied.
            const QByteArray bytes = QByteArray::fromRawData(program.text.data(), qsizetype(program.text.size()));
            // Building took the first 0.85 of the bar and writing fills the rest: with half the
            // file written, the bar is told 0.85 + 0.15 × 0.5 = 0.925. The bytes point into
            // program.text, so program must live until this call returns.
            outcome.written = file_io::writeFileAtomically(path, bytes, nullptr, [&](double written) {
                return going(kEngraveBuildShare + (1 - kEngraveBuildShare) * written);
            });
            // A cancel that comes after the file is complete does not count: the file is there,
            // and the page reports it as saved.
            outcome.cancelled = !outcome.written && cancel->load();
            return outcome;
        },
        [this, path](const Outcome& outcome) {
            showSaving(false);
            if (outcome.cancelled) {
                emit status("Save cancelled — " + path + " was not written.");
            } else if (!outcome.problem.isEmpty()) {
                dialogs::warning(this, "Save G-code", outcome.problem);
                emit status("G-code not saved.");
            } else if (!outcome.written) {
                gcode_save::warnCannotWrite(this, path);
                emit status("G-code not saved.");
            } else {
                emit status("Saved " + path);
            }
        });
}

// Only raises the flag; the worker notices it at its next progress call, and the finishing
// function then restores the buttons. Disabling the button shows that the request was taken. With
// no save running there may be no flag at all, hence the test.
void EngravePage::cancelSave()
{
    if (!saveCancel || !saveWorker->busy())
        return;
    saveCancel->store(true);
    cancelSaveButton->setEnabled(false);
}

// Switches the save row between idle and running. The bar goes back to 0 both ways, so a new save
// never starts from the last one's position.
void EngravePage::showSaving(bool saving)
{
    saveButton->setEnabled(!saving);
    saveProgress->setVisible(saving);
    saveProgress->setValue(0);
    cancelSaveButton->setVisible(saving);
    cancelSaveButton->setEnabled(saving);
    if (!saving) {
        saveCancel.reset();
        return;
    }
    // The panel scrolls: a save started from the menu brings its bar into
    // sight, once the layout has made room for it.
    QTimer::singleShot(0, this, [this] {
        // Climbs from the button to the nearest scroll area around it. If the save has ended by
        // then, the button is hidden and nothing scrolls.
        for (QWidget* w = cancelSaveButton->parentWidget(); w && cancelSaveButton->isVisible(); w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(cancelSaveButton);
                return;
            }
    });
}

// Writes the form and the source file paths, not the picture or the contours themselves, which
// loadEngraveState reads from the files again.
QJsonObject EngravePage::saveEngraveState() const
{
    QJsonObject state;
    // A file that was missing at load keeps its place in the project.
    state["image"] = imagePath.isEmpty() ? missingImagePath : imagePath;
    state["outline"] = outlinePath.isEmpty() ? missingOutlinePath : outlinePath;
    state["text"] = textEdit->toPlainText();
    state["font"] = font.toString();
    const std::vector<Field>& rows = formRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const double v = fieldValue(int(i));
        // The JSON types must match what projectValue accepts: a check box written as 1 instead of
        // true would be read back as its default.
        switch (rows[i].kind) {
        case Kind::Check:
            state[rows[i].key] = v != 0;
            break;
        case Kind::Integer:
        case Kind::Choice:
            state[rows[i].key] = int(v);
            break;
        default:
            state[rows[i].key] = v;
        }
    }
    // Text makes its own size from its font and height: the size a project
    // keeps is the image's.
    const QSizeF imageSize = imageSizeMm();
    // Replaces the width and height the loop above has just written, so this must stay after it.
    state["width"] = imageSize.width();
    state["height"] = imageSize.height();
    return state;
}

// Restores a project in an order that matters: raster options, image size, text and font, text
// options and source, then the outline and finally the image. Signals stay on for most fields, so
// previews may be posted on the way, and the later ones reflect the complete form.
void EngravePage::loadEngraveState(const QJsonObject& state)
{
    const std::vector<Field>& rows = formRows();
    auto load = [&](const char* key) {
        const int row = rowOf(key);
        setFieldValue(row, projectValue(state, rows[row]));
    };
    for (const char* key : kLoadOrderBeforeText)
        load(key);
    // Must come before "source" is loaded: if that switches to text, keepImageSize takes whatever
    // the fields hold as the image's size.
    loadImageSize(state);
    const QJsonValue text = state.value("text");
    textEdit->setPlainText(text.isString() ? text.toString() : QString());
    const QJsonValue fontText = state.value("font");
    QFont loadedFont;
    // Parsed into a separate font, so a missing, empty or unreadable entry leaves the page's font
    // as it is.
    if (fontText.isString() && !fontText.toString().isEmpty() && loadedFont.fromString(fontText.toString())) {
        font = loadedFont;
        fontName->setText(fontLabel(font));
    }
    for (const char* key : kLoadOrderAfterFont)
        load(key);

    // Called directly because a project with the same source and render mode as before changes
    // neither combo box, and their handler would not run.
    updateSourceWidgets();
    outline.clear();
    outlinePath.clear();
    missingOutlinePath.clear();
    showOutlineNote(QString());
    closeOutlineButton->setEnabled(false);
    updateEngravePreview();

    const QJsonValue outlineValue = state.value("outline");
    const QString outlineFile = outlineValue.isString() ? outlineValue.toString() : QString();
    if (!outlineFile.isEmpty()) {
        const bool outlineExists = QFileInfo::exists(outlineFile);
        if (outlineExists) {
            // Loading an outline switches the border on; the project's own choice stands.
            const bool cutBorder = projectValue(state, rows[rowOf("cutBorder")]) != 0;
            // On failure the path moves to missingOutlinePath, so saving the project again keeps
            // the reference instead of losing it.
            if (loadEngraveOutline(outlineFile))
                setFieldValue(rowOf("cutBorder"), cutBorder ? 1 : 0);
            else
                missingOutlinePath = outlineFile;
        } else {
            missingOutlinePath = outlineFile;
        }
        if (!missingOutlinePath.isEmpty()) {
            // Close drops the reference the project keeps.
            showOutlineNote((outlineExists ? "cannot read: " : "not found: ") + QFileInfo(outlineFile).fileName());
            closeOutlineButton->setEnabled(true);
            emit loadProblem((outlineExists ? "Engrave: cannot read outline — " : "Engrave: outline not found — ") +
                             QFileInfo(outlineFile).fileName());
        }
    }

    const QJsonValue imageValue = state.value("image");
    const QString imageFile = imageValue.isString() ? imageValue.toString() : QString();
    const bool imageExists = !imageFile.isEmpty() && QFileInfo::exists(imageFile);
    // No preview is needed after this return, since loadEngraveImage posts one itself. With the
    // aspect lock on, it also recomputes the height from the project's width and the image's
    // proportion.
    if (imageExists && loadEngraveImage(imageFile))
        return;
    // The previous project's picture must not stay behind under this project.
    clearEngraveImage();
    if (!imageFile.isEmpty()) {
        // Set after clearEngraveImage, which empties it.
        missingImagePath = imageFile;
        // clearEngraveImage has put the label back to rich text, so a file name containing < or &
        // must be escaped or it would be read as markup.
        imageInfo->setText((imageExists ? "<i>cannot read:</i> " : "<i>not found:</i> ") +
                           QFileInfo(imageFile).fileName().toHtmlEscaped());
        closeImageButton->setEnabled(true);  // Close drops the reference the project keeps
        const QString why = imageExists ? "Engrave: cannot read image — " : "Engrave: image not found — ";
        emit status(why + imageFile);
        emit loadProblem(why + QFileInfo(imageFile).fileName());
    }
    // A text project has no image to wait for: its preview comes back at once.
    if (settings().source == 1)
        updateEngravePreview();
}
