// The window's stored settings, in one file of the user's configuration
// folder whatever the application object says of its organisation.
#pragma once

#include <QSettings>

namespace draxl {

class TSettings : public QSettings {
public:
    TSettings() : QSettings(QStringLiteral("DRAXL"), QStringLiteral("DRAXL")) {}
};

}  // namespace draxl
