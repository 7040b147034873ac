// The main window as the user meets it: start-up, status line, tabs, the
// project and session files, the close question, menus, Options and About.
#include "common/dialogs.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "common/units.h"
#include "tests/window_test_util.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <deque>

namespace {

// Indexed by tab slot, so the order must match the slot constants; the tests read entry TabEngrave
// (2) as "Engrave" and TabNest (5) as "Nest". Any new slot needs an entry in both arrays.
const char* const kTabTexts[TabSlotCount] = {"2D Cut", "Mill 3D", "Engrave", "Tube", "Conversational", "Nest"};
// Runs parallel to kTabTexts. Entries are bare names that addMissingTabs turns into
// ":/icons/<name>.svg"; Tube shares the picture of 2D Cut.
const char* const kTabIcons[TabSlotCount] = {"tab-cut2d", "tab-mill3d", "tab-engrave", "tab-cut2d", "tab-conv", "tab-nest"};

// Tests put a regular file, a folder, a FIFO or a symbolic link at the session path, so each kind
// has to go. The isSymLink test matters because exists() follows the link and reports false when
// the target is gone. Removing a link leaves its target alone, which is what keeps /dev/zero out
// of it.
void removeSession()
{
    const QString path = sessionPath();
    QFileInfo info(path);
    if (info.isDir())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

// Returns true only when the file opened and every byte was accepted. The file is closed on
// return, so a window built next reads the full text.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A file that cannot be opened reads as empty bytes, which parse to an empty JSON object. Checks
// on a stored key then fail by value rather than crash.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One record serves three lists. For questions and messages, text is the wording shown; for file
// dialogs it holds the name filter.
struct Asked {
    QString title;
    QString text;
};

// Answers the window's questions from a queue and records every box.
class Fixture : public ::testing::Test {
protected:
    // Runs before each test builds its window, because the MainWindow constructor already reads
    // the session file. Leftover settings or a leftover session would change the start state that
    // the tests compare against.
    void SetUp() override
    {
        QSettings().clear();
        removeSession();
        // Several tests create the session file directly with writeText, mkfifo or a link, and
        // none of those calls creates the parent folder.
        QDir().mkpath(QFileInfo(sessionPath()).path());
        dialogs::Responder r;
        // Answers are taken from the front of the queue, one for each question. With an empty
        // queue the reply is Cancel, so an unexpected question neither blocks the run nor discards
        // anything, and it still shows up in the questions list.
        r.question = [this](const QString& title, const QString& text, QMessageBox::StandardButtons) {
            questions.push_back({title, text});
            if (answers.empty())
                return QMessageBox::Cancel;
            const auto a = answers.front();
            answers.pop_front();
            return a;
        };
        r.message = [this](const QString& title, const QString& text) { messages.push_back({title, text}); };
        // Open and save dialogs both return chosenFile, so a test sets it before the call. The
        // title and filter are recorded, which also lets a test prove that no dialog appeared.
        r.openFile = [this](const QString& title, const QString&, const QString& filter) {
            fileDialogs.push_back({title, filter});
            return chosenFile;
        };
        r.saveFile = [this](const QString& title, const QString&, const QString& filter) {
            fileDialogs.push_back({title, filter});
            return chosenFile;
        };
        dialogs::setResponder(r);
        // A fatal failure here skips the test body, so no test runs with paths built from an
        // unusable folder.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The responder's lambdas hold this fixture's address, so they must be dropped before the
        // fixture is destroyed.
        dialogs::setResponder({});
        removeSession();
        QSettings().clear();
    }

    // A stand-in section for state the user edits; the window carries it like
    // any page's section.
    // It takes the place of the Mill 3D page's section before the window
    // takes its pristine snapshot and restores the session.
    void joinFake(MainWindow& w)
    {
        // Both lambdas work on the fixture's member, not on a copy. Assigning to fake in a test is
        // therefore an edit the window is not told about; it finds out when it next collects the
        // section. The window must not outlive the fixture, which holds for windows local to a
        // test body.
        w.joinSection("mill3d", [this] { return fake; }, [this](const QJsonObject& s) { fake = s; });
    }
    // The result goes in as the constructor's second argument, so the section is joined during
    // construction. Calling joinFake on a finished window would be too late for a restored
    // session.
    std::function<void(MainWindow&)> withFake()
    {
        return [this](MainWindow& w) { joinFake(w); };
    }
    // Stand-in pages for the tabs this build has no page for.
    void addMissingTabs(MainWindow& w)
    {
        for (int slot = 0; slot < TabSlotCount; ++slot) {
            bool present = false;
            for (int i = 0; i < w.tabWidget()->count(); ++i)
                present = present || w.tabWidget()->tabText(i) == kTabTexts[slot];
            if (!present)
                w.joinTab(slot, new QWidget(&w), kTabTexts[slot], QString(":/icons/%1.svg").arg(kTabIcons[slot]), {},
                          {});
        }
    }
    QString status(MainWindow& w) { return w.statusBar()->currentMessage(); }
    QString path(const char* name) { return dir.filePath(name); }

    QTemporaryDir dir;
    // Content of the "mill3d" section as the window sees it. An empty object is its default state,
    // since that is what it holds when the pristine snapshot is taken.
    QJsonObject fake;
    // Tests usually assign a whole new list, which also throws away answers left over from an
    // earlier step.
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<Asked> questions;
    std::vector<Asked> messages;
    std::vector<Asked> fileDialogs;
    QString chosenFile;
};

// ---- start-up ----

TEST(Startup, PaletteStyleAndNamesAreTheProgramsOwn)
{
    prepareApplication(*qApp);
    const QPalette p = QApplication::palette();
    // Each row names one colour group and role, so a failure points at the exact entry through the
    // trace.
    struct Case {
        const char* name;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        QColor colour;
    };
    // The rows sample different groups on purpose. Window text is read from Inactive and button
    // from Disabled, so a colour set for the active group alone would fail, while the two disabled
    // text rows expect a grey of their own.
    const Case cases[] = {
        {"window", QPalette::Active, QPalette::Window, QColor(37, 39, 43)},
        {"window text", QPalette::Inactive, QPalette::WindowText, QColor(220, 223, 228)},
        {"base", QPalette::Active, QPalette::Base, QColor(28, 30, 33)},
        {"alternate base", QPalette::Active, QPalette::AlternateBase, QColor(37, 39, 43)},
        {"text", QPalette::Active, QPalette::Text, QColor(220, 223, 228)},
        {"button", QPalette::Disabled, QPalette::Button, QColor(55, 58, 64)},
        {"button text", QPalette::Active, QPalette::ButtonText, QColor(220, 223, 228)},
        {"tool tip base", QPalette::Active, QPalette::ToolTipBase, QColor(28, 30, 33)},
        {"tool tip text", QPalette::Active, QPalette::ToolTipText, QColor(220, 223, 228)},
        {"highlight", QPalette::Active, QPalette::Highlight, QColor(42, 130, 218)},
        {"highlighted text", QPalette::Active, QPalette::HighlightedText, QColor(255, 255, 255)},
        {"disabled text", QPalette::Disabled, QPalette::Text, QColor(128, 131, 137)},
        {"disabled button text", QPalette::Disabled, QPalette::ButtonText, QColor(128, 131, 137)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.color(c.group, c.role), c.colour);
    }
    EXPECT_EQ(QApplication::style()->name().toLower(), QString("fusion"));
    EXPECT_EQ(QCoreApplication::applicationName(), QString("Tarnivox"));
    EXPECT_EQ(QCoreApplication::organizationName(), QString("Zandor Systems"));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // An icon made from a bitmap does not report a size above its own. Asking for 512 and getting
    // 256 shows that the bundled picture really is 256 pixels wide and high.
    EXPECT_EQ(QIcon(":/icons/app-256.png").actualSize(QSize(512, 512)), QSize(256, 256));
}

// The application object adopts the user's locale; start-up must put the C
// numeric locale back, or "1.5" reads as 1 under a comma locale.
TEST(Startup, NumbersParseWithAPointUnderAGermanLocale)
{
    const char* german = "de_DE.UTF-8";
    // A null result means the locale is not installed, and the current locale then stays as it
    // was.
    if (!std::setlocale(LC_ALL, german)) {
        // Build the locale privately when the system has none installed.
        QTemporaryDir locales;
        const QString cmd = QString("localedef -i de_DE -f UTF-8 '%1/de_DE.UTF-8' >/dev/null 2>&1").arg(locales.path());
        // localedef can return a non-zero status for mere warnings and still write the locale, so
        // the test is skipped only when the output folder is absent as well.
        if (std::system(cmd.toLocal8Bit().constData()) != 0 && !QFileInfo::exists(locales.path() + "/de_DE.UTF-8"))
            GTEST_SKIP() << "no de_DE locale and localedef could not build one";
        // LOCPATH tells the C library to look in the temporary folder. It is needed only for the
        // one setlocale call and is unset right after, so later lookups use the system's own
        // locales.
        qputenv("LOCPATH", locales.path().toLocal8Bit());
        ASSERT_NE(std::setlocale(LC_ALL, german), nullptr);
        qunsetenv("LOCPATH");
    }
    // Proves the setup before the real check. With a comma as the decimal sign, strtod stops at
    // the point in "1.5" and returns 1.0; without this line the test could pass under a locale
    // that never took effect.
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.0) << "the German locale reads a comma";
    prepareApplication(*qApp);
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

// Every picture the window names is in the bundle and draws something.
TEST(Startup, IconBundleHoldsEveryNamedPicture)
{
    const char* const names[] = {"app-256.png",    "tab-cut2d.svg", "tab-mill3d.svg", "tab-engrave.svg",
                                 "tab-conv.svg",   "tab-nest.svg",  "act-new.svg",    "act-open.svg",
                                 "act-save.svg",   "act-gear.svg",  "act-torch.svg",  "act-laser.svg",
                                 "zandor_icon_v8.svg"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString path = QString(":/icons/") + name;
        ASSERT_TRUE(QFileInfo::exists(path));
        // Rendering goes through QIcon, as it does in the window, so the SVG entries also exercise
        // the SVG icon support and not just the resource lookup.
        const QImage image = QIcon(path).pixmap(QSize(24, 24)).toImage();
        ASSERT_FALSE(image.isNull());
        // A picture can exist in the bundle and still render as nothing. Counting pixels with any
        // opacity tells a drawn icon from a fully transparent one.
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(drawn, 0);
    }
}

// ---- the window ----

TEST_F(Fixture, FirstStartShowsReadyWithHiddenDocks)
{
    MainWindow w;
    w.show();
    // Sizes are read only once the window system has shown the window, since showing it may still
    // change its geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.size(), QSize(1280, 800));
    EXPECT_EQ(w.windowTitle(), QString("Tarnivox"));
    EXPECT_EQ(status(w), QString("Ready"));
    EXPECT_EQ(w.tabWidget()->iconSize(), QSize(20, 20));
    // The loop looks at whatever docks exist, so a build without one of them passes, while an
    // unknown or visible dock fails. The two blocks below are conditional for the same reason.
    for (QDockWidget* dock : w.findChildren<QDockWidget*>()) {
        SCOPED_TRACE(dock->objectName().toStdString());
        EXPECT_TRUE(dock->isHidden());
        EXPECT_TRUE(dock->objectName() == "plasmaDock" || dock->objectName() == "laserDock");
    }
    if (QDockWidget* dock = w.plasmaDockWidget()) {
        EXPECT_EQ(dock->windowTitle(), QString("Plasma Torch Settings"));
    }
    if (QDockWidget* dock = w.laserDockWidget()) {
        EXPECT_EQ(dock->windowTitle(), QString("Laser Settings"));
    }
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(QMetaType::fromName("quenmo::Profile").id(), qMetaTypeId<quenmo::Profile>());
}

TEST_F(Fixture, TitleDropsOnlyTheLastSuffix)
{
    MainWindow w;
    // Only the path is set here and no file is read, so the file need not exist. The title takes
    // the name up to the last dot: "bracket.rev.tvox" becomes "bracket.rev", not "bracket".
    w.setProjectPath("/tmp/parts/bracket.rev.tvox");
    EXPECT_EQ(w.windowTitle(), QString("Tarnivox — bracket.rev"));
    w.setProjectPath(QString());
    EXPECT_EQ(w.windowTitle(), QString("Tarnivox"));
}

TEST_F(Fixture, StatusLineFollowsTheCurrentPage)
{
    MainWindow w;
    addMissingTabs(w);
    QTabWidget* tabs = w.tabWidget();
    // Guards the use of slot constants as tab indexes in the rest of this test.
    ASSERT_EQ(tabs->count(), TabSlotCount);
    for (int i = 0; i < TabSlotCount; ++i)
        EXPECT_EQ(tabs->tabText(i), QString(kTabTexts[i]));
    // Engrave has to be in the background before it reports, otherwise the first check below could
    // not tell a stored message from a shown one.
    w.selectTab(0);
    QWidget* engrave = tabs->widget(TabEngrave);

    w.setPageStatus(engrave, "Image loaded");
    EXPECT_EQ(status(w), QString("Ready")) << "a page behind another tab reports silently";
    w.selectTab(TabEngrave);
    EXPECT_EQ(status(w), QString("Image loaded"));
    w.selectTab(TabTube);
    EXPECT_EQ(status(w), QString("Ready")) << "a page that never reported";

    // This message belongs to the window, not to a page. It takes over the line while Tube is
    // current and leaves Engrave's stored text untouched, which the next tab switch brings back.
    w.onCutChartApplied(1.5, 2540, 0.5);
    EXPECT_EQ(status(w), QString("Cut chart applied — kerf 1.5 mm, feed 2540 mm/min, pierce 0.5 s"));
    w.selectTab(TabEngrave);
    EXPECT_EQ(status(w), QString("Image loaded")) << "a tab switch replaces a window-level message";
    w.setPageStatus(engrave, "Engraving planned");
    EXPECT_EQ(status(w), QString("Engraving planned"));

    // A page that cleared its line has a message of its own: an empty one.
    w.setPageStatus(engrave, QString());
    // Leaving and returning makes the window read the stored text again. An empty stored text must
    // stay empty and not fall back to "Ready", which is reserved for pages that have not reported.
    w.selectTab(TabTube);
    w.selectTab(TabEngrave);
    EXPECT_EQ(status(w), QString());
}

TEST_F(Fixture, SelectTabFallsBackToTheFirstVisibleTab)
{
    MainWindow w;
    addMissingTabs(w);
    QTabWidget* tabs = w.tabWidget();
    // With slots 0 and 5 hidden, the first visible tab is Mill 3D at index 1. That separates
    // "first visible" from plain index 0.
    tabs->setTabVisible(0, false);
    tabs->setTabVisible(TabNest, false);
    w.selectTab(TabTube);
    EXPECT_EQ(tabs->currentIndex(), int(TabTube));
    // Covers below the range, one past the last slot (6), far outside, and a valid slot whose tab
    // is hidden.
    for (int bad : {-1, 6, 99, int(TabNest)}) {
        SCOPED_TRACE(bad);
        // Starting from Tube each time shows that a bad request really moves to Mill 3D and does
        // not just leave the current tab in place.
        w.selectTab(TabTube);
        w.selectTab(bad);
        EXPECT_EQ(tabs->currentIndex(), int(TabMill3D));
    }

    // An outline sent to nesting while Nest is hidden lands on the first visible tab.
    w.selectTab(TabTube);
    w.onNestPart("bracket", quenmo::Profile{});
    EXPECT_EQ(tabs->currentIndex(), int(TabMill3D));
    tabs->setTabVisible(TabNest, true);
    w.onNestPart("bracket", quenmo::Profile{});
    EXPECT_EQ(tabs->currentIndex(), int(TabNest));
}

// ---- project files ----

TEST_F(Fixture, ProjectRoundTripWritesSortedIndentedKeysAndComparesCompactText)
{
    MainWindow w{nullptr, withFake()};
    addMissingTabs(w);
    // These values go in as zeta before alpha; the file must come out sorted whatever the
    // insertion order.
    fake = QJsonObject{{"zeta", 2}, {"alpha", 1.5}};
    w.selectTab(TabNest);

    chosenFile = path("bracket.rev.tvox");
    w.saveProjectAs();
    EXPECT_EQ(w.windowTitle(), QString("Tarnivox — bracket.rev"));
    EXPECT_EQ(status(w), "Saved project " + chosenFile);
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_EQ(fileDialogs[0].title, QString("Save Project"));
    EXPECT_EQ(fileDialogs[0].text, QString("Tarnivox projects (*.tvox)"));
    EXPECT_FALSE(w.isModified());

    const QByteArray text = readText(chosenFile);
    const QStringList keys = {"activeTab", "app",    "conversational", "cut2d", "engrave", "laser",
                              "mill3d",    "nest",   "plasma",         "tube",  "version"};
    // Starting at -1 also catches an absent key: indexOf then returns -1, which is not greater
    // than any value last can have.
    int last = -1;
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        // The pattern includes the line break and exactly four blanks, so it matches top-level
        // keys only. Keys inside a section sit one level deeper, at eight blanks.
        const int at = text.indexOf("\n    \"" + key.toUtf8() + "\":");
        EXPECT_GT(at, last) << "keys are listed in ascending order, indented";
        last = at;
    }
    const QJsonObject stored = QJsonDocument::fromJson(text).object();
    // Together with the loop above, which found all eleven names, an equal count rules out extra
    // keys.
    EXPECT_EQ(stored.size(), keys.size());
    EXPECT_EQ(stored.value("app").toString(), QString("Tarnivox"));
    EXPECT_EQ(stored.value("version").toInt(), 1);
    EXPECT_EQ(stored.value("activeTab").toInt(), int(TabNest));
    EXPECT_EQ(stored.value("mill3d").toObject(), fake);

    // Only switching tabs is a change; switching back undoes it.
    w.selectTab(TabEngrave);
    // The active tab is part of the saved state, and being modified is judged by comparing content
    // rather than by a flag that edits set. That is why returning to Nest makes the project clean
    // again.
    EXPECT_TRUE(w.isModified());
    w.selectTab(TabNest);
    EXPECT_FALSE(w.isModified());

    // Opening it in a fresh window restores state and tab.
    fake = {};
    MainWindow other{nullptr, withFake()};
    addMissingTabs(other);
    // Moves away from Nest so that the restored tab is visible as a change.
    other.selectTab(0);
    other.openProject();
    EXPECT_EQ(other.projectFile(), chosenFile);
    EXPECT_EQ(status(other), "Opened project " + chosenFile);
    EXPECT_EQ(fake, (QJsonObject{{"zeta", 2}, {"alpha", 1.5}}));
    EXPECT_EQ(other.tabWidget()->currentIndex(), int(TabNest));
    EXPECT_FALSE(other.isModified());
    EXPECT_TRUE(messages.empty());
}

TEST_F(Fixture, MissingSectionAndTabFallBackToDefaults)
{
    MainWindow w{nullptr, withFake()};
    addMissingTabs(w);
    // Non-default content and a tab other than the first are set up before loading; otherwise a
    // load that reset nothing would look the same as one that did.
    fake = QJsonObject{{"kept", true}};
    w.selectTab(TabTube);
    const QString file = path("plain.tvox");
    // The file passes as a project but has no "mill3d" section, and its tab number 2.5 is not an
    // integer. It is not rounded to 2 or 3; the window goes to tab 0.
    ASSERT_TRUE(writeText(file, R"({"app": "Tarnivox", "version": 1, "activeTab": 2.5})"));
    ASSERT_TRUE(w.loadProject(file));
    EXPECT_TRUE(fake.isEmpty()) << "a missing section resets to defaults";
    EXPECT_EQ(w.tabWidget()->currentIndex(), 0) << "not a whole number";
    EXPECT_EQ(w.projectFile(), QString()) << "loadProject leaves the path to its callers";
}

TEST_F(Fixture, SectionsOfAbsentPagesAreCarriedThroughUnchanged)
{
    // A section with no reader, as in a build without that page.
    MainWindow w{nullptr, [](MainWindow& window) { window.joinSection("mill3d", {}, {}); }};
    const QString in = path("full.tvox");
    ASSERT_TRUE(writeText(in, R"({"app": "Tarnivox", "version": 1, "activeTab": 0,
                                  "mill3d": {"od": 48.3, "features": [1, 2]}})"));
    ASSERT_TRUE(w.loadProject(in));
    const QString out = path("again.tvox");
    // Written to a second file so the comparison reads what the window produced and not the input.
    ASSERT_TRUE(w.writeProject(out));
    const QJsonObject again = QJsonDocument::fromJson(readText(out)).object();
    // Both sides are parsed before comparing, so layout and key order do not matter, but nested
    // values such as the array and 48.3 must survive.
    EXPECT_EQ(again.value("mill3d").toObject(),
              QJsonDocument::fromJson(R"({"od": 48.3, "features": [1, 2]})").object());
}

TEST_F(Fixture, UnreadableOrForeignFilesAreRefusedAndChangeNothing)
{
    const QString fifo = path("pipe.tvox");
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and here
    // none does. A loader that opens it without checking the file type would hang the test.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The message is compared as a prefix because the parser's own explanation may follow it.
    struct Case {
        const char* name;
        QString file;
        QByteArray content;  // written unless empty
        QString message;     // prefix of the warning
    };
    // The first four rows fail before any JSON is looked at and report "Cannot read"; the others
    // are readable and fail as content. The deep row nests 100000 arrays, far beyond what Qt's
    // JSON parser accepts.
    const std::vector<Case> cases = {
        {"missing file", path("none.tvox"), "", "Cannot read " + path("none.tvox")},
        {"a FIFO does not hang", fifo, "", "Cannot read " + fifo},
        {"an endless device does not hang", "/dev/zero", "", "Cannot read /dev/zero"},
        {"a folder", dir.path(), "", "Cannot read " + dir.path()},
        {"not JSON", path("text.tvox"), "G21\nG0 X0 Y0\n", "Not a valid Tarnivox project: "},
        {"a JSON array", path("array.tvox"), "[1, 2]", "Not a valid Tarnivox project: the file holds no JSON object"},
        {"nesting too deep", path("deep.tvox"),
         "{\"app\": \"Tarnivox\", \"cut2d\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
         "Not a valid Tarnivox project: "},
    };
    MainWindow w{nullptr, withFake()};
    addMissingTabs(w);
    chosenFile = path("mine.tvox");
    fake = QJsonObject{{"mine", 1}};
    w.selectTab(TabTube);
    w.saveProjectAs();
    // The state saved as 1 is changed to 2, so the project is modified before any load is tried. A
    // refused file must leave the edit, the path, the tab and the modified state as they are.
    fake = QJsonObject{{"mine", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows without content must not be written to: the missing file has to stay missing, and
        // writing to the FIFO would block.
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(writeText(c.file, c.content));
        }
        messages.clear();
        EXPECT_FALSE(w.loadProject(c.file));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, QString("Open Project"));
        EXPECT_TRUE(messages[0].text.startsWith(c.message)) << messages[0].text.toStdString();
        EXPECT_EQ(fake, (QJsonObject{{"mine", 2}}));
        EXPECT_EQ(w.projectFile(), chosenFile);
        EXPECT_EQ(w.windowTitle(), QString("Tarnivox — mine"));
        EXPECT_EQ(w.tabWidget()->currentIndex(), int(TabTube));
        EXPECT_TRUE(w.isModified());
    }
}

