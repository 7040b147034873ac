/*
 * Builds the window from pages and settings boxes that each hand over a save and a load callback,
 * then drives project files, the session file and the unsaved-work check through those callbacks.
 * Unsaved work is found by comparing a compact text of all sections with savedSnapshot, so no page
 * raises a changed flag. Construction order matters: pages and boxes join, menus are built,
 * defaultSnapshot is taken, and only then is the session restored. A tab has two numbers, the
 * fixed slot stored in files and its position in the tab widget; tabList translates between them.
 */
#include "app/main_window.h"

#include "app/options_dialog.h"
#include "app/project_store.h"
#include "pages/conversational/conversational_page.h"
#include "pages/mill3d/mill3d_page.h"
#include "pages/cut2d/cut2d_page.h"
#include "pages/tube/tube_page.h"
#include "pages/engrave/engrave_page.h"
#include "pages/nest/nest_page.h"
#include "common/dialogs.h"
#include "common/file_io.h"
#include "common/page_layout.h"
#include "common/wheel_guard.h"
#include "settings/laser_options_box.h"
#include "settings/plasma_options_box.h"
#include "common/units.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaType>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Hovering a menu item shows its status tip in place of the status line, and
// an empty tip (every item here has one) blanks it; the line comes back as soon
// as the tip is gone.
class StatusTipKeeper : public QObject {
public:
    // The window is parent and watched object at once, so the keeper lives exactly as long as it
    // is needed. The line comes as a callback because it has to be read when a tip ends, not when
    // the keeper is made.
    StatusTipKeeper(QMainWindow* window, std::function<QString()> line)
        : QObject(window), window_(window), line_(std::move(line))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Everything but the window's own status tips passes through untouched.
        if (watched != window_ || event->type() != QEvent::StatusTip)
            return false;
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        window_->statusBar()->showMessage(tip.isEmpty() ? line_() : tip);
        // True ends the event here; otherwise QMainWindow would go on to show the empty tip itself
        // and blank the bar.
        return true;
    }

private:
    QMainWindow* window_;
    std::function<QString()> line_;
};

const QString kProjectFilter = "Tarnivox projects (*.tvox)";

// Only the last suffix is dropped: "bracket.v2.tvox" reads "bracket.v2".
QString titleName(const QString& path) { return QFileInfo(path).completeBaseName(); }

// The shortest text that reads back exactly, never in exponent form: a feed
// of 100000 mm/min reads "100000", not "1e+05".
QString shortest(double v) { return QString::number(v, 'f', QLocale::FloatingPointShortest); }

}  // namespace

