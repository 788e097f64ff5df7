// fusionsplicer: the splicer's records from the command line, over the same
// core as the window.
#include "Commands.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Only drawing a PDF needs fonts and a painter; it needs no screen.
    std::unique_ptr<QCoreApplication> app;
    if (WantsGuiApplication(arguments)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The window's name: both programs share the settings file and the
    // user's data folder.
    QCoreApplication::setApplicationName(QStringLiteral("FusionSplicer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FUSIONSPLICER_VERSION));
    return RunCommandLine(arguments);
}
