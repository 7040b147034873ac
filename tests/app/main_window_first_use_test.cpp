// What a new user meets first in the real window: the wheel over the docks and
// panels scrolls them and moves no value, New Project keeps the cut-chart
// choice, the status line comes back after a menu, and any JSON object opens
// as a project.
#include "app/main_window.h"
#include "common/units.h"
#include "settings/plasma_options_box.h"
#include "tests/gui_test_util.h"
#include "tests/window_test_util.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// One turn of the wheel over the middle of `target`, delivered the way the
// window system does: to the window, which hands it to the widget under the
// pointer (a spin box's inner edit field) and on up through its parents.
void wheelOver(QWidget* target, int notches)
{
    QWidget* top = target->window();
    const QPoint middle = target->rect().center();
    QWheelEvent wheel(QPointF(target->mapTo(top, middle)), QPointF(target->mapToGlobal(middle)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(top->windowHandle(), &wheel);
}

// Focus lives in the active window only; a test display has no window
// manager to make it so.
void showActive(QWidget& w)
{
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::setActiveWindow(&w);
    ASSERT_EQ(QApplication::activeWindow(), &w);
}

QScrollArea* scrollAreaAround(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            return area;
    return nullptr;
}

QString shownValue(QWidget* field)
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        return spin->text();
    auto* combo = qobject_cast<QComboBox*>(field);
    return combo ? combo->currentText() + " #" + QString::number(combo->currentIndex()) : QString();
}

QString fieldName(QWidget* field)
{
    return QString("%1 \"%2\" %3").arg(field->metaObject()->className(), field->objectName(), shownValue(field));
}

std::vector<QWidget*> visibleFields(QWidget* owner)
{
    std::vector<QWidget*> fields;
    for (QWidget* w : owner->findChildren<QWidget*>())
        if ((qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) && w->isVisible())
            fields.push_back(w);
    return fields;
}

// A chart with two materials and two processes: a choice other than the
// first one can be made and kept.
const char* const kShopChart = R"({
  "schemaVersion": "1.2",
  "library": {"id": "demo-shop", "name": "Demo Shop 45",
              "units": {"length": "mm", "speed": "mm/min", "pressure": "bar"}},
  "powerSupplies": [{"id": "ps-45", "processes": [
    {"processId": 10, "name": "45 A air", "amperage": 45, "plasmaGas": {"gas": "air", "pressure": 5.5},
     "cuts": [
       {"material": "mild_steel", "thickness": 3, "cutSpeed": 3400, "cutHeight": 1.5, "pierceHeight": 3.8,
        "pierceDelay": 0.3, "kerfWidth": 1.5},
       {"material": "stainless", "thickness": 3, "cutSpeed": 2900, "cutHeight": 1.5, "pierceHeight": 3.8,
        "pierceDelay": 0.3, "kerfWidth": 1.5}]},
    {"processId": 20, "name": "60 A nitrogen", "amperage": 60, "plasmaGas": {"gas": "n2", "pressure": 6},
     "cuts": [
       {"material": "stainless", "thickness": 12, "cutSpeed": 700, "cutHeight": 2.0, "pierceHeight": 5,
        "pierceDelay": 1.2, "kerfWidth": 2.2},
       {"material": "stainless", "thickness": 16, "cutSpeed": 450, "cutHeight": 2.5, "pierceHeight": 6,
        "pierceDelay": 1.8, "kerfWidth": 2.6}]}
  ]}]
})";

class FirstUse : public FreshWindowTest {
protected:
    void SetUp() override
    {
        FreshWindowTest::SetUp();
        dialogs::Responder r;
        r.question = [this](const QString&, const QString&, QMessageBox::StandardButtons) { return answer; };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        dialogs::setResponder(r);
    }
    void TearDown() override
    {
        QDir(chartFolder()).removeRecursively();
        FreshWindowTest::TearDown();
    }

    // The folder the plasma box scans at start-up.
    static QString chartFolder() { return QCoreApplication::applicationDirPath() + "/cutcharts"; }