MainWindow::MainWindow(QWidget* parent, const std::function<void(MainWindow&)>& joinFirst) : QMainWindow(parent)
{
    // Outlines travel in the pages' nestPart signal.
    qRegisterMetaType<quenmo::Profile>("quenmo::Profile");
    guardFieldsFromWheel();
    resize(1280, 800);
    setProjectPath(QString());

    // Load order of the sections; each present page or box joins its own.
    for (const char* key : {"plasma", "laser", "cut2d", "mill3d", "nest", "conversational", "engrave", "tube"})
        sections.push_back(Section{key, {}, {}, {}, {}});

    tabs = new QTabWidget(this);

    cut2dPage = new Cut2DPage(this);
    // The section was seeded above with nothing carried, so joining only stores the callbacks
    // here; the load runs later, from loadProject.
    joinSection("cut2d", [this] { return cut2dPage->saveCut2DState(); },
                [this](const QJsonObject& s) { cut2dPage->loadCut2DState(s); });

    tabs->setIconSize(QSize(20, 20));
    joinTab(TabCut2D, cut2dPage, "2D Cut", ":/icons/tab-cut2d.svg", [this] { cut2dPage->openDxf(); },
            [this] { cut2dPage->saveGcode(); });

    mill3dPage = new Mill3DPage(this);
    joinSection("mill3d", [this] { return mill3dPage->saveMill3DState(); },
                [this](const QJsonObject& s) { mill3dPage->loadMill3DState(s); });
    joinTab(TabMill3D, mill3dPage, "Mill 3D", ":/icons/tab-mill3d.svg", [this] { mill3dPage->openModel(); },
            [this] { mill3dPage->saveGcode(); });
    connect(mill3dPage, &Mill3DPage::status, this, [this](const QString& m) { setPageStatus(mill3dPage, m); });
    // The lambda looks up nestPage when the signal fires, so it can be connected before that page
    // is created.
    connect(mill3dPage, &Mill3DPage::nestPart, this,
            [this](QString name, quenmo::Profile outline) { onNestPart(name, outline); });

    nestPage = new NestPage(this);
    joinSection("nest", [this] { return nestPage->saveNestState(); },
                [this](const QJsonObject& s) { nestPage->loadNestState(s); });
    joinTab(TabNest, nestPage, "Nest", ":/icons/tab-nest.svg", [this] { nestPage->addParts(); },
            [this] { nestPage->saveGcode(); });

    convPage = new ConversationalPage(this);
    joinSection("conversational", [this] { return convPage->saveConversationalState(); },
                [this](const QJsonObject& s) { convPage->loadConversationalState(s); });
    // The empty openInput makes the Open action do nothing while this tab is in front.
    joinTab(TabConversational, convPage, "Conversational", ":/icons/tab-conv.svg", {},
            [this] { convPage->saveGcode(); });
    connect(convPage, &ConversationalPage::status, this, [this](const QString& m) { setPageStatus(convPage, m); });
    connect(convPage, &ConversationalPage::nestPart, this,
            [this](QString name, quenmo::Profile outline) { onNestPart(name, outline); });

    engravePage = new EngravePage(this);
    joinSection("engrave", [this] { return engravePage->saveEngraveState(); },
                [this](const QJsonObject& s) { engravePage->loadEngraveState(s); });
    joinTab(TabEngrave, engravePage, "Engrave", ":/icons/tab-engrave.svg", [this] { engravePage->openImage(); },
            [this] { engravePage->saveGcode(); });

    tubePage = new TubePage(this);
    joinSection("tube", [this] { return tubePage->saveTubeState(); },
                [this](const QJsonObject& s) { tubePage->loadTubeState(s); });
    // The Tube tab shows the 2D Cut icon.
    joinTab(TabTube, tubePage, "Tube", ":/icons/tab-cut2d.svg", [this] { tubePage->openInput(); },
            [this] { tubePage->saveGcode(); });
    connect(tubePage, &TubePage::status, this, [this](const QString& m) { setPageStatus(tubePage, m); });
    setCentralWidget(tabs);

    // All tabs have to be in place by now: the filter works from their texts and hides them by
    // position.
    applyTabFilter();

    plasmaBox = new PlasmaOptionsBox(nullptr);
    plasmaDock = new QDockWidget("Plasma Torch Settings", this);
    // Both boxes are taller than a laptop screen when their docks are shown
    // together: they scroll inside the dock rather than stretch the window.
    plasmaDock->setWidget(verticalScroller(plasmaBox));
    plasmaDock->setObjectName("plasmaDock");
    addDockWidget(Qt::RightDockWidgetArea, plasmaDock);
    // Both docks start hidden and are brought up by their toggle actions in the View menu and
    // toolbar.
    plasmaDock->hide();
    // The chart choice keys outlive a project that has no plasma section: loadProject strips them
    // from the start-up values before the box loads, so the box sees no value for them.
    joinSection("plasma", [this] { return plasmaBox->savePlasmaState(); },
                [this](const QJsonObject& s) { plasmaBox->loadPlasmaState(s); }, PlasmaOptionsBox::chartChoiceKeys());
    // The pages were built before the boxes, so they get the pointers now, ahead of the session
    // restore that loads their sections.
    tubePage->plasmaBox = plasmaBox;
    nestPage->plasmaBox = plasmaBox;

    laserBox = new LaserOptionsBox(nullptr);
    laserDock = new QDockWidget("Laser Settings", this);
    laserDock->setWidget(verticalScroller(laserBox));
    laserDock->setObjectName("laserDock");
    addDockWidget(Qt::RightDockWidgetArea, laserDock);
    laserDock->hide();
    joinSection("laser", [this] { return laserBox->saveLaserState(); },
                [this](const QJsonObject& s) { laserBox->loadLaserState(s); });
    engravePage->laserBox = laserBox;
    tubePage->laserBox = laserBox;
    nestPage->laserBox = laserBox;
    cut2dPage->setSettingsBoxes(plasmaBox, laserBox);

    showLine("Ready");
    // The window owns the keeper, so no pointer to it is stored. It returns whatever statusLine
    // holds at that moment, not the "Ready" set just above.
    new StatusTipKeeper(this, [this] { return statusLine; });

    connect(cut2dPage, &Cut2DPage::status, this, [this](const QString& m) { setPageStatus(cut2dPage, m); });
    connect(engravePage, &EngravePage::status, this, [this](const QString& m) { setPageStatus(engravePage, m); });
    connect(nestPage, &NestPage::status, this, [this](const QString& m) { setPageStatus(nestPage, m); });
    // These connections have to exist before restoreSession runs below, or problems met while the
    // session loads would be lost.
    connect(cut2dPage, &Cut2DPage::loadProblem, this, [this](const QString& m) { noteLoadProblem(m); });
    connect(mill3dPage, &Mill3DPage::loadProblem, this, [this](const QString& m) { noteLoadProblem(m); });
    connect(engravePage, &EngravePage::loadProblem, this, [this](const QString& m) { noteLoadProblem(m); });
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { onTabChanged(index); });
    connect(cut2dPage, &Cut2DPage::nestPart, this,
            [this](QString name, quenmo::Profile outline) { onNestPart(name, outline); });
    connect(plasmaBox, &PlasmaOptionsBox::cutChartApplied, this,
            [this](double kerf, double feed, double pierceSec) { onCutChartApplied(kerf, feed, pierceSec); });

    // Needs both docks, since it takes their toggle actions.
    buildMenus();
    if (joinFirst)
        joinFirst(*this);

    // Taken once all sections have joined and before the session changes them. loadProject fills
    // missing sections from this text, and saveSession compares with it to see whether there is
    // anything worth keeping.
    defaultSnapshot = compactProject();
    // A freshly started window thus counts as unmodified.
    savedSnapshot = defaultSnapshot;

    if (restoreSession()) {
        const QString restored =
            projectPath.isEmpty() ? QString("Restored your last session — File ▸ New Project to start fresh.")
                                  : QString("Restored your last session (%1).").arg(titleName(projectPath));
        // What could not be read stays on the line until the next message;
        // otherwise the current page's own line comes back after 8 s rather
        // than an empty bar.
        const QString shown = withLoadProblems(restored);
        showLine(shown);
        if (loadProblems.isEmpty()) {
            // If another message has replaced the restore text within the 8 s, the comparison
            // fails and that message stays. With the window as context object, the timer does
            // nothing once the window is gone.
            QTimer::singleShot(8000, this, [this, shown] {
                if (statusLine == shown)
                    onTabChanged(tabs->currentIndex());
            });
        }
    }
}

