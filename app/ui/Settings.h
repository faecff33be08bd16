// The window's stored settings, in one file of the user's configuration
// folder whatever the application object says of its organisation.
#pragma once

#include <QSettings>

#include "app/tool/ToolLimits.h"

namespace draxl {

class TSettings : public QSettings {
public:
    TSettings() : QSettings(QStringLiteral("DRAXL"), QStringLiteral("DRAXL")) {}
};

// The most pixels (width times height) an image the window opens may have;
// absent or 0 (the default): any number.
inline const QString kMaxPixelsKey = QStringLiteral("limits/maxPixels");

inline uint64_t StoredPixelLimit()
{
    bool valid = false;
    const qulonglong pixels = TSettings().value(kMaxPixelsKey).toULongLong(&valid);
    return valid && pixels != 0 ? pixels : kNoPixelLimit;
}

}  // namespace draxl
