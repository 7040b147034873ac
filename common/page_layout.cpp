/*
 * Arranges a page as a side panel and a view in a splitter, and makes scroll areas and progress
 * rows for it. No state is kept between calls. New widgets start without a parent, so the caller
 * must place the returned scroller and progress row.
 */
#include "common/page_layout.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Steps of a progress bar: fine enough that a long job visibly moves.
constexpr int kProgressSteps = 1000;

}  // namespace

QSplitter* layOutPanelAndView(QWidget* page, QWidget* panel, QWidget* view, int panelWidth, QWidget* leading)
{
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(panel);
    splitter->addWidget(view);
    // Extra width on a resize goes to the view; the panel keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({panelWidth, 900});
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    if (leading)
        layout->addWidget(leading);
    layout->addWidget(splitter);
    return splitter;
}

// With a hint of 300, a 14 pixel bar and `atLeast` 280, this gives 314.
int panelWidthFor(QWidget* panel, int atLeast)
{
    // A scroll area asks for no scroll bar room while the bar only shows as needed.
    return std::max(atLeast, panel->sizeHint().width() + panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

QScrollArea* verticalScroller(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    // Content wider than the viewport is cut off, not scrolled to.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

ProgressRow makeProgressRow()
{
    ProgressRow row;
    row.layout = new QHBoxLayout;
    row.bar = new QProgressBar;
    row.bar->setRange(0, kProgressSteps);
    row.bar->setTextVisible(false);
    row.cancel = new QPushButton("Cancel");
    row.layout->addWidget(row.bar, 1);
    row.layout->addWidget(row.cancel, 0);
    row.bar->hide();
    row.cancel->hide();
    return row;
}

void showProgressFraction(QProgressBar* bar, double done)
{
    // Needs the range set by makeProgressRow: 0.4567 shows as step 457, 1.2 as 1000.
    bar->setValue(int(std::lround(std::clamp(done, 0.0, 1.0) * kProgressSteps)));
}