// Reports count only while loadProject is running the section loaders; the same signal at another
// time is dropped here.
void MainWindow::noteLoadProblem(const QString& message)
{
    if (loadingProject)
        loadProblems << message;
}

// With two problems the result reads "Opened project a.tvox  —  first; second"; with none the
// message comes back unchanged.
QString MainWindow::withLoadProblems(const QString& message) const
{
    return loadProblems.isEmpty() ? message : message + "  —  " + loadProblems.join("; ");
}

// Fills the entry already seeded under this key, which keeps its place in the load order; an
// unknown key is appended and so loads last. Joining the same key again replaces its callbacks.
void MainWindow::joinSection(const QString& key, SaveSection save, LoadSection load,
                             const QStringList& keptWhenMissing)
{
    for (Section& s : sections) {
        if (s.key == key) {
            // A section that arrived before its reader is handed over now.
            const bool handOver = !s.load && !s.carried.isEmpty();
            // handOver had to be worked out before this point, because storing the new callback
            // hides whether a reader was there earlier.
            s.save = std::move(save);
            s.load = std::move(load);
            s.keptWhenMissing = keptWhenMissing;
            if (handOver && s.load)
                s.load(s.carried);
            // Once a save callback exists the page is the source of the section, and the carried
            // copy would only go stale.
            s.carried = {};
            return;
        }
    }
    sections.push_back(Section{key, std::move(save), std::move(load), {}, keptWhenMissing});
}

