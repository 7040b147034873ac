/*
 * Works a TubePage as a user would, by setting fields, clicking buttons and emitting its view's
 * signals, then checks the feature list, the result text, the shown toolpath and the saved
 * program. Widgets are found by the label or text they show, and labels change with the section
 * kind, so the kind has to be chosen before its fields are looked up. The page cuts either its
 * parametric features and end conditions or an imported NC1 job, which suspends them until it is
 * cleared. Drags schedule a rebuild for later, so tests wait for rebuildPending() to drop before
 * they compare toolpaths.
 */
#include "pages/tube/tube_page.h"

#include "common/dialogs.h"
#include "common/units.h"
#include "engine/tube/tube_gcode.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using quenmo::TubeFeature;
using quenmo::Vec3;

namespace {

// The macro has to expand to a string literal, as QStringLiteral builds the string at compile
// time.
const QString kData = QStringLiteral(TARNIVOX_TEST_DATA);

// Adds the file picker and the yes/no question to what SaveSeam offers. The answer is Yes unless a
// test changes it.
struct Seam : SaveSeam {
    QString openAnswer;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList questions;

    // To be called before the page can ask anything. The callbacks keep a pointer to this object,
    // so it must not be moved or copied afterwards.
    void install()
    {
        dialogs::Responder r;
        // The title and filter are checked inside the callback, so each test that opens a file
        // also checks the picker's wording.
        r.openFile = [this](const QString& title, const QString&, const QString& filter) {
            EXPECT_EQ(title, "Open DSTV NC1");
            EXPECT_EQ(filter, "DSTV NC1 (*.nc1 *.nc);;All files (*)");
            return openAnswer;
        };
        // Has to come before setResponder(), so that the save answers are in the responder when it
        // is handed over.
        answerSaves(r);
        r.question = [this](const QString& title, const QString& text, QMessageBox::StandardButtons) {
            questions << title + ": " + text;
            return answer;
        };
        dialogs::setResponder(r);
    }
    // Clears the responder so that no callback is left pointing at a destroyed object.
    ~Seam() { dialogs::setResponder({}); }
};

template <typename W>
W* field(TubePage& page, const QString& label)
{
    return formField<W>(page, label);
}

QPushButton* button(QWidget& page, const QString& text) { return byText<QPushButton>(page, text); }

// The end-condition rows hold a combo and an angle side by side.
QComboBox* endCombo(TubePage& page, int end)
{
    // The count alone would not do: the element list also has three entries for an I-beam or a
    // channel. Results come in the order of the page's children, end A first, and value() gives
    // null for an index out of range.
    QList<QComboBox*> ends;
    for (auto* c : page.findChildren<QComboBox*>())
        if (c->count() == 3 && c->itemText(2) == "Miter")
            ends << c;
    return ends.value(end);
}

QDoubleSpinBox* endAngle(TubePage& page, int end)
{
    // The angle boxes have no label of their own, so their range of -89 to 89 degrees identifies
    // them.
    QList<QDoubleSpinBox*> angles;
    for (auto* s : page.findChildren<QDoubleSpinBox*>())
        if (s->minimum() == -89 && s->maximum() == 89)
            angles << s;
    return angles.value(end);
}

UnitSpin* unitField(TubePage& page, const QString& label) { return field<UnitSpin>(page, label); }

// One number goes into both angle and posU, so the same feature can be read as degrees round a
// tube or as millimetres across a flat face. The 40 by 12 size means nothing for a hole; it is
// there for tests that turn the copy into a slot.
TubeFeature hole(double posV, double angle, double dia)
{
    TubeFeature f;
    f.kind = 0;
    f.posV = posV;
    f.angle = angle;
    f.posU = angle;
    f.dia = dia;
    f.w = 40;
    f.h = 12;
    return f;
}

// The type has to be set first, because the labels "Width (Y)" and "Height (Z)" appear with the
// rectangular section.
void setRectangular(TubePage& page, double w, double h)
{
    field<QComboBox>(page, "Type")->setCurrentIndex(1);
    unitField(page, "Width (Y)")->setMm(w);
    unitField(page, "Height (Z)")->setMm(h);
}

}  // namespace

