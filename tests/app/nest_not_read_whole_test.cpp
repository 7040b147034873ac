// Drawings the reader did not take whole, added on the Nest tab of the real
// main window: the tab says so in amber where they come in, the part list
// marks each such part, and the mark is kept by the project.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "pages/nest/nest_page.h"
#include "tests/gui_test_util.h"
#include "tests/window_test_util.h"

#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A 120 x 80 plate with two round holes.
const char* const kPlateOutline = R"(0
SECTION
2
ENTITIES
0
LWPOLYLINE
8
0
90
4
70
1
10
0
20
0
10
120
20
0
10
120
20
80
10
0
20
80
)";
const char* const kHoles = R"(0
CIRCLE
8
0
10
30
20
40
40
10
0
CIRCLE
8
0
10
90
20
40
40
10
)";
const char* const kEnd = "0\nENDSEC\n0\nEOF\n";
// The same holes drawn as splines, which the reader passes over.
const char* const kSplineHoles = "0\nSPLINE\n8\n0\n70\n8\n0\nSPLINE\n8\n0\n70\n8\n";

class NestNotReadWhole : public FreshWindowTest {
protected:
    QTemporaryDir dir;
    QStringList messages;
};

}  // namespace

TEST_F(NestNotReadWhole, APartNotReadWholeIsNamedWhereItIsAddedAndKeepsItsMark)
{
    QByteArray unreadableHoles = kHoles;
    unreadableHoles.replace("10\n30\n", "10\nnan\n").replace("10\n90\n", "10\nnan\n");
    struct Case {
        const char* name;
        const char* file;
        QByteArray text;
        QString row;   // as the part list shows it
        QString note;  // the line of the info label, empty for none
    };
    const Case cases[] = {
        {"the whole plate", "plate.dxf", QByteArray(kPlateOutline) + kHoles + kEnd, "plate.dxf", ""},
        {"a plate cut short after its outline", "cut_short.dxf", QByteArray(kPlateOutline),
         "cut_short.dxf  (file ends before its EOF)", "cut_short.dxf not read whole: file ends before its EOF."},
        {"holes with a number that is not finite", "unreadable.dxf", QByteArray(kPlateOutline) + unreadableHoles + kEnd,
         "unreadable.dxf  (2 unreadable entities)", "unreadable.dxf not read whole: 2 unreadable entities."},
        {"holes drawn as splines", "splines.dxf", QByteArray(kPlateOutline) + kSplineHoles + kEnd,
         "splines.dxf  (skipped 2 SPLINE)", "splines.dxf not read whole: skipped 2 SPLINE."},
    };
    QStringList files, notes;
    for (const Case& c : cases) {
        files << dir.filePath(c.file);
        ASSERT_TRUE(writeBytes(files.last(), c.text));
        if (!c.note.isEmpty())
            notes << c.note;
    }
    dialogs::Responder r;
    r.openFiles = [&files](const QString&, const QString&, const QString&) { return files; };
    r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
    dialogs::setResponder(r);

    MainWindow w;
    auto* nest = showTab<NestPage>(w, "Nest");
    ASSERT_NE(nest, nullptr);
    windowAction(w, "&Open…")->trigger();
    EXPECT_TRUE(messages.isEmpty()) << "not read whole is no failure: " << messages.join('\n').toStdString();
    ASSERT_EQ(nest->partList().size(), int(std::size(cases)));
    // New parts land at the sheet's corner and step below it, where none is cut.
    EXPECT_EQ(nest->infoText(), notes.join('\n') + QString::fromUtf8("\n4 part(s) — check spacing by eye before saving."
                                                                     "  |  4 parts off the sheet, not cut"));
    EXPECT_EQ(nest->infoStyle(), "color: #e0a040;");

    const QString project = dir.filePath("job.tvox");
    ASSERT_TRUE(w.writeProject(project));
    MainWindow reopened;
    ASSERT_TRUE(reopened.loadProject(project));
    for (MainWindow* window : {&w, &reopened}) {
        SCOPED_TRACE(window == &w ? "as added" : "after the project is opened again");
        auto* list = tabPage<NestPage>(*window, "Nest")->findChild<QListWidget*>();
        ASSERT_EQ(list->count(), int(std::size(cases)));
        for (int i = 0; i < list->count(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(list->item(i)->text(), c.row);
            const QVariant colour = list->item(i)->data(Qt::ForegroundRole);
            if (c.note.isEmpty())
                EXPECT_FALSE(colour.isValid()) << "a part read whole keeps the list's own colour";
            else
                EXPECT_EQ(colour.value<QBrush>().color(), QColor("#e0a040"));
        }
    }
    EXPECT_EQ(tabPage<NestPage>(reopened, "Nest")->partList()[1].name, "cut_short.dxf")
        << "the name stays the file's; the mark goes beside it";
}