// Puts the entry at the same index in tabList and in the tab widget. currentTab and tabIndexOfSlot
// rely on the two staying parallel, so tabs must not be added, moved or removed in one of them
// alone.
void MainWindow::joinTab(int slot, QWidget* page, const QString& text, const QString& icon,
                         std::function<void()> openInput, std::function<void()> saveGcode)
{
    // Tabs keep their fixed order whichever of them exist.
    int index = 0;
    // Example: with slots 0, 1 and 5 present, Conversational (slot 4) stops at index 2 and pushes
    // Nest to index 3.
    while (index < int(tabList.size()) && tabList[index].slot < slot)
        ++index;
    tabList.insert(tabList.begin() + index, Tab{slot, page, std::move(openInput), std::move(saveGcode)});
    tabs->insertTab(index, page, QIcon(icon), text);
}

// Gives -1 for a slot without a tab; selectTab accepts that and falls back to the first visible
// tab.
int MainWindow::tabIndexOfSlot(int slot) const
{
    for (int i = 0; i < int(tabList.size()); ++i)
        if (tabList[i].slot == slot)
            return i;
    return -1;
}

// Null when the tab widget has no current tab. The pointer leads into tabList, so it must not be
// kept across a joinTab call, which can move the entries.
const MainWindow::Tab* MainWindow::currentTab() const
{
    const int index = tabs->currentIndex();
    return (index >= 0 && index < int(tabList.size())) ? &tabList[index] : nullptr;
}

// The text is stored as well as shown, because the tip keeper and the closing menus put statusLine
// back. A message sent straight to the status bar would be lost after the next tip.
void MainWindow::showLine(const QString& message)
{
    statusLine = message;
    statusBar()->showMessage(message);
}

// A page in the background only has its text recorded; onTabChanged shows it when that tab comes
// to the front. Each page keeps just its latest message.
void MainWindow::setPageStatus(QWidget* page, const QString& message)
{
    pageStatus[page] = message;
    if (tabs->currentWidget() == page)
        showLine(message);
}

// Also called directly with the current index, when the restore message has had its 8 s.
void MainWindow::onTabChanged(int index)
{
    // A page that cleared its line keeps it clear; only one that never
    // reported reads "Ready".
    const auto recorded = pageStatus.constFind(tabs->widget(index));
    showLine(recorded != pageStatus.constEnd() ? *recorded : QString("Ready"));
}

// An index that is -1, out of range or hidden by the tab filter selects the first visible tab
// instead. If no tab is visible, the current one stays.
void MainWindow::selectTab(int index)
{
    if (index >= 0 && index < tabs->count() && tabs->isTabVisible(index)) {
        tabs->setCurrentIndex(index);
        return;
    }
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->isTabVisible(i)) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
}

// Changes only the path and the title; savedSnapshot is left to the load and save methods. An
// empty path means untitled work, which is the test used when saving, asking and closing.
void MainWindow::setProjectPath(const QString& path)
{
    projectPath = path;
    setWindowTitle(path.isEmpty() ? QString("Tarnivox") : QString("Tarnivox — %1").arg(titleName(path)));
}

// Serves the nestPart signals of the 2D Cut, Mill 3D and Conversational pages.
void MainWindow::onNestPart(QString name, quenmo::Profile outline)
{
    nestPage->addPart(name, outline);
    selectTab(tabIndexOfSlot(TabNest));
}

void MainWindow::onCutChartApplied(double kerf, double feed, double pierceSec)
{
    // The return value is what the 2D Cut fields hold afterwards, and the status line reports
    // that. The Nest page receives the kerf and feed of the row itself, and no pierce time.
    const Cut2DPage::ChartValuesTaken taken = cut2dPage->applyCutChart(kerf, feed, pierceSec);
    nestPage->setKerfFeed(kerf, feed);
    // A row beyond what the fields hold is cut as they clamp it: say that.
    showLine(QString("Cut chart applied — kerf %1 mm, feed %2 mm/min, pierce %3 s")
                 .arg(shortest(taken.kerf), shortest(taken.feed), shortest(taken.pierceSec)));
}

