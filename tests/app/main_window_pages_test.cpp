// The six real pages inside the real main window, as a shop-floor user meets
// them together: the tabs, outlines sent to nesting, an applied cut chart,
// File ▸ Open… and Save G-code… on each tab, the settings boxes each page is
// handed, whole projects and sessions, New Project and a unit switch.
#include "app/main_window.h"
#include "app/startup.h"
#include "common/dialogs.h"
#include "common/units.h"
#include "pages/conversational/conversational_page.h"
#include "pages/cut2d/cut2d_page.h"
#include "pages/engrave/engrave_page.h"
#include "pages/mill3d/mill3d_page.h"
#include "pages/nest/nest_page.h"
#include "pages/tube/tube_page.h"
#include "settings/laser_options_box.h"
#include "settings/plasma_options_box.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "views/cut2d_view.h"
#include "views/engrave_view.h"
#include "views/nest_view.h"
#include "views/path3d_view.h"
#include "views/tube_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

namespace {

// The build passes TARNIVOX_TEST_DATA as a string literal naming the folder of test inputs. Paths
// are joined to it with a leading slash, as in kData + "/dxf/r12_parts.dxf".
const QString kData = QStringLiteral(TARNIVOX_TEST_DATA);

// A window writes its session here when it closes and reads it back when the next one is built.
// The fixture removes the file before and after each test, or one test's work would appear in the
// windows of the next.
QString sessionPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/session.tvox";
}

// A function rather than a constant beside kData, because applicationDirPath() needs the
// application object, which does not exist yet while namespace-scope constants are initialised.
QString tabsIniPath() { return QCoreApplication::applicationDirPath() + "/tabs.ini"; }

// A file that cannot be opened reads as empty text, with no error of its own. Parsed as JSON it
// becomes an empty object, so the checks that follow see missing keys and fail there.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and took every byte. The QFile closes as the function returns, so
// the text is on disk before the caller loads it.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Plain pointers into one window, which owns all of them: a Pages value must not be used after its
// MainWindow is gone. A page or box that was not found is null.
struct Pages {
    Cut2DPage* cut2d;
    Mill3DPage* mill3d;
    NestPage* nest;
    ConversationalPage* conv;
    EngravePage* engrave;
    TubePage* tube;
    PlasmaOptionsBox* plasma;
    LaserOptionsBox* laser;
};

// The box a dock holds, inside its scroll area.
template <typename Box>
Box* boxIn(QDockWidget* dock)
{
    // A missing dock, or a dock whose widget is not a scroll area, gives null instead of a crash,
    // so that a test can assert on the result.
    auto* area = dock ? qobject_cast<QScrollArea*>(dock->widget()) : nullptr;
    // The cast is not checked at run time: Box has to be the type the dock really holds, which the
    // two calls in pagesOf choose to match plasmaDockWidget() and laserDockWidget().
    return area ? static_cast<Box*>(area->widget()) : nullptr;
}

// The pages are found by type among the window's children, while the two boxes are taken from
// their own docks. The initialisers follow the field order of Pages; a new field needs its entry
// at the same place in both lists.
Pages pagesOf(MainWindow& w)
{
    return Pages{w.findChild<Cut2DPage*>(),
                 w.findChild<Mill3DPage*>(),
                 w.findChild<NestPage*>(),
                 w.findChild<ConversationalPage*>(),
                 w.findChild<EngravePage*>(),
                 w.findChild<TubePage*>(),
                 boxIn<PlasmaOptionsBox>(w.plasmaDockWidget()),
                 boxIn<LaserOptionsBox>(w.laserDockWidget())};
}

// The order matters: shownState pairs these eight entries by index with its list of owner names,
// so both lists must change together. The two settings boxes come last.
std::vector<QWidget*> pageWidgets(const Pages& p)
{
    return {p.cut2d, p.mill3d, p.nest, p.conv, p.engrave, p.tube, p.plasma, p.laser};
}

// Runs the event loop until no page has background work on its way.
bool settle(MainWindow& w, int timeoutMs = 30000)
{
    const Pages p = pagesOf(w);
    // Every kind of delayed work a page reports is asked for here. A page that gains another timer
    // or worker needs its own term, or the tests would compare states that are still changing.
    auto busy = [&] {
        return p.cut2d->planPending() || p.mill3d->generating() || p.nest->savePending() || p.conv->previewPending() ||
               p.engrave->previewPending() || p.engrave->savePending() || p.tube->rebuildPending();
    };
    QElapsedTimer clock;
    clock.start();
    // The events run once before the first question, so work that was only queued by the previous
    // call gets its chance to start. Each pass handles events for at most about 10 ms before
    // busy() and the clock are looked at again.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (busy() && clock.elapsed() < timeoutMs);
    // One more pass delivers what the last finished job posted. That pass may itself start
    // something, so the result asks busy() afresh; after a timeout it is false, and callers assert
    // on it.
    QCoreApplication::processEvents();
    return !busy();
}

// The widgets a user types into or picks from, in a fixed order; the line
// edits inside spin boxes and combo boxes belong to those.
std::vector<QWidget*> inputsOf(QWidget* owner)
{
    std::vector<QWidget*> inputs;
    // The search goes through all levels below the owner, in the order of the object tree. Two
    // windows built by the same steps therefore list their inputs in the same order, which is what
    // lets shownState compare them line by line.
    for (QWidget* child : owner->findChildren<QWidget*>()) {
        bool inner = false;
        // The climb starts at the parent, so a spin box is not discarded for being one itself;
        // only something inside a spin box or combo box is. It ends at the owner, or at the top if
        // the owner is not met.
        for (QWidget* up = child->parentWidget(); up && up != owner; up = up->parentWidget())
            inner = inner || qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QComboBox*>(up);
        if (inner)
            continue;
        // Read-only line edits show results and take no typing, so they do not count as inputs.
        const auto* line = qobject_cast<QLineEdit*>(child);
        if (qobject_cast<QAbstractSpinBox*>(child) || qobject_cast<QComboBox*>(child) ||
            qobject_cast<QCheckBox*>(child) || qobject_cast<QPlainTextEdit*>(child) || (line && !line->isReadOnly()))
            inputs.push_back(child);
    }
    return inputs;
}

// Inputs that are no part of the job: the heal switch says how the next
// drawing is read, and the tube's feature editor holds a feature being typed
// until it is added.
bool scratchInput(QWidget* input)
{
    // The switch is recognised by its label alone. If the text on the page changes, this must
    // change with it, or the switch counts as part of the job again.
    if (auto* check = qobject_cast<QCheckBox*>(input); check && check->text() == "Heal DXF (close gaps)")
        return true;
    bool inFeatureEditor = false;
    // The climb notes a group titled "Features" on its way and decides only on reaching the tube
    // page. A group of the same title on another page never meets a TubePage above it and so ends
    // in false.
    for (QWidget* up = input->parentWidget(); up; up = up->parentWidget()) {
        if (auto* group = qobject_cast<QGroupBox*>(up); group && group->title() == "Features")
            inFeatureEditor = true;
        if (qobject_cast<TubePage*>(up))
            return inFeatureEditor;
    }
    return false;
}

