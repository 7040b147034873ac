#pragma once

#include <QMainWindow>

class QTabWidget;

class MainWindow : public QMainWindow {
public:
    explicit MainWindow(QWidget* parent = nullptr);

private:
    QTabWidget* tabs = nullptr;
};