// ---- project and session files ----

QJsonObject MainWindow::projectToJson() const
{
    QJsonObject project;
    project.insert("app", "Tarnivox");
    project.insert("version", 1);
    for (const Section& s : sections)
        project.insert(s.key, s.save ? s.save() : s.carried);
    // The slot is stored, not the tab position, so the number means the same page when fewer tabs
    // exist: Nest as the third of three tabs still stores 5. With no current tab 0 is stored, the
    // same as for 2D Cut.
    const Tab* tab = currentTab();
    project.insert("activeTab", tab ? tab->slot : 0);
    return project;
}

// The defaults, the last saved state and the present state are compared byte for byte, so each has
// to come from compactProjectText.
QByteArray MainWindow::compactProject() const
{
    return compactProjectText(projectToJson());
}

// Runs every joined save callback on each call, so a save callback must give the same result for
// unchanged fields and must not alter anything.
bool MainWindow::isModified() const { return compactProject() != savedSnapshot; }

// An empty path means a new project: nothing is read, the project object stays empty and every
// section takes its start-up values. The path and title are left to the callers, since a session
// file is loaded here too but must not become the project path.
bool MainWindow::loadProject(const QString& path)
{
    QJsonObject project;
    QString error;
    // Reading comes before any change of state, so a file that cannot be read leaves the current
    // work as it is.
    if (!path.isEmpty() && !readProject(path, project, error)) {
        dialogs::warning(this, "Open Project", error);
        return false;
    }
    // Starting empty keeps the problems of an earlier load out of this load's message.
    loadProblems.clear();
    // Every page's line spoke of the state being replaced; a page that reports
    // while its section loads sets its own again.
    pageStatus.clear();
    loadingProject = true;
    // A section the file lacks (all of them for a new project) comes back as
    // the window started: an empty object would leave some fields as the
    // last project had them.
    const QJsonObject pristine = QJsonDocument::fromJson(defaultSnapshot).object();
    for (Section& s : sections) {
        const QJsonValue stored = project.value(s.key);
        QJsonObject section = stored.toObject();
        // A stored value of another type, such as a number or null, counts as missing. An object
        // that is present but empty does not, and goes to the loader as it is.
        if (!stored.isObject()) {
            section = pristine.value(s.key).toObject();
            for (const QString& key : s.keptWhenMissing)
                section.remove(key);
        }
        // A section without a reader is held as raw JSON, and projectToJson writes it back.
        if (s.load)
            s.load(section);
        else
            s.carried = section;
    }
    loadingProject = false;
    const qint64 slot = project.value("activeTab").toInteger(0);
    // The range is checked while the value is still 64 bits wide, before the cast to int. A stored
    // 7 gives -1 and so the first visible tab; a project without the key gives slot 0.
    selectTab(slot >= 0 && slot < TabSlotCount ? tabIndexOfSlot(int(slot)) : -1);
    // Taken from the pages after loading, not from the file's text, so values that a page fills in
    // or adjusts on load do not count as edits. It follows selectTab because the active tab is
    // part of the project object.
    savedSnapshot = compactProject();
    return true;
}

bool MainWindow::writeProject(const QString& path)
{
    // The state is captured once, so the snapshot below describes exactly what went into the file.
    // If the write fails, savedSnapshot stays and the work still counts as modified.
    const QJsonObject project = projectToJson();
    if (!file_io::writeFileAtomically(path, projectFileText(project))) {
        dialogs::warning(this, "Save Project", "Cannot write " + path);
        return false;
    }
    savedSnapshot = compactProjectText(project);
    return true;
}

QString MainWindow::sessionFilePath() const
{
    // The leading :: picks the free function of the same name; without it the method would call
    // itself without end.
    return ::sessionFilePath();
}

