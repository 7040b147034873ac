// The frame every tab page shares: its settings panel beside its view.
#pragma once

class QHBoxLayout;
class QProgressBar;
class QPushButton;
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

// A long job's row on a panel: its progress bar (no text) beside its "Cancel"
// button, both hidden until the job shows them.
struct ProgressRow {
    QHBoxLayout* layout = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;
};
ProgressRow makeProgressRow();

// The bar of a progress row at `done` (0 to 1) of the job.
void showProgressFraction(QProgressBar* bar, double done);