TEST_F(Fixture, FailedWritesKeepTheOldFileAndTheSnapshot)
{
    MainWindow w{nullptr, withFake()};
    const QString good = path("good.tvox");
    chosenFile = good;
    w.saveProjectAs();
    const QByteArray before = readText(good);
    // The edit makes the project differ from its last save, so a failed save that still refreshed
    // the snapshot would show up as not modified.
    fake = QJsonObject{{"edit", 1}};

    struct Case {
        const char* name;
        QString target;
    };
    // /dev/full opens for writing but fails each write for lack of space. A save that renamed a
    // finished temporary file over the target could replace the device itself, which the checks
    // after the loop look for.
    const Case cases[] = {
        {"a device is not replaced", "/dev/full"},
        {"a folder", dir.path()},
        {"a missing folder", path("no/such/folder/x.tvox")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        chosenFile = c.target;
        w.saveProjectAs();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, QString("Save Project"));
        EXPECT_EQ(messages[0].text, "Cannot write " + c.target);
        // The chosen path becomes the project's path only after a successful write, so the next
        // plain save still goes to the old file.
        EXPECT_EQ(w.projectFile(), good);
        EXPECT_TRUE(w.isModified());
    }
    EXPECT_EQ(readText(good), before);
    const QFileInfo full("/dev/full");
    EXPECT_TRUE(full.exists() && !full.isFile()) << "/dev/full is still the device";
    // Exactly one match for "full*" means no temporary file was left beside the device. The System
    // filter is needed because device nodes are not listed without it.
    EXPECT_EQ(QDir("/dev").entryList({"full*"}, QDir::AllEntries | QDir::System), QStringList{"full"});
}

