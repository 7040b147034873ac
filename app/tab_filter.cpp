/*
 * Reduces tab names to a comparison key and matches the program's tabs by that key against a
 * size-limited text file beside the executable.
 */
#include "app/tab_filter.h"

#include "common/file_io.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

constexpr qint64 kMaxTabsIniBytes = 64 * 1024;

}  // namespace

QString tabFilterKey(const QString& name)
{
    // A name such as "Part_List 2" becomes "partlist2". The white space class also takes the "\r"
    // of a CRLF line.
    static const QRegularExpression separators("[\\s_-]");
    return name.toLower().remove(separators);
}

std::vector<int> listedTabs(const QStringList& tabTexts, const QByteArray& iniText)
{
    QStringList names;
    for (QString line : QString::fromUtf8(iniText).split('\n')) {
        const int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        const QString key = tabFilterKey(line);
        if (!key.isEmpty())
            names << key;
    }
    std::vector<int> listed;
    // Walking the tabs instead of the list keeps the indices ascending and free of repeats,
    // whatever the list's order or duplicates.
    for (int i = 0; i < tabTexts.size(); ++i)
        if (names.contains(tabFilterKey(tabTexts[i])))
            listed.push_back(i);
    return listed;
}

std::vector<int> programListedTabs(const QStringList& tabTexts)
{
    QByteArray ini;
    if (!file_io::readRegularFile(QCoreApplication::applicationDirPath() + "/tabs.ini", kMaxTabsIniBytes, ini))
        return {};
    return listedTabs(tabTexts, ini);
}