// What every input of every page and box shows, one line each.
QStringList shownState(MainWindow& w)
{
    QStringList lines;
    const char* const owners[] = {"cut2d", "mill3d", "nest", "conversational", "engrave", "tube", "plasma", "laser"};
    const std::vector<QWidget*> widgets = pageWidgets(pagesOf(w));
    for (size_t o = 0; o < widgets.size(); ++o) {
        // The number counts only the inputs that are listed, and starts again for each owner, so
        // one extra field on a page does not renumber the lines of the pages after it.
        int n = 0;
        for (QWidget* input : inputsOf(widgets[o])) {
            if (scratchInput(input))
                continue;
            QString value;
            // The text of a spin box includes its suffix, so a state taken in millimetres differs
            // from one taken in inches even where the numbers agree.
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(input))
                value = spin->text();
            else if (auto* combo = qobject_cast<QComboBox*>(input))
                value = combo->currentText();
            else if (auto* check = qobject_cast<QCheckBox*>(input))
                value = check->isChecked() ? "on" : "off";
            else if (auto* edit = qobject_cast<QPlainTextEdit*>(input))
                value = edit->toPlainText();
            else if (auto* line = qobject_cast<QLineEdit*>(input))
                value = line->text();
            // The last two values go into one arg() call, which fills both places in a single
            // pass. A value that itself contains something like %4 is then left as the user typed
            // it.
            lines << QString("%1 #%2 %3 = %4").arg(owners[o]).arg(n++).arg(input->metaObject()->className(), value);
        }
    }
    return lines;
}

// The lines where two states differ, "left | right", for a readable failure.
QStringList differences(const QStringList& left, const QStringList& right)
{
    // Lines are paired by position. With "a, b" on the left and "a, c, d" on the right the result
    // is "b  |  c" and "(none)  |  d"; equal states give an empty list, which is what the tests
    // expect.
    QStringList out;
    for (int i = 0; i < std::max(left.size(), right.size()); ++i)
        if (left.value(i) != right.value(i))
            out << left.value(i, "(none)") + "  |  " + right.value(i, "(none)");
    return out;
}

// The sections whose texts differ, with both texts.
QStringList differences(const QJsonObject& left, const QJsonObject& right)
{
    QStringList out;
    // The keys of both sides are joined, because a section may exist on one side only. The absent
    // side then yields an undefined value, which differs from whatever the other side holds.
    QStringList keys = left.keys() + right.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) {
        auto text = [&](const QJsonObject& o) {
            const QJsonValue v = o.value(key);
            // A JSON document holds an object or an array at its top, so a plain value such as an
            // activeTab of 3 is wrapped and printed as [3].
            return v.isObject() ? QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact))
                                : QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        };
        if (left.value(key) != right.value(key))
            out << key + ":\n    " + text(left) + "\n    " + text(right);
    }
    return out;
}

// Moves every enabled input one step away from where it stands, the way a
// user works through a form.
void nudgeEveryInput(QWidget* owner)
{
    // Changing one input can make a page rebuild others. The guarded pointers turn null when their
    // widget is deleted, so the loop below skips it instead of touching freed memory.
    std::vector<QPointer<QWidget>> inputs;
    for (QWidget* input : inputsOf(owner))
        inputs.emplace_back(input);
    for (const QPointer<QWidget>& input : inputs) {
        // Enabled is asked at the moment of the visit, not when the list was made: an earlier
        // step, such as another choice in a combo box, may have switched this field on or off.
        if (!input || !input->isEnabled())
            continue;
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(input.data())) {
            const double up = spin->value() + spin->singleStep();
            // At the top of its range a field steps down instead, since setValue would clamp and
            // change nothing. With a maximum of 100 and a step of 1, a field at 100 goes to 99 and
            // one at 50 goes to 51.
            spin->setValue(up <= spin->maximum() ? up : spin->value() - spin->singleStep());
        } else if (auto* ispin = qobject_cast<QSpinBox*>(input.data())) {
            const int up = ispin->value() + ispin->singleStep();
            ispin->setValue(up <= ispin->maximum() ? up : ispin->value() - ispin->singleStep());
        } else if (auto* combo = qobject_cast<QComboBox*>(input.data())) {
            // The choice wraps round: of three entries, index 2 goes on to index 0. With one entry
            // the step would land where it began, and an empty list would mean a division by zero,
            // so both are left alone.
            if (combo->count() > 1)
                combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
        } else if (auto* check = qobject_cast<QCheckBox*>(input.data())) {
            check->setChecked(!check->isChecked());
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(input.data())) {
            edit->setPlainText("Tarnivox 42");
        } else if (auto* line = qobject_cast<QLineEdit*>(input.data())) {
            // setText() does not raise editingFinished, which a user's Enter or leaving the field
            // would. It is emitted by hand so that a page listening only to that signal takes the
            // new text.
            line->setText("1");
            emit line->editingFinished();
        }
    }
}

// The text must match exactly, and the first match below the owner wins. Callers pass the page and
// not the window, because "Add to Nest" stands on several pages. No match gives null.
QPushButton* buttonOf(QWidget* owner, const QString& text)
{
    for (QPushButton* b : owner->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The text is compared as it was set on the action, so the mnemonic ampersand and the single
// ellipsis character belong to it: "&Open…" is found, "Open..." is not.
QAction* actionOf(MainWindow& w, const QString& text)
{
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The four corners run counter-clockwise from the origin and the first is not repeated at the end.
// square(40) covers 0 to 40 on both axes.
quenmo::Profile square(double side)
{
    quenmo::Profile p;
    p.contours.push_back(quenmo::Contour{{{0, 0}, {side, 0}, {side, side}, {0, side}}, true});
    return p;
}

// Each test gets a fresh instance with clean settings, no session and no tab filter. Dialogs never
// wait for a person: they are answered from the fields below, which a test fills before the action
// that asks, and what was asked is kept in seen.
class PagesInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A window may read all three stores while it is being built, so they are emptied here,
        // before the test body makes its first window.
        QSettings().clear();
        QFile::remove(sessionPath());
        QFile::remove(tabsIniPath());
        ASSERT_TRUE(dir.isValid());
        dialogs::Responder r;
        r.openFile = [this](const QString& title, const QString&, const QString&) {
            seen << "open: " + title;
            return openAnswer;
        };
        r.openFiles = [this](const QString& title, const QString&, const QString&) {
            seen << "open: " + title;
            // An empty openAnswer stands for a cancelled dialog. It has to become an empty list,
            // as a list holding one empty string would look like a chosen file.
            return openAnswer.isEmpty() ? QStringList() : QStringList{openAnswer};
        };
        r.saveFile = [this](const QString& title, const QString&, const QString&) {
            seen << "save: " + title;
            return saveAnswer;
        };
        r.question = [this](const QString& title, const QString&, QMessageBox::StandardButtons) {
            seen << "question: " + title;
            // A question the test did not prepare for is answered with Cancel. Prepared answers
            // are used up from the front, one for each question, in the order the questions come.
            if (answers.empty())
                return QMessageBox::Cancel;
            const auto a = answers.front();
            answers.pop_front();
            return a;
        };
        // Messages are recorded with title and text, for example "Save G-code: Add parts first.",
        // while file dialogs and questions leave only their kind and title.
        r.message = [this](const QString& title, const QString& text) { seen << title + ": " + text; };
        // Without execAnswer a dialog counts as dismissed. When it is set, it receives the real
        // dialog, may change its widgets and returns the result code, all inside the call that
        // opened the dialog.
        r.exec = [this](QDialog& d) { return execAnswer ? execAnswer(d) : int(QDialog::Rejected); };
        dialogs::setResponder(r);
    }
    void TearDown() override
    {
        // The installed functions hold a pointer to this fixture, so they are taken out before it
        // is destroyed; a later dialog would otherwise write into freed memory.
        dialogs::setResponder({});
        // Windows of the test body are gone by now, and one that was closed may have left a
        // session, so the stores are cleared again for whatever test runs next.
        QFile::remove(sessionPath());
        QFile::remove(tabsIniPath());
        QSettings().clear();
    }

    QString path(const char* name) const { return dir.filePath(name); }

    // Real work on every page: a drawing, a model, a part, an operation, a
    // picture and an NC1 tube; then every field of every page and box moved.
    void fillEveryPage(MainWindow& w)
    {
        // A failed ASSERT in here leaves only this helper. The calling test is marked as failed
        // but goes on with its next line.
        const Pages p = pagesOf(w);
        ASSERT_TRUE(p.cut2d->loadDxf(kData + "/dxf/r12_parts.dxf"));
        ASSERT_TRUE(p.mill3d->loadModel(kData + "/mill/walled_tray.stl"));
        p.nest->addPart("plate", square(40));
        p.conv->findChild<QButtonGroup*>()->button(1)->click();
        QImage picture(48, 32, QImage::Format_RGB32);
        // The factors keep each channel within a byte: x ends at 47, giving 235, and y at 31,
        // giving 217. The picture goes through a file because the page loads from a path.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 5, y * 7, 128));
        ASSERT_TRUE(picture.save(path("badge.png")));
        ASSERT_TRUE(p.engrave->loadEngraveImage(path("badge.png")));
        p.tube->openNc1File(kData + "/nc1/chs_60_3_brace.nc1");
        ASSERT_TRUE(p.tube->nc1Active);
        // The fields are moved only after the inputs are loaded, so that the edits stand on top of
        // whatever a load sets in the form.
        for (QWidget* page : pageWidgets(p))
            nudgeEveryInput(page);
        // Tube is not the tab a new window starts on, so a test that finds it current afterwards
        // knows the tab was restored and not merely left at its start.
        w.selectTab(TabTube);
        ASSERT_TRUE(settle(w));
    }

    // Holds the projects, pictures and programs a test writes, and is deleted with its contents
    // when the fixture goes.
    QTemporaryDir dir;
    // The dialogs and messages in the order they appeared. Nothing empties it during a test, so a
    // test that looks at single steps clears it before each.
    QStringList seen;
    QString openAnswer;
    QString saveAnswer;
    std::deque<QMessageBox::StandardButton> answers;
    std::function<int(QDialog&)> execAnswer;
};

}  // namespace

