// The "Engrave" tab: a raster picture or a block of text engraved by laser
// rows, or the text cut along its glyph outlines, with an optional border cut
// after engraving, a preview of the processed picture at its size and one
// G-code file.
#pragma once

#include "engine/core/geometry.h"
#include "engine/cut2d/cut_job.h"
#include "engine/engrave/raster_gcode.h"
#include "pages/engrave/engrave_job.h"

#include <QFont>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BackgroundWorker;
class EngraveView;
class LaserOptionsBox;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class EngravePage : public QWidget {
    Q_OBJECT
public:
    explicit EngravePage(QWidget* parent = nullptr);
    ~EngravePage() override;

    LaserOptionsBox* laserBox = nullptr;

    QJsonObject saveEngraveState() const;
    void loadEngraveState(const QJsonObject& state);

    bool loadEngraveImage(const QString& path);
    void clearEngraveImage();
    bool loadEngraveOutline(const QString& path);
    bool hasEngraveSource() const;
    QImage processedEngraveImage() const;
    // The grid of a processed picture; empty (no columns) when it cannot be built.
    quenmo::RasterGrid makeRasterGrid(const QImage& processed) const;
    QList<QList<QPointF>> borderContours() const;
    std::string buildEngraveGcode() const;
    QImage renderTextImage() const;
    std::vector<quenmo::Contour> textToContours() const;
    void textCutOptions(quenmo::CutJobOptions& options) const;

    // The form as it stands, in mm and mm/min.
    EngraveSettings settings() const;
    EngraveView* preview() const { return view; }
    QString resultText() const;
    const QImage& sourceImage() const { return image; }
    QString sourceImagePath() const { return imagePath; }
    QString cutOutlinePath() const { return outlinePath; }
    const QFont& textFont() const { return font; }
    // True while a preview or a G-code file is still being made off the GUI thread.
    bool previewPending() const;
    bool savePending() const;

    struct Field;  // one row of the form table

public slots:
    void openImage();
    void saveGcode();
    // Stops the save under way: nothing is written and the old file stays.
    void cancelSave();

signals:
    void status(QString message);
    // A project's image or outline that is missing or unreadable; its
    // reference is kept.
    // The message names the file without its folder: the window joins the
    // pages' problems on one line, and the page's own line gives the path.
    void loadProblem(QString message);

private:

    void buildForm();
    void updateSourceWidgets();
    void syncEngraveHeight();
    void updateEngravePreview();
    void showPreview(const EngravePreviewResult& result);
    void fitPreview();
    void onSourceChanged();
    void onWidthChanged();
    void onHeightChanged();
    // Text sets "Width" and "Height" itself: on the way to text the image's
    // size is put aside, and on the way back it is in the fields again.
    void keepImageSize();
    QSizeF imageSizeMm() const;
    void loadImageSize(const QJsonObject& state);
    void setSizeFields(QSizeF sizeMm);  // signals blocked
    void onRotateChanged();
    void updateAspect();
    void onCloseImage();
    void onLoadOutline();
    void onDropOutline();
    // What the outline's reading left out, in amber under the outline buttons; empty hides it.
    void showOutlineNote(const QString& text);
    void onChooseFont();
    void showSaving(bool saving);
    EngraveJob makeJob() const;
    quenmo::CutJobOptions filledCutJob(quenmo::CutJobOptions job) const;
    void setFieldValue(int row, double value);
    double fieldValue(int row) const;
    int rowOf(const char* key) const;

    QImage image;
    QString imagePath;
    QString lastDir;
    std::vector<quenmo::Contour> outline;
    QString outlinePath;
    // Files a project named that could not be read: kept so that saving the
    // project again does not lose them.
    QString missingImagePath;
    QString missingOutlinePath;
    EngraveView* view = nullptr;
    QFont font;
    double aspect = 1.0;
    // The image's Width x Height (mm) while the text shows its own size.
    std::optional<QSizeF> imageSizeAside;

    std::vector<QWidget*> fields;  // one per row of the form table
    QPushButton* openButton = nullptr;
    QPushButton* closeImageButton = nullptr;
    QLabel* imageInfo = nullptr;
    QGroupBox* textGroup = nullptr;
    QPlainTextEdit* textEdit = nullptr;
    QLabel* fontName = nullptr;
    QPushButton* loadOutlineButton = nullptr;
    QPushButton* closeOutlineButton = nullptr;
    QLabel* outlineNote = nullptr;
    QPushButton* saveButton = nullptr;
    QProgressBar* saveProgress = nullptr;
    QPushButton* cancelSaveButton = nullptr;
    QLabel* resultLabel = nullptr;

    QImage shownPicture;  // the last processed picture, shown until the next arrives
    bool fitOnDelivery = false;
    BackgroundWorker* previewWorker = nullptr;
    BackgroundWorker* saveWorker = nullptr;
    std::shared_ptr<std::atomic<bool>> saveCancel;  // the save under way, asked to stop
};
