#include "main_window.h"

#include <QStatusBar>
#include <QTabWidget>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    resize(1280, 800);
    setWindowTitle("Tarnivox");
    tabs = new QTabWidget(this);
    setCentralWidget(tabs);
    statusBar()->showMessage("Ready");
}
