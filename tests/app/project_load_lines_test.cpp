// The status lines after a project is opened, restored or started anew, in
// the real window with its real pages: the window's line names every input
// file the project's pages could not read, and each tab's own line speaks of
// what that page now holds, not of the project before.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "pages/cut2d/cut2d_page.h"
#include "pages/engrave/engrave_page.h"
#include "pages/mill3d/mill3d_page.h"
#include "tests/gui_test_util.h"
#include "tests/window_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kData = QStringLiteral(TARNIVOX_TEST_DATA);

class ProjectLines : public FreshWindowTest {
protected:
    void SetUp() override
    {
        FreshWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        dialogs::Responder r;
        r.openFile = [this](const QString&, const QString&, const QString&) { return openAnswer; };
        // Whatever the question before a project is replaced, its work goes.
        r.question = [](const QString&, const QString&, QMessageBox::StandardButtons buttons) {
            return buttons.testFlag(QMessageBox::Discard) ? QMessageBox::Discard : QMessageBox::Yes;
        };
        r.message = [this](const QString& title, const QString&) { boxes << title; };
        dialogs::setResponder(r);
    }

    QString line(MainWindow& w) { return w.statusBar()->currentMessage(); }
    QString tabLine(MainWindow& w, const QString& tab)
    {
        w.tabWidget()->setCurrentIndex(tabOf(w, tab));
        return line(w);
    }

    // A drawing, a model, an outline and a picture of the project's own, in a
    // folder of their own.
    struct Inputs {
        QString folder, dxf, model, outline, image;
    };
    Inputs makeInputs(const QString& name)
    {
        Inputs in;
        in.folder = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(in.folder));
        in.dxf = in.folder + "/bracket.dxf";
        in.model = in.folder + "/tray.stl";
        in.outline = in.folder + "/border.dxf";
        in.image = in.folder + "/badge.png";
        EXPECT_TRUE(QFile::copy(kData + "/dxf/r12_parts.dxf", in.dxf));
        EXPECT_TRUE(QFile::copy(kData + "/mill/walled_tray.stl", in.model));
        EXPECT_TRUE(writeBytes(in.outline, dxfOf({quenmo::Contour{{{0, 0}, {60, 0}, {60, 40}, {0, 40}}, true}})));
        QImage picture(48, 32, QImage::Format_RGB32);
        picture.fill(qRgb(90, 140, 200));
        EXPECT_TRUE(picture.save(in.image));
        return in;
    }
    void loadInputs(MainWindow& w, const Inputs& in)
    {
        ASSERT_TRUE(tabPage<Cut2DPage>(w, "2D Cut")->loadDxf(in.dxf));
        ASSERT_TRUE(tabPage<Mill3DPage>(w, "Mill 3D")->loadModel(in.model));
        auto* engrave = tabPage<EngravePage>(w, "Engrave");
        ASSERT_TRUE(engrave->loadEngraveOutline(in.outline));
        ASSERT_TRUE(engrave->loadEngraveImage(in.image));
    }

    QTemporaryDir dir;
    QString openAnswer;
    QStringList boxes;
};

}  // namespace