TEST(TubePage, SectionRowsFollowTheKind)
{
    TubePage page;
    EXPECT_DOUBLE_EQ(unitField(page, "Outside Ø")->mm(), 100);
    EXPECT_DOUBLE_EQ(unitField(page, "Inside Ø")->mm(), 60);
    // Gathers the fields whose label is a dash, meaning the section kind has no use for them. A
    // form row can lack a label or a field, hence the null checks before the casts.
    const QList<UnitSpin*> dashed = [&] {
        QList<UnitSpin*> out;
        for (QFormLayout* form : page.findChildren<QFormLayout*>())
            for (int row = 0; row < form->rowCount(); ++row) {
                auto* l = form->itemAt(row, QFormLayout::LabelRole);
                auto* f = form->itemAt(row, QFormLayout::FieldRole);
                auto* text = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
                if (text && text->text() == "—" && f)
                    out << qobject_cast<UnitSpin*>(f->widget());
            }
        return out;
    }();
    // A round tube needs two of the four dimension rows, which leaves two dashes.
    ASSERT_EQ(dashed.size(), 2);
    for (UnitSpin* s : dashed)
        EXPECT_FALSE(s->isEnabled());
    // The I-beam uses all four rows, so the dashes give way to labels and the fields are enabled.
    // Its 100 and 60 are the numbers the two diameters showed before.
    field<QComboBox>(page, "Type")->setCurrentIndex(2);
    const double expected[4] = {100, 60, 4, 8};
    const char* labels[4] = {"Depth", "Flange width", "Web thk", "Flange thk"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(unitField(page, labels[i]), nullptr) << labels[i];
        EXPECT_TRUE(unitField(page, labels[i])->isEnabled());
        EXPECT_DOUBLE_EQ(unitField(page, labels[i])->mm(), expected[i]);
    }
    auto* element = field<QComboBox>(page, "Element");
    ASSERT_EQ(element->count(), 3);
    EXPECT_EQ(element->itemText(0), "web");
    EXPECT_NE(field<QDoubleSpinBox>(page, "Across"), nullptr);
}

TEST(TubePage, NothingToCutSaysSoAndRefusesToSave)
{
    Seam seam;
    seam.install();
    TubePage page;
    EXPECT_EQ(page.resultText(), "Set an end condition or add a feature.");
    // The refusal comes before any file name is needed, so the seam has no save answer set.
    page.saveGcode();
    EXPECT_EQ(seam.messages, QStringList{"Save G-code: Set an end condition or add a feature first."});
}

