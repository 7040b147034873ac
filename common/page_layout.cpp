/*
 * Builds the frame that puts a settings panel beside a view. Ownership follows the Qt parent tree:
 * the page's layout adopts the splitter, the splitter its two children, and a scroll area its
 * content.
 */
#include "common/page_layout.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QWidget>

#include <algorithm>

QSplitter* layOutPanelAndView(QWidget* page, QWidget* panel, QWidget* view, int panelWidth, QWidget* leading)
{
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(panel);
    splitter->addWidget(view);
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
    // With this bar off, content whose minimum width exceeds the viewport is cut off at the side,
    // so the panel needs a width such as panelWidthFor() computes.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}
