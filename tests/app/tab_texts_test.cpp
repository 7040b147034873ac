// Every tab of the real window at its opening size of 1280 x 800 shows its
// panel's texts whole: no label, check box, radio, button or choice cut short
// or drawn with a glyph its font lacks, in millimetres and in inches, with the
// settings docks hidden and shown; the playback buttons show their marks.
#include "app/main_window.h"
#include "app/startup.h"
#include "pages/conversational/conversational_page.h"
#include "pages/cut2d/cut2d_page.h"
#include "pages/tube/tube_page.h"
#include "tests/gui_test_util.h"
#include "tests/window_test_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Width a push button needs for its icon and text inside its frame, without
// the style's minimum width of a wide button (which says nothing of clipping).
int pushButtonNeed(const QPushButton& b)
{
    const QStyle* style = b.style();
    int need = b.fontMetrics().size(Qt::TextShowMnemonic, b.text()).width();
    if (!b.icon().isNull())
        need += b.iconSize().width() + 4;
    return need + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &b) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &b);
}

// Width a choice needs so that each of its items reads whole.
int comboNeed(const QComboBox& c)
{
    int text = 0;
    for (int i = 0; i < c.count(); ++i)
        text = std::max(text, c.fontMetrics().horizontalAdvance(c.itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(&c);
    option.editable = c.isEditable();
    return c.style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, c.fontMetrics().height()), &c).width();
}

// The width `w` needs to show its text whole, or 0 when it has none or wraps it.
int textNeed(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text().isEmpty() || label->wordWrap() ? 0 : label->sizeHint().width();
    if (auto* push = qobject_cast<const QPushButton*>(w))
        return push->text().isEmpty() ? 0 : pushButtonNeed(*push);
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text().isEmpty() ? 0 : button->sizeHint().width();
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return comboNeed(*combo);
    return 0;
}

// Every text `w` can show: a choice's every item.
QStringList textsOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return {label->text()};
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return {button->text()};
    QStringList items;
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    return items;
}

// The characters of `w`'s texts that its font has no glyph for: they show as
// empty boxes.
QString missingGlyphs(const QWidget* w)
{
    QString missing;
    for (const QString& text : textsOf(w))
        for (char32_t c : text.toUcs4())
            if (!QChar::isSpace(c) && !w->fontMetrics().inFontUcs4(c))
                missing += QString::fromUcs4(&c, 1);
    return missing;
}

// Every shown text widget under `root` whose text does not read whole:
// narrower than its text, a wrapped label shorter than its lines, reaching
// past the side of the scroll area it sits in, or with a glyph its font lacks.
QStringList unreadableTexts(QWidget* root)
{
    QStringList found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                                 qobject_cast<QComboBox*>(w)))
            continue;
        const QString name = QString("%1 \"%2\"").arg(w->metaObject()->className(), textsOf(w).value(0));
        const QString missing = missingGlyphs(w);
        if (!missing.isEmpty())
            found << QString("%1 has no glyph for %2").arg(name, missing);
        const int need = textNeed(w);
        if (need > w->width())
            found << QString("%1 is %2 px wide, needs %3").arg(name).arg(w->width()).arg(need);
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap() && !label->text().isEmpty() &&
            label->heightForWidth(label->width()) > label->height())
            found << QString("%1 is %2 px high, needs %3")
                         .arg(name)
                         .arg(label->height())
                         .arg(label->heightForWidth(label->width()));
        for (QWidget* up = w->parentWidget(); up && up != root; up = up->parentWidget()) {
            auto* scroll = qobject_cast<QScrollArea*>(up);
            if (!scroll)
                continue;
            const QRect shown = QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            if (shown.left() < 0 || shown.right() > scroll->viewport()->width() - 1)
                found << QString("%1 reaches past its scroll area (%2 … %3 of %4 px)")
                             .arg(name)
                             .arg(shown.left())
                             .arg(shown.right())
                             .arg(scroll->viewport()->width());
            break;
        }
    }
    // Contents squeezed below their smallest width overlap or cut their fields.
    for (QScrollArea* scroll : root->findChildren<QScrollArea*>()) {
        QWidget* content = scroll->widget();
        if (scroll->isVisible() && content && content->width() < content->minimumSizeHint().width())
            found << QString("the contents of a scroll area are %1 px wide, need %2")
                         .arg(content->width())
                         .arg(content->minimumSizeHint().width());
    }
    return found;
}

