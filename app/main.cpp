// Starts DRAXL: the command line when its arguments ask for it, without any
// window system, and the window otherwise (draxl [FILE]).
#include <QCommandLineParser>
#include <iostream>
#include <memory>

#include "app/cli/CommandLine.h"
#include "app/tool/ThresholdTool.h"
#include "app/ui/Application.h"
#include "app/ui/MainForm.h"
#include "png/ChunkRegistry.h"

int main(int argc, char** argv)
{
    draxl::EnsurePngModule();
    draxl::UseToolLimitsForPictures();
    if (draxl::WantsCommandLine(argc, argv))
        return draxl::RunCommandLine(argc, argv, std::cout, std::cerr);

    draxl::TApplication application(argc, argv);
    QCommandLineParser arguments;
    arguments.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A PNG file to open."),
                                    QStringLiteral("[FILE]"));
    arguments.process(application);

    auto form = std::make_unique<draxl::TForm1>();
    form->show();
    form->QueueOpenFirst(arguments.positionalArguments(), QStringLiteral("given"));
    const int status = application.exec();
    form.reset();
    return status;
}
