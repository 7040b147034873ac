// The Mill 3D tab inside the real main window: its tab, its project section,
// File ▸ Open… and Save G-code…, its status line and Add to Nest.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "engine/core/gcode_text.h"
#include "engine/mill/mill_gcode.h"
#include "pages/conversational/conversational_page.h"
#include "pages/mill3d/mill3d_page.h"
#include "pages/nest/nest_page.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"
#include "views/path3d_view.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

const QString kTray = QStringLiteral(TARNIVOX_TEST_DATA) + "/mill/walled_tray.stl";

Mill3DPage* pageOf(MainWindow& w) { return tabPage<Mill3DPage>(w, "Mill 3D"); }

class Mill3DTab : public FreshWindowTest {};

// The window's file dialogs and questions answered as a user would: the
// model to open, the file to save to, and Save or Cancel to a question.
struct Answers {
    QString open;
    QString save;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QStringList questions;  // "title: text"
    QStringList messages;   // "title: text"

    void install()
    {
        dialogs::Responder r;
        r.openFile = [this](const QString&, const QString&, const QString&) { return open; };
        r.saveFile = [this](const QString&, const QString&, const QString&) { return save; };
        r.question = [this](const QString& title, const QString& text, QMessageBox::StandardButtons) {
            questions << title + ": " + text;
            return answer;
        };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        dialogs::setResponder(r);
    }
};

// The window as the user sees it, at its start size.
void showAtStartSize(MainWindow& w)
{
    w.resize(1280, 800);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// The window shown at its start size, the Mill 3D tab current and a model
// opened through File ▸ Open….
struct ModelOnMill3D {
    Answers answers;
    MainWindow w;
    Mill3DPage* page = nullptr;

    explicit ModelOnMill3D(const QString& model)
    {
        answers.install();
        showAtStartSize(w);
        w.tabWidget()->setCurrentIndex(tabOf(w, "Mill 3D"));
        answers.open = model;
        w.openForActiveTab();
        page = pageOf(w);
        for (int i = 0; i < 500 && page->previewPending(); ++i)
            QTest::qWait(10);
    }
};

}  // namespace

TEST_F(Mill3DTab, ProjectSectionTravelsThroughTheWindow)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("mill.tvox");
    {
        MainWindow w;
        Mill3DPage* page = pageOf(w);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(tabOf(w, "Mill 3D"), 1);
        ASSERT_TRUE(page->loadModel(kTray));
        formField<UnitSpin>(*page, "Stepover")->setMm(0.75);
        const QJsonObject section = w.projectToJson().value("mill3d").toObject();
        EXPECT_EQ(section.value("model").toString(), kTray);
        EXPECT_EQ(section.value("fields").toObject().value("stepover").toDouble(), 0.75);
        ASSERT_TRUE(w.writeProject(project));
    }
    MainWindow w;
    ASSERT_TRUE(w.loadProject(project));
    Mill3DPage* page = pageOf(w);
    EXPECT_EQ(page->modelFile(), kTray);
    EXPECT_EQ(formField<UnitSpin>(*page, "Stepover")->mm(), 0.75);
    EXPECT_FALSE(w.isModified()) << "a loaded project is unmodified";
}

TEST_F(Mill3DTab, OpenGenerateSaveAndAddToNestFromTheWindow)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("tray.ngc");
    dialogs::Responder r;
    r.openFile = [&](const QString&, const QString&, const QString&) { return kTray; };
    r.saveFile = [&](const QString&, const QString&, const QString&) { return target; };
    dialogs::setResponder(r);

    MainWindow w;
    const int at = tabOf(w, "Mill 3D");
    ASSERT_GE(at, 0);
    w.tabWidget()->setCurrentIndex(at);
    w.openForActiveTab();
    Mill3DPage* page = pageOf(w);
    ASSERT_EQ(page->modelFile(), kTray);
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Loaded walled_tray.stl — "));
    formField<UnitSpin>(*page, "Stepover")->setMm(1.5);
    page->generateToolpath();
    for (int i = 0; i < 3000 && page->generating(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(page->program().empty());
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Toolpath ready — "));
    w.saveGcodeForActiveTab();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.toStdString(), page->program());
    EXPECT_TRUE(rs274::check(text.toStdString()).ok);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Saved " + target);

    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == "Add to Nest")
            b->click();
    const int nest = tabOf(w, "Nest");
    ASSERT_GE(nest, 0);
    EXPECT_EQ(w.tabWidget()->currentIndex(), nest) << "the silhouette goes to the Nest tab";
    auto* nestPage = qobject_cast<NestPage*>(w.tabWidget()->widget(nest));
    ASSERT_NE(nestPage, nullptr);
    ASSERT_EQ(nestPage->partList().size(), 1);
    EXPECT_EQ(nestPage->partList()[0].name, "walled_tray.stl");
}

