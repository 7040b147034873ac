// A form as a table: one row per field, and building, filling a job record,
// saving and loading as loops over the rows, so that a field's key, label,
// range, step, decimals, texts and default are written once.
//
//   using Row = FieldRow<quenmo::CutJobOptions>;
//   FieldTable<quenmo::CutJobOptions> table({
//       Row::length("pierceH", "Pierce height", 0, 50, 0.1, 2, &CutJobOptions::pierceH).group("heights"),
//       Row::integer("holeFeed", "Hole feed", 10, 100, &CutJobOptions::holeFeed, 100.0).suffix(" %"),
//       Row::check("loops", "Corner loops", &CutJobOptions::loops),
//       Row::custom("antiDiveFeed", "Anti-dive"),          // built and kept by the owner
//   });
//   table.build(form, parent, "heights", [&](const Row& r) { return makeOwnWidget(r); });
//   table.fill(options);        // every bound row into the job record
//   table.save(section);        // every row but custom ones, under its key
//   table.load(section);        // a key missing or of the wrong type loads the default
//   table.onChange(this, [this] { emit changed(); });
//
// A row may be framed(): its field sits first in a widget of the owner's (a
// note beside it) that the form row shows.
//
// - Kinds: check (QCheckBox, label is its text), choice (QComboBox, its index),
//   length / feed / plain (UnitSpin, millimetres inside), number
//   (QDoubleSpinBox), integer (QSpinBox), custom (the owner's widget; no loop
//   touches it apart from build).
// - A row's default is its job member read from `Record{}` (times the row's
//   scale), unless the row says otherwise with shownDefault() (a field the
//   record does not hold, or whose form starts elsewhere).
// - A bound row moves widget value / scale into the record; a row built with
//   a setter lambda maps the value itself (an enum with a fallback).
// - Rows are built, loaded and connected in table order, which is the tab order.
#pragma once

#include "common/spin_fields.h"
#include "common/units.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QJsonObject>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

enum class FieldKind { Check, Choice, Length, Feed, Plain, Number, Integer, Custom };

template <class Record>
struct FieldRow {
    using Getter = std::function<double(const Record&)>;
    using Setter = std::function<void(Record&, double)>;

    QString key;
    QString label;
    FieldKind kind = FieldKind::Custom;
    double lo = 0.0, hi = 0.0, stepSize = 1.0;
    int decimalCount = 0;
    QString suffixText, specialText, tipText, nameText, groupName;
    QStringList items;
    Getter get;  // empty: the record does not hold this field
    Setter set;
    std::optional<double> fallback;
    std::function<QWidget*(QWidget* parent)> frame;

    // Reads and writes `member` as a double; `scale` is widget value per record value.
    template <class T>
    static std::pair<Getter, Setter> bind(T Record::*member, double scale = 1.0)
    {
        Getter get = [member, scale](const Record& r) { return static_cast<double>(r.*member) * scale; };
        Setter set = [member, scale](Record& r, double v) {
            if constexpr (std::is_same_v<T, bool>)
                r.*member = v != 0.0;
            else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
                r.*member = static_cast<T>(static_cast<long long>(std::llround(v / scale)));
            else
                r.*member = static_cast<T>(v / scale);
        };
        return {std::move(get), std::move(set)};
    }

    static FieldRow make(FieldKind kind, const QString& key, const QString& label)
    {
        FieldRow row;
        row.kind = kind;
        row.key = key;
        row.label = label;
        return row;
    }
    template <class T>
    static FieldRow check(const QString& key, const QString& text, T Record::*member)
    {
        return make(FieldKind::Check, key, text).bound(bind(member));
    }
    static FieldRow check(const QString& key, const QString& text) { return make(FieldKind::Check, key, text); }
    template <class T>
    static FieldRow choice(const QString& key, const QString& label, const QStringList& items, T Record::*member)
    {
        return choice(key, label, items).bound(bind(member));
    }
    static FieldRow choice(const QString& key, const QString& label, const QStringList& items)
    {
        FieldRow row = make(FieldKind::Choice, key, label);
        row.items = items;
        return row;
    }
    template <class T>
    static FieldRow length(const QString& key, const QString& label, double lo, double hi, double step, int decimals,
                           T Record::*member)
    {
        return spin(FieldKind::Length, key, label, lo, hi, step, decimals).bound(bind(member));
    }
    template <class T>
    static FieldRow feed(const QString& key, const QString& label, double lo, double hi, double step, int decimals,
                         T Record::*member)
    {
        return spin(FieldKind::Feed, key, label, lo, hi, step, decimals).bound(bind(member));
    }
    template <class T>
    static FieldRow plain(const QString& key, const QString& label, double lo, double hi, double step, int decimals,
                          T Record::*member)
    {
        return spin(FieldKind::Plain, key, label, lo, hi, step, decimals).bound(bind(member));
    }
    template <class T>
    static FieldRow number(const QString& key, const QString& label, double lo, double hi, double step, int decimals,
                           T Record::*member)
    {
        return spin(FieldKind::Number, key, label, lo, hi, step, decimals).bound(bind(member));
    }
    template <class T>
    static FieldRow integer(const QString& key, const QString& label, int lo, int hi, T Record::*member,
                            double scale = 1.0)
    {
        return spin(FieldKind::Integer, key, label, lo, hi, 1, 0).bound(bind(member, scale));
    }
    static FieldRow custom(const QString& key, const QString& label) { return make(FieldKind::Custom, key, label); }