TEST(TubePage, FeatureListTexts)
{
    // The braces give the kind, four dimensions and the length: a round tube of 100 over 60, and a
    // box of 60 by 40 with a 3 mm wall, both 600 long.
    const std::vector<quenmo::TubeFace> round = quenmo::tubeSectionFaces({0, 100, 60, 0, 0, 600});
    const std::vector<quenmo::TubeFace> rect = quenmo::tubeSectionFaces({1, 60, 40, 3, 0, 600});
    TubeFeature slot = hole(250, 0, 20);
    slot.kind = 1;
    TubeFeature notch = slot;
    notch.kind = 2;
    // 123.4567 has seven digits and is shown as 123.457, while 12.5 gets no trailing zeros.
    notch.w = 12.5;
    notch.h = 123.4567;
    TubeFeature lost = hole(10, 0, 5);
    // A box has four faces, so index 7 names none. The text has to show a question mark instead of
    // reading past the end of the list.
    lost.element = 7;
    struct Case {
        const char* shows;
        TubeFeature feature;
        bool roundTube;
        // Held by reference, so the two face lists above have to outlive the table.
        const std::vector<quenmo::TubeFace>& faces;
        QString text;
    };
    const Case cases[] = {
        {"a hole round the tube", hole(100, 30, 20), true, round, "Hole Ø20  X100 ∠30°  @ tube"},
        {"the same hole across a flat face", hole(100, 30, 20), false, rect, "Hole Ø20  X100 U30  @ face +Z"},
        {"a slot by its length and width", slot, false, rect, "Slot 40×12  X250 U0  @ face +Z"},
        {"a notch by its two sizes, six digits", notch, false, rect, "Notch 12.5×123.457  X250 U0  @ face +Z"},
        {"a face the section does not have", lost, false, rect, "Hole Ø5  X10 U0  @ ?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tubeFeatureText(c.feature, c.roundTube, c.faces), c.text) << c.shows;
}

TEST(TubePage, StatisticsLineAndTheSavedProgram)
{
    Seam seam;
    seam.install();
    QTemporaryDir dir;
    TubePage page;
    QSignalSpy status(&page, &TubePage::status);
    setRectangular(page, 300, 300);
    // Index 1 is the plain cut. It runs once round the 300 by 300 section, 4 x 300 = 1200 mm, and
    // 1200 / 2000 is 0.6 minutes, the 36 seconds in the text.
    endCombo(page, 0)->setCurrentIndex(1);
    // Four faces of 300 cut at 2000 mm/min.
    EXPECT_TRUE(page.resultText().endsWith("|  1200  mm cut  |  est 0:36")) << page.resultText().toStdString();
    // The unit switch restates the cut length at once.
    setInches(true);
    // 1200 / 25.4 is 47.2, shown as a whole 47. The time is the same, since only the display unit
    // changed.
    EXPECT_TRUE(page.resultText().endsWith("|  47  in cut  |  est 0:36")) << page.resultText().toStdString();
    EXPECT_EQ(page.tubeCutOptions().outputInches, true);
    // The unit is global and these tests have no fixture to reset it, so it goes back to mm here.
    setInches(false);

    endCombo(page, 1)->setCurrentIndex(2);
    button(page, "Add feature")->click();
    seam.saveAnswer = dir.path() + "/bar.ngc";
    page.saveGcode();
    // Read without waiting: here the file is complete when saveGcode() returns.
    const QByteArray saved = readBytes(seam.saveAnswer);
    // The expected text is built from the page's own toolpath and options, so this checks that
    // saving writes what the page holds. Whether the program is well formed is left to the RS274
    // check.
    const std::string expected = quenmo::writeTubeGcode(page.buildTubeToolpath(nullptr), page.tubeCutOptions());
    EXPECT_EQ(saved.toStdString(), expected);
    const rs274::Result r = rs274::check(saved.toStdString());
    EXPECT_TRUE(r.ok) << r.messages;
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.last().at(0).toString(), "Saved " + seam.saveAnswer);

    seam.saveAnswer = dir.path() + "/no/such/folder/bar.ngc";
    page.saveGcode();
    EXPECT_EQ(seam.messages.last(), "Save G-code: Cannot write " + seam.saveAnswer);
}

TEST(TubePage, LoadingAProjectKeepsTheLoadedFeatures)
{
    TubePage page;
    button(page, "Add feature")->click();  // a hole, selected, shown in the editor
    ASSERT_EQ(page.selectedFeature, 0);
    // Starting from a saved state gives a full set of keys, of which a few are then replaced.
    QJsonObject state = page.saveTubeState();
    state["type"] = 1;
    // Each value differs from those of the selected hole. If loading the fields made the editor
    // write to its selected feature, one of the checks below would fail. Element 2 exists because
    // the type was set to the box.
    QJsonObject slot{{"type", 1}, {"element", 2}, {"posV", 321.5}, {"posU", 7}, {"angle", 0}, {"dia", 9},
                     {"w", 33}, {"h", 11}};
    state["features"] = QJsonArray{slot};
    state["solidColor"] = "not a colour";
    // The colour text in the state cannot be read as a colour, so the view has to keep the one it
    // has. An unusual colour shows that it was kept and not reset to the default.
    page.view->setSolidColor(QColor(1, 2, 3));
    page.loadTubeState(state);
    ASSERT_EQ(page.features.size(), 1u);
    const TubeFeature& f = page.features[0];
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.element, 2);
    EXPECT_DOUBLE_EQ(f.posV, 321.5);
    EXPECT_DOUBLE_EQ(f.posU, 7);
    EXPECT_DOUBLE_EQ(f.w, 33);
    EXPECT_DOUBLE_EQ(f.h, 11);
    EXPECT_EQ(page.view->solidColor(), QColor(1, 2, 3));
    // Loading and saving again returns the same state, except that the unreadable colour is
    // replaced by the one in use, written as #010203.
    EXPECT_EQ(page.saveTubeState(), [&] {
        QJsonObject s = state;
        s["solidColor"] = "#010203";
        return s;
    }());
    // An empty section is the defaults.
    page.loadTubeState({});
    // The features have to go as well, not just the fields.
    EXPECT_TRUE(page.features.empty());
    EXPECT_EQ(page.saveTubeState()["feed"].toDouble(), 2000);
    EXPECT_EQ(page.saveTubeState()["solidColor"].toString(), "#969ca8");
}

