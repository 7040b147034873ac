/*
 * Turns the selected operation and one map of parameter values into a form, a background preview,
 * a saved program or an outline for nesting. The operation table is filled first, because the
 * buttons, the panel width and the form are all built from it, and a button's id is its index
 * there. Edits go from a spin into the map and then to the preview, which works on a copy of the
 * map. Saving and nesting compute from the live map instead, so they do not wait for a preview.
 * Restoring a saved state replaces the map before the form is rebuilt.
 */
#include "pages/conversational/conversational_page.h"

#include "common/gcode_save.h"
#include "common/label_styles.h"
#include "common/page_layout.h"
#include "common/units.h"
#include "views/path3d_view.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using label_style::kNeutral;
using label_style::kWarning;
// The spins' range and decimals: what a value is kept as.
constexpr double kValueLimit = 1000000.0;
// Goes together with the factor 1000 in asShown(): both mean three decimals, so a change to one
// needs the other.
constexpr int kDecimals = 3;

// Limits first, then rounds: 12.34567 becomes 12.346 and 2000000 becomes 1000000.
double asShown(double mm)
{
    const double clamped = std::clamp(mm, -kValueLimit, kValueLimit);
    return std::round(clamped * 1000.0) / 1000.0;
}

// One parameter's field, ranged and rounded as its value is kept.
UnitSpin* paramSpin(const ConvParam& p)
{
    // Created without a parent; adding it to a form row hands it to the widget that holds the
    // form.
    auto* spin = new UnitSpin(p.unit);
    spin->setRangeMm(-kValueLimit, kValueLimit);
    spin->setDecimalsMm(kDecimals);
    return spin;
}

// The width of the widest operation's form, laid out as the page lays it out:
// the panel opens showing every operation's labels and fields whole.
int widestFormWidth(const QList<ConvOp>& ops)
{
    int widest = 0;
    for (const ConvOp& op : ops) {
        // A throwaway widget per operation: it is measured through its size hint without being
        // shown, and its labels and spins are destroyed with it at the end of each pass.
        QWidget sample;
        auto* rows = new QFormLayout(&sample);
        for (const ConvParam& p : op.params)
            rows->addRow(p.label, paramSpin(p));
        widest = std::max(widest, sample.sizeHint().width());
    }
    return widest;
}

// What the worker hands to the GUI thread. The moves stay empty when the program is empty or is a
// guard program.
struct PreviewResult {
    QStringList lines;
    std::vector<quenmo::Move3D> moves;
    bool cutShort = false;  // the program has more moves than the preview draws
};

}  // namespace