TEST_F(PagesInWindow, TabsStandInTheirOrderWithTheirIcons)
{
    MainWindow w;
    const Pages p = pagesOf(w);
    struct Case {
        const char* text;
        QWidget* page;
        const char* icon;
    };
    const Case cases[TabSlotCount] = {
        {"2D Cut", p.cut2d, "tab-cut2d"},   {"Mill 3D", p.mill3d, "tab-mill3d"},
        {"Engrave", p.engrave, "tab-engrave"}, {"Tube", p.tube, "tab-cut2d"},
        {"Conversational", p.conv, "tab-conv"}, {"Nest", p.nest, "tab-nest"},
    };
    QTabWidget* tabs = w.tabWidget();
    ASSERT_EQ(tabs->count(), TabSlotCount);
    // Icons cannot be compared directly, so both sides are drawn at 20 x 20 and compared pixel by
    // pixel.
    auto picture = [](const QIcon& icon) { return icon.pixmap(QSize(20, 20)).toImage(); };
    // If the SVG files could not be drawn, all pictures would be equally blank and the comparisons
    // in the loop would pass without meaning. Two icons known to differ rule that out first.
    ASSERT_NE(picture(QIcon(":/icons/tab-cut2d.svg")), picture(QIcon(":/icons/tab-conv.svg")))
        << "icons tell apart by their pictures";
    for (int i = 0; i < TabSlotCount; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        ASSERT_NE(c.page, nullptr);
        EXPECT_EQ(tabs->tabText(i), QString(c.text));
        EXPECT_EQ(tabs->widget(i), c.page);
        EXPECT_EQ(picture(tabs->tabIcon(i)), picture(QIcon(QString(":/icons/%1.svg").arg(c.icon))));
        EXPECT_TRUE(tabs->isTabVisible(i));
    }
}

TEST_F(PagesInWindow, ActiveTabTravelsWithTheProjectForEveryTab)
{
    MainWindow w;
    MainWindow other;
    for (int slot = 0; slot < TabSlotCount; ++slot) {
        SCOPED_TRACE(w.tabWidget()->tabText(slot).toStdString());
        w.selectTab(slot);
        const QString file = path("tab.tvox");
        ASSERT_TRUE(w.writeProject(file));
        // The fallback of -1 matters for slot 0: a file without activeTab would otherwise read as
        // 0 and pass.
        EXPECT_EQ(QJsonDocument::fromJson(readText(file)).object().value("activeTab").toInt(-1), slot);
        // The second window is first put on another tab, Nest for slot 0 and slot 0 for the rest,
        // so only the load can bring it to the expected one.
        other.selectTab(slot == 0 ? TabNest : 0);
        ASSERT_TRUE(other.loadProject(file));
        EXPECT_EQ(other.tabWidget()->currentIndex(), slot);
        EXPECT_FALSE(other.isModified());
    }
}