    FieldRow suffix(const QString& text) const { return with([&](FieldRow& r) { r.suffixText = text; }); }
    FieldRow special(const QString& text) const { return with([&](FieldRow& r) { r.specialText = text; }); }
    FieldRow tip(const QString& text) const { return with([&](FieldRow& r) { r.tipText = text; }); }
    FieldRow name(const QString& text) const { return with([&](FieldRow& r) { r.nameText = text; }); }
    FieldRow group(const QString& text) const { return with([&](FieldRow& r) { r.groupName = text; }); }
    FieldRow shownDefault(double value) const { return with([&](FieldRow& r) { r.fallback = value; }); }
    // The form row shows `makeFrame`'s widget, whose box layout gets the field first, stretched.
    FieldRow framed(std::function<QWidget*(QWidget* parent)> makeFrame) const
    {
        return with([&](FieldRow& r) { r.frame = std::move(makeFrame); });
    }
    // Replaces the record mapping: `setter` gets the widget's value (a choice's index).
    FieldRow mapped(Getter getter, Setter setter) const
    {
        return with([&](FieldRow& r) {
            r.get = std::move(getter);
            r.set = std::move(setter);
        });
    }

    double defaultValue() const
    {
        if (fallback)
            return *fallback;
        return get ? get(Record{}) : 0.0;
    }

private:
    static FieldRow spin(FieldKind kind, const QString& key, const QString& label, double lo, double hi, double step,
                         int decimals)
    {
        FieldRow row = make(kind, key, label);
        row.lo = lo;
        row.hi = hi;
        row.stepSize = step;
        row.decimalCount = decimals;
        return row;
    }
    FieldRow bound(std::pair<Getter, Setter> access) const
    {
        return with([&](FieldRow& r) {
            r.get = std::move(access.first);
            r.set = std::move(access.second);
        });
    }
    template <class F>
    FieldRow with(F change) const
    {
        FieldRow row = *this;
        change(row);
        return row;
    }
};

template <class Record>
class FieldTable {
public:
    using Row = FieldRow<Record>;
    // Makes the widget of a custom row; it is added to the form under the row's label.
    using CustomBuilder = std::function<QWidget*(const Row&, QWidget* parent)>;

    explicit FieldTable(std::vector<Row> rows) : rows(std::move(rows)), widgets(this->rows.size(), nullptr) {}

    const std::vector<Row>& fields() const { return rows; }

