// The files opened last, newest first, kept in the settings so that the next
// start offers them too.
#pragma once

#include <QString>
#include <QStringList>

namespace draxl {

class TRecentFiles {
public:
    static constexpr int kLimit = 8;

    QStringList Files() const;
    // Puts file first, once, and forgets the oldest beyond the limit.
    void Add(const QString& file);
    void Remove(const QString& file);
    void Clear();

private:
    void Store(const QStringList& files);
};

}  // namespace draxl
