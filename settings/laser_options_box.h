// Machine-wide laser process settings: power, pulsing, assist gas, focus and
// pierce, passes. Every page that builds a cutting job copies them in through
// fillLaserOptions; the box saves itself as the project section "laser".
#pragma once

#include "common/field_table.h"
#include "engine/cut2d/cut_job.h"

#include <QGroupBox>
#include <QJsonObject>

class QLabel;
class UnitSpin;

class LaserOptionsBox : public QGroupBox {
    Q_OBJECT
public:
    explicit LaserOptionsBox(QWidget* parent = nullptr);

    void fillLaserOptions(quenmo::CutJobOptions& out) const;
    QJsonObject saveLaserState() const;
    void loadLaserState(const QJsonObject& section);

signals:
    // Any setting changed (also from code): the job the pages build is another one.
    void changed();

private:
    void refreshPierceHint();

    FieldTable<quenmo::CutJobOptions> fields;
    UnitSpin* pierceZSpin = nullptr;
    QLabel* pierceAtFocus = nullptr;
};
