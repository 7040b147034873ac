// The "2D Cut" tab: one DXF drawing, the job form, the cut preview with its
// statistics, G-code output and "Add to Nest".
#pragma once

#include "common/background_worker.h"
#include "common/field_table.h"
#include "engine/cut2d/cut_job.h"
#include "engine/cut2d/cut_job_entry.h"
#include "engine/core/geometry.h"
#include "engine/import/dxf.h"
#include "engine/cut2d/planner.h"
#include "common/time_text.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class Cut2DView;
class LaserOptionsBox;
class PlasmaOptionsBox;
class UnitSpin;
struct ViewPath;

class Cut2DPage : public QWidget {
    Q_OBJECT
public:
    explicit Cut2DPage(QWidget* parent = nullptr);
    ~Cut2DPage() override;

    PlasmaOptionsBox* plasmaBox = nullptr;
    LaserOptionsBox* laserBox = nullptr;

    // Hands the page the docks whose settings enter its job; their changes replan.
    void setSettingsBoxes(PlasmaOptionsBox* plasma, LaserOptionsBox* laser);
    // What the kerf (mm), feed (mm/min) and pierce (s) fields hold after a
    // chart row: each keeps a value within its own range.
    struct ChartValuesTaken {
        double kerf, feed, pierceSec;
    };
    ChartValuesTaken applyCutChart(double kerf, double feed, double pierceSec);
    QJsonObject saveCut2DState() const;
    void loadCut2DState(const QJsonObject& state);

    bool loadDxf(const QString& path);
    quenmo::CutJobOptions buildCutJobOptions() const;

    // What the page currently plans, shows and saves.
    const std::vector<quenmo::Contour>& workingOutline() const { return working; }
    Cut2DView* preview() const { return view; }
    QString resultText() const;
    QString fileText() const;
    // A form change replans on the planning thread: true until its result is shown.
    bool planPending() const;
    // Plans whose result reached the preview and the statistics line.
    int plansShown() const { return shownPlans; }

public slots:
    void openDxf();
    void clearPart();
    void saveGcode();
    void sendToNest();

signals:
    void status(QString message);
    // A project's drawing that is missing or unreadable; its reference is kept.
    // The message names the file without its folder: the window joins the
    // pages' problems on one line, and the page's own line gives the path.
    void loadProblem(QString message);
    void nestPart(QString name, quenmo::Profile outline);

private:
    // What one plan gives the statistics line, in mm; worded when shown, so a
    // unit change words it again.
    struct PlanFigures {
        quenmo::GougeReport gouge;
        quenmo::TimeEstimate time;
        int32_t contoursCut = 0;
        int32_t zeroSize = 0;
    };
    struct PlanOutcome;

    void updateWorkingProfile();
    void recomputeCut();
    void scheduleRecompute();
    void showPlan(const PlanOutcome& outcome);
    void showStatistics();
    void showFileLabel();
    void onUnitsChanged();
    // What the reader left out of the drawing, one phrase each; empty when it was read whole.
    QStringList leftOutParts() const;
    static PlanOutcome planOutcome(const std::vector<quenmo::Contour>& design, const quenmo::CutJobOptions& options);
    void onOriginToggled();
    void onHealToggled();
    void onCloseClicked();
    static QList<ViewPath> profileToViewPaths(const std::vector<quenmo::Contour>& contours);
    static QList<ViewPath> planToViewPaths(const quenmo::CutPlan& plan, double feed);

    std::vector<quenmo::Contour> drawing;
    std::vector<quenmo::Contour> working;
    QString dxfPath;
    QString unfoundDxf;  // the project's drawing while its file cannot be read
    QString lastDir;
    QString healReport;
    std::vector<quenmo::DxfSkipped> skippedEntities;
    quenmo::DxfReadNotes readNotes;
    PlanFigures shownFigures;
    bool figuresShown = false;

    FieldTable<quenmo::CutJobOptions> form;
    Cut2DView* view = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* fileLabel = nullptr;
    QLabel* resultLabel = nullptr;
    QComboBox* machineCombo = nullptr;
    QComboBox* sideCombo = nullptr;
    QCheckBox* originCheck = nullptr;
    QCheckBox* healCheck = nullptr;
    UnitSpin* kerfSpin = nullptr;
    UnitSpin* leadSpin = nullptr;
    UnitSpin* pierceSpin = nullptr;
    UnitSpin* feedSpin = nullptr;
    // Form changes that arrive faster than a plan takes collapse into one
    // replan of the latest form.
    BackgroundWorker planner{"cut2d plan"};
    int shownPlans = 0;
};
