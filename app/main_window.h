// The one top-level window: the work pages as tabs, the machine-settings docks,
// menus and toolbar, and the project and session files of the whole state.
#pragma once

#include "app/tab_filter.h"
#include "engine/core/geometry.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QCloseEvent;
class QDockWidget;
class QTabWidget;
class Cut2DPage;
class ConversationalPage;
class TubePage;
class EngravePage;
class Mill3DPage;
class NestPage;
class PlasmaOptionsBox;
class LaserOptionsBox;

// Stored "activeTab" values; a build without some pages keeps these numbers.
enum TabSlot : int {
    TabCut2D = 0, TabMill3D = 1, TabEngrave = 2, TabTube = 3, TabConversational = 4, TabNest = 5,
    TabSlotCount = 6
};

class MainWindow : public QMainWindow {
public:
    // joinFirst runs once every page has joined, before the pristine snapshot
    // and the session restore: a test joins its stand-in sections there.
    explicit MainWindow(QWidget* parent = nullptr, const std::function<void(MainWindow&)>& joinFirst = {});

    void setPageStatus(QWidget* page, const QString& message);
    void selectTab(int index);
    void setProjectPath(const QString& path);
    void onNestPart(QString name, quenmo::Profile outline);
    void onCutChartApplied(double kerf, double feed, double pierceSec);
    // A page's input file (drawing, model, image, outline) that a project names
    // but cannot be read; said with the project's own status line after a load.
    void noteLoadProblem(const QString& message);

    QJsonObject projectToJson() const;
    bool loadProject(const QString& path);
    bool writeProject(const QString& path);
    bool restoreSession();
    bool saveSession();
    QString sessionFilePath() const;
    bool isModified() const;

    void newProject();
    void openProject();
    // True when the project was written.
    bool saveProject();
    bool saveProjectAs();
    void showOptionsDialog();

    void applyTabFilter();
    void buildMenus();
    void showAbout();
    void openForActiveTab();
    void saveGcodeForActiveTab();

    // Join points: each page or box adds its tab and its project section here.
    // A section nobody joins is carried through from the loaded file unchanged.
    // A project without the section loads it as the window started, except for
    // `keptWhenMissing`: keys whose current value stays (a choice that belongs
    // to the user, not to a project).
    using SaveSection = std::function<QJsonObject()>;
    using LoadSection = std::function<void(const QJsonObject&)>;
    void joinSection(const QString& key, SaveSection save, LoadSection load, const QStringList& keptWhenMissing = {});
    void joinTab(int slot, QWidget* page, const QString& text, const QString& icon,
                 std::function<void()> openInput, std::function<void()> saveGcode);

    QString projectFile() const { return projectPath; }
    QTabWidget* tabWidget() const { return tabs; }
    QDockWidget* plasmaDockWidget() const { return plasmaDock; }
    QDockWidget* laserDockWidget() const { return laserDock; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Section {
        QString key;
        SaveSection save;
        LoadSection load;
        QJsonObject carried;
        QStringList keptWhenMissing;
    };
    struct Tab {
        int slot;
        QWidget* page;
        std::function<void()> openInput;
        std::function<void()> saveGcode;
    };

    // The status line: the current page's last message or the window's own,
    // kept so that it comes back after a menu's status tip.
    void showLine(const QString& message);
    void onTabChanged(int index);
    // Work that differs from what was last saved or opened is asked about
    // before it is replaced: Save (Save As while untitled), Discard or Cancel.
    // False keeps everything: Cancel, or a save cancelled or failed. `before`
    // ends the question ("... before opening another project?").
    bool askSaveBeforeReplacing(const QString& title, const QString& before);
    QString withLoadProblems(const QString& message) const;
    int tabIndexOfSlot(int slot) const;
    const Tab* currentTab() const;
    QByteArray compactProject() const;

    QTabWidget* tabs = nullptr;
    Cut2DPage* cut2dPage = nullptr;
    ConversationalPage* convPage = nullptr;
    EngravePage* engravePage = nullptr;
    TubePage* tubePage = nullptr;
    Mill3DPage* mill3dPage = nullptr;
    NestPage* nestPage = nullptr;
    PlasmaOptionsBox* plasmaBox = nullptr;
    QDockWidget* plasmaDock = nullptr;
    LaserOptionsBox* laserBox = nullptr;
    QDockWidget* laserDock = nullptr;
    QString projectPath;
    QByteArray savedSnapshot;
    QByteArray defaultSnapshot;
    QHash<QWidget*, QString> pageStatus;
    QString statusLine;
    QStringList loadProblems;  // of the last project load
    bool loadingProject = false;

    std::vector<Section> sections;
    std::vector<Tab> tabList;  // in tab-widget order
};
