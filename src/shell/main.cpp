#include "ErrorBox.h"
#include "UMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("FusionSplicer"));
    QApplication::setApplicationDisplayName(QStringLiteral("Fusion Splicer"));
    InstallErrorBox();
    TFrmMain FrmMain(TProgramFolders::OfThisProgram());
    FrmMain.show();
    return QApplication::exec();
}
