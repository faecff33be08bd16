/*
 * Keeps the recent list as one string list in the settings, which is read and rewritten whole on
 * each change.
 */
#include "app/ui/RecentFiles.h"

#include <QFileInfo>

#include "app/ui/Settings.h"

namespace draxl {

namespace {

const QString kKey = QStringLiteral("recentFiles");

// One name per file, however it was reached.
QString Normalised(const QString& file)
{
    return QFileInfo(file).absoluteFilePath();
}

}  // namespace

QStringList TRecentFiles::Files() const
{
    // The list is cut to kLimit even when the settings hold more.
    return TSettings().value(kKey).toStringList().mid(0, kLimit);
}

void TRecentFiles::Add(const QString& file)
{
    const QString name = Normalised(file);
    QStringList files = Files();
    files.removeAll(name);
    // Removing before prepending moves a name already listed to the front: adding a to [b, a]
    // gives [a, b].
    files.prepend(name);
    Store(files.mid(0, kLimit));
}

void TRecentFiles::Remove(const QString& file)
{
    QStringList files = Files();
    if (files.removeAll(Normalised(file)) > 0) Store(files);
}

void TRecentFiles::Clear()
{
    TSettings().remove(kKey);
}

void TRecentFiles::Store(const QStringList& files)
{
    TSettings().setValue(kKey, files);
}

}  // namespace draxl