// ---- closing ----

TEST_F(Fixture, CloseFlow)
{
    using B = QMessageBox::StandardButton;
    // The first fields set up the window, answer is the reply to queue, and the last three are the
    // expected outcome. NoButton means that nothing is queued because no question is expected.
    struct Case {
        const char* name;
        bool named;
        bool modified;
        QString projectAt;  // where a named project lives; empty: the temp folder
        B answer;
        bool asked;
        bool closes;
        bool projectSaved;
    };
    // Only a named project with changes leads to a question. Any reply other than Save or Discard,
    // including Escape, keeps the window open, and so does a Save that fails, since closing then
    // would lose what the user asked to keep.
    const Case cases[] = {
        {"untitled and clean", false, false, {}, B::NoButton, false, true, false},
        {"untitled with edits is never asked", false, true, {}, B::NoButton, false, true, false},
        {"named and clean", true, false, {}, B::NoButton, false, true, false},
        {"named, modified, Save", true, true, {}, B::Save, true, true, true},
        {"named, modified, Discard", true, true, {}, B::Discard, true, true, false},
        {"named, modified, Cancel", true, true, {}, B::Cancel, true, false, false},
        {"named, modified, box closed", true, true, {}, B::Escape, true, false, false},
        {"named, modified, Save on a full disk", true, true, "/dev/full", B::Save, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A close that went ahead in the previous row left a session behind, and the next window
        // would restore it and no longer start fresh.
        removeSession();
        questions.clear();
        messages.clear();
        // Must come before the window is built, because the section's content at that moment
        // becomes the pristine state.
        fake = {};
        const QString file = c.projectAt.isEmpty() ? path("close.tvox") : c.projectAt;
        QFile::remove(path("close.tvox"));
        auto w = std::make_unique<MainWindow>(nullptr, withFake());
        w->show();
        if (c.named) {
            fake = QJsonObject{{"saved", true}};
            // For /dev/full only the path is set, since nothing can be written there. The normal
            // rows get a real file holding the saved state before the edit is added.
            if (c.projectAt.isEmpty()) {
                ASSERT_TRUE(w->writeProject(file));
            }
            w->setProjectPath(file);
        }
        if (c.modified)
            fake.insert("edit", 1);
        if (c.answer != B::NoButton)
            answers = {c.answer};
        // Kept as raw bytes so that a close that should not save is shown to leave the file
        // identical, not merely equal in content.
        const QByteArray onDisk = c.projectAt.isEmpty() ? readText(file) : QByteArray();

        EXPECT_EQ(w->close(), c.closes);
        ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(questions[0].title, QString("Tarnivox"));
            EXPECT_EQ(questions[0].text, QString("Save changes to %1 before closing?").arg(QFileInfo(file).completeBaseName()));
        }
        if (c.projectAt.isEmpty() && c.named) {
            const QJsonObject stored = QJsonDocument::fromJson(readText(file)).object();
            // The "edit" key is added after the file was written, so finding it there proves that
            // the close saved the project.
            EXPECT_EQ(stored.value("mill3d").toObject().contains("edit"), c.projectSaved);
            if (!c.projectSaved) {
                EXPECT_EQ(readText(file), onDisk);
            }
        }
        if (c.projectAt == "/dev/full") {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, QString("Cannot write /dev/full"));
        }
        // Having a project is enough to be worth a session: "named and clean" still writes one,
        // while an untitled window without edits does not.
        const bool pristine = !c.named && !c.modified;
        EXPECT_EQ(QFileInfo::exists(sessionPath()), c.closes && !pristine)
            << "a session is written by a close that goes ahead, unless nothing differs from a fresh start";
        if (c.closes && !pristine) {
            const QJsonObject session = QJsonDocument::fromJson(readText(sessionPath())).object();
            // The session remembers which project it belongs to. For an untitled window the value
            // may be absent or empty; both compare equal to an empty string. Discard also leaves a
            // session, which keeps the edits although the project file does not.
            EXPECT_EQ(session.value("sessionOf").toString(), c.named ? file : QString());
        }
    }
}