    // Builds the rows of `group` (all rows when empty) into `form`, in table order.
    void build(QFormLayout* form, QWidget* parent, const QString& group = QString(), const CustomBuilder& custom = {})
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            if (!group.isEmpty() && row.groupName != group)
                continue;
            QWidget* frame = row.frame ? row.frame(parent) : nullptr;
            QWidget* widget = makeWidget(row, frame ? frame : parent, custom);
            widgets[i] = widget;
            if (!widget)
                continue;
            if (!row.tipText.isEmpty())
                widget->setToolTip(row.tipText);
            if (!row.nameText.isEmpty())
                widget->setObjectName(row.nameText);
            if (auto* box = frame ? qobject_cast<QBoxLayout*>(frame->layout()) : nullptr)
                box->insertWidget(0, widget, 1);
            if (row.kind == FieldKind::Check)
                form->addRow(frame ? frame : widget);
            else
                form->addRow(row.label, frame ? frame : widget);
        }
    }

    QWidget* widget(const QString& key) const
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].key == key)
                return widgets[i];
        return nullptr;
    }
    template <class W>
    W* field(const QString& key) const
    {
        return qobject_cast<W*>(widget(key));
    }

    // The value a row's widget holds, in record units before scaling (a choice's index).
    double value(size_t i) const
    {
        QWidget* w = widgets[i];
        switch (rows[i].kind) {
        case FieldKind::Check: return static_cast<QCheckBox*>(w)->isChecked() ? 1.0 : 0.0;
        case FieldKind::Choice: return static_cast<QComboBox*>(w)->currentIndex();
        case FieldKind::Length:
        case FieldKind::Feed:
        case FieldKind::Plain: return static_cast<UnitSpin*>(w)->mm();
        case FieldKind::Number: return static_cast<QDoubleSpinBox*>(w)->value();
        case FieldKind::Integer: return static_cast<QSpinBox*>(w)->value();
        case FieldKind::Custom: break;
        }
        return 0.0;
    }

    void fill(Record& out) const
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (widgets[i] && rows[i].set && rows[i].kind != FieldKind::Custom)
                rows[i].set(out, value(i));
    }

    void save(QJsonObject& out) const
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            QWidget* w = widgets[i];
            if (!w)
                continue;
            const QString& key = rows[i].key;
            switch (rows[i].kind) {
            case FieldKind::Check: out.insert(key, static_cast<QCheckBox*>(w)->isChecked()); break;
            case FieldKind::Choice: out.insert(key, static_cast<QComboBox*>(w)->currentIndex()); break;
            case FieldKind::Integer: out.insert(key, static_cast<QSpinBox*>(w)->value()); break;
            case FieldKind::Custom: break;
            default: out.insert(key, value(i)); break;
            }
        }
    }

    void load(const QJsonObject& in)
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            QWidget* w = widgets[i];
            if (!w)
                continue;
            const Row& row = rows[i];
            const QJsonValue v = in.value(row.key);
            const double fallback = row.defaultValue();
            switch (row.kind) {
            case FieldKind::Check: static_cast<QCheckBox*>(w)->setChecked(v.toBool(fallback != 0.0)); break;
            case FieldKind::Choice: {
                // Clamped like the spin boxes clamp: a damaged file never leaves the combo blank.
                auto* combo = static_cast<QComboBox*>(w);
                const int index = v.toInt(static_cast<int>(std::lround(fallback)));
                combo->setCurrentIndex(std::clamp(index, 0, std::max(0, combo->count() - 1)));
                break;
            }
            case FieldKind::Length:
            case FieldKind::Feed:
            case FieldKind::Plain: static_cast<UnitSpin*>(w)->setMm(v.toDouble(fallback)); break;
            case FieldKind::Number: static_cast<QDoubleSpinBox*>(w)->setValue(v.toDouble(fallback)); break;
            case FieldKind::Integer:
                static_cast<QSpinBox*>(w)->setValue(v.toInt(static_cast<int>(std::lround(fallback))));
                break;
            case FieldKind::Custom: break;
            }
        }
    }

    // Calls `changed` after any built field's value changes (custom rows excluded).
    void onChange(QObject* context, const std::function<void()>& changed) const
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            QWidget* w = widgets[i];
            if (!w)
                continue;
            switch (rows[i].kind) {
            case FieldKind::Check: QObject::connect(static_cast<QCheckBox*>(w), &QCheckBox::toggled, context, changed); break;
            case FieldKind::Choice:
                QObject::connect(static_cast<QComboBox*>(w), qOverload<int>(&QComboBox::currentIndexChanged), context,
                                 changed);
                break;
            case FieldKind::Length:
            case FieldKind::Feed:
            case FieldKind::Plain:
                QObject::connect(static_cast<UnitSpin*>(w), &UnitSpin::mmValueChanged, context, changed);
                break;
            case FieldKind::Number:
                QObject::connect(static_cast<QDoubleSpinBox*>(w), qOverload<double>(&QDoubleSpinBox::valueChanged),
                                 context, changed);
                break;
            case FieldKind::Integer:
                QObject::connect(static_cast<QSpinBox*>(w), qOverload<int>(&QSpinBox::valueChanged), context, changed);
                break;
            case FieldKind::Custom: break;
            }
        }
    }

private:
    static QWidget* makeWidget(const Row& row, QWidget* parent, const CustomBuilder& custom)
    {
        const double value = row.defaultValue();
        switch (row.kind) {
        case FieldKind::Check: {
            auto* check = new QCheckBox(row.label, parent);
            check->setChecked(value != 0.0);
            return check;
        }
        case FieldKind::Choice: {
            auto* combo = new QComboBox(parent);
            combo->addItems(row.items);
            combo->setCurrentIndex(static_cast<int>(std::lround(value)));
            return combo;
        }
        case FieldKind::Length:
        case FieldKind::Feed:
        case FieldKind::Plain: {
            const int unit = row.kind == FieldKind::Length ? UnitLength
                             : row.kind == FieldKind::Feed ? UnitFeed
                                                           : UnitPlain;
            UnitSpin* spin = makeUnitSpin(unit, row.lo, row.hi, row.stepSize, row.decimalCount, value, parent);
            if (!row.suffixText.isEmpty())
                spin->setSuffix(row.suffixText);
            if (!row.specialText.isEmpty())
                spin->setSpecialValueText(row.specialText);
            return spin;
        }
        case FieldKind::Number:
            return makeNumberSpin(row.lo, row.hi, row.stepSize, row.decimalCount, value, row.suffixText,
                                  row.specialText, parent);
        case FieldKind::Integer:
            return makeIntegerSpin(static_cast<int>(row.lo), static_cast<int>(row.hi),
                                   static_cast<int>(std::lround(value)), row.suffixText, row.specialText, parent);
        case FieldKind::Custom: return custom ? custom(row, parent) : nullptr;
        }
        return nullptr;
    }

    std::vector<Row> rows;
    std::vector<QWidget*> widgets;
};