// Outlines from 2D Cut, Mill 3D and Conversational reach the Nest page and
// show its tab, or the first visible tab when tabs.ini hides Nest.
TEST_F(PagesInWindow, OutlinesSentToNestReachItAndShowItsTab)
{
    struct Case {
        const char* name;
        QByteArray tabsIni;  // empty: no filter
        int from;             // slot of the sending page
        QString part;
        int shownSlot;
    };
    // With the filter, Mill 3D, Engrave and Tube remain. The fallback goes by tab order and not by
    // the order in tabs.ini: Engrave is listed first there, yet Mill 3D is the tab shown.
    const Case cases[] = {
        {"2D Cut", "", TabCut2D, "r12_parts.dxf", TabNest},
        {"Mill 3D", "", TabMill3D, "walled_tray.stl", TabNest},
        {"Conversational", "", TabConversational, "Rect Pocket", TabNest},
        {"2D Cut, Nest hidden", "engrave\nmill 3d\ntube\n", TabCut2D, "r12_parts.dxf", TabMill3D},
        {"Mill 3D, Nest hidden", "engrave\nmill 3d\ntube\n", TabMill3D, "walled_tray.stl", TabMill3D},
        {"Conversational, Nest hidden", "engrave\nmill 3d\ntube\n", TabConversational, "Rect Pocket",
         TabMill3D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(tabsIniPath());
        if (!c.tabsIni.isEmpty()) {
            ASSERT_TRUE(writeText(tabsIniPath(), c.tabsIni));
        }
        MainWindow w;
        // The window read the filter while it was being built, so the file can go at once. It then
        // cannot reach a later window, even if an ASSERT below ends the test.
        QFile::remove(tabsIniPath());
        const Pages p = pagesOf(w);
        ASSERT_TRUE(p.cut2d->loadDxf(kData + "/dxf/r12_parts.dxf"));
        ASSERT_TRUE(p.mill3d->loadModel(kData + "/mill/walled_tray.stl"));
        p.conv->findChild<QButtonGroup*>()->button(0)->click();
        // Engrave is visible with and without the filter and is never the expected tab, so
        // arriving at shownSlot has to come from the click.
        w.selectTab(TabEngrave);
        ASSERT_EQ(w.tabWidget()->currentIndex(), int(TabEngrave));

        // A hidden tab keeps its index and its widget, so the slot number finds the sending page
        // even when the filter has taken its tab away.
        QWidget* sender = w.tabWidget()->widget(c.from);
        QPushButton* send = buttonOf(sender, "Add to Nest");
        ASSERT_NE(send, nullptr);
        send->click();
        ASSERT_EQ(p.nest->partList().size(), 1);
        EXPECT_EQ(p.nest->partList()[0].name, c.part);
        EXPECT_FALSE(p.nest->partList()[0].outline.contours.empty());
        const quenmo::Bounds2 box = quenmo::contourBounds(p.nest->partList()[0].outline.contours);
        EXPECT_NEAR(box.min.x, 0, 1e-9) << "parts arrive moved to the origin";
        EXPECT_NEAR(box.min.y, 0, 1e-9);
        EXPECT_EQ(w.tabWidget()->currentIndex(), c.shownSlot);
        if (c.shownSlot == TabNest) {
            // It lands at the sheet's corner, inside the margin.
            EXPECT_EQ(w.statusBar()->currentMessage(), QString("1 part(s) in the layout; 1 part off the sheet, not cut"));
        }
    }
}

TEST_F(PagesInWindow, AnAppliedCutChartReachesTheCutAndNestPagesButNotTheTube)
{
    MainWindow w;
    const Pages p = pagesOf(w);
    // The tube's values are read before the chart is applied, to be compared with the same fields
    // at the end. They need not be any particular numbers.
    const double tubeKerf = formField<UnitSpin>(*p.tube, "Kerf")->mm();
    const double tubeFeed = formField<UnitSpin>(*p.tube, "Feed")->mm();
    p.plasma->reloadLibrariesFrom(kData + "/cutcharts", QString());
    QPushButton* apply = buttonOf(p.plasma, "Apply cut chart");
    ASSERT_NE(apply, nullptr) << "the box offers the chart row";
    ASSERT_TRUE(apply->isEnabled());
    apply->click();

    // The inch chart's first row, 1/2" mild steel: kerf 0.08 in, 50 ipm, 1 s.
    const double kerf = formField<UnitSpin>(*p.cut2d, "Kerf")->mm();
    const double feed = formField<UnitSpin>(*p.cut2d, "Feed")->mm();
    // The limits show that the inch values were converted: 0.08 in is 2.032 mm and 50 ipm is 1270
    // mm/min, while 0.08 and 50 taken over unchanged would fail both.
    EXPECT_GT(kerf, 0.5);
    EXPECT_GT(feed, 500);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*p.nest, "Kerf")->mm(), kerf);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*p.nest, "Feed")->mm(), feed);
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Cut chart applied — kerf ")) <<
        w.statusBar()->currentMessage().toStdString();

    // A row with a pierce delay of its own reaches the 2D Cut pierce field.
    emit p.plasma->cutChartApplied(2.3, 3150, 0.8);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*p.cut2d, "Kerf")->mm(), 2.3);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*p.cut2d, "Feed")->mm(), 3150);
    // mm() returns the field's stored number whatever its unit, so for the pierce field 0.8 means
    // seconds.
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*p.cut2d, "Pierce")->mm(), 0.8);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*p.nest, "Kerf")->mm(), 2.3);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*p.nest, "Feed")->mm(), 3150);
    EXPECT_EQ(w.statusBar()->currentMessage(),
              QString("Cut chart applied — kerf 2.3 mm, feed 3150 mm/min, pierce 0.8 s"));
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*p.tube, "Kerf")->mm(), tubeKerf);
    EXPECT_DOUBLE_EQ(formField<UnitSpin>(*p.tube, "Feed")->mm(), tubeFeed);
    EXPECT_TRUE(settle(w));
}

// File ▸ Open… and Save G-code… reach the current page's own slots: each
// asks its own question, and Conversational has nothing to open.
TEST_F(PagesInWindow, OpenAndSaveGcodeReachTheCurrentPage)
{
    struct Case {
        int slot;
        QStringList open;
        QStringList save;
    };
    // openAnswer stays empty, so each Open… is cancelled after asking and the page remains without
    // input. That is why most saves answer with a message; Conversational has its operation from
    // the start and goes straight to the file dialog.
    const Case cases[] = {
        {TabCut2D, {"open: Open DXF"}, {"Save G-code: Open a DXF first."}},
        {TabMill3D, {"open: Load model"}, {"Save G-code: Generate a toolpath first."}},
        {TabEngrave, {"open: Open image"}, {"Save G-code: Open an image or enter text first."}},
        {TabTube, {"open: Open DSTV NC1"}, {"Save G-code: Set an end condition or add a feature first."}},
        {TabConversational, {}, {"save: Save G-code"}},
        {TabNest, {"open: Add parts"}, {"Save G-code: Add parts first."}},
    };
    MainWindow w;
    QAction* open = actionOf(w, "&Open…");
    QAction* save = actionOf(w, "&Save G-code…");
    ASSERT_TRUE(open && save);
    for (const Case& c : cases) {
        SCOPED_TRACE(w.tabWidget()->tabText(c.slot).toStdString());
        w.selectTab(c.slot);
        seen.clear();
        open->trigger();
        EXPECT_EQ(seen, c.open);
        // Cleared between the two actions, so that a page which asks for a file while saving
        // cannot hide among the entries of Open….
        seen.clear();
        save->trigger();
        EXPECT_EQ(seen, c.save);
        EXPECT_TRUE(settle(w));
    }
}