TEST(TubePage, DeletingKeepsTheSelectionOnItsFeature)
{
    Seam seam;
    seam.install();
    TubePage page;
    auto* axial = field<QDoubleSpinBox>(page, "Axial X");
    auto* list = page.findChild<QListWidget*>();
    for (double x : {100.0, 200.0, 300.0}) {
        list->setCurrentRow(-1);  // with a selection the editor would rewrite it
        axial->setValue(x);
        button(page, "Add feature")->click();
    }
    // Adding a feature selects it, so after three the index is 2.
    ASSERT_EQ(page.selectedFeature, 2);
    // The view asks to delete the first one: the selected third moves up.
    emit page.view->featureDeleteRequested(0);
    ASSERT_EQ(seam.questions, QStringList{"Delete feature: Delete the selected feature?"});
    ASSERT_EQ(page.features.size(), 2u);
    // The selection is an index, so removing an earlier feature must lower it by one, from 2 to 1,
    // in the page and in the view alike. Otherwise it would point past the two that are left.
    EXPECT_EQ(page.selectedFeature, 1);
    EXPECT_EQ(page.view->selected(), 1);
    // The edit shows which feature the editor is tied to: the former third goes from 300 to 350,
    // and the one at 200 stays.
    axial->setValue(350);
    EXPECT_DOUBLE_EQ(page.features[0].posV, 200);
    EXPECT_DOUBLE_EQ(page.features[1].posV, 350);

    // Answering No must leave the list as it is, though the question has been asked and counts
    // below.
    seam.answer = QMessageBox::No;
    emit page.view->featureDeleteRequested(0);
    EXPECT_EQ(page.features.size(), 2u);

    // Removing the selected one leaves nothing selected, so the next edit lands nowhere.
    button(page, "Remove selected")->click();
    ASSERT_EQ(page.features.size(), 1u);
    // One feature is left, but the selection does not jump to it, so a later edit cannot change it
    // by accident.
    EXPECT_EQ(page.selectedFeature, -1);
    axial->setValue(999);
    EXPECT_DOUBLE_EQ(page.features[0].posV, 200);
    list->setCurrentRow(-1);
    button(page, "Remove selected")->click();  // no current row: nothing, no question
    EXPECT_EQ(page.features.size(), 1u);
    // Both questions came from the view's delete requests; the button removes the selected feature
    // without asking.
    EXPECT_EQ(seam.questions.size(), 2);
}

TEST(TubePage, DragsMoveAndResizeAndRebuildOnceForABurst)
{
    TubePage page;
    button(page, "Add feature")->click();
    // The signal carries the feature index, the distance across or around, and the distance along
    // the bar, both in mm.
    emit page.view->featureDragMove(0, 10, 5);
    QTRY_VERIFY(!page.rebuildPending());
    // On a round tube the first distance is an arc: 10 mm of the 314.16 mm circumference is about
    // 11.46 degrees. The axial position goes from 100 to 105.
    EXPECT_NEAR(page.features[0].angle, 10 / (100 * quenmo::kPi) * 360, 1e-9);
    EXPECT_DOUBLE_EQ(page.features[0].posV, 105);
    emit page.view->featureDragResize(0, -50, 0);
    QTRY_VERIFY(!page.rebuildPending());
    // Taking 50 off the diameter would make it negative; it stops at 0.5, so the hole keeps a size
    // that can be cut.
    EXPECT_DOUBLE_EQ(page.features[0].dia, 0.5);
    // An index without a feature must be ignored altogether, without even scheduling a rebuild.
    emit page.view->featureDragMove(7, 1, 1);  // no such feature
    EXPECT_FALSE(page.rebuildPending());

    // On a flat face the sideways drag changes posU in mm, no longer the angle.
    setRectangular(page, 60, 40);
    // Set on the feature directly, so that the resize below acts on w and h instead of the
    // diameter.
    page.features[0].kind = 1;
    const double startU = page.features[0].posU;
    emit page.view->featureDragMove(0, 10, 0);
    emit page.view->featureDragResize(0, -100, -100);
    // A burst of drag steps: what shows in the end is the last state's toolpath.
    for (int i = 0; i < 50; ++i)
        emit page.view->featureDragMove(0, 0.2, 0);
    // Still pending after fifty steps, because no events have been processed in between; the
    // rebuild takes place during the wait that follows.
    EXPECT_TRUE(page.rebuildPending());
    QTRY_VERIFY(!page.rebuildPending());
    // The single drag of 10 and fifty steps of 0.2 add up to 20. A step lost when the rebuilds
    // were merged would show here.
    EXPECT_NEAR(page.features[0].posU, startU + 20, 1e-9);
    EXPECT_DOUBLE_EQ(page.features[0].w, 0.5);
    EXPECT_DOUBLE_EQ(page.features[0].h, 0.5);
    // Compares what the view shows with a toolpath built afresh from the final features, so a
    // rebuild from an earlier state of the burst would be noticed if it has a different number of
    // moves.
    EXPECT_EQ(page.view->shownToolpath().moves.size(), page.buildTubeToolpath(nullptr).moves.size());
    ASSERT_EQ(page.view->overlays().size(), 1u);
}

