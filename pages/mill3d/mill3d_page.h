// The "Mill 3D" tab: one triangle model (STL or OBJ), the strategy, material,
// stock and up-axis choices and thirteen numbers, a toolpath built, checked
// and posted off the GUI thread, its 3D preview, the program saved, and the
// model's footprint sent to the Nest tab.
#pragma once

#include "common/background_worker.h"
#include "engine/core/geometry.h"
#include "engine/import/mesh.h"
#include "engine/mill/mill_job.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class Path3DView;
class UnitSpin;

// One numeric parameter of the form.
struct MillParamDef {
    const char* key;
    const char* label;
    double value;
    int kind;  // UnitKind: 0 plain, 1 length, 2 feed
};
const std::vector<MillParamDef>& millParamDefs();

// A material's cutting data: surface speed in feet per minute, chip load per
// tooth in mm.
struct MaterialFeed {
    const char* name;
    double surfaceFeetPerMin;
    double chipLoad;
};
const std::vector<MaterialFeed>& materialFeeds();

// Spindle speed (capped at 24000 rpm), feed and plunge of a material for a
// tool of diameter mm with the given flutes.
void materialSpeeds(const MaterialFeed& material, double diameter, int flutes, double& spindle, double& feed,
                    double& plunge);

class Mill3DPage : public QWidget {
    Q_OBJECT
public:
    explicit Mill3DPage(QWidget* parent = nullptr);
    ~Mill3DPage() override;

    QJsonObject saveMill3DState() const;
    void loadMill3DState(const QJsonObject& state);

    bool loadModel(const QString& path);
    quenmo::Mesh orientedMesh() const;
    void readMillParams(quenmo::Stock& stock, quenmo::MillTool& tool, quenmo::Params3D& params) const;
    // The job records as Generate starts them, filled from the form.
    void jobRecords(quenmo::Stock& stock, quenmo::MillTool& tool, quenmo::Params3D& params) const;

    // A toolpath of more points than this is refused before any work starts.
    static constexpr double kMaxPoints = 5e6;
    // How deep the check lets the ball cut into the model, mm.
    static constexpr double kCheckTolerance = 0.02;

    const std::string& program() const { return gcode; }
    const quenmo::Mesh& model() const { return mesh; }
    QString modelFile() const { return modelPath; }
    Path3DView* preview() const { return view; }
    QString resultText() const;
    QString fileText() const;
    // True from Generate until its outcome is shown.
    bool generating() const { return job != nullptr; }
    // True while the turned model is being prepared for the preview.
    bool previewPending() const { return meshWorker.busy(); }
    // The last program was made from the form as it stands now.
    bool programMatchesForm() const { return gcode.empty() || saveMill3DState() == generatedForm; }

public slots:
    void openModel();
    void clearModel();
    void saveGcode();
    void sendToNest();
    void generateToolpath();
    void cancelGeneration();

signals:
    void status(QString message);
    // A project's model that is missing or unreadable; its reference is kept.
    // The message names the file without its folder: the window joins the
    // pages' problems on one line, and the page's own line gives the path.
    void loadProblem(QString message);
    void nestPart(QString name, quenmo::Profile outline);

private:
    struct Outcome;
    struct Job {
        std::atomic<bool> cancel{false};
        std::atomic<int64_t> rowsDone{0};
        int64_t rows = 1;
        QJsonObject form;  // the form the job was read from
    };

    void onCloseClicked();
    void onOrientationChanged();
    void showOrientedModel();
    void showOutcome(Outcome& outcome, const QJsonObject& form);
    void stopGeneration();
    void pollProgress();
    void setResult(const QString& text, const char* style);
    void followForm();
    void forgetProgram();
    QStringList changesSinceGenerate() const;
    QString outOfDateNote() const;
    void showNews(const QString& text, const char* style);

    quenmo::Mesh mesh;
    QString modelPath;
    // A project's model that could not be read: kept for the project until
    // the user opens or closes a model.
    QString missingModelPath;
    QString lastDir;
    std::string gcode;
    // What the last program was made from and what the page said of it; the
    // preview stops drawing its moves while the form differs.
    QJsonObject generatedForm;
    QString generatedResult;
    QString generatedStatus;
    const char* generatedStyle = nullptr;
    QMap<QString, UnitSpin*> fields;

    Path3DView* view = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* generateButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* fileLabel = nullptr;
    QLabel* resultLabel = nullptr;
    QComboBox* strategyCombo = nullptr;
    QComboBox* materialCombo = nullptr;
    QComboBox* stockCombo = nullptr;
    QComboBox* axisCombo = nullptr;
    QCheckBox* flipCheck = nullptr;
    QFormLayout* form = nullptr;
    QTimer* progressTimer = nullptr;

    std::shared_ptr<Job> job;  // the running generation, if any
    BackgroundWorker worker{"mill3d toolpath"};
    // Turning a large model and building its render mesh: the latest
    // orientation wins.
    BackgroundWorker meshWorker{"mill3d preview"};
};