TEST_F(PagesInWindow, SettingsBoxesAreHandedToThePagesThatCutWithThem)
{
    MainWindow w;
    const Pages p = pagesOf(w);
    ASSERT_NE(p.plasma, nullptr);
    ASSERT_NE(p.laser, nullptr);
    EXPECT_TRUE(w.plasmaDockWidget()->isAncestorOf(p.plasma));
    EXPECT_TRUE(w.laserDockWidget()->isAncestorOf(p.laser));
    struct Case {
        const char* page;
        PlasmaOptionsBox* plasma;
        LaserOptionsBox* laser;
        PlasmaOptionsBox* wantPlasma;
        LaserOptionsBox* wantLaser;
    };
    // Each page must hold the very box that sits in the dock, not another of the same type.
    // Engrave has no plasma box to compare, so null stands on both sides of that column.
    const Case cases[] = {
        {"2D Cut", p.cut2d->plasmaBox, p.cut2d->laserBox, p.plasma, p.laser},
        {"Nest", p.nest->plasmaBox, p.nest->laserBox, p.plasma, p.laser},
        {"Tube", p.tube->plasmaBox, p.tube->laserBox, p.plasma, p.laser},
        {"Engrave", nullptr, p.engrave->laserBox, nullptr, p.laser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(c.plasma, c.wantPlasma);
        EXPECT_EQ(c.laser, c.wantLaser);
    }
}

// The laser box of the dock drives the laser programs of the 2D Cut and Nest
// tabs: half of its 640 full-power S is the cut power.
TEST_F(PagesInWindow, TheDockedLaserBoxSetsThePowerOfTheCutAndNestPrograms)
{
    MainWindow w;
    const Pages p = pagesOf(w);
    // 50 percent of 640 is the S320 looked for below, and with dynamic off the beam is expected
    // under M3.
    p.laser->loadLaserState(QJsonObject{{"maxPower", 640.0}, {"cutPct", 50}, {"dynamic", false}});
    ASSERT_TRUE(p.cut2d->loadDxf(kData + "/heal/plate.dxf"));
    p.nest->addPart("plate", square(60));
    // A new part lands at the origin: without a margin it lies on the usable sheet.
    formField<UnitSpin>(*p.nest, "Margin")->setMm(0);
    struct Case {
        int slot;
        QWidget* page;
    };
    const Case cases[] = {{TabCut2D, p.cut2d}, {TabNest, p.nest}};
    for (const Case& c : cases) {
        SCOPED_TRACE(w.tabWidget()->tabText(c.slot).toStdString());
        formField<QComboBox>(*c.page, "Machine")->setCurrentText("Laser");
        // setCurrentText() on a list that cannot be edited ignores a text it does not contain, so
        // the choice is read back before anything is built on it.
        ASSERT_EQ(formField<QComboBox>(*c.page, "Machine")->currentText(), QString("Laser"));
        w.selectTab(c.slot);
        ASSERT_TRUE(settle(w));
        saveAnswer = path("laser.ngc");
        // Both rounds save to the same name. Removing the file first means that a save which
        // writes nothing leaves no program, instead of the previous tab's.
        QFile::remove(saveAnswer);
        actionOf(w, "&Save G-code…")->trigger();
        ASSERT_TRUE(settle(w));
        const std::string program = readText(saveAnswer).toStdString();
        // The line breaks on both sides demand a whole line, so S3200 or a longer line that merely
        // contains the words does not count.
        EXPECT_NE(program.find("\nM3 S320\n"), std::string::npos) << program.substr(0, 400);
        const rs274::Result r = rs274::check(program);
        EXPECT_TRUE(r.ok) << r.messages;
    }
}

// Every section written, read back into a fresh window and written again:
// the same bytes, and nothing of what the pages show changes on the way.
TEST_F(PagesInWindow, AWholeProjectReadsBackByteForByte)
{
    // An untouched window supplies the default sections, against which the saved ones must differ.
    // Without that, a page that ignored its edits would still read back perfectly.
    MainWindow pristine;
    const QJsonObject defaults = pristine.projectToJson();
    const QString first = path("whole.tvox");
    const QString second = path("again.tvox");
    QStringList shown;
    {
        MainWindow w;
        fillEveryPage(w);
        ASSERT_TRUE(w.writeProject(first));
        // Taken inside the block, while the window still exists; only the file and this text
        // outlive it, so the next window can learn the job from the file alone.
        shown = shownState(w);
    }
    const QJsonObject written = QJsonDocument::fromJson(readText(first)).object();
    for (const char* key : {"plasma", "laser", "cut2d", "mill3d", "nest", "conversational", "engrave", "tube"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(written.value(key).toObject().isEmpty());
        EXPECT_NE(written.value(key).toObject(), defaults.value(key).toObject()) << "the edits were saved";
    }
    EXPECT_EQ(written.value("activeTab").toInt(), int(TabTube));

    MainWindow w;
    ASSERT_TRUE(w.loadProject(first));
    ASSERT_TRUE(settle(w));
    EXPECT_FALSE(w.isModified());
    ASSERT_TRUE(w.writeProject(second));
    // The comparison by section comes first because it names what differs. The byte comparison
    // after it also covers formatting and key order but would say only that something is wrong.
    EXPECT_EQ(differences(QJsonDocument::fromJson(readText(second)).object(), written), QStringList());
    EXPECT_TRUE(readText(second) == readText(first));
    EXPECT_EQ(differences(shownState(w), shown), QStringList());
    EXPECT_EQ(w.tabWidget()->currentIndex(), int(TabTube));
    // Filling, saving and loading must all pass without a dialog or a message.
    EXPECT_TRUE(seen.isEmpty()) << seen.join("\n").toStdString();
}

TEST_F(PagesInWindow, ASessionComesBackWithEveryPage)
{
    struct Case {
        const char* name;
        bool editAfterSave;  // an edit after the save stays unsaved across the restart
    };
    const Case cases[] = {{"saved, then the kerf edited", true}, {"closed as saved", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session left by the previous case would otherwise be restored into the window that
        // is about to be filled.
        QFile::remove(sessionPath());
        QJsonObject before;
        QStringList shown;
        const QString project = path("job.tvox");
        {
            MainWindow w;
            fillEveryPage(w);
            ASSERT_TRUE(w.writeProject(project));
            w.setProjectPath(project);
            // The edit comes after writeProject, so the file on disk and the window disagree. The
            // session has to carry both the edited kerf and the fact that it is unsaved.
            if (c.editAfterSave)
                formField<UnitSpin>(*pagesOf(w).cut2d, "Kerf")->setMm(3.3);
            ASSERT_TRUE(settle(w));
            before = w.projectToJson();
            shown = shownState(w);
            // Assigned rather than appended, so an answer that the previous case did not use up
            // cannot remain in the queue.
            answers = {QMessageBox::Discard};
            EXPECT_TRUE(w.close());
        }
        // Building the window is all it takes to restore the session; nothing is loaded by hand
        // here.
        MainWindow w;
        ASSERT_TRUE(settle(w));
        EXPECT_EQ(differences(w.projectToJson(), before), QStringList());
        EXPECT_EQ(differences(shownState(w), shown), QStringList());
        EXPECT_EQ(w.windowTitle(), QString("Tarnivox — job"));
        EXPECT_EQ(w.tabWidget()->currentIndex(), int(TabTube));
        EXPECT_EQ(w.isModified(), c.editAfterSave);
        if (c.editAfterSave) {
            EXPECT_DOUBLE_EQ(formField<UnitSpin>(*pagesOf(w).cut2d, "Kerf")->mm(), 3.3);
        }
    }
}

// A project file without one section brings that page or box back as the
// window started, whatever the project before it left there.
TEST_F(PagesInWindow, AProjectWithoutASectionBringsThatPartBackToItsDefaults)
{
    MainWindow pristine;
    const QJsonObject defaults = pristine.projectToJson();
    MainWindow w;
    fillEveryPage(w);
    const QJsonObject full = w.projectToJson();
    for (const char* key : {"plasma", "laser", "cut2d", "mill3d", "nest", "conversational", "engrave", "tube"}) {
        SCOPED_TRACE(key);
        QJsonObject without = full;
        without.remove(key);
        const QString file = path("without.tvox");
        ASSERT_TRUE(writeText(file, QJsonDocument(without).toJson()));
        ASSERT_TRUE(w.loadProject(file));
        ASSERT_TRUE(settle(w));
        QJsonObject expected = full;
        // The expected project is the full one with only the missing section replaced by its
        // default. A load that left old values in that page, or reset a neighbour, shows up as a
        // differing section.
        expected.insert(key, defaults.value(key));
        EXPECT_EQ(differences(w.projectToJson(), expected), QStringList());
        // The next round starts from the whole project again.
        ASSERT_TRUE(writeText(file, QJsonDocument(full).toJson()));
        ASSERT_TRUE(w.loadProject(file));
        ASSERT_TRUE(settle(w));
    }
}

TEST_F(PagesInWindow, NewProjectBringsEveryPageBackToItsDefaults)
{
    MainWindow pristine;
    const QJsonObject defaults = pristine.projectToJson();
    const QStringList defaultShown = shownState(pristine);

    MainWindow w;
    fillEveryPage(w);
    answers = {QMessageBox::Discard};  // the work is unsaved: New Project asks before it goes
    w.newProject();
    ASSERT_TRUE(settle(w));
    // The project text and the shown fields are checked first, then the data the pages hold in
    // memory, since a drawing or model could stay loaded behind a form that looks new.
    EXPECT_EQ(differences(w.projectToJson(), defaults), QStringList());
    EXPECT_EQ(differences(shownState(w), defaultShown), QStringList());
    EXPECT_EQ(w.tabWidget()->currentIndex(), 0);
    EXPECT_FALSE(pagesOf(w).tube->nc1Active);
    EXPECT_TRUE(pagesOf(w).nest->partList().isEmpty());
    EXPECT_TRUE(pagesOf(w).cut2d->workingOutline().empty());
    EXPECT_TRUE(pagesOf(w).mill3d->model().triangles.empty());
    EXPECT_FALSE(pagesOf(w).engrave->hasEngraveSource() && !pagesOf(w).engrave->sourceImage().isNull());
}

// Options ▸ inches re-displays every page in inches; the project, held in
// mm, stays as saved.
TEST_F(PagesInWindow, AUnitSwitchRefreshesThePagesAndLeavesTheProjectClean)
{
    MainWindow w;
    fillEveryPage(w);
    const QString project = path("units.tvox");
    ASSERT_TRUE(w.writeProject(project));
    w.setProjectPath(project);
    const QByteArray saved = QJsonDocument(w.projectToJson()).toJson(QJsonDocument::Compact);
    const Pages p = pagesOf(w);

    // The unit belongs to the whole program and not to this window. Ending with false puts it back
    // to millimetres for the tests that follow.
    for (const bool inches : {true, false}) {
        SCOPED_TRACE(inches ? "inches" : "millimetres");
        // The function refers to the loop's variables by reference, which holds because
        // showOptionsDialog() runs the dialog and returns within the same round. The first combo
        // box in the dialog is the unit choice, with inches at index 1.
        execAnswer = [&](QDialog& dialog) {
            dialog.findChild<QComboBox*>()->setCurrentIndex(inches ? 1 : 0);
            return int(QDialog::Accepted);
        };
        w.showOptionsDialog();
        ASSERT_TRUE(settle(w));
        EXPECT_EQ(outputInches(), inches);
        EXPECT_FALSE(w.isModified());
        EXPECT_EQ(QJsonDocument(w.projectToJson()).toJson(QJsonDocument::Compact), saved);
        // The tube's statistics line follows the display unit too.
        EXPECT_TRUE(p.tube->resultText().contains(inches ? " in cut" : " mm cut")) << p.tube->resultText().toStdString();
        const QString suffix = inches ? " in" : " mm";
        for (QWidget* page : pageWidgets(p)) {
            SCOPED_TRACE(page->metaObject()->className());
            int lengths = 0;
            for (UnitSpin* spin : page->findChildren<UnitSpin*>()) {
                // Only lengths switch between "mm" and "in". Feeds, times and other kinds carry
                // suffixes of their own and are passed over.
                if (spin->unitKind() != UnitLength)
                    continue;
                ++lengths;
                EXPECT_EQ(spin->suffix(), suffix);
            }
            // A page with no length field at all would pass the loop above unnoticed, so each must
            // show at least one. The conversational page and the laser box are not held to that.
            if (page != p.conv && page != p.laser) {
                EXPECT_GT(lengths, 0);
            }
        }
    }
}

// Every tab with a real input, in the program's dark window: each preview
// draws its input, so it differs from the same view in a window without
// one. TARNIVOX_SCREENSHOTS names a folder that gets one picture per tab.
TEST_F(PagesInWindow, EveryTabShowsItsInputInTheDarkWindow)
{
    const QPalette palette = qApp->palette();
    // setStyle deletes the style it replaces: the old one is made anew.
    const QString style = qApp->style()->name();
    qApp->setStyle(QStyleFactory::create("Fusion"));
    qApp->setPalette(darkPalette());
    {
        // Both windows live in this block, so they are destroyed before the palette and the style
        // are put back.
        MainWindow blank;
        MainWindow w;
        for (MainWindow* window : {&blank, &w}) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        const Pages p = pagesOf(w);
        ASSERT_TRUE(p.cut2d->loadDxf(kData + "/dxf/r12_parts.dxf"));
        ASSERT_TRUE(p.mill3d->loadModel(kData + "/mill/walled_tray.stl"));
        formField<UnitSpin>(*p.mill3d, "Stepover")->setMm(1.5);
        p.mill3d->generateToolpath();
        QImage picture(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // Tiles of 30 pixels alternate between a grey rising from 40 to 239 across the
                // width and one falling from 230 to 81 down the height, so all values fit a byte
                // and edges as well as slopes appear.
                const int g = (x / 30 + y / 30) % 2 ? 40 + x * 200 / 300 : 230 - y * 150 / 200;
                picture.setPixel(x, y, qRgb(g, g, g));
            }
        ASSERT_TRUE(picture.save(path("tiles.png")));
        ASSERT_TRUE(p.engrave->loadEngraveImage(path("tiles.png")));
        p.tube->openNc1File(kData + "/nc1/chs_60_3_brace.nc1");
        p.conv->findChild<QButtonGroup*>()->button(4)->click();
        p.nest->addPart("plate", square(120));
        buttonOf(p.cut2d, "Add to Nest")->click();
        ASSERT_TRUE(settle(w, 60000));
        ASSERT_TRUE(settle(blank));

        const Pages b = pagesOf(blank);
        struct Case {
            int slot;
            QWidget* view;
            QWidget* blankView;
        };
        const Case cases[] = {
            {TabCut2D, p.cut2d->preview(), b.cut2d->preview()},
            {TabMill3D, p.mill3d->preview(), b.mill3d->preview()},
            {TabEngrave, p.engrave->preview(), b.engrave->preview()},
            {TabTube, p.tube->view, b.tube->view},
            {TabConversational, p.conv->preview(), b.conv->preview()},
            {TabNest, p.nest->layoutView(), b.nest->layoutView()},
        };
        const QString folder = qEnvironmentVariable("TARNIVOX_SCREENSHOTS");
        for (const Case& c : cases) {
            const QString name = w.tabWidget()->tabText(c.slot);
            SCOPED_TRACE(name.toStdString());
            w.selectTab(c.slot);
            blank.selectTab(c.slot);
            // A view gets its final size only once its tab is shown. The pause lets layout and
            // painting happen before both views are photographed.
            QTest::qWait(100);
            ASSERT_TRUE(settle(w));
            if (!folder.isEmpty())
                w.grab().save(folder + "/" + name.toLower().remove(' ') + ".png");
            ASSERT_TRUE(c.view->isVisible());
            const QImage shown = c.view->grab().toImage();
            const QImage empty = c.blankView->grab().toImage();
            // The loops read both pictures at the same coordinates, so unequal sizes have to stop
            // the test first.
            ASSERT_EQ(shown.size(), empty.size());
            int differ = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    differ += shown.pixel(x, y) != empty.pixel(x, y);
            // At least half a percent of the pixels must differ: for a view of 400 x 300 that is
            // more than 600 of 120000. A stray pixel or two does not count as a drawn input.
            EXPECT_GT(differ, shown.width() * shown.height() / 200) << "the view draws its input";
        }
    }
    qApp->setPalette(palette);
    qApp->setStyle(QStyleFactory::create(style));
}

// A drawing opened with a project while another tab is current is framed for
// the 2D Cut view's real size once its tab is shown.
TEST_F(PagesInWindow, ADrawingLoadedBehindAnotherTabIsFramedInTheCutView)
{
    const QString project = path("drawing.tvox");
    {
        MainWindow w;
        ASSERT_TRUE(pagesOf(w).cut2d->loadDxf(kData + "/dxf/r12_parts.dxf"));
        // The tab is stored with the project, so loading it below makes Tube current and the 2D
        // Cut view stays hidden throughout the load.
        w.selectTab(TabTube);
        ASSERT_TRUE(settle(w));
        ASSERT_TRUE(w.writeProject(project));
    }
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.selectTab(TabNest);
    ASSERT_TRUE(w.loadProject(project));
    ASSERT_TRUE(settle(w));
    w.selectTab(TabCut2D);
    QTest::qWait(50);
    Cut2DView* view = pagesOf(w).cut2d->preview();
    // The scale is read before fitView() is called. If the view was already framed for its present
    // size, fitting it again changes nothing, and the two values agree within the relative
    // tolerance of 1e-9.
    const double shown = view->viewScale();
    view->fitView();
    EXPECT_NEAR(shown, view->viewScale(), 1e-9 * view->viewScale()) << "framed for " << view->width() << " x " << view->height();
}

// A part sent from another tab is framed for the Nest view's real size, not
// the size the hidden view had when the part arrived.
TEST_F(PagesInWindow, APartSentFromAnotherTabIsFramedInTheNestView)
{
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const Pages p = pagesOf(w);
    ASSERT_TRUE(p.cut2d->loadDxf(kData + "/dxf/r12_parts.dxf"));
    w.selectTab(TabCut2D);
    buttonOf(p.cut2d, "Add to Nest")->click();
    // The click itself switches to Nest, so the part is added while that view is still hidden and
    // shown immediately afterwards.
    ASSERT_EQ(w.tabWidget()->currentIndex(), int(TabNest));
    QTest::qWait(50);
    NestView* view = p.nest->layoutView();
    const double shown = view->scale;
    view->fitView();
    EXPECT_NEAR(shown, view->scale, 1e-9 * view->scale) << "framed for " << view->width() << " x " << view->height();
}

// The same for a picture opened (or restored with a session) while another
// tab is current.
TEST_F(PagesInWindow, APictureLoadedBehindAnotherTabIsFramedInTheEngraveView)
{
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const Pages p = pagesOf(w);
    w.selectTab(TabCut2D);
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(path("grey.png")));
    ASSERT_TRUE(p.engrave->loadEngraveImage(path("grey.png")));
    ASSERT_TRUE(settle(w));
    w.selectTab(TabEngrave);
    QTest::qWait(50);
    // Showing the tab may start a new preview, so the page is left to finish once more before its
    // zoom is read.
    ASSERT_TRUE(settle(w));
    EngraveView* view = p.engrave->preview();
    const double shown = view->viewZoom();
    view->fitView();
    EXPECT_NEAR(shown, view->viewZoom(), 1e-9 * view->viewZoom()) << "framed for " << view->width() << " x " << view->height();
}

// An NC1 tube narrower than the section the form held: the section shown (and
// kept after Clear NC1 import) must still be a tube, its bore inside its
// outside, the bore the file's wall gives where it gives one.
TEST_F(PagesInWindow, AnNc1TubeNarrowerThanTheFormKeepsItsBoreInside)
{
    struct Case {
        const char* name;
        const char* profile;
        const char* headerWall;
        double inside;
    };
    // The bore is the outside less two walls: 48.3 - 2 x 4 = 40.3 and 48.3 - 2 x 3.2 = 41.9. With
    // no wall in the profile or the header it is 0, a solid section.
    const Case cases[] = {
        {"the wall in the profile name and the header", "CHS 48.3x4", "4.00", 40.3},
        {"the wall in the header only", "CHS 48.3", "3.20", 41.9},
        {"no wall anywhere: no bore wider than the tube", "CHS 48.3", "0.00", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("chs48.nc1");
        // The profile name goes in at %1 and the header's wall at %2; all other lines are the same
        // in every case, with one hole in the BO block.
        ASSERT_TRUE(writeText(file, QString(R"(ST
** brace of 48.3 mm tube
  ORD-1
  DRW-1
  1
  B-13
  S355J2H
  2
  %1
  RO
  800.00
  151.74
  %2
  5.68
  0.00
  0.00
  0.00
  0.00
  0.00
  0.00
  brace
BO
  v   250.00s    47.30    12.00     0.00
EN
)")
                                        .arg(c.profile, c.headerWall)
                                        .toUtf8()));
        MainWindow w;
        const Pages p = pagesOf(w);
        w.selectTab(TabTube);
        // This is what makes the case a real one: a bore left over from the form would be larger
        // than the 48.3 mm outside of the imported tube.
        ASSERT_GT(p.tube->currentSection().p2, 48.3) << "the form starts with a bore wider than the file's tube";
        openAnswer = file;
        actionOf(w, "&Open…")->trigger();
        ASSERT_TRUE(p.tube->nc1Active) << seen.join("\n").toStdString();
        const quenmo::TubeSection imported = p.tube->currentSection();
        EXPECT_DOUBLE_EQ(imported.p1, 48.3);
        EXPECT_NEAR(imported.p2, c.inside, 1e-9) << "inside Ø " << imported.p2 << " mm";
        EXPECT_LT(imported.p2, imported.p1);
        buttonOf(p.tube, "Clear NC1 import")->click();
        ASSERT_FALSE(p.tube->nc1Active);
        const quenmo::TubeSection cleared = p.tube->currentSection();
        // Clearing the import must keep the section and not return to what the form held before,
        // so the outside and the bore are compared with the imported values.
        EXPECT_DOUBLE_EQ(cleared.p1, 48.3);
        EXPECT_DOUBLE_EQ(cleared.p2, imported.p2) << "the parametric job keeps the imported section";
        ASSERT_TRUE(settle(w));
    }
}

// In the 1280 x 800 window the Mill 3D and Engrave forms show every choice
// and every value whole, in millimetres and in inches.
TEST_F(PagesInWindow, TheMill3DAndEngraveFormsShowTheirChoicesAndValuesWhole)
{
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const Pages p = pagesOf(w);
    struct Case {
        const char* name;
        int slot;
        QWidget* page;
    };
    const Case cases[] = {{"Mill 3D", TabMill3D, p.mill3d}, {"Engrave", TabEngrave, p.engrave}};
    for (bool inches : {false, true}) {
        setInches(inches);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inches ? " in inches" : " in mm"));
            w.selectTab(c.slot);
            QTest::qWait(20);
            for (QComboBox* combo : c.page->findChildren<QComboBox*>()) {
                // Visibility is judged relative to the page, which leaves out fields hidden by the
                // current choice of operation, as their widths need not be laid out yet.
                if (!combo->isVisibleTo(c.page))
                    continue;
                // The widest entry counts, not the current one, so that each choice would fit once
                // it is picked. Another 20 pixels are asked for beyond the text.
                int widest = 0;
                for (int i = 0; i < combo->count(); ++i)
                    widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
                EXPECT_GE(combo->width(), widest + 20) << combo->currentText().toStdString();
            }
            for (UnitSpin* spin : c.page->findChildren<UnitSpin*>()) {
                if (!spin->isVisibleTo(c.page))
                    continue;
                // The room for the number is that of the inner line edit, which is narrower than
                // the spin box around it. The measured text includes the suffix.
                QLineEdit* edit = spin->findChild<QLineEdit*>();
                ASSERT_NE(edit, nullptr);
                EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(spin->text()) + 4)
                    << spin->text().toStdString();
            }
        }
    }
    // setInches() acts on the whole program, so the unit is returned to millimetres for later
    // tests.
    setInches(false);
}

