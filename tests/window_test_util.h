// Small helpers shared by the tests that drive the real main window.
#pragma once

#include "app/main_window.h"
#include "common/dialogs.h"

#include <QAction>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTabWidget>

#include <gtest/gtest.h>

// Where the window keeps the session it restores at the next start.
inline QString sessionPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/session.tvox";
}

// A window made after this starts without a session.
inline void removeSessionFile() { QFile::remove(sessionPath()); }

// The index of the tab whose text reads `text`, or -1.
inline int tabOf(MainWindow& w, const QString& text)
{
    for (int i = 0; i < w.tabWidget()->count(); ++i)
        if (w.tabWidget()->tabText(i) == text)
            return i;
    return -1;
}

// The page of the tab whose text reads `text`, when it is a `Page`.
template <class Page>
Page* tabPage(MainWindow& w, const QString& text)
{
    const int at = tabOf(w, text);
    return at < 0 ? nullptr : qobject_cast<Page*>(w.tabWidget()->widget(at));
}

// The same page, made the current tab (when it exists).
template <class Page>
Page* showTab(MainWindow& w, const QString& text)
{
    Page* page = tabPage<Page>(w, text);
    if (page)
        w.tabWidget()->setCurrentWidget(page);
    return page;
}

// The window's action whose text reads `text` (menu texts keep their "…").
inline QAction* windowAction(MainWindow& w, const QString& text)
{
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Each window of the test starts without a session; no test answers outlive it.
class FreshWindowTest : public ::testing::Test {
protected:
    void SetUp() override { removeSessionFile(); }
    void TearDown() override { dialogs::setResponder({}); }
};
