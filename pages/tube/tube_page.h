// The "Tube" tab: a straight bar on a rotary tube machine. A cross-section
// with its dimensions and length, an end condition at each end, holes, slots
// and notches on the section's faces, the torch reach and the process; the
// bar, its toolpath and the feature handles in a TubeView with playback; the
// statistics line and the tube program. A DSTV NC1 round-tube part can stand
// in for the parametric job until it is cleared.
#pragma once

#include "common/background_worker.h"
#include "engine/cut2d/cut_job.h"
#include "engine/import/nc1.h"
#include "engine/tube/tube_toolpath.h"
#include "views/tube_view.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class LaserOptionsBox;
class PlasmaOptionsBox;
class UnitSpin;

// The local outline of a feature about its position, in face coordinates
// (u across or round, v along the bar): the shape its handle patch shows.
std::vector<quenmo::Vec2> featureLocalOutline(const quenmo::TubeFeature& feature);
// "Hole Ø20  X100 ∠30°  @ tube" and the like.
QString tubeFeatureText(const quenmo::TubeFeature& feature, bool roundTube, const std::vector<quenmo::TubeFace>& faces);

class TubePage : public QWidget {
    Q_OBJECT
public:
    explicit TubePage(QWidget* parent = nullptr);
    ~TubePage() override;

    PlasmaOptionsBox* plasmaBox = nullptr;
    LaserOptionsBox* laserBox = nullptr;

    QJsonObject saveTubeState() const;
    void loadTubeState(const QJsonObject& state);

    quenmo::TubeSection currentSection() const;
    quenmo::CutJobOptions tubeCutOptions() const;
    quenmo::TubeToolpath buildTubeToolpath(std::vector<quenmo::FilletNote>* notes) const;
    // Reads an NC1 file as openInput does after its dialog.
    void openNc1File(const QString& path);

    int selectedFeature = -1;
    std::vector<quenmo::TubeFeature> features;
    quenmo::Nc1Part nc1Part;
    bool nc1Active = false;
    TubeView* view = nullptr;

    QString resultText() const;
    QString nc1Text() const;
    // A drag's rebuild runs off the GUI thread: true until its result is shown.
    bool rebuildPending() const { return worker.busy(); }

public slots:
    void openInput();
    void saveGcode();
    void clearNc1();

signals:
    void status(QString message);

private:
    struct Job {
        quenmo::TubeToolpath toolpath;
        std::vector<quenmo::FilletNote> notes;
        std::vector<quenmo::FeatureOverrun> overruns;
        std::vector<quenmo::TubeFeature> features;  // what the overruns index
        quenmo::TubeSection section;
    };
    struct JobInputs {
        bool nc1 = false;
        quenmo::Nc1Part part;
        quenmo::TubeSection section;
        std::vector<quenmo::TubeFeature> features;
        quenmo::TubeEndCut endA, endB;
        quenmo::CutJobOptions options;
        quenmo::TubeReach reach;
    };
    static Job computeJob(const JobInputs& inputs);
    JobInputs jobInputs() const;
    void showJob(const Job& job);
    QString notesText(const Job& job) const;

    void buildForm();
    void onSectionTypeChanged();
    void regenerateTube();
    void scheduleRegenerate();
    quenmo::TubeFeature featureFromEditor() const;
    void loadFeatureIntoEditor(int index);
    void selectFeature(int id);
    void addFeature();
    void applyFeatureEditor();
    void removeSelectedFeature();
    void updateFeatureList();
    void updateFeatureOverlays();
    void onDragMove(int id, double du, double dv);
    void onDragResize(int id, double du, double dv);
    void onDeleteRequested(int id);
    void eraseFeature(int index);

    QString lastDir;
    QComboBox* sectionType = nullptr;
    QLabel* paramLabels[4] = {};
    UnitSpin* params[4] = {};
    UnitSpin* lengthSpin = nullptr;
    QLabel* nc1Label = nullptr;
    QPushButton* clearNc1Button = nullptr;
    QComboBox* endKind[2] = {};
    QDoubleSpinBox* endAngle[2] = {};
    QComboBox* featureType = nullptr;
    QComboBox* elementCombo = nullptr;
    QDoubleSpinBox* axialSpin = nullptr;
    QLabel* acrossLabel = nullptr;
    QDoubleSpinBox* acrossSpin = nullptr;
    QDoubleSpinBox* diaSpin = nullptr;
    QDoubleSpinBox* slotLengthSpin = nullptr;
    QDoubleSpinBox* slotWidthSpin = nullptr;
    QListWidget* featureList = nullptr;
    UnitSpin* torchSpin = nullptr;
    QCheckBox* autoRatCheck = nullptr;
    UnitSpin* ratSpin = nullptr;
    QComboBox* machineCombo = nullptr;
    UnitSpin* kerfSpin = nullptr;
    UnitSpin* pierceSpin = nullptr;
    UnitSpin* feedSpin = nullptr;
    QPushButton* playButton = nullptr;
    QLabel* resultLabel = nullptr;
    BackgroundWorker worker{"tube"};
};