// A search or cast by the laser box's type finds the laser box, not whatever
// group box comes first (a class without its own meta-object would match any).
TEST_F(PagesInWindow, TheLaserBoxIsFoundByItsType)
{
    MainWindow w;
    EXPECT_EQ(w.findChild<LaserOptionsBox*>(), boxIn<LaserOptionsBox>(w.laserDockWidget()));
    QGroupBox other;
    EXPECT_EQ(qobject_cast<LaserOptionsBox*>(&other), nullptr);
}

// A project whose drawing, model, picture and outline have gone missing opens,
// keeps every reference through the next save, and counts as unmodified.
TEST_F(PagesInWindow, MissingInputFilesKeepTheirReferencesThroughTheWindow)
{
    struct Case {
        const char* section;
        const char* key;
        QString file;
    };
    // The folder "gone" is never created, so none of the four paths can be opened.
    const Case cases[] = {
        {"cut2d", "dxf", path("gone/bracket.dxf")},
        {"mill3d", "model", path("gone/tray.stl")},
        {"engrave", "image", path("gone/logo.png")},
        {"engrave", "outline", path("gone/outline.dxf")},
    };
    QJsonObject project{{"app", "Tarnivox"}, {"version", 1}, {"activeTab", int(TabEngrave)}};
    for (const Case& c : cases) {
        // Engrave has two entries, so the section built so far is fetched and extended. Starting
        // from an empty object would drop the image when the outline is added.
        QJsonObject section = project.value(c.section).toObject();
        section.insert(c.key, c.file);
        project.insert(c.section, section);
    }
    const QString in = path("missing.tvox");
    ASSERT_TRUE(writeText(in, QJsonDocument(project).toJson()));
    MainWindow w;
    ASSERT_TRUE(w.loadProject(in));
    ASSERT_TRUE(settle(w));
    EXPECT_FALSE(w.isModified());
    const QString out = path("again.tvox");
    ASSERT_TRUE(w.writeProject(out));
    const QJsonObject again = QJsonDocument::fromJson(readText(out)).object();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        EXPECT_EQ(again.value(c.section).toObject().value(c.key).toString(), c.file);
    }
    // The project was written with Engrave as its active tab, so the line in the status bar must
    // be the one that names the missing picture.
    EXPECT_TRUE(w.statusBar()->currentMessage().contains(path("gone/logo.png")))
        << "the current tab says what is missing: " << w.statusBar()->currentMessage().toStdString();
}