TEST_F(ProjectLines, TheLineAfterALoadNamesEveryInputThatCannotBeRead)
{
    struct Case {
        const char* name;
        bool restored;  // through the session at the next start, else File ▸ Open Project
        bool unreadable;  // the files are there but hold no drawing, model or picture
    };
    const Case cases[] = {
        {"opened, every input moved away", false, false},
        {"opened, every input unreadable", false, true},
        {"restored, every input moved away", true, false},
        {"restored, every input unreadable", true, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeSessionFile();
        boxes.clear();
        const Inputs in = makeInputs(QString("inputs%1").arg(round));
        const QString project = dir.filePath(QString("job%1.tvox").arg(round++));
        {
            MainWindow w;
            loadInputs(w, in);
            ASSERT_TRUE(w.writeProject(project));
            w.setProjectPath(project);
            ASSERT_TRUE(w.close());
        }
        if (c.unreadable) {
            for (const QString& file : {in.dxf, in.model, in.outline, in.image})
                ASSERT_TRUE(writeBytes(file, "no drawing, model or picture here\n"));
        } else {
            ASSERT_TRUE(QDir(in.folder).removeRecursively());
        }
        const QString dxfWhy = c.unreadable ? "2D Cut: cannot read DXF — " : "2D Cut: DXF not found — ";
        const QString modelWhy = c.unreadable ? "Mill 3D: cannot read model — " : "Mill 3D: model not found — ";
        const QString outlineWhy = c.unreadable ? "Engrave: cannot read outline — " : "Engrave: outline not found — ";
        const QString imageWhy = c.unreadable ? "Engrave: cannot read image — " : "Engrave: image not found — ";
        // The window's line names the files; each tab's own line gives the path.
        const auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
        const QString problems = dxfWhy + name(in.dxf) + "; " + modelWhy + name(in.model) + "; " + outlineWhy +
                                 name(in.outline) + "; " + imageWhy + name(in.image);

        if (!c.restored)
            removeSessionFile();
        MainWindow w;
        if (c.restored) {
            EXPECT_EQ(line(w), "Restored your last session (" + QFileInfo(project).completeBaseName() + ").  —  " +
                                   problems);
        } else {
            openAnswer = project;
            w.openProject();
            EXPECT_EQ(line(w), "Opened project " + project + "  —  " + problems);
        }
        if (c.unreadable) {
            EXPECT_EQ(boxes, (QStringList{"DXF load failed", "Model load failed", "Load outline", "Open image"}))
                << "each unreadable file also says why in its own box";
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
        }
        // Each reference stays for the next save.
        const QJsonObject saved = w.projectToJson();
        EXPECT_EQ(saved.value("cut2d").toObject().value("dxf").toString(), in.dxf);
        EXPECT_EQ(saved.value("mill3d").toObject().value("model").toString(), in.model);
        EXPECT_EQ(saved.value("engrave").toObject().value("outline").toString(), in.outline);
        EXPECT_EQ(saved.value("engrave").toObject().value("image").toString(), in.image);
        w.tabWidget()->setCurrentIndex(tabOf(w, "Mill 3D"));
        EXPECT_EQ(line(w), modelWhy + in.model) << "the page's own line names its file";
        w.tabWidget()->setCurrentIndex(tabOf(w, "Engrave"));
        EXPECT_EQ(line(w), imageWhy + in.image);
        EXPECT_TRUE(w.close());
    }
}

// Each tab's line is what its page said about the state it now holds: after
// New Project a page that said nothing reads "Ready", after Open Project a
// page that loaded its file says so, and nothing the previous work left is
// shown beside a page that no longer holds it.
TEST_F(ProjectLines, EachTabsLineFollowsTheStateAfterNewAndOpen)
{
    const Inputs in = makeInputs("inputs");
    const QString modelOnly = dir.filePath("model-only.tvox");
    const QString modelGone = dir.filePath("model-gone.tvox");
    const QString gone = dir.filePath("gone/tray.stl");
    ASSERT_TRUE(writeBytes(modelOnly, QJsonDocument(QJsonObject{{"mill3d", QJsonObject{{"model", in.model}}}}).toJson()));
    ASSERT_TRUE(writeBytes(modelGone, QJsonDocument(QJsonObject{{"mill3d", QJsonObject{{"model", gone}}}}).toJson()));

    MainWindow w;
    const int triangles = [&] {
        Mill3DPage probe;
        return probe.loadModel(in.model) ? int(probe.model().triangles.size()) : -1;
    }();
    ASSERT_GT(triangles, 0);
    const QString modelLoaded = QString("Loaded tray.stl — %1 triangles").arg(triangles);

    struct Case {
        const char* name;
        std::function<void()> act;
        QString mill3d, engrave;
    };
    const Case cases[] = {
        {"New Project", [&] { w.newProject(); }, "Ready", "Ready"},
        {"Open Project of a project without inputs",
         [&] {
             openAnswer = dir.filePath("empty.tvox");
             ASSERT_TRUE(writeBytes(openAnswer, "{}"));
             w.openProject();
         },
         "Ready", "Ready"},
        {"Open Project that loads a model",
         [&] {
             openAnswer = modelOnly;
             w.openProject();
         },
         modelLoaded, "Ready"},
        {"Open Project whose model is gone",
         [&] {
             openAnswer = modelGone;
             w.openProject();
         },
         "Mill 3D: model not found — " + gone, "Ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadInputs(w, in);
        ASSERT_EQ(tabLine(w, "Mill 3D"), modelLoaded);
        ASSERT_EQ(tabLine(w, "Engrave"), "Loaded badge.png (48×32 px)");
        c.act();
        EXPECT_EQ(tabLine(w, "Mill 3D"), c.mill3d);
        EXPECT_EQ(tabLine(w, "Engrave"), c.engrave);
        EXPECT_EQ(tabLine(w, "Conversational"), "Ready");
    }
}
