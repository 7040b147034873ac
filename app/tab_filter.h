// tabs.ini beside the program: a list of tab names, one a line, "#" starts a
// comment. When it names any tab, only the named tabs are shown.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Key of a tab name for tabs.ini: lower case without white space, "_" or "-".
QString tabFilterKey(const QString& name);
// Indices of the tabs whose names tabs.ini lists; empty when it lists none.
std::vector<int> listedTabs(const QStringList& tabTexts, const QByteArray& iniText);
// The tabs the program's own tabs.ini lists; empty when it is missing, unreadable or lists none.
std::vector<int> programListedTabs(const QStringList& tabTexts);
