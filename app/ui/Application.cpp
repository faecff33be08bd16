#include "app/ui/Application.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <exception>
#include <memory>
#include <utility>

#include "app/tool/VisibleText.h"

namespace draxl {

namespace {

// Owned by the application object, so they go with it.
QList<QTranslator*>& InstalledTranslators()
{
    static QList<QTranslator*> translators;
    return translators;
}

// The program's translations are built into it; Qt's come with Qt.
bool Install(const QLocale& locale, const QString& name, const QString& folder)
{
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(locale, name, QStringLiteral("_"), folder)) return false;
    QCoreApplication::installTranslator(translator.get());
    InstalledTranslators() << translator.release();
    return true;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv, ErrorBox errorBox)
    : QApplication(argc, argv), errorBox_(std::move(errorBox))
{
    SetLanguage(QLocale::system());
    setApplicationName(QStringLiteral("DRAXL"));
    // The installed desktop entry's name: Wayland shells find the window's
    // icon and name through it.
    setDesktopFileName(QStringLiteral("org.draxl.Draxl"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("draxl")));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowError(ShownMessage(QString::fromUtf8(error.what())));
    }
    return false;
}

void TApplication::ShowError(const QString& message, QWidget* parent, const QString& detail)
{
    if (parent == nullptr) parent = activeWindow();
    const auto* application = dynamic_cast<TApplication*>(instance());
    if (application != nullptr && application->errorBox_) {
        application->errorBox_(message, detail, parent);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("DRAXL"), message, QMessageBox::Ok,
                    parent);
    box.setDetailedText(detail);
    box.exec();
}

QString TApplication::ShownName(const QString& fileName)
{
    return QString::fromStdString(VisibleText(fileName.toStdString()));
}

QString TApplication::ShownMessage(const QString& message)
{
    return QString::fromStdString(VisibleText(message.toStdString(), LineBreaks::Kept));
}

void TApplication::SetLanguage(const QLocale& locale)
{
    for (QTranslator* translator : std::exchange(InstalledTranslators(), {})) {
        removeTranslator(translator);
        delete translator;
    }
    // Numbers are written as the desktop writes them (a decimal comma in
    // Russian) wherever the window formats them through QLocale.
    QLocale::setDefault(locale);
    // Qt's dialogs are translated only where the program is, so a window
    // never mixes two languages.
    if (Install(locale, QStringLiteral("draxl"), QStringLiteral(":/translations")))
        Install(locale, QStringLiteral("qtbase"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace draxl
