/*
 * Starts the recorder: the plugin path is prepared before the main window exists, and a
 * termination signal closes it and quits.
 */
#include "GFunctions.h"
#include "TerminationSignals.h"
#include "UnitMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandrel Recorder"));
    PrepareGStreamerPluginPath();
    TfrmMain frmMain;
    tandrel::HandleTerminationSignals(&frmMain, [&frmMain] {
        frmMain.close();
        QApplication::quit();
    });
    frmMain.show();
    return app.exec();
}