bool MainWindow::saveSession()
{
    const QString path = sessionFilePath();
    // Without a session path there is nothing to write, and true keeps closeEvent from asking
    // about it.
    if (path.isEmpty())
        return true;
    QJsonObject session = projectToJson();
    // A window in its start-up state needs no session, and an older file has to go or it would
    // bring back earlier work. The comparison comes before "sessionOf" is added, since the
    // defaults hold no such key.
    if (compactProjectText(session) == defaultSnapshot) {
        QFile::remove(path);
        return true;
    }
    // Records which project the state belongs to, for restoreSession to read back; it is empty for
    // untitled work.
    session.insert("sessionOf", projectPath);
    return file_io::writeFileAtomically(path, projectFileText(session));
}

// False means the window keeps its start-up state, and the constructor then shows no restore
// message.
bool MainWindow::restoreSession()
{
    const QString path = sessionFilePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    if (!loadProject(path))
        return false;
    // loadProject does not hand out the object it read, so the file is read a second time just for
    // "sessionOf".
    QByteArray data;
    QString sessionOf;
    if (file_io::readRegularFile(path, kMaxProjectBytes, data))
        sessionOf = QJsonDocument::fromJson(data).object().value("sessionOf").toString();
    // loadProject has just recorded the restored state as saved. The snapshot is therefore moved
    // back below: to the defaults for untitled work, otherwise to the text of the project file if
    // it can be read.
    setProjectPath(sessionOf);
    // Edits left unsaved at the last close are still unsaved now; untitled
    // work was never saved at all.
    if (sessionOf.isEmpty())
        savedSnapshot = defaultSnapshot;
    else if (file_io::readRegularFile(sessionOf, kMaxProjectBytes, data))
        savedSnapshot = compactProjectText(QJsonDocument::fromJson(data).object());
    return true;
}

// True means the caller may go ahead: nothing was modified, the save succeeded or the user chose
// Discard.
bool MainWindow::askSaveBeforeReplacing(const QString& title, const QString& before)
{
    if (!isModified())
        return true;
    // Example: with shelf.tvox open the question reads "Save changes to shelf before closing?".
    const QString text = projectPath.isEmpty()
                             ? QString("Save the current state as a project before %1?").arg(before)
                             : QString("Save changes to %1 before %2?").arg(titleName(projectPath), before);
    const auto answer = dialogs::question(this, title, text,
                                          QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                          QMessageBox::Save);
    // A cancelled file dialog or a failed write returns false here, so the caller stops and the
    // work stays in the window.
    if (answer == QMessageBox::Save)
        return saveProject();
    return answer == QMessageBox::Discard;
}

