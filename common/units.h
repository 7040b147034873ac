// Display units. Everything inside the program is mm and mm/min; a UnitSpin
// only shows its value in inches when the unit setting asks for it.
#pragma once

#include <QDoubleSpinBox>
#include <QObject>

// Setting readers: each opens the settings store afresh, nothing caches them.
bool outputInches();
bool arcOutput();
// Millimetres per shown length unit: 25.4 while inches are shown, else 1.
double lengthDisplayFactor();

namespace units {

// One application-wide object; changed() is emitted after every accepted
// Options dialog so that unit-dependent widgets refresh.
class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier* instance();

signals:
    void changed();

private:
    Notifier() = default;
};

}  // namespace units

enum UnitKind : int { UnitPlain = 0, UnitLength = 1, UnitFeed = 2 };

class UnitSpin : public QDoubleSpinBox {
    Q_OBJECT
public:
    UnitSpin(int kind, QWidget* parent = nullptr);

    void setDecimalsMm(int n);
    void setRangeMm(double minMm, double maxMm);
    void setStepMm(double stepMm);
    void setMm(double mm);
    double mm() const { return mmValue; }
    int unitKind() const { return kind; }

public slots:
    void refreshUnits();

signals:
    void mmValueChanged(double mm);

private:
    double displayFactor() const;
    void onEdited(double shown);

    int kind;
    double mmValue = 0.0;
    double minMm = 0.0;
    double maxMm = 1000000.0;
    double stepMm = 1.0;
    int decimalsMm = 2;
    bool refreshing = false;
};
