#include "app/ui/Application.h"

#include <QIcon>
#include <QMessageBox>
#include <exception>

namespace draxl {

namespace {

TApplication::ErrorBox& InstalledErrorBox()
{
    static TApplication::ErrorBox box;
    return box;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("DRAXL"));
    setDesktopFileName(QStringLiteral("draxl"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("draxl")));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowError(QString::fromUtf8(error.what()));
    }
    return false;
}

void TApplication::ShowError(const QString& message, QWidget* parent)
{
    if (parent == nullptr) parent = activeWindow();
    if (const ErrorBox& box = InstalledErrorBox()) {
        box(message, parent);
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("DRAXL"), message);
}

void TApplication::SetErrorBox(ErrorBox box)
{
    InstalledErrorBox() = std::move(box);
}

}  // namespace draxl