TEST(TubePage, Nc1ImportReplacesTheJobUntilCleared)
{
    Seam seam;
    seam.install();
    TubePage page;
    QSignalSpy status(&page, &TubePage::status);
    // The feature, the end cut and the box section are set up first, so the test can see what an
    // import replaces and what it leaves alone.
    button(page, "Add feature")->click();
    endCombo(page, 0)->setCurrentIndex(1);
    setRectangular(page, 60, 40);

    // This file is read well enough to name its profile and is then refused for not being round.
    // The HEA file below fails with a different message, as unusable.
    seam.openAnswer = kData + "/nc1/rhs_100x50x5_post.nc1";
    page.openInput();
    EXPECT_EQ(seam.messages.last(),
              "Open NC1: Only round (CHS) profiles are supported so far — this file is RHS 100x50x5.");
    EXPECT_FALSE(page.nc1Active);

    seam.openAnswer = kData + "/nc1/hea200_column.nc1";
    page.openInput();
    EXPECT_EQ(seam.messages.last(),
              "Open NC1: Not a usable DSTV NC1 file:\nunsupported profile (only CHS round tube for now)");
    seam.openAnswer = kData + "/nc1/missing.nc1";
    page.openInput();
    EXPECT_EQ(seam.messages.last(), "Open NC1: Cannot read " + seam.openAnswer);

    seam.openAnswer = kData + "/nc1/chs_60_3_brace.nc1";
    page.openInput();
    ASSERT_TRUE(page.nc1Active);
    // The import switches the section from the box to a round tube and fills in its fields.
    EXPECT_EQ(field<QComboBox>(page, "Type")->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(unitField(page, "Outside Ø")->mm(), 60.3);
    // The inner diameter is the outer less two walls: 60.3 - 2 x 4 = 52.3.
    EXPECT_DOUBLE_EQ(unitField(page, "Inside Ø")->mm(), 52.3) << "the file's 4 mm wall";
    EXPECT_DOUBLE_EQ(unitField(page, "Length")->mm(), 1200);
    EXPECT_EQ(page.nc1Text(), "NC1: B-12 — CHS 60.3x4, L 1200.0 mm, qty 4 (S355J2H)");
    EXPECT_EQ(status.last().at(0).toString(),
              "Loaded chs_60_3_brace.nc1: 2 end cut(s), 4 hole(s) — parametric features suspended.");
    EXPECT_EQ(page.view->shownToolpath().descriptor, "DSTV B-12  CHS 60.3x4  L=1200  qty=4");
    const size_t nc1Moves = page.view->shownToolpath().moves.size();
    endCombo(page, 1)->setCurrentIndex(1);  // suspended: changes nothing
    EXPECT_EQ(page.view->shownToolpath().moves.size(), nc1Moves);
    // The parametric feature is suspended, not deleted, so it is there again after the import is
    // cleared.
    EXPECT_EQ(page.features.size(), 1u);

    seam.openAnswer = kData + "/nc1/rhs_100x50x5_post.nc1";
    page.openInput();
    EXPECT_TRUE(page.nc1Active);  // a refused file leaves the import in place

    button(page, "Clear NC1 import")->click();
    EXPECT_FALSE(page.nc1Active);
    EXPECT_TRUE(page.nc1Text().isEmpty());
    EXPECT_EQ(status.last().at(0).toString(), "NC1 import cleared — back to parametric features.");
    // Clearing brings the features back but keeps the section taken from the file.
    EXPECT_DOUBLE_EQ(unitField(page, "Outside Ø")->mm(), 60.3);
    // The descriptor is that of a parametric section again. P3 and P4 are the two dimensions a
    // round tube has no use for; they keep their 4 and 8.
    EXPECT_EQ(page.view->shownToolpath().descriptor, "SECTION round tube P1=60.3 P2=52.3 P3=4 P4=8 L=1200");
}

TEST(TubePage, ScreenshotOfABarWithFeaturesAndToolpath)
{
    // No Seam is set up, because the NC1 file is later opened by its path and not through the file
    // picker.
    TubePage page;
    page.resize(1280, 760);
    page.show();
    // The view has to be on screen before its frames can be grabbed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    setRectangular(page, 80, 60);
    endCombo(page, 0)->setCurrentIndex(2);
    endAngle(page, 0)->setValue(30);
    endCombo(page, 1)->setCurrentIndex(1);
    auto* axial = field<QDoubleSpinBox>(page, "Axial X");
    auto* across = field<QDoubleSpinBox>(page, "Across");
    auto* element = field<QComboBox>(page, "Element");
    for (int face = 0; face < 2; ++face)
        for (double x : {150.0, 300.0, 450.0}) {
            element->setCurrentIndex(face);
            axial->setValue(x);
            across->setValue(face == 0 ? 40 : 30);
            button(page, "Add feature")->click();
        }
    QTest::qWait(50);
    const QImage wire = page.grab().toImage();
    wire.save("/tmp/tube_page_wire.png");
    page.view->grabFramebuffer().save("/tmp/tube_view_frame.png");
    // The steps are advanced by hand, so the test does not depend on a timer to reach a point part
    // of the way through the cut.
    page.view->togglePlay();
    for (int i = 0; i < 70; ++i)
        page.view->advanceSimulation();
    page.view->stopPlay();
    page.view->setSolid(true);
    QTest::qWait(50);
    const QImage shot = page.grab().toImage();
    shot.save("/tmp/tube_page.png");
    // The page grab leaves out the view's painted marks; the frame has them.
    page.view->grabFramebuffer().save("/tmp/tube_view_played.png");
    EXPECT_FALSE(shot.isNull());
    // The body is drawn in its colour somewhere in the view.
    const QPoint origin = page.view->mapTo(&page, QPoint(0, 0));
    // Samples every third pixel in both directions and counts greys of medium brightness. The
    // default body colour #969ca8 has red 150 and blue 168, a difference of 18, so it passes both
    // limits.
    int body = 0;
    for (int y = 0; y < page.view->height(); y += 3)
        for (int x = 0; x < page.view->width(); x += 3) {
            const QColor c = shot.pixelColor(origin + QPoint(x, y));
            body += std::abs(c.red() - c.blue()) < 30 && c.red() > 70 && c.red() < 200 ? 1 : 0;
        }
    // A loose lower bound, since the exact number changes with shading and window size.
    EXPECT_GT(body, 500);

    // The NC1 brace: a round tube with its pointed end, drilled holes and slot.
    page.openNc1File(kData + "/nc1/chs_60_3_brace.nc1");
    page.view->setSolid(false);
    page.view->togglePlay();
    // Again stepped by hand, 120 steps into the imported job.
    for (int i = 0; i < 120; ++i)
        page.view->advanceSimulation();
    page.view->stopPlay();
    QTest::qWait(50);
    page.view->grabFramebuffer().save("/tmp/tube_view_nc1.png");
    EXPECT_GT(page.view->shownToolpath().moves.size(), 100u);
}

TEST(TubePage, EverySectionKindRelabelsItsRows)
{
    struct Case {
        const char* kind;
        std::vector<QString> labels;  // "—" rows are disabled
        const char* across;
        const char* suffix;
        int faces;
    };
    // The order has to match the entries of the Type list, because the loop uses the same index
    // for both.
    const Case cases[] = {
        {"Round tube", {"Outside Ø", "Inside Ø", "—", "—"}, "Angle around", " °", 1},
        {"Rectangular", {"Width (Y)", "Height (Z)", "Wall", "—"}, "Across", " mm", 4},
        {"I-beam", {"Depth", "Flange width", "Web thk", "Flange thk"}, "Across", " mm", 3},
        {"Channel", {"Depth", "Flange width", "Web thk", "Flange thk"}, "Across", " mm", 3},
        {"Angle", {"Leg 1", "Leg 2", "Thickness", "—"}, "Across", " mm", 2},
    };
    TubePage page;
    auto* type = field<QComboBox>(page, "Type");
    // The four dimension rows sit between "Type" and "Length" of the section form.
    QFormLayout* form = nullptr;
    // The page has several forms; the right one is the form that holds the Type combo. indexOf()
    // gives -1 for a widget that is not in the layout.
    for (QFormLayout* f : page.findChildren<QFormLayout*>())
        if (f->indexOf(type) >= 0)
            form = f;
    ASSERT_NE(form, nullptr);
    // Runs backwards because the page starts on index 0. Setting the index a combo already has
    // emits no signal, so going forwards the round tube would be checked without a change to it.
    for (int k = 4; k >= 0; --k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.kind);
        type->setCurrentIndex(k);
        EXPECT_EQ(type->currentText(), c.kind);
        for (int row = 0; row < 4; ++row) {
            // Row 0 is the Type combo itself, hence the + 1.
            auto* label = qobject_cast<QLabel*>(form->itemAt(row + 1, QFormLayout::LabelRole)->widget());
            auto* spin = qobject_cast<UnitSpin*>(form->itemAt(row + 1, QFormLayout::FieldRole)->widget());
            ASSERT_TRUE(label && spin);
            EXPECT_EQ(label->text(), c.labels[size_t(row)]);
            EXPECT_EQ(spin->isEnabled(), c.labels[size_t(row)] != "—");
        }
        // The lookup by label is a check in itself: the field has to be called "Angle around" on a
        // round tube and "Across" on a flat face, with the unit to match.
        auto* across = field<QDoubleSpinBox>(page, c.across);
        ASSERT_NE(across, nullptr);
        EXPECT_EQ(across->suffix(), c.suffix);
        EXPECT_EQ(field<QComboBox>(page, "Element")->count(), c.faces);
    }
}

