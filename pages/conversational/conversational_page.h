// The "Conversational" tab: simple milling and drilling jobs described by a
// few numbers. A column of operation buttons picks the operation, its
// parameters fill a form, and every change regenerates the program and its 3D
// preview (off the GUI thread; a burst of edits costs one run). The program is
// saved as G-code and, for the milling operations, the outline goes to the
// Nest tab. All operations share one value map keyed by parameter key, so a
// value typed for one operation is what the next one with that key shows.
#pragma once

#include "common/background_worker.h"
#include "engine/core/geometry.h"
#include "pages/conversational/conv_generators.h"

#include <QIcon>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QFormLayout;
class QLabel;
class Path3DView;

struct ConvParam {
    QString key;
    QString label;
    double defaultValue = 0.0;
    int unit = 0;  // UnitSpin kind: 0 plain, 1 length, 2 feed
};

struct ConvOp {
    QString title;
    QString key;  // names the icon
    QList<ConvParam> params;
    std::function<QStringList(const ConvValues&)> gcode;
    std::function<quenmo::Profile(const ConvValues&)> outline;  // empty for drilling
};

class ConversationalPage : public QWidget {
    Q_OBJECT
public:
    explicit ConversationalPage(QWidget* parent = nullptr);

    QJsonObject saveConversationalState() const;
    void loadConversationalState(const QJsonObject& section);

    const QList<ConvOp>& operations() const { return ops; }
    int currentOperation() const { return current; }
    const ConvValues& currentValues() const { return values; }
    Path3DView* preview() const { return view; }
    // A preview is being generated or is on its way to the view.
    bool previewPending() const { return worker.busy(); }

    static QIcon opIcon(const QString& key, int size);

public slots:
    void saveGcode();
    void sendToNest();
    void refreshPreview();

signals:
    void status(QString message);
    void nestPart(QString name, quenmo::Profile outline);

private:
    void registerOps();
    void buildParamForm();
    void chooseOperation(int id);
    QStringList currentProgram() const;
    void setInfo(const QString& text, const char* style);

    QList<ConvOp> ops;
    int current = 0;
    ConvValues values;
    QString lastDir;
    QButtonGroup* opGroup = nullptr;
    QFormLayout* form = nullptr;
    Path3DView* view = nullptr;
    QLabel* info = nullptr;
    BackgroundWorker worker{"conversational"};
};