namespace {

// A closed 20 mm cube standing on the origin, as ASCII STL.
QByteArray cubeStl()
{
    const double c[8][3] = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0},
                            {0, 0, 20}, {20, 0, 20}, {20, 20, 20}, {0, 20, 20}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    QByteArray text = "solid cube\n";
    for (const auto& f : faces) {
        text += "facet normal 0 0 0\nouter loop\n";
        for (int k : f)
            text += QString("vertex %1 %2 %3\n").arg(c[k][0]).arg(c[k][1]).arg(c[k][2]).toUtf8();
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid cube\n";
}

// Rows and columns of a frame holding the shaded model: grey, lit above the
// grid's and the background's darkness (the triad and labels are coloured).
QRect modelPixels(const QImage& frame)
{
    QRect box;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor p = frame.pixelColor(x, y);
            if (p.value() > 70 && p.hsvSaturation() < 60)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

}  // namespace

TEST_F(Mill3DTab, FitFramesTheWholeModelAtAnyWindowShape)
{
    QTemporaryDir dir;
    const QString cube = dir.filePath("cube20.stl");
    ASSERT_TRUE(writeBytes(cube, cubeStl()));
    ModelOnMill3D on(cube);
    MainWindow& w = on.w;
    Mill3DPage* page = on.page;
    ASSERT_EQ(page->modelFile(), cube);
    Path3DView* view = page->preview();
    // Laid flat and centred on the origin, lowest point at 0.
    const std::array<double, 3> low{-10, -10, 0}, high{10, 10, 20};
    ASSERT_EQ(view->previewMin(), low);
    ASSERT_EQ(view->previewMax(), high);

    struct Case {
        const char* name;
        QSize window;
        bool perspective;
        std::function<void()> fit;
    };
    const Case cases[] = {
        {"1280 x 800, double click", {1280, 800}, true,
         [view] { QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center()); }},
        {"1280 x 800, R, orthographic", {1280, 800}, false, [view] { QTest::keyClick(view, Qt::Key_R); }},
        {"a wide window, R", {1280, 460}, true, [view] { QTest::keyClick(view, Qt::Key_R); }},
        {"a tall window, double click", {760, 1000}, true,
         [view] { QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center()); }},
    };
    int shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.resize(c.window);
        QTest::qWait(50);
        view->perspective = c.perspective;
        wheelNotch(view, 1200);  // the user zoomed far in first
        c.fit();
        QTest::qWait(50);
        EXPECT_LE(boxReach(view->viewProjection(), low, high), 1.0);
        const QImage frame = view->grabFramebuffer();
        saveScreenshot(w, QString("mill3d_fit_%1.png").arg(++shot));
        const QRect model = modelPixels(frame);
        ASSERT_FALSE(model.isEmpty());
        EXPECT_GT(model.top(), 0) << "the cube reaches the top edge";
        EXPECT_LT(model.bottom(), frame.height() - 1) << "the cube reaches the bottom edge";
        EXPECT_GT(model.left(), 0);
        EXPECT_LT(model.right(), frame.width() - 1);
        EXPECT_TRUE(model.height() > frame.height() / 2 || model.width() > frame.width() / 2)
            << "framed, not lost in the middle";
    }

    // The Conversational tab's preview frames its program the same way.
    w.tabWidget()->setCurrentIndex(tabOf(w, "Conversational"));
    auto* conversational = tabPage<ConversationalPage>(w, "Conversational");
    ASSERT_NE(conversational, nullptr);
    conversational->findChild<QButtonGroup*>()->button(2)->click();  // a facing program
    for (int i = 0; i < 500 && conversational->previewPending(); ++i)
        QTest::qWait(10);
    Path3DView* programView = conversational->preview();
    for (const QSize size : {QSize(1280, 460), QSize(760, 1000)}) {
        w.resize(size);
        QTest::qWait(50);
        wheelNotch(programView, 1200);
        QTest::keyClick(programView, Qt::Key_R);
        const std::array<double, 3> from = programView->previewMin(), to = programView->previewMax();
        ASSERT_LE(from[0], to[0]) << "a program is previewed";
        EXPECT_LE(boxReach(programView->viewProjection(), from, to), 1.0) << size.width() << " x " << size.height();
    }
}