TEST_F(Fixture, FailedSessionWriteAtExitOffersToStayOpen)
{
    ASSERT_TRUE(QDir().mkpath(sessionPath()));  // a folder where the file should go
    MainWindow w{nullptr, withFake()};
    w.show();
    fake = QJsonObject{{"unsaved", 1}};
    // Cancel keeps the window open with the edits still in it; Close, used below, accepts that the
    // session is lost. The edit is needed because a pristine window has no session to write.
    answers = {QMessageBox::Cancel};
    EXPECT_FALSE(w.close());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.startsWith("Cannot write " + sessionPath()));
    EXPECT_TRUE(w.isVisible());
    answers = {QMessageBox::Close};
    EXPECT_TRUE(w.close());
}

TEST_F(Fixture, FileExitGoesThroughTheClosePrompt)
{
    MainWindow w{nullptr, withFake()};
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QString file = path("exit.tvox");
    chosenFile = file;
    // Saving gives the project a name and a clean state, so the edit on the next line is what
    // makes the close ask.
    w.saveProjectAs();
    fake = QJsonObject{{"edit", 1}};
    QAction* exitAction = windowAction(w, "E&xit");
    ASSERT_NE(exitAction, nullptr);
    EXPECT_EQ(exitAction->shortcut(), QKeySequence(QKeySequence::Quit));

    answers = {QMessageBox::Cancel};
    // The trigger is queued so that it runs inside the event loop started below. Exit is meant to
    // end that loop, which can only be seen while it is running.
    QTimer::singleShot(0, exitAction, &QAction::trigger);
    QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(0); });  // ends the loop if the close stayed cancelled
    QCoreApplication::exec();
    ASSERT_EQ(questions.size(), 1u);
    // The word "exit" here is the base name of exit.tvox, not the menu entry.
    EXPECT_EQ(questions[0].text, QString("Save changes to exit before closing?"));
    EXPECT_TRUE(w.isVisible());

    answers = {QMessageBox::Discard};
    QTimer::singleShot(0, exitAction, &QAction::trigger);
    // Limits how long the second loop can run if the close does not end it.
    QTimer::singleShot(2000, qApp, [] { QCoreApplication::exit(1); });
    QCoreApplication::exec();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_FALSE(w.isVisible());
}