    bool writeFile(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    QString path(const QString& name) const { return dir.path() + "/" + name; }

    QTemporaryDir dir;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList messages;
};

}  // namespace

// Each dock and each tab's panel, at the window's own 1280 x 800: a notch over
// every spin box and combo box that nobody clicked into scrolls the panel (when
// it is taller than its view) and leaves the project as it was.
TEST_F(FirstUse, TheWheelOverAnUnfocusedFieldScrollsAndChangesNothing)
{
    MainWindow w;
    showActive(w);
    struct Case {
        const char* name;
        QDockWidget* dock;  // shown for the row; the tab's page otherwise
        const char* tab;
        int fieldsAtLeast;
        bool tallerThanItsView;  // so the row shows the scrolling too
    };
    const Case cases[] = {
        {"plasma dock", w.plasmaDockWidget(), nullptr, 15, true},
        {"laser dock", w.laserDockWidget(), nullptr, 10, false},
        {"2D Cut panel", nullptr, "2D Cut", 6, false},
        {"Mill 3D panel", nullptr, "Mill 3D", 15, true},
        {"Engrave panel", nullptr, "Engrave", 5, false},
        {"Tube panel", nullptr, "Tube", 5, false},
        {"Conversational panel", nullptr, "Conversational", 1, false},
        {"Nest panel", nullptr, "Nest", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.plasmaDockWidget()->setVisible(c.dock == w.plasmaDockWidget());
        w.laserDockWidget()->setVisible(c.dock == w.laserDockWidget());
        if (c.tab)
            w.tabWidget()->setCurrentIndex(tabOf(w, c.tab));
        QWidget* owner = c.dock ? c.dock->widget() : w.tabWidget()->currentWidget();
        QApplication::processEvents();
        const std::vector<QWidget*> fields = visibleFields(owner);
        EXPECT_GE(int(fields.size()), c.fieldsAtLeast);
        int scrolled = 0;
        for (QWidget* field : fields) {
            SCOPED_TRACE(fieldName(field).toStdString());
            QScrollArea* area = scrollAreaAround(field);
            if (area) {
                area->ensureWidgetVisible(field, 0, 0);
                QApplication::processEvents();
                ASSERT_TRUE(area->viewport()->rect().contains(field->mapTo(area->viewport(), field->rect().center())));
            }
            w.tabWidget()->tabBar()->setFocus();
            const QByteArray before = QJsonDocument(w.projectToJson()).toJson(QJsonDocument::Compact);
            const QString shownBefore = shownValue(field);
            QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
            const int barBefore = bar ? bar->value() : 0;
            // Down while the panel can go further down, else up.
            const bool down = bar && barBefore < bar->maximum();
            wheelOver(field, down ? -1 : 1);
            EXPECT_EQ(shownValue(field), shownBefore);
            EXPECT_FALSE(field->hasFocus()) << "the wheel gives no field the focus";
            EXPECT_EQ(QJsonDocument(w.projectToJson()).toJson(QJsonDocument::Compact), before);
            if (bar && bar->maximum() > 0) {
                EXPECT_NE(bar->value(), barBefore) << "the panel scrolls";
                ++scrolled;
            }
        }
        if (c.tallerThanItsView) {
            EXPECT_GT(scrolled, 0) << "at 1280 x 800 the panel is taller than its view";
        }
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// A field the user clicked or tabbed into takes the wheel as before.
TEST_F(FirstUse, AFieldWithTheFocusStepsOnTheWheel)
{
    MainWindow w;
    showActive(w);
    w.plasmaDockWidget()->show();
    struct Case {
        const char* name;
        const char* tab;  // nullptr: the plasma dock
        const char* label;
        bool click;  // else Tab
        int notches;
        QString shown;  // after the wheel
    };
    const Case cases[] = {
        {"Float offset clicked into", nullptr, "Float offset", true, 1, "0.10 mm"},
        {"Stock to leave tabbed into", "Mill 3D", "Stock to leave", false, -3, "-3.000 mm"},
        {"Probe combo tabbed into", nullptr, "Probe (IHS)", false, -1, "Every pierce #1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tab)
            w.tabWidget()->setCurrentIndex(tabOf(w, c.tab));
        QWidget* owner = c.tab ? w.tabWidget()->currentWidget() : w.plasmaDockWidget()->widget();
        QWidget* field = formField<QWidget>(*owner, c.label);
        ASSERT_NE(field, nullptr);
        if (QScrollArea* area = scrollAreaAround(field))
            area->ensureWidgetVisible(field, 0, 0);
        QApplication::processEvents();
        if (c.click)
            QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
        else
            field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(field->hasFocus());
        const QByteArray before = QJsonDocument(w.projectToJson()).toJson(QJsonDocument::Compact);
        wheelOver(field, c.notches);
        EXPECT_EQ(shownValue(field), c.shown);
        EXPECT_NE(QJsonDocument(w.projectToJson()).toJson(QJsonDocument::Compact), before);
    }
}

// New Project, and a project without a "plasma" section, bring every plasma
// field back to its default and clear the applied chart row, while library,
// material, process and thickness stay as the user chose them.
TEST_F(FirstUse, TheCutChartChoiceOutlivesTheProject)
{
    ASSERT_TRUE(QDir().mkpath(chartFolder()));
    ASSERT_TRUE(writeFile(chartFolder() + "/shop.json", kShopChart));
    const QString withoutPlasma = path("no-plasma.tvox");
    ASSERT_TRUE(writeFile(withoutPlasma, R"({"app": "Tarnivox", "version": 1, "activeTab": 0, "laser": {}})"));
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> replace;
    };
    const Case cases[] = {
        // The edits below are unsaved work: New Project asks, and they go.
        {"New Project",
         [this](MainWindow& w) {
             answer = QMessageBox::Discard;
             w.newProject();
         }},
        {"a project without a plasma section", [&](MainWindow& w) { ASSERT_TRUE(w.loadProject(withoutPlasma)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        auto* box = w.findChild<PlasmaOptionsBox*>();
        ASSERT_NE(box, nullptr);
        const QJsonObject startUp = box->savePlasmaState();
        ASSERT_EQ(startUp.value("chartMaterial").toString(), QString("mild_steel"));
        auto* material = box->findChild<QComboBox*>("chartMaterial");
        auto* process = box->findChild<QComboBox*>("chartProcess");
        auto* thickness = box->findChild<QComboBox*>("chartThickness");
        material->setCurrentIndex(material->findData("stainless"));
        process->setCurrentIndex(process->findData(20));
        thickness->setCurrentIndex(1);
        box->applyCutChart();
        formField<UnitSpin>(*box, "Float offset")->setMm(1.8);
        auto* mill = tabPage<QWidget>(w, "Mill 3D");
        formField<UnitSpin>(*mill, "Stock to leave")->setMm(-3);
        const QJsonObject chosen = box->savePlasmaState();
        ASSERT_TRUE(chosen.contains("chartApplied"));

        c.replace(w);

        const QJsonObject after = box->savePlasmaState();
        QJsonObject expected = startUp;
        for (const QString& key : PlasmaOptionsBox::chartChoiceKeys())
            expected.insert(key, chosen.value(key));
        EXPECT_EQ(compactJson(after), compactJson(expected));
        EXPECT_EQ(material->currentText(), QString("Stainless"));
        EXPECT_EQ(process->currentText(), QString("60 A nitrogen"));
        EXPECT_EQ(thickness->currentText(), QString("16.0 mm"));
        EXPECT_DOUBLE_EQ(formField<UnitSpin>(*mill, "Stock to leave")->mm(), 0.0)
            << "the Mill 3D fields still come back as the window started";
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// A menu's status tips blank the status bar while the pointer is over it;
// closing the menu brings back what the line said: the page's last message or
// the window's own.
TEST_F(FirstUse, TheStatusLineComesBackAfterAMenu)
{
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    struct Case {
        const char* name;
        std::function<void()> say;
        QString line;
    };
    const Case cases[] = {
        {"the page's line",
         [&] { w.setPageStatus(w.tabWidget()->currentWidget(), "Loaded bracket.dxf — 12 contours"); },
         "Loaded bracket.dxf — 12 contours"},
        {"the window's message", [&] { w.onCutChartApplied(1.5, 3400, 0.3); },
         "Cut chart applied — kerf 1.5 mm, feed 3400 mm/min, pierce 0.3 s"},
    };
    QMenu* file = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == "&File")
            file = a->menu();
    ASSERT_NE(file, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.say();
        ASSERT_EQ(w.statusBar()->currentMessage(), c.line);
        file->popup(w.mapToGlobal(QPoint(10, 30)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
        // Hovering items: none has a tip of its own, so each sends an empty one.
        for (QAction* item : file->actions()) {
            if (item->isSeparator())
                continue;
            file->setActiveAction(item);
            EXPECT_EQ(w.statusBar()->currentMessage(), c.line) << item->text().toStdString();
        }
        // An item with a tip shows it while hovered, then the menu closes.
        QStatusTipEvent tip("Start a new project");
        QApplication::sendEvent(w.menuBar(), &tip);
        EXPECT_EQ(w.statusBar()->currentMessage(), QString("Start a new project"));
        file->hide();
        EXPECT_EQ(w.statusBar()->currentMessage(), c.line);
    }
}

// "app" and "version" are written, not required: any JSON object opens as a
// project, its sections read as usual; what is not a JSON object is refused.
TEST_F(FirstUse, AProjectWithoutAppOpens)
{
    struct Case {
        const char* name;
        QByteArray text;
        QString refusal;  // empty: it opens
    };
    const Case cases[] = {
        {"no \"app\" and no \"version\"", R"({"activeTab": 1, "mill3d": {"fields": {"stock_to_leave": 0.25}}})", ""},
        {"another program's name",
         R"({"app": "Other", "activeTab": 1, "mill3d": {"fields": {"stock_to_leave": 0.25}}})", ""},
        {"a later version", R"({"app": "Tarnivox", "version": 2, "activeTab": 1,
                               "mill3d": {"fields": {"stock_to_leave": 0.25}}})",
         ""},
        {"a version that is text", R"({"version": "1.0", "activeTab": 1,
                                      "mill3d": {"fields": {"stock_to_leave": 0.25}}})",
         ""},
        {"not JSON", "G21\nG0 X0 Y0\n", "Open Project: Not a valid Tarnivox project: "},
        {"a JSON array", "[1, 2]", "Open Project: Not a valid Tarnivox project: the file holds no JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow w;
        const QString file = path("job.tvox");
        ASSERT_TRUE(writeFile(file, c.text));
        dialogs::Responder r;
        r.openFile = [&](const QString&, const QString&, const QString&) { return file; };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        dialogs::setResponder(r);
        messages.clear();
        w.openProject();
        auto* mill = tabPage<QWidget>(w, "Mill 3D");
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
            EXPECT_EQ(w.windowTitle(), QString("Tarnivox — job"));
            EXPECT_EQ(w.statusBar()->currentMessage(), "Opened project " + file);
            EXPECT_EQ(w.tabWidget()->currentIndex(), int(TabMill3D));
            EXPECT_DOUBLE_EQ(formField<UnitSpin>(*mill, "Stock to leave")->mm(), 0.25);
            EXPECT_FALSE(w.isModified());
            // Saved again, it carries the frame every project has.
            ASSERT_TRUE(w.writeProject(file));
            QFile saved(file);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            const QJsonObject stored = QJsonDocument::fromJson(saved.readAll()).object();
            EXPECT_EQ(stored.value("app").toString(), QString("Tarnivox"));
            EXPECT_EQ(stored.value("version").toInt(), 1);
        } else {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].startsWith(c.refusal)) << messages[0].toStdString();
            EXPECT_EQ(w.windowTitle(), QString("Tarnivox"));
            EXPECT_DOUBLE_EQ(formField<UnitSpin>(*mill, "Stock to leave")->mm(), 0.0);
        }
    }
}