// The result label, found by what it shows.
QLabel* resultLabel(TubePage& page) { return byText<QLabel>(page, page.resultText()); }

TEST(TubePage, UnreachableWebNotesAndFeaturesOnLostFaces)
{
    TubePage page;
    auto* type = field<QComboBox>(page, "Type");
    // Index 2 is the I-beam, whose web meets the flanges in fillets that a 50 mm torch cannot get
    // into.
    type->setCurrentIndex(2);
    endCombo(page, 0)->setCurrentIndex(1);
    EXPECT_TRUE(page.resultText().endsWith("\nweb: fillet unreachable (torch Ø50) → rat-hole r10"))
        << page.resultText().toStdString();
    // Amber marks a result that carries notes.
    EXPECT_EQ(resultLabel(page)->styleSheet(), "color:#e0a040;");
    // The first check box on the page turns the rat-holes on, and it starts ticked. Without them
    // the note stays, since the fillet is still out of reach, but the remedy after the arrow is
    // gone.
    page.findChild<QCheckBox*>()->setChecked(false);
    EXPECT_TRUE(page.resultText().endsWith("\nweb: fillet unreachable (torch Ø50)")) << page.resultText().toStdString();

    // A feature on the third face keeps its place once the section has one face.
    field<QComboBox>(page, "Element")->setCurrentIndex(2);
    button(page, "Add feature")->click();
    // Deselects the feature so that switching the type, which refills the element list, cannot
    // write a new face into it through the editor.
    page.findChild<QListWidget*>()->setCurrentRow(-1);
    type->setCurrentIndex(0);
    ASSERT_EQ(page.features.size(), 1u);
    EXPECT_EQ(page.features[0].element, 2);
    EXPECT_TRUE(page.findChild<QListWidget*>()->item(0)->text().endsWith("@ ?"));
    // With no face to lie on, the feature has no handle patch, and looking for one must not read
    // past the face list.
    EXPECT_TRUE(page.view->overlays().empty());

    // On the round tube a hole's handle patch lies on the surface, a point every 2 mm at most.
    page.features[0].element = 0;
    field<QDoubleSpinBox>(page, "Ø")->setValue(30);
    button(page, "Add feature")->click();
    // Both features are on the tube's one face now, so each has a patch again; the second is the
    // one just added with a diameter of 30.
    ASSERT_EQ(page.view->overlays().size(), 2u);
    const TubeFeatureOverlay& o = page.view->overlays()[1];
    // The edge of a 30 mm hole is about 94 mm long, so steps of 2 mm need some 48 points. A fixed
    // 24 would be too coarse.
    ASSERT_GT(o.outline.size(), 24u);
    for (size_t i = 0; i < o.outline.size(); ++i) {
        // The remainder joins the last point to the first, so the closing step is measured too.
        const Vec3 a = o.outline[i], b = o.outline[(i + 1) % o.outline.size()];
        // x runs along the bar, so the distance from the axis is taken from y and z: 50 for a tube
        // of 100.
        EXPECT_NEAR(std::hypot(a.y, a.z), 50, 1e-9);
        EXPECT_LE(std::hypot(a.x - b.x, std::hypot(a.y - b.y, a.z - b.z)), 2.0 + 1e-9);
    }
}