// ---- the session ----

TEST_F(Fixture, UntitledEditsComeBackAtTheNextStart)
{
    {
        // The inner scope destroys the first window before the second is built, so the two share
        // nothing except the session file and the fixture's section.
        MainWindow w{nullptr, withFake()};
        fake = QJsonObject{{"draft", 7}};
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(questions.empty());
    }
    // Cleared between the windows; without this the old value would still be there and the restore
    // would prove nothing.
    fake = {};
    MainWindow again{nullptr, withFake()};
    EXPECT_EQ(fake, (QJsonObject{{"draft", 7}}));
    EXPECT_EQ(again.windowTitle(), QString("Tarnivox"));
    EXPECT_EQ(status(again), QString("Restored your last session — File ▸ New Project to start fresh."));
}

TEST_F(Fixture, UnsavedEditsOfANamedProjectStayUnsavedAcrossTheRestart)
{
    const QString file = path("plate.tvox");
    {
        MainWindow w{nullptr, withFake()};
        fake = QJsonObject{{"holes", 4}};
        chosenFile = file;
        w.saveProjectAs();
        // The project file holds 4 while the window holds 5. Discard leaves the file at 4, but the
        // session keeps 5, and that is the value the next start shows.
        fake = QJsonObject{{"holes", 5}};
        answers = {QMessageBox::Discard};
        EXPECT_TRUE(w.close());
    }
    fake = {};
    MainWindow again{nullptr, withFake()};
    EXPECT_EQ(fake, (QJsonObject{{"holes", 5}}));
    EXPECT_EQ(again.projectFile(), file);
    EXPECT_EQ(again.windowTitle(), QString("Tarnivox — plate"));
    EXPECT_EQ(status(again), QString("Restored your last session (plate)."));
    // Restoring a session does not make its content count as saved: the restored 5 still differs
    // from the 4 in the project file, so the next close asks again.
    EXPECT_TRUE(again.isModified());
    questions.clear();
    answers = {QMessageBox::Cancel};
    EXPECT_FALSE(again.close());
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(Fixture, SessionOfADeletedProjectCountsAsCleanAndSavesAnew)
{
    const QString file = path("gone.tvox");
    {
        MainWindow w{nullptr, withFake()};
        fake = QJsonObject{{"part", "flange"}};
        chosenFile = file;
        w.saveProjectAs();
        EXPECT_TRUE(w.close());
    }
    // Removed after the close, so the session names a project that is no longer on disk. The start
    // has nothing to compare with and treats the restored state as clean.
    ASSERT_TRUE(QFile::remove(file));
    fake = {};
    MainWindow again{nullptr, withFake()};
    EXPECT_EQ(again.windowTitle(), QString("Tarnivox — gone"));
    EXPECT_FALSE(again.isModified());
    // The project path survived the restart, so a plain save creates the file again at the same
    // place without needing a file dialog.
    again.saveProject();
    EXPECT_EQ(status(again), "Saved project " + file);
    EXPECT_EQ(QJsonDocument::fromJson(readText(file)).object().value("mill3d").toObject(), fake);
}

TEST_F(Fixture, PristineCloseDeletesTheSession)
{
    // Written by hand without a "sessionOf" entry, so it restores as an untitled project.
    ASSERT_TRUE(writeText(sessionPath(), R"({"app": "Tarnivox", "version": 1, "mill3d": {"old": 1}})"));
    {
        MainWindow w{nullptr, withFake()};
        EXPECT_EQ(fake, (QJsonObject{{"old", 1}}));
        // The pristine snapshot was taken before the session was restored, so emptying the section
        // brings the window back to its fresh-start state. The close must then delete the old file
        // and not just skip writing.
        fake = {};
        EXPECT_TRUE(w.close());
    }
    EXPECT_FALSE(QFileInfo::exists(sessionPath()));
    MainWindow again;
    EXPECT_EQ(status(again), QString("Ready"));
}

TEST_F(Fixture, DamagedOrStrangeSessionFilesDoNotStopTheStart)
{
    // Each make function puts one kind of bad object at the session path. It runs after
    // removeSession, because mkfifo and link fail when the name is already taken.
    struct Case {
        const char* name;
        std::function<void()> make;
        QString message;
    };
    const Case cases[] = {
        {"damaged JSON", [] { writeText(sessionPath(), "{\"app\": \"Tarn"); }, "Not a valid Tarnivox project: "},
        {"a FIFO", [] { mkfifo(sessionPath().toLocal8Bit().constData(), 0600); }, "Cannot read "},
        {"a link to an endless device", [] { QFile::link("/dev/zero", sessionPath()); }, "Cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeSession();
        messages.clear();
        c.make();
        MainWindow w;
        // The problem is reported once and the constructor still finishes, leaving an untitled
        // window with the status of a fresh start.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, QString("Open Project"));
        EXPECT_TRUE(messages[0].text.startsWith(c.message)) << messages[0].text.toStdString();
        EXPECT_EQ(status(w), QString("Ready"));
        EXPECT_EQ(w.windowTitle(), QString("Tarnivox"));
    }
}

TEST_F(Fixture, NewProjectAsksThenResetsAndForgetsTheSession)
{
    MainWindow w{nullptr, withFake()};
    fake = QJsonObject{{"work", 1}};
    chosenFile = path("job.tvox");
    w.saveProjectAs();
    // Writes the session without closing the window, so there is a file for New Project to delete.
    ASSERT_TRUE(w.saveSession());
    ASSERT_TRUE(QFileInfo::exists(sessionPath()));

    // The question comes up although the project was just saved and has no changes. It offers Yes
    // and No, unlike the close question, and No must leave the content alone.
    answers = {QMessageBox::No};
    w.newProject();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QString("New Project"));
    EXPECT_EQ(questions[0].text, QString("Discard the current state and start a new project?"));
    EXPECT_EQ(fake, (QJsonObject{{"work", 1}}));

    answers = {QMessageBox::Yes};
    w.newProject();
    EXPECT_TRUE(fake.isEmpty());
    EXPECT_EQ(w.windowTitle(), QString("Tarnivox"));
    EXPECT_EQ(w.projectFile(), QString());
    EXPECT_FALSE(QFileInfo::exists(sessionPath()));
    EXPECT_EQ(status(w), QString("New project"));
}

TEST_F(Fixture, OpenProjectAsksAboutUnsavedChangesFirst)
{
    const QString other = path("other.tvox");
    ASSERT_TRUE(writeText(other, R"({"app": "Tarnivox", "version": 1, "mill3d": {"other": 1}})"));
    MainWindow w{nullptr, withFake()};
    const QString mine = path("mine.tvox");
    chosenFile = mine;
    w.saveProjectAs();
    fake = QJsonObject{{"edit", 1}};
    // Drops the record of the save dialog above, so the counts below cover opening only.
    fileDialogs.clear();

    // Set before the Cancel run as well, so an open dialog shown too early would have loaded a
    // real file and changed the section.
    chosenFile = other;
    answers = {QMessageBox::Cancel};
    w.openProject();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(fileDialogs.empty()) << "Cancel stops before the file dialog";
    EXPECT_EQ(fake, (QJsonObject{{"edit", 1}}));

    answers = {QMessageBox::Save};
    w.openProject();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(QJsonDocument::fromJson(readText(mine)).object().value("mill3d").toObject(), (QJsonObject{{"edit", 1}}));
    // Save wrote to the project's known path without a dialog, so the single dialog recorded is
    // the one for opening. The order matters: the old project is stored before the new one
    // replaces the state.
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_EQ(fileDialogs[0].title, QString("Open Project"));
    EXPECT_EQ(fake, (QJsonObject{{"other", 1}}));
    EXPECT_EQ(w.windowTitle(), QString("Tarnivox — other"));
}

// ---- tabs.ini ----

TEST(TabFilter, ListedNames)
{
    QStringList texts;
    for (const char* t : kTabTexts)
        texts << t;
    struct Case {
        const char* name;
        QByteArray ini;
        std::vector<int> listed;
    };
    // Names are compared after lower-casing and dropping blanks, dashes and underscores: "
    // mill_3d " becomes "mill3d" and "Con-ver sa_tional" becomes "conversational". Text from the
    // first # on is cut before that, so "en#grave" is only "en" and matches nothing.
    const Case cases[] = {
        {"empty file", "", {}},
        {"only comments and blanks", "# all tabs\n\n   \n#nest\n", {}},
        {"names and a trailing comment", "2D-Cut\nNEST   # sheets\n", {TabCut2D, TabNest}},
        {"case, blanks, underscores and dashes", "  mill_3d \r\nCon-ver sa_tional\n", {TabMill3D, TabConversational}},
        {"everything before the first #", "tube # engrave\n", {TabTube}},
        {"no name matches a tab", "lathe\nrouter\n", {}},
        {"a name split by a comment does not match", "en#grave\n", {}},
        {"duplicates count once", "engrave\nEngrave\n", {TabEngrave}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listedTabs(texts, c.ini), c.listed);
    }
    EXPECT_EQ(tabFilterKey("2D Cut"), QString("2dcut"));
    EXPECT_EQ(tabFilterKey("Mill 3D"), QString("mill3d"));
}

TEST_F(Fixture, TabsIniHidesTabsAndMovesOffAHiddenCurrentTab)
{
    const QString ini = QCoreApplication::applicationDirPath() + "/tabs.ini";
    // The test writes and deletes this file, so it stops here rather than destroy one that was
    // already there.
    ASSERT_FALSE(QFileInfo::exists(ini)) << "a stray tabs.ini beside the test program";
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<bool> visible;
        int current;
    };
    // When the current tab is hidden, the choice follows tab order and not file order: "tube" is
    // listed first, yet Engrave at index 2 comes before Tube at 3. A list that matches no tab
    // hides nothing, so a mistyped file cannot leave the window without tabs.
    const Case cases[] = {
        {"2D Cut and Nest keep Nest current", "2D-Cut\nNEST # sheets\n", {true, false, false, false, false, true}, TabNest},
        {"current tab hidden", "tube\nengrave\n", {false, false, true, true, false, false}, TabEngrave},
        {"nothing matches", "lathe\n", {true, true, true, true, true, true}, TabNest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window is built while no tabs.ini exists, so the filter takes effect only in the
        // explicit call, after all six tabs are present and Nest is current.
        MainWindow w;
        addMissingTabs(w);
        w.selectTab(TabNest);
        ASSERT_TRUE(writeText(ini, c.text));
        w.applyTabFilter();
        // Removed at once, before any check, so that the next window does not pick it up.
        QFile::remove(ini);
        for (int i = 0; i < TabSlotCount; ++i)
            EXPECT_EQ(w.tabWidget()->isTabVisible(i), c.visible[i]) << kTabTexts[i];
        EXPECT_EQ(w.tabWidget()->currentIndex(), c.current);
    }
    // A FIFO in its place must not hang the start.
    ASSERT_EQ(mkfifo(ini.toLocal8Bit().constData(), 0600), 0);
    MainWindow w;
    QFile::remove(ini);
    for (int i = 0; i < w.tabWidget()->count(); ++i)
        EXPECT_TRUE(w.tabWidget()->isTabVisible(i));
}

// ---- menus, toolbar, Options and About ----

TEST_F(Fixture, MenusToolbarAndShortcuts)
{
    MainWindow w;
    QStringList menus;
    for (QAction* a : w.menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&View", "&Tools", "&Help"}));

    // Turns a menu into one comparable list: "text [shortcut]" for each entry, with empty brackets
    // when there is no shortcut, and "|" for a separator.
    auto entries = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions())
            list << (a->isSeparator() ? QString("|") : a->text() + " [" + a->shortcut().toString() + "]");
        return list;
    };
    QMenu* file = w.menuBar()->actions()[0]->menu();
    // New, Open, Save and Quit use the platform's standard keys, which differ between desktops, so
    // the expected text is built from them at run time. The project entries have fixed keys.
    EXPECT_EQ(entries(file), (QStringList{"&New Project [" + QKeySequence(QKeySequence::New).toString() + "]",
                                          "Open &Project… [Ctrl+Shift+O]", "Save Pro&ject [Ctrl+Shift+S]",
                                          "Save Project &As… []", "|",
                                          "&Open… [" + QKeySequence(QKeySequence::Open).toString() + "]",
                                          "&Save G-code… [" + QKeySequence(QKeySequence::Save).toString() + "]", "|",
                                          "E&xit [" + QKeySequence(QKeySequence::Quit).toString() + "]"}));
    // Index 5 is the entry after the separator at index 4, which is Open…, the one that acts on
    // the active tab.
    EXPECT_EQ(file->actions()[4 + 1]->toolTip(), QString("Open input for the active tab (DXF / model / parts)"));
    QStringList view;
    for (QAction* a : w.menuBar()->actions()[1]->menu()->actions()) {
        view << a->text();
        EXPECT_TRUE(a->isCheckable());
        EXPECT_FALSE(a->isChecked());
        EXPECT_FALSE(a->icon().isNull());
    }
    // The expected list is built from the docks this build has, in the order Plasma, Laser. The
    // View menu and the toolbar are both compared with it, so they must agree.
    QStringList docks;
    if (w.plasmaDockWidget())
        docks << "Plasma Torch Settings";
    if (w.laserDockWidget())
        docks << "Laser Settings";
    EXPECT_EQ(view, docks);
    EXPECT_EQ(entries(w.menuBar()->actions()[2]->menu()), QStringList{"&Options… []"});
    EXPECT_EQ(entries(w.menuBar()->actions()[3]->menu()), QStringList{"&About Tarnivox… []"});

    auto* toolbar = w.findChild<QToolBar*>("mainToolbar");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->windowTitle(), QString("Main"));
    EXPECT_EQ(toolbar->iconSize(), QSize(20, 20));
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QStringList tools;
    for (QAction* a : toolbar->actions())
        tools << (a->isSeparator() ? QString("|") : a->text());
    EXPECT_EQ(tools, QStringList({"&New Project", "Open &Project…", "Save Pro&ject", "|", "&Open…", "&Save G-code…", "|"})
                         + docks + QStringList{"&Options…"});

    // A dock toggle shows its dock.
    if (QDockWidget* dock = w.plasmaDockWidget()) {
        w.show();
        dock->toggleViewAction()->trigger();
        EXPECT_TRUE(dock->isVisible());
    }
}

