#include "ErrorBox.h"
#include "UMain.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

// What --help or --version asks for, answered before any application
// object is made: without a window, so that both work without a display
// (the manual page is made from them while the program is built). Empty
// when the window is to start.
QString AnswerAboutProgram(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The window of Fusion Splicer: fetches every splice record stored in a fibre-optic fusion "
                       "splicer over its serial line, saves each as a text file, lists the saved records, shows a "
                       "record's parameters, reports on them and keeps them in an archive. The command-line tool "
                       "fusionsplicer does the same without a window."));
    // Not addHelpOption(): its --help-all lists Qt's options, which only a
    // running QApplication knows.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    parser.addOption(help);
    parser.addOption(version);
    // Qt's own options (-platform, -style, -reverse) are unknown here and
    // reach QApplication as they are; read as words, "-reverse" is not
    // taken for -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.parse(arguments);
    if (parser.isSet(help)) {
        // The parser's usage line names the program by how it was started
        // (or not at all, with no application object).
        const QString usage = QStringLiteral("Usage: FusionSplicer [options]\n");
        return usage + parser.helpText().section(QLatin1Char('\n'), 1);
    }
    if (parser.isSet(version))
        return QStringLiteral("FusionSplicer %1\n").arg(QStringLiteral(FUSIONSPLICER_VERSION));
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    const QString answer = AnswerAboutProgram(argc, argv);
    if (!answer.isEmpty()) {
        std::fputs(answer.toLocal8Bit().constData(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("FusionSplicer"));
    QApplication::setApplicationDisplayName(QStringLiteral("Fusion Splicer"));
    QApplication::setApplicationVersion(QStringLiteral(FUSIONSPLICER_VERSION));
    InstallErrorBox();
    TFrmMain FrmMain(TProgramFolders::OfThisProgram());
    FrmMain.show();
    return QApplication::exec();
}
