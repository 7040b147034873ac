// The "Nest" tab: part outlines from files and from the other pages, laid out
// on a sheet or disc by hand or by the automatic nester (on a worker thread
// behind a cancellable progress dialog), and the whole sheet written as one
// cutting program.
#pragma once

#include "common/background_worker.h"
#include "common/field_table.h"
#include "engine/core/geometry.h"
#include "engine/cut2d/cut_job.h"
#include "engine/nest/nest.h"
#include "views/nest_view.h"

#include <QJsonObject>
#include <QList>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QSpinBox;
class LaserOptionsBox;
class PlasmaOptionsBox;
class UnitSpin;

// The form's values, as the page reads them when it nests or saves.
struct NestForm {
    int shape = 0;  // 0 rectangular sheet, 1 round disc
    int machine = 0;
    double sheetW = 1000.0;
    double sheetH = 500.0;
    double sheetDia = 98.0;
    double margin = 5.0;
    double spacing = 2.0;
    int rotations = 4;
    int qty = 1;  // offered per part in the auto-nest dialog
    double kerf = 1.5;
    double feed = 2000.0;
    bool chainCuts = false;
    double chainMax = 15.0;
    bool commonCut = false;
};

struct NestPart {
    quenmo::Profile outline;  // mm, moved so the smallest x and y are 0
    QString name;
    int qty = 0;  // count last chosen in the auto-nest dialog; 0 until chosen
    // What the reader left out of the part's drawing, in the user's words
    // ("file ends before its EOF"); empty when it was read whole.
    QString leftOut;
};

class NestPage : public QWidget {
    Q_OBJECT
public:
    explicit NestPage(QWidget* parent = nullptr);
    ~NestPage() override;

    PlasmaOptionsBox* plasmaBox = nullptr;
    LaserOptionsBox* laserBox = nullptr;

    void setKerfFeed(double kerf, double feed);
    QJsonObject saveNestState() const;
    void loadNestState(const QJsonObject& state);

    // Reads a DXF (healed) or a model (laid flat, its outline seen from above).
    // `leftOut`, when given, gets what the reader left out of a drawing.
    static bool loadPartOutline(const QString& path, std::vector<quenmo::Contour>& contours, QString& error,
                                QStringList* leftOut = nullptr);
    static QList<QPolygonF> partPolygons(const NestPart& part);

    void autoNest();
    // Fills chosen with -1 for unticked parts, else the count; true on "Nest".
    bool autoNestDialog(QList<int>& chosen, const QList<int>& onSheet);

    const QList<NestPart>& partList() const { return parts; }
    NestView* layoutView() const { return view; }
    QString infoText() const;
    QString infoStyle() const;
    bool autoNestRunning() const { return runCancel != nullptr; }
    // A Save G-code whose sheet is still being planned or written.
    bool savePending() const { return saver.busy(); }

public slots:
    void addPart(QString name, quenmo::Profile outline);
    void addParts();
    void saveGcode();

signals:
    void status(QString message);

private:
    struct RunInputs;
    struct RunResult;

    void addOutline(const QString& name, quenmo::Profile outline, const QString& leftOut);
    void appendPartRow(const NestPart& part);
    void updateSheetOutline();
    void clearParts();
    void onCommonCutToggled(bool on);
    void onKerfChanged(double kerf);
    void onLayoutChanged();
    // The part count, and how many of the parts are off the usable blank.
    void showLayoutLine(int offSheet);
    void emitLayoutStatus(int offSheet);
    // The layout line, or the first-use hint while the layout is empty.
    void showLayoutInfo();
    quenmo::NestSheet blank() const;
    // Items whose part does not lie wholly on the usable blank: Save G-code leaves them out.
    int offSheetCount() const;
    void setInfo(const QString& text, const char* style);
    NestForm formValues() const;
    quenmo::CutJobOptions buildJobOptions() const;
    // The program's contours: those of every item wholly on the usable blank;
    // `offSheet` counts the items left out.
    std::vector<quenmo::Contour> sheetContours(const QList<NestItem>& items, int& offSheet) const;
    bool runNest(RunInputs& inputs, RunResult& result);

    UnitSpin* spin(const char* key) const;
    QSpinBox* integer(const char* key) const;
    QComboBox* combo(const char* key) const;
    QCheckBox* check(const char* key) const;

    QList<NestPart> parts;
    QString lastDir;
    NestView* view = nullptr;
    QListWidget* partListWidget = nullptr;
    QLabel* infoLabel = nullptr;
    FieldTable<NestForm> table;
    // Set while an auto nest runs: cancels it and waits for its worker.
    std::function<void()> runCancel;
    BackgroundWorker saver{"nest-gcode"};
};