// Open… and Save G-code… act on whichever tab is current; a tab without an
// input (Conversational) ignores Open….
TEST_F(Fixture, OpenAndSaveGcodeActOnTheCurrentTab)
{
    MainWindow w;
    QStringList calls;
    auto* engrave = new QWidget(&w);
    auto* conversational = new QWidget(&w);
    // The last two arguments are the open and save actions of the tab; each adds a line to calls,
    // which shows both who was called and in what order.
    w.joinTab(TabEngrave, engrave, "Engrave", ":/icons/tab-engrave.svg", [&] { calls << "open engrave"; },
              [&] { calls << "save engrave"; });
    w.joinTab(TabConversational, conversational, "Conversational", ":/icons/tab-conv.svg", {},
              [&] { calls << "save conversational"; });
    auto action = [&](const QString& text) { return windowAction(w, text); };
    QAction* open = action("&Open…");
    QAction* save = action("&Save G-code…");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(save, nullptr);

    w.tabWidget()->setCurrentWidget(engrave);
    open->trigger();
    save->trigger();
    w.tabWidget()->setCurrentWidget(conversational);
    open->trigger();
    save->trigger();
    // Four triggers give three entries: Open… on Conversational adds nothing, while Save G-code…
    // still reaches it.
    EXPECT_EQ(calls, (QStringList{"open engrave", "save engrave", "save conversational"}));
}