// The question comes first and the session is written after it. Choosing Discard leaves the edits
// out of the project file, but the session still records them for the next start.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // Untitled work is not asked about: the session brings it back at the next start.
    if (!projectPath.isEmpty() && !askSaveBeforeReplacing("Tarnivox", "closing")) {
        event->ignore();
        return;
    }
    if (!saveSession()) {
        const auto answer = dialogs::question(
            this, "Tarnivox",
            "Cannot write " + sessionFilePath() + "\nThis work will not be restored at the next start. Close anyway?",
            QMessageBox::Close | QMessageBox::Cancel, QMessageBox::Cancel);
        // Anything but Close, the preselected Cancel included, keeps the window open, as the work
        // would exist nowhere else.
        if (answer != QMessageBox::Close) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::newProject()
{
    // One question is asked either way: modified work gets the save question, unmodified work a
    // plain yes or no with No preselected.
    if (isModified()) {
        if (!askSaveBeforeReplacing("New Project", "starting a new project"))
            return;
    } else if (dialogs::question(this, "New Project", "Discard the current state and start a new project?",
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // With an empty path no file is read, so this call cannot fail and its result is not needed.
    loadProject(QString());
    // The NC1 import is no part of a project, so loading does not end it.
    if (tubePage && tubePage->nc1Active)
        tubePage->clearNc1();
    setProjectPath(QString());
    const QString session = sessionFilePath();
    // The old session goes now rather than at closing, so a run that ends without closeEvent does
    // not bring the replaced work back.
    if (!session.isEmpty())
        QFile::remove(session);
    showLine("New project");
}

void MainWindow::openProject()
{
    // Asked before the file dialog, while projectPath still names the current work, so Save writes
    // to the right file.
    if (!askSaveBeforeReplacing("Open Project", "opening another project"))
        return;
    const QString path = dialogs::getOpenFileName(this, "Open Project", QString(), kProjectFilter);
    if (path.isEmpty() || !loadProject(path))
        return;
    // Reached only after a successful load; a cancelled or failed open keeps the old path and
    // title.
    setProjectPath(path);
    showLine(withLoadProblems("Opened project " + path));
}

bool MainWindow::saveProject()
{
    // Untitled work has no file to write to, so Save turns into Save As.
    if (projectPath.isEmpty())
        return saveProjectAs();
    if (!writeProject(projectPath))
        return false;
    showLine("Saved project " + projectPath);
    return true;
}

bool MainWindow::saveProjectAs()
{
    const QString path = dialogs::getSaveFileName(this, "Save Project", QString(), kProjectFilter);
    if (path.isEmpty() || !writeProject(path))
        return false;
    // The new path is taken over only after the write succeeded, so a failed Save As leaves the
    // project tied to its earlier file.
    setProjectPath(path);
    showLine("Saved project " + path);
    return true;
}

// ---- Options ----

void MainWindow::showOptionsDialog()
{
    // An empty message means the dialog was cancelled, and the status line is left alone.
    const QString message = runOptionsDialog(this);
    if (!message.isEmpty())
        showLine(message);
}

// ---- tab filter, menus, toolbar, About ----

void MainWindow::applyTabFilter()
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    const std::vector<int> listed = programListedTabs(texts);
    // An empty list means no filtering: all tabs stay as they are.
    if (listed.empty())
        return;
    // Remembered before hiding starts, because QTabWidget moves to another tab when the current
    // one is hidden. selectTab then returns to it if it is still visible: with tabs 0 and 5 listed
    // and tab 2 in front, tab 0 comes forward.
    const int current = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i)
        tabs->setTabVisible(i, std::find(listed.begin(), listed.end(), i) != listed.end());
    selectTab(current);
}

// Creates each shared action once and adds it to both menu and toolbar, so the two stay in step.
// It appends to the menu bar, so a second call would add a second set of menus.
void MainWindow::buildMenus()
{
    auto makeAction = [this](const QString& text, const QString& icon, const QKeySequence& key,
                             std::function<void()> handler) {
        auto* action = new QAction(QIcon(":/icons/" + icon + ".svg"), text, this);
        if (!key.isEmpty())
            action->setShortcut(key);
        connect(action, &QAction::triggered, this, [handler] { handler(); });
        return action;
    };
    QAction* newAction = makeAction("&New Project", "act-new", QKeySequence::New, [this] { newProject(); });
    // The plain Open and Save shortcuts belong to the active tab's input and G-code; the project
    // commands take the Shift variants, so the two pairs must stay distinct.
    QAction* openProjectAction = makeAction("Open &Project…", "act-open", QKeySequence("Ctrl+Shift+O"),
                                            [this] { openProject(); });
    QAction* saveProjectAction = makeAction("Save Pro&ject", "act-save", QKeySequence("Ctrl+Shift+S"),
                                            [this] { saveProject(); });
    QAction* openInputAction = makeAction("&Open…", "act-open", QKeySequence::Open, [this] { openForActiveTab(); });
    openInputAction->setToolTip("Open input for the active tab (DXF / model / parts)");
    QAction* saveGcodeAction = makeAction("&Save G-code…", "act-save", QKeySequence::Save,
                                          [this] { saveGcodeForActiveTab(); });
    QAction* optionsAction = makeAction("&Options…", "act-gear", QKeySequence(), [this] { showOptionsDialog(); });

    // The docks supply these actions themselves, so the check mark follows the dock even when it
    // is closed by its own button. A missing dock gives null, and its entries are left out below.
    QAction* plasmaToggle = plasmaDock ? plasmaDock->toggleViewAction() : nullptr;
    QAction* laserToggle = laserDock ? laserDock->toggleViewAction() : nullptr;
    if (plasmaToggle)
        plasmaToggle->setIcon(QIcon(":/icons/act-torch.svg"));
    if (laserToggle)
        laserToggle->setIcon(QIcon(":/icons/act-laser.svg"));

    QMenu* fileMenu = menuBar()->addMenu("&File");
    fileMenu->addAction(newAction);
    fileMenu->addAction(openProjectAction);
    fileMenu->addAction(saveProjectAction);
    QAction* saveAsAction = fileMenu->addAction("Save Project &As…");
    connect(saveAsAction, &QAction::triggered, this, [this] { saveProjectAs(); });
    fileMenu->addSeparator();
    fileMenu->addAction(openInputAction);
    fileMenu->addAction(saveGcodeAction);
    fileMenu->addSeparator();
    QAction* exitAction = fileMenu->addAction("E&xit");
    exitAction->setShortcut(QKeySequence::Quit);
    // quit() first asks the open windows to close, so Exit also passes through closeEvent and can
    // be cancelled there.
    connect(exitAction, &QAction::triggered, qApp, &QCoreApplication::quit);

    QMenu* viewMenu = menuBar()->addMenu("&View");
    if (plasmaToggle)
        viewMenu->addAction(plasmaToggle);
    if (laserToggle)
        viewMenu->addAction(laserToggle);

    QMenu* toolsMenu = menuBar()->addMenu("&Tools");
    toolsMenu->addAction(optionsAction);

    QToolBar* toolbar = addToolBar("Main");
    toolbar->setObjectName("mainToolbar");
    toolbar->setIconSize(QSize(20, 20));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addAction(newAction);
    toolbar->addAction(openProjectAction);
    toolbar->addAction(saveProjectAction);
    toolbar->addSeparator();
    toolbar->addAction(openInputAction);
    toolbar->addAction(saveGcodeAction);
    toolbar->addSeparator();
    if (plasmaToggle)
        toolbar->addAction(plasmaToggle);
    if (laserToggle)
        toolbar->addAction(laserToggle);
    toolbar->addAction(optionsAction);

    QMenu* helpMenu = menuBar()->addMenu("&Help");
    QAction* aboutAction = helpMenu->addAction("&About Tarnivox…");
    connect(aboutAction, &QAction::triggered, this, [this] { showAbout(); });
    // A tip of the last item hovered would otherwise outstay its menu.
    for (QMenu* menu : {fileMenu, viewMenu, toolsMenu, helpMenu})
        connect(menu, &QMenu::aboutToHide, this, [this] { statusBar()->showMessage(statusLine); });

    // The wordmark fills the top 680 x 136 units of the drawing.
    QSvgRenderer renderer(QString(":/icons/zandor_icon_v8.svg"));
    renderer.setViewBox(QRectF(0, 0, 680, 136));
    const int logoWidth = 120;
    // Keeps the proportions of the drawing: 136 * 120 / 680 gives a height of 24.
    const int logoHeight = int(std::lround(136.0 * logoWidth / 680.0));
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels to stay sharp on scaled screens: a ratio of 1.5 gives
    // 180 x 36. Once the ratio is set on it, painting below uses the logical 120 x 24 size.
    QPixmap logo(int(std::lround(logoWidth * ratio)), int(std::lround(logoHeight * ratio)));
    logo.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so it is cleared before the drawing goes on top.
    logo.fill(Qt::transparent);
    {
        // The inner block ends the painter before the label takes the pixmap, which must not be
        // copied while it is being painted on.
        QPainter painter(&logo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, logoWidth, logoHeight));
    }
    auto* logoLabel = new QLabel(this);
    logoLabel->setObjectName("makerLogo");
    logoLabel->setPixmap(logo);
    logoLabel->setContentsMargins(8, 2, 8, 2);
    menuBar()->setCornerWidget(logoLabel, Qt::TopRightCorner);
}

// Runs the handler given to joinTab for the tab in front; without a tab or a handler the action
// quietly does nothing.
void MainWindow::openForActiveTab()
{
    const Tab* tab = currentTab();
    if (tab && tab->openInput)
        tab->openInput();
}

void MainWindow::saveGcodeForActiveTab()
{
    const Tab* tab = currentTab();
    if (tab && tab->saveGcode)
        tab->saveGcode();
}

void MainWindow::showAbout()
{
    dialogs::about(this, "About Tarnivox",
                   "<b>Tarnivox</b><br>Tarnivox — 2D cutting, 3D milling, nesting and conversational "
                   "programming.<br>Engine: quenmo_kernel (headless, zero-dependency).");
}