ConversationalPage::ConversationalPage(QWidget* parent) : QWidget(parent)
{
    registerOps();

    auto* opList = new QWidget;
    auto* opLayout = new QVBoxLayout(opList);
    opLayout->setContentsMargins(0, 0, 0, 0);
    opLayout->setSpacing(6);
    opGroup = new QButtonGroup(this);
    opGroup->setExclusive(true);
    for (int i = 0; i < ops.size(); ++i) {
        auto* button = new QToolButton;
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(opIcon(ops[i].key, 40));
        button->setIconSize(QSize(34, 34));
        button->setText(ops[i].title);
        button->setFixedWidth(104);
        button->setMinimumHeight(64);
        // The id is the index into ops, which chooseOperation() and the saved state both rely on.
        opGroup->addButton(button, i);
        opLayout->addWidget(button);
    }
    opLayout->addStretch();
    QScrollArea* opScroll = verticalScroller(opList);
    opScroll->setFixedWidth(126);

    // The form may show a vertical scroll bar beside its widest operation.
    const int panelWidth =
        std::max(280, widestFormWidth(ops) + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    auto* left = new QWidget;
    left->setMinimumWidth(200);
    left->setMaximumWidth(panelWidth);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* formHolder = new QWidget;
    form = new QFormLayout(formHolder);
    auto* formScroll = new QScrollArea;
    formScroll->setWidget(formHolder);
    // The holder is still empty here and its rows are replaced later, so the scroll area has to
    // resize it as its layout changes.
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    leftLayout->addWidget(formScroll, 1);
    auto* previewButton = new QPushButton("Preview");
    auto* saveButton = new QPushButton("Save G-code…");
    auto* nestButton = new QPushButton("Add to Nest");
    nestButton->setToolTip("Send this part's outline to the Nest tab (geometry only, no G-code)");
    leftLayout->addWidget(previewButton);
    leftLayout->addWidget(saveButton);
    leftLayout->addWidget(nestButton);
    info = new QLabel;
    info->setWordWrap(true);
    info->setStyleSheet(kNeutral);
    leftLayout->addWidget(info);

    view = new Path3DView;
    layOutPanelAndView(this, left, view, panelWidth, opScroll);

    // idClicked comes from a click, not from setChecked(). Code that checks a button itself, here
    // and in loadConversationalState(), therefore has to build the form on its own.
    connect(opGroup, &QButtonGroup::idClicked, this, &ConversationalPage::chooseOperation);
    connect(previewButton, &QPushButton::clicked, this, &ConversationalPage::refreshPreview);
    connect(saveButton, &QPushButton::clicked, this, &ConversationalPage::saveGcode);
    connect(nestButton, &QPushButton::clicked, this, &ConversationalPage::sendToNest);
    // Matches the initial value of current, 0. The form is filled without posting a preview.
    opGroup->button(0)->setChecked(true);
    buildParamForm();
}

// The order of the entries is part of the saved state, which stores an index: moving an entry
// would make an older state open a different operation.
void ConversationalPage::registerOps()
{
    // One definition for all the operations, so the shared key has the same default whichever form
    // shows it first.
    const ConvParam safez{"safez", "Safe Z", 5, UnitLength};
    ops = {
        {"Rect Pocket", "rect-pocket",
         {{"x0", "Corner X", 0, 1}, {"y0", "Corner Y", 0, 1}, {"wx", "Width X", 50, 1}, {"wy", "Height Y", 30, 1},
          {"depth", "Depth", 5, 1}, {"stepdown", "Step down", 2, 1}, {"tool", "Tool Ø", 6, 1},
          {"stepover", "Stepover", 3, 1}, {"feed", "Feed", 600, 2}, {"plunge", "Plunge feed", 200, 2}, safez},
         rectPocketGcode, rectOpOutline},
        {"Circ Pocket", "circ-pocket",
         {{"cx", "Center X", 0, 1}, {"cy", "Center Y", 0, 1}, {"dia", "Diameter", 40, 1}, {"depth", "Depth", 5, 1},
          {"stepdown", "Step down", 2, 1}, {"tool", "Tool Ø", 6, 1}, {"stepover", "Stepover", 3, 1},
          {"feed", "Feed", 600, 2}, {"plunge", "Plunge feed", 200, 2}, safez},
         circPocketGcode, circOpOutline},
        {"Facing", "face",
         {{"x0", "Corner X", 0, 1}, {"y0", "Corner Y", 0, 1}, {"wx", "Width X", 80, 1}, {"wy", "Height Y", 60, 1},
          {"depth", "Depth", 1, 1}, {"stepdown", "Step down", 1, 1}, {"tool", "Tool Ø", 12, 1},
          {"stepover", "Stepover", 8, 1}, {"feed", "Feed", 900, 2}, {"plunge", "Plunge feed", 300, 2}, safez},
         facingGcode, rectOpOutline},
        {"Rect Profile", "rect-profile",
         {{"x0", "Corner X", 0, 1}, {"y0", "Corner Y", 0, 1}, {"wx", "Width X", 50, 1}, {"wy", "Height Y", 30, 1},
          {"depth", "Depth", 5, 1}, {"stepdown", "Step down", 2, 1}, {"tool", "Tool Ø", 6, 1},
          {"side", "Side 0out/1in", 0, 0}, {"feed", "Feed", 600, 2}, {"plunge", "Plunge feed", 200, 2}, safez},
         rectProfileGcode, rectOpOutline},
        {"Bolt Circle", "bolt-circle",
         {{"cx", "Center X", 0, 1}, {"cy", "Center Y", 0, 1}, {"bcd", "Bolt-circle Ø", 60, 1},
          {"holes", "# Holes", 6, 0}, {"startang", "Start angle", 0, 0}, {"depth", "Depth", 8, 1},
          {"feed", "Plunge feed", 150, 2}, safez},
         boltCircleGcode, {}},
        {"Drill Grid", "drill-grid",
         {{"x0", "Origin X", 0, 1}, {"y0", "Origin Y", 0, 1}, {"nx", "# Cols", 3, 0}, {"ny", "# Rows", 3, 0},
          {"dx", "Col pitch", 20, 1}, {"dy", "Row pitch", 20, 1}, {"depth", "Depth", 6, 1},
          {"feed", "Plunge feed", 150, 2}, safez},
         drillGridGcode, {}},
    };
}

void ConversationalPage::buildParamForm()
{
    // Rows move up as the first one goes. removeRow() also deletes the label and the spin, and the
    // spin's connection ends with it.
    while (form->rowCount() > 0)
        form->removeRow(0);
    if (current < 0 || current >= ops.size())
        return;
    for (const ConvParam& p : ops[current].params) {
        // What is kept is what the spin shows: within its range, to its decimals.
        const double x = asShown(values.contains(p.key) ? values.value(p.key) : p.defaultValue);
        // Defaults are stored too, since a generator reads a missing key as 0. The first form to
        // show a key therefore sets it for the others: after Rect Pocket has stored depth 5,
        // Facing opens with 5 and not with its own default of 1.
        values[p.key] = x;
        UnitSpin* spin = paramSpin(p);
        // Set before the signal is connected, so filling the form does not post a preview per
        // field; callers that want one post it once afterwards.
        spin->setMm(x);
        const QString key = p.key;
        connect(spin, &UnitSpin::mmValueChanged, this, [this, key](double mm) {
            values[key] = mm;
            refreshPreview();
        });
        form->addRow(p.label, spin);
    }
}

void ConversationalPage::chooseOperation(int id)
{
    if (id < 0 || id >= ops.size())
        return;
    current = id;
    buildParamForm();
    refreshPreview();
}

// Runs the generator directly on the calling thread with the values as they are now. The list is
// empty when there is no valid operation or it has no generator.
QStringList ConversationalPage::currentProgram() const
{
    if (current < 0 || current >= ops.size() || !ops[current].gcode)
        return {};
    return ops[current].gcode(values);
}

void ConversationalPage::setInfo(const QString& text, const char* style)
{
    info->setText(text);
    info->setStyleSheet(style);
}

void ConversationalPage::refreshPreview()
{
    if (current < 0 || current >= ops.size() || !ops[current].gcode) {
        worker.discard();
        view->clearPreview();
        return;
    }
    // The generator, the values and the title are copied on the GUI thread. The background step
    // then touches no member while the user keeps typing, and the result is labelled with the
    // operation it was made for even if another has been chosen since.
    const auto generate = ops[current].gcode;
    const ConvValues snapshot = values;
    const QString title = ops[current].title;
    worker.post(
        [generate, snapshot]() {
            PreviewResult r;
            r.lines = generate(snapshot);
            if (!r.lines.isEmpty() && conversationalGuard(r.lines).isEmpty())
                r.moves = parsePreviewGcode(r.lines, kMaxPreviewMoves, &r.cutShort);
            // Moved to the heap and passed on by pointer, so a list of up to a million moves is
            // not copied on its way to the GUI thread.
            return std::make_shared<PreviewResult>(std::move(r));
        },
        [this, title](const std::shared_ptr<PreviewResult>& r) {
            if (r->lines.isEmpty()) {
                view->clearPreview();
                return;
            }
            const QString guard = conversationalGuard(r->lines);
            if (!guard.isEmpty()) {
                view->clearPreview();
                setInfo(title + ": " + guard + ".", kWarning);
                return;
            }
            // Counted before the next line moves the vector away; its size afterwards could not be
            // relied on.
            const size_t drawn = r->moves.size();
            view->setPreviewToolpath(std::move(r->moves));
            QString text = QString("%1 — %2 lines").arg(title).arg(r->lines.size());
            if (r->cutShort)
                text += QString("; the preview shows its first %1 moves").arg(drawn);
            setInfo(text, kNeutral);
        });
}

void ConversationalPage::saveGcode()
{
    // Generated before the dialog opens, so the file holds the program as it stood when saving was
    // requested.
    const QStringList lines = currentProgram();
    if (lines.isEmpty())
        return;
    const QString title = ops[current].title;
    // "Rect Pocket" suggests "rect-pocket.ngc".
    const QString suggested = lastDir + "/" + title.toLower().replace(' ', '-') + ".ngc";
    const QString path = gcode_save::askPath(this, suggested, lastDir);
    if (path.isEmpty())
        return;
    // join() puts line ends only between entries; the extra one ends the last line.
    const QByteArray text = (lines.join('\n') + '\n').toUtf8();
    if (!gcode_save::write(this, path, text)) {
        emit status("Cannot write " + path);
        return;
    }
    // A guard program moves nothing: the line says why, not only "Saved".
    const QString guard = conversationalGuard(lines);
    emit status(guard.isEmpty() ? "Saved " + path : "Saved " + path + " — no toolpath: " + guard);
}

void ConversationalPage::sendToNest()
{
    if (current < 0 || current >= ops.size())
        return;
    const ConvOp& op = ops[current];
    // An empty std::function tests false, which is how the two drilling entries, registered with
    // {}, end up here.
    if (!op.outline) {
        setInfo(op.title + " is a drilling op — it has no 2D cut outline to nest.", kWarning);
        return;
    }
    const quenmo::Profile outline = op.outline(values);
    // An outline without contours ends the action without a signal or a message.
    if (outline.contours.empty())
        return;
    emit nestPart(op.title, outline);
    emit status(op.title + " sent to Nest");
}

// Stores the whole map, including values of operations not on screen, so they survive a save and
// load as well.
QJsonObject ConversationalPage::saveConversationalState() const
{
    QJsonObject params;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        params.insert(it.key(), it.value());
    QJsonObject section;
    section.insert("op", current);
    section.insert("params", params);
    return section;
}

void ConversationalPage::loadConversationalState(const QJsonObject& section)
{
    worker.discard();
    // Without this, a key absent from the section would keep its previous value instead of falling
    // back to the operation's default.
    values.clear();
    const QJsonObject params = section.value("params").toObject();
    // An entry that is not a number becomes 0, not the default, because its key is then present.
    // Range and rounding are applied later, when a form showing the key is built.
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        values[it.key()] = it.value().toDouble(0.0);
    const qint64 op = section.value("op").toInteger(0);
    // Clamped as a 64-bit number before narrowing: with six operations 4294967297 gives 5, where
    // narrowing first would wrap it to 1. A missing or non-integer "op" gives 0.
    const int id = int(std::clamp<qint64>(op, 0, ops.size() - 1));
    if (QAbstractButton* button = opGroup->button(id))
        button->setChecked(true);
    current = id;
    buildParamForm();
    refreshPreview();
}

// An unknown key gives a fully transparent icon. The frame sits 4 pixels in from each edge, so
// size 40 draws in a 32-pixel square from 4 to 36.
QIcon ConversationalPage::opIcon(const QString& key, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor line(224, 228, 236), accent(96, 174, 236), accentFill(96, 174, 236, 70);
    const QRectF frame(4, 4, size - 8, size - 8);
    const QPen base(line, 2);
    auto accentPen = [&](double width) { return QPen(accent, width); };
    if (key == "rect-pocket") {
        p.setPen(base);
        p.setBrush(accentFill);
        p.drawRoundedRect(frame, 3, 3);
        p.setPen(accentPen(1.4));
        // At size 40 this draws seven lines, at y = 8, 12 and so on to 32, which stay clear of the
        // rounded border.
        for (double y = frame.top() + 4; y < frame.bottom() - 2; y += 4)
            p.drawLine(QPointF(frame.left() + 3, y), QPointF(frame.right() - 3, y));
    } else if (key == "circ-pocket") {
        p.setPen(base);
        p.setBrush(accentFill);
        p.drawEllipse(frame);
        p.setBrush(Qt::NoBrush);
        p.setPen(accentPen(1.4));
        p.drawEllipse(frame.center(), frame.width() / 4, frame.height() / 4);
    } else if (key == "face") {
        p.setPen(base);
        p.drawRect(frame);
        p.setPen(accentPen(1.4));
        for (double y = frame.top() + 3; y < frame.bottom(); y += 3)
            p.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
    } else if (key == "rect-profile") {
        p.setPen(accentPen(2.6));
        p.drawRect(frame);
    } else if (key == "bolt-circle") {
        p.setPen(base);
        p.drawEllipse(frame);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        for (int i = 0; i < 6; ++i) {
            // Six dots 60 degrees apart on the circle. Since y grows downwards, they run clockwise
            // from the right.
            const double a = i * 60.0 * quenmo::kPi / 180.0;
            const QPointF at = frame.center() + QPointF(std::cos(a), std::sin(a)) * (frame.width() / 2);
            p.drawEllipse(at, 2.4, 2.4);
        }
    } else if (key == "drill-grid") {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        // Nine dots at the frame's edges and middle: 4, 20 and 36 in both directions at size 40.
        for (int row = 0; row <= 2; ++row)
            for (int column = 0; column <= 2; ++column)
                p.drawEllipse(QPointF(frame.left() + frame.width() * 0.5 * column,
                                      frame.top() + frame.height() * 0.5 * row),
                              2.6, 2.6);
    }
    // Painting has to finish before the pixmap is copied into the icon; the painter would
    // otherwise still be active on it.
    p.end();
    return QIcon(pixmap);
}