TEST_F(Fixture, MenuBarCarriesTheMakersLogo)
{
    prepareApplication(*qApp);
    MainWindow w;
    addMissingTabs(w);
    if (QDockWidget* dock = w.plasmaDockWidget())
        dock->show();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* logo = qobject_cast<QLabel*>(w.menuBar()->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->contentsMargins(), QMargins(8, 2, 8, 2));
    const QPixmap pixmap = logo->pixmap();
    // The size is checked in device-independent units because a high-resolution screen may give
    // the pixmap more raw pixels than 120 by 24.
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(120, 24));
    const QImage image = pixmap.toImage();
    // Counts pixels that are more than half opaque. At one raw pixel per unit the image has 2880
    // pixels, so more than 288 must be drawn; the limit scales with the image.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 128;
    EXPECT_GT(drawn, image.width() * image.height() / 10) << "the wordmark is drawn, not an empty pixmap";
    const QImage shot = w.grab().toImage();
    // Setting this variable to a file name keeps the picture for a person to look at; the test
    // result does not depend on it.
    if (const char* out = std::getenv("TARNIVOX_SCREENSHOT"))
        shot.save(out);
    // The dark palette shows behind the tabs.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 4).red() < 80, true);
}

TEST_F(Fixture, AboutBoxShowsTheIconAndText)
{
    MainWindow w;
    QString title, text;
    bool hasIcon = false;
    dialogs::Responder r;
    // The handler runs in place of the dialog's own loop, so everything is copied out while the
    // box still exists. Nothing waits for a click.
    r.exec = [&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (box) {
            title = box->windowTitle();
            text = box->text();
            hasIcon = !box->iconPixmap().isNull();
        }
        return int(QDialog::Accepted);
    };
    // Replaces the fixture's whole responder, not just one entry. TearDown clears it, which
    // matters because the lambda refers to locals of this test.
    dialogs::setResponder(r);
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == "&About Tarnivox…")
            a->trigger();
    EXPECT_EQ(title, QString("About Tarnivox"));
    EXPECT_EQ(text, QString("<b>Tarnivox</b><br>Tarnivox — 2D cutting, 3D milling, nesting and conversational "
                            "programming.<br>Engine: quenmo_kernel (headless, zero-dependency)."));
    EXPECT_TRUE(hasIcon);
}

