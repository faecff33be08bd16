// The window's program, which draxl starts when its arguments ask for the
// window (draxl [FILE]); it takes the same arguments.
#include <QCommandLineParser>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/cli/CommandLine.h"
#include "app/tool/ToolLimits.h"
#include "app/ui/Application.h"
#include "app/ui/MainForm.h"
#include "app/ui/Settings.h"
#include "platform/os/StandardDescriptors.h"
#include "png/png.h"

namespace {

QtMessageHandler qtMessageHandler = nullptr;

// Qt ends the process when the display it was given cannot be reached; say
// what to do instead of aborting.
void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) return qtMessageHandler(type, context, message);
    std::_Exit(draxl::ReportNoDisplay(std::cerr));
}

}  // namespace

int main(int argc, char** argv)
{
    if (!draxl::OpenClosedStandardDescriptors())
        return draxl::ReportClosedStandardStream(std::cerr);
    draxl::EnsurePngModule();
    draxl::UseToolLimitsForPictures();
    qtMessageHandler = qInstallMessageHandler(StartupMessage);
    draxl::TApplication application(argc, argv);
    qInstallMessageHandler(qtMessageHandler);
    draxl::SetWindowPixelLimit(draxl::StoredPixelLimit());
    QCommandLineParser arguments;
    arguments.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    arguments.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A PNG file to open."),
                                    QStringLiteral("[FILE]"));
    // Qt has taken its own options; what is left was checked above, but an
    // X11 option on another platform is still left over.
    if (!arguments.parse(application.arguments()))
        return draxl::ReportUsageError(arguments.errorText().toStdString(), std::cerr);

    auto form = std::make_unique<draxl::TForm1>();
    form->show();
    form->QueueOpenFirst(arguments.positionalArguments(), draxl::TForm1::FilesFrom::CommandLine);
    const int status = application.exec();
    form.reset();
    return status;
}