// A feature drawn over a face's edge or past the bar's end is cut there, off
// the face: the notes name it with how far its torch path runs past, in amber.
TEST(TubePage, NotesNameFeaturesThatRunOffTheirFace)
{
    struct Case {
        const char* shows;
        int element;
        double axial, across;
        // The overrun is 9.25 less the distance from the centre to the edge. U2 gives 9.25 - 2 =
        // 7.25, and so does U58 on a face 60 wide; X5 gives 4.25; X598 on the 600 mm bar gives
        // 7.25 past end B.
        QString note;  // empty: none, and the neutral label
    };
    // Kerf 1.5: the Ø20 hole's path runs on a radius of 9.25.
    const Case cases[] = {
        {"a hole over the corner of the top face", 0, 100, 2,
         "\nHole Ø20  X100 U2  @ face +Z: cut runs 7.25 mm past the face edge"},
        {"a hole over the far edge of face +Y", 1, 300, 58,
         "\nHole Ø20  X300 U58  @ face +Y: cut runs 7.25 mm past the face edge"},
        {"a hole past end A", 2, 5, 50, "\nHole Ø20  X5 U50  @ face -Z: cut runs 4.25 mm past end A"},
        {"a hole past end B, over a corner too", 3, 598, 58,
         "\nHole Ø20  X598 U58  @ face -Y: cut runs 7.25 mm past the face edge, 7.25 mm past end B"},
        {"a hole on its face", 1, 300, 30, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // A new page for each case, so no feature or note is left over from the one before.
        TubePage page;
        // Comes before the element is chosen, because the list of faces depends on the section.
        setRectangular(page, 100, 60);
        field<QComboBox>(page, "Element")->setCurrentIndex(c.element);
        field<QDoubleSpinBox>(page, "Axial X")->setValue(c.axial);
        field<QDoubleSpinBox>(page, "Across")->setValue(c.across);
        button(page, "Add feature")->click();
        const QString text = page.resultText();
        EXPECT_TRUE(text.startsWith(QString("%1 moves").arg(page.view->shownToolpath().moves.size())))
            << text.toStdString();
        // The first line is the statistics and the notes follow from the first line break on. The
        // break is kept in the comparison, so one missing or extra would be noticed.
        const qsizetype notesAt = text.indexOf('\n');
        EXPECT_EQ(notesAt < 0 ? QString() : text.mid(notesAt), c.note);
        EXPECT_EQ(resultLabel(page)->styleSheet(), c.note.isEmpty() ? "color:#9aa0a8;" : "color:#e0a040;");
        // Moved onto its face, the feature is no longer named.
        field<QDoubleSpinBox>(page, "Axial X")->setValue(300);
        // The added feature is still selected, so these fields move it. X300 U30 keeps the 9.25 mm
        // radius inside the 60 wide faces as well as the 100 wide ones.
        field<QDoubleSpinBox>(page, "Across")->setValue(30);
        EXPECT_FALSE(page.resultText().contains('\n')) << page.resultText().toStdString();
        // The colour has to go back along with the text, or an old warning would seem to stand.
        EXPECT_EQ(resultLabel(page)->styleSheet(), "color:#9aa0a8;");
    }
}
