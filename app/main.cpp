#include "app/Dialogs.h"
#include "app/Form1.h"
#include "app/Settings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QRandomGenerator>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tunemill"));

    PlatformSettingsStore settings;
    QtDialogs dialogs;
    Form1 window({settings, dialogs, QCoreApplication::applicationDirPath(),
                  [] { return QRandomGenerator::global()->generateDouble(); },
                  [](const QUrl &url) { return QDesktopServices::openUrl(url); },
                  EventPump([] { QCoreApplication::processEvents(); })});
    window.Form_Load();
    if (const QScreen *screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