// File ▸ Open… with a real input, then File ▸ Save G-code…, on every tab in
// millimetres and in inches: each page writes its own program, and the
// interpreter accepts it.
TEST_F(PagesInWindow, EveryTabOpensItsInputAndSavesAProgramTheInterpreterAccepts)
{
    QImage picture(60, 40, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
    ASSERT_TRUE(picture.save(path("ramp.png")));
    struct Case {
        int slot;
        QString input;  // empty: nothing to open
        const char* firstWords;  // the program starts so on this tab
    };
    // An empty firstWords fits whatever program comes out, so Mill 3D is not held to a first line.
    // Conversational has nothing to open and saves the operation picked by button 4, whose program
    // starts with "( Bolt circle".
    const Case cases[] = {
        {TabCut2D, kData + "/heal/plate.dxf", "( Generated by Tarnivox 0.1.0 )"},
        {TabMill3D, kData + "/mill/dome.stl", ""},
        {TabEngrave, path("ramp.png"), "( Generated by Tarnivox 0.1.0 )"},
        {TabTube, kData + "/nc1/chs_60_3_brace.nc1", "( Generated by Tarnivox 0.1.0 )"},
        {TabConversational, QString(), "( Bolt circle"},
        {TabNest, kData + "/heal/plate.dxf", "( Generated by Tarnivox 0.1.0 )"},
    };
    for (const bool inches : {false, true}) {
        setInches(inches);
        // A new window for each unit, built after setInches(), so the second round does not start
        // from inputs loaded in the first.
        MainWindow w;
        const Pages p = pagesOf(w);
        p.conv->findChild<QButtonGroup*>()->button(4)->click();
        // A new Nest part lands at the origin: without a margin it lies on the usable sheet.
        formField<UnitSpin>(*p.nest, "Margin")->setMm(0);
        for (const Case& c : cases) {
            const QString name = w.tabWidget()->tabText(c.slot);
            SCOPED_TRACE(name.toStdString() + (inches ? " in inches" : " in mm"));
            w.selectTab(c.slot);
            seen.clear();
            openAnswer = c.input;
            actionOf(w, "&Open…")->trigger();
            ASSERT_TRUE(settle(w));
            if (c.slot == TabMill3D) {
                // Loading a model does not produce a toolpath, so Mill 3D needs this extra step
                // between Open… and Save G-code….
                formField<UnitSpin>(*p.mill3d, "Stepover")->setMm(2);
                p.mill3d->generateToolpath();
                ASSERT_TRUE(settle(w, 60000));
            }
            saveAnswer = path("out.ngc");
            // All tabs write to the same file name; without the removal a save that failed would
            // be judged by the program of the tab before.
            QFile::remove(saveAnswer);
            actionOf(w, "&Save G-code…")->trigger();
            ASSERT_TRUE(settle(w, 60000));
            EXPECT_TRUE(seen.contains("save: Save G-code")) << seen.join("\n").toStdString();
            EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Saved " + saveAnswer))
                << w.statusBar()->currentMessage().toStdString();
            const std::string program = readText(saveAnswer).toStdString();
            ASSERT_FALSE(program.empty());
            // Searching backwards from position 0 can match only at the very start, so the result
            // 0 means that the program begins with these words.
            EXPECT_EQ(program.rfind(c.firstWords, 0), 0u) << program.substr(0, 80);
            // Only the 2D writers follow the display unit; mill and conversational programs are metric.
            const bool inchWriter = inches && c.slot != TabMill3D && c.slot != TabConversational;
            // The check works in both directions: G20 must be there for the inch writers and must
            // be absent from all other programs.
            EXPECT_EQ(program.find("G20") != std::string::npos, inchWriter);
            const rs274::Result r = rs274::check(program);
            EXPECT_TRUE(r.ok) << r.messages;
        }
    }
    setInches(false);
}

// The restore message gives way to the current page's own line after 8 s; the
// bar is not left empty.
TEST_F(PagesInWindow, TheRestoreMessageGivesWayToThePagesLine)
{
    {
        MainWindow w;
        pagesOf(w).nest->addPart("plate", square(60));
        // Engrave is made current while the part sits on Nest. The restored window therefore opens
        // on a page without a message of its own, which is what the "Ready" at the end relies on.
        w.selectTab(TabEngrave);
        EXPECT_TRUE(w.close());
    }
    MainWindow w;
    const QString restored("Restored your last session — File ▸ New Project to start fresh.");
    EXPECT_EQ(w.statusBar()->currentMessage(), restored);
    // A timer this long is coarse: it may fire up to 5 % early or late.
    QTest::qWait(7000);
    EXPECT_EQ(w.statusBar()->currentMessage(), restored);
    // At 5 percent either way the 8 s timer fires between 7.6 and 8.4 s. The message must still
    // stand after 7 s, and the 2 s allowed here reach to 9 s, past the latest moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.statusBar()->currentMessage() != restored; }, 2000));
    EXPECT_EQ(w.statusBar()->currentMessage(), QString("Ready")) << "Engrave has said nothing yet";
}