TEST_F(Fixture, OptionsDialogAcceptWritesAndAnnouncesCancelDoesNothing)
{
    MainWindow w;
    // The notifier is one shared object, so the spy sees announcements wherever they are raised.
    // It is cleared for each row to count that row alone.
    QSignalSpy changed(units::Notifier::instance(), &units::Notifier::changed);
    // unitIndex and arcs are what gets entered in the dialog; inches, arcOutput, announced and
    // status are what must hold afterwards.
    struct Case {
        const char* name;
        int unitIndex;
        bool arcs;
        int result;
        bool inches;
        bool arcOutput;
        int announced;
        QString status;
    };
    // The rows build on each other. The second stores inches without arcs, so the third, which
    // enters millimeters and cancels, must still find inches, no announcement and the earlier
    // status text.
    const Case cases[] = {
        {"OK with nothing changed still announces", 0, true, QDialog::Accepted, false, true, 1,
         "Units: millimeters (G21 output)"},
        {"OK to inches without arcs", 1, false, QDialog::Accepted, true, false, 1, "Units: inches (G20 output)"},
        {"Cancel back to mm writes nothing", 0, true, QDialog::Rejected, true, false, 0, "Units: inches (G20 output)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        bool seen = false;
        dialogs::Responder r;
        r.exec = [&](QDialog& dialog) {
            seen = dialog.windowTitle() == "Options";
            auto* combo = dialog.findChild<QComboBox*>();
            auto* check = dialog.findChild<QCheckBox*>();
            // Checked before the values are changed, so it compares the dialog's opening state
            // with the stored settings. EXPECT is used because the ASSERT macros return without a
            // value, which a lambda returning int does not allow.
            EXPECT_EQ(combo->currentIndex(), outputInches() ? 1 : 0) << "opens on the stored setting";
            EXPECT_EQ(check->isChecked(), arcOutput());
            EXPECT_EQ(check->text(), QString("Emit G2/G3 arcs (circles, rounded corners)"));
            combo->setCurrentIndex(c.unitIndex);
            check->setChecked(c.arcs);
            // No button is pressed; the returned code alone decides whether the window stores the
            // entries.
            return c.result;
        };
        dialogs::setResponder(r);
        w.showOptionsDialog();
        EXPECT_TRUE(seen);
        EXPECT_EQ(outputInches(), c.inches);
        EXPECT_EQ(arcOutput(), c.arcOutput);
        EXPECT_EQ(changed.count(), c.announced);
        EXPECT_EQ(status(w), c.status);
    }
    // Created after the last row, when inches are stored, to show that a new length field picks up
    // the stored unit.
    UnitSpin spin(UnitLength);
    EXPECT_EQ(spin.suffix(), QString(" in"));
}

}  // namespace