// The forms a page can show in turn: every operation of the Conversational
// page, every section of the Tube page; the others have one.
std::vector<std::function<void()>> formsOf(QWidget* page)
{
    std::vector<std::function<void()>> forms{[] {}};
    if (auto* conversational = qobject_cast<ConversationalPage*>(page))
        for (QAbstractButton* op : conversational->findChild<QButtonGroup*>()->buttons())
            forms.push_back([op] { op->click(); });
    if (auto* tube = qobject_cast<TubePage*>(page)) {
        QComboBox* section = formField<QComboBox>(*tube, "Type");
        for (int k = 1; k < section->count(); ++k)
            forms.push_back([section, k] { section->setCurrentIndex(k); });
    }
    return forms;
}

class TabTexts : public FreshWindowTest {
protected:
    void SetUp() override
    {
        FreshWindowTest::SetUp();
        QSettings().clear();
        prepareApplication(*qApp);
    }
    void TearDown() override
    {
        setInches(false);
        QApplication::setFont(desktopFont);
        FreshWindowTest::TearDown();
    }

    const QFont desktopFont = QApplication::font();
};

}  // namespace

TEST_F(TabTexts, EveryTabShowsItsTextsWholeAtTheOpeningSize)
{
    struct Case {
        const char* name;
        bool inches;
        // 0: the desktop's own size. At a larger one only the panels are
        // looked at: the views' own buttons keep their fixed sizes.
        double fontPoints;
    };
    const Case cases[] = {
        {"millimetres", false, 0},
        {"inches", true, 0},
        {"a larger desktop font", false, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInches(c.inches);
        QFont font = desktopFont;
        if (c.fontPoints > 0)
            font.setPointSizeF(c.fontPoints);
        QApplication::setFont(font);
        MainWindow w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_EQ(w.size(), QSize(1280, 800));
        for (bool docks : {false, true}) {
            SCOPED_TRACE(docks ? "both docks shown" : "docks hidden");
            w.plasmaDockWidget()->setVisible(docks);
            w.laserDockWidget()->setVisible(docks);
            for (int i = 0; i < w.tabWidget()->count(); ++i) {
                w.tabWidget()->setCurrentIndex(i);
                QWidget* page = w.tabWidget()->widget(i);
                QWidget* panel = page->findChild<QSplitter*>()->widget(0);
                const std::vector<std::function<void()>> forms = formsOf(page);
                for (size_t f = 0; f < forms.size(); ++f) {
                    SCOPED_TRACE(QString("%1, form %2").arg(w.tabWidget()->tabText(i)).arg(f).toStdString());
                    forms[f]();
                    QApplication::processEvents();
                    const QImage frame = w.grab().toImage();  // the tab as the user sees it
                    ASSERT_EQ(frame.size(), QSize(1280, 800) * frame.devicePixelRatio());
                    EXPECT_EQ(unreadableTexts(c.fontPoints > 0 ? panel : page), QStringList());
                    EXPECT_GE(panel->width(), panel->minimumSizeHint().width());
                }
                if (docks && c.fontPoints == 0) {
                    EXPECT_EQ(unreadableTexts(w.plasmaDockWidget()), QStringList());
                    EXPECT_EQ(unreadableTexts(w.laserDockWidget()), QStringList());
                }
            }
        }
    }
}

TEST_F(TabTexts, PlaybackButtonsShowTheirMarks)
{
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* cut2d = tabPage<Cut2DPage>(w, "2D Cut");
    ASSERT_NE(cut2d, nullptr);
    QPushButton* sim = byText<QPushButton>(*cut2d, "Sim");
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(playbackMarkOf(sim->icon()), "play");
    EXPECT_EQ(unreadableTexts(sim), QStringList());

    auto* tube = tabPage<TubePage>(w, "Tube");
    ASSERT_NE(tube, nullptr);
    w.tabWidget()->setCurrentWidget(tube);
    byText<QPushButton>(*tube, "Add feature")->click();  // the bare bar has nothing to play
    QPushButton* play = byText<QPushButton>(*tube, "Play simulation");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(playbackMarkOf(play->icon()), "play");
    play->click();
    ASSERT_TRUE(tube->view->isPlaying());
    EXPECT_EQ(play->text(), "Pause simulation");
    EXPECT_EQ(playbackMarkOf(play->icon()), "pause");
    QApplication::processEvents();
    EXPECT_EQ(unreadableTexts(tube), QStringList());
    play->click();
    EXPECT_FALSE(tube->view->isPlaying());
    EXPECT_EQ(play->text(), "Play simulation");
    EXPECT_EQ(playbackMarkOf(play->icon()), "play");
}
