// The frame every tab page shares: its settings panel beside its view.
#pragma once

class QScrollArea;
class QSplitter;
class QWidget;

// Lays `page` out as one row: `leading` (when given), then a splitter with
// `panel` at `panelWidth` and `view` taking every extra pixel.
QSplitter* layOutPanelAndView(QWidget* page, QWidget* panel, QWidget* view, int panelWidth,
                              QWidget* leading = nullptr);

// A panel width that shows every field and choice of `panel` whole, room for a
// vertical scroll bar included, and never less than `atLeast`.
int panelWidthFor(QWidget* panel, int atLeast);

// `content` in a frameless scroll area that scrolls up and down only: a tall
// form stays usable on a short screen.
QScrollArea* verticalScroller(QWidget* content);
