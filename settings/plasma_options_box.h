// Machine-wide plasma torch settings: probing and heights, torch height control,
// the small-hole rule, corner loops and the power console. Every cutting page
// copies them into its job through fillPlasmaOptions; the box saves itself as
// the project section "plasma".
#pragma once

#include "common/field_table.h"
#include "settings/cut_chart_folder.h"
#include "engine/cutchart/cut_chart_lookup.h"
#include "engine/cut2d/cut_job.h"

#include <QGroupBox>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class UnitSpin;

class PlasmaOptionsBox : public QGroupBox {
    Q_OBJECT
public:
    explicit PlasmaOptionsBox(QWidget* parent = nullptr);

    void fillPlasmaOptions(quenmo::CutJobOptions& out) const;
    QJsonObject savePlasmaState() const;
    void loadPlasmaState(const QJsonObject& section);
    // The section's keys of the chosen library, material, process and
    // thickness: a section without them keeps the choice as it stands.
    static QStringList chartChoiceKeys();

    // Reads the libraries of the folder beside the program (or of the fallback
    // folder of the settings store when it is missing); run by the constructor.
    void reloadLibraries();
    // The same scan over folders given by the caller.
    void reloadLibrariesFrom(const QString& chartFolder, const QString& fallbackFolder);

    const quenmo::CutProcess* currentProcess() const;
    std::vector<const quenmo::CutProcess*> processesForMaterial(const QString& materialId) const;
    double displayLengthFactor() const;
    void applyCutChart();
    static QString cutRowNote(const quenmo::CutLookupResult& result);

signals:
    void cutChartApplied(double kerf, double feed, double pierceSec);
    // Any setting that enters the job changed (also from code or a project).
    void changed();

private:
    void updateProbeEnables();
    void refreshAntiDiveText();
    void onAntiDiveEdited();
    void onHeightEdited();
    void clearAppliedRow();
    void refreshMaterials();
    void refreshProcesses();
    void refreshThicknesses();
    void fillThicknesses();
    void onThicknessEdited(const QString& text);
    void onUnitsChanged();
    const CutChartEntry* currentEntry() const;
    void selectSavedThickness(const QString& text);

    using Row = FieldRow<quenmo::CutJobOptions>;
    FieldTable<quenmo::CutJobOptions> fields;
    std::vector<CutChartEntry> entries;
    QString thicknessText;  // the chosen or typed thickness as the project holds it
    bool thicknessInches = false;  // the unit the thickness list was written in
    QString scanNote;  // what the last library scan had to say; empty when all went well
    QString appliedLibrary;
    int32_t appliedProcess = 0;
    QString appliedMaterial;
    double appliedThickness = 0.0;
    bool loading = false;

    QFormLayout* chartForm = nullptr;
    QComboBox* libraryCombo = nullptr;
    QComboBox* materialCombo = nullptr;
    QComboBox* processCombo = nullptr;
    QComboBox* thicknessCombo = nullptr;
    QPushButton* applyButton = nullptr;
    QLabel* noteLabel = nullptr;
    int libraryRow = -1;
    int processRow = -1;

    QCheckBox* resolveCheck = nullptr;
    QComboBox* probeCombo = nullptr;
    UnitSpin* skipDistSpin = nullptr;
    UnitSpin* pierceHeightSpin = nullptr;
    UnitSpin* cutHeightSpin = nullptr;
    UnitSpin* floatOffsetSpin = nullptr;
    UnitSpin* probeFeedSpin = nullptr;

    QDoubleSpinBox* arcVoltageSpin = nullptr;
    QDoubleSpinBox* thcDelaySpin = nullptr;
    QLineEdit* antiDiveEdit = nullptr;
    UnitSpin* holeDiaSpin = nullptr;

    QDoubleSpinBox* ampsSpin = nullptr;
    QComboBox* gasCombo = nullptr;
    QDoubleSpinBox* pressureSpin = nullptr;

    double antiDiveFeed = 0.0;  // mm/min; 0 = off
    QString antiDiveShown;      // its text as last shown; an unedited text is no new value
};
