// StartTRX: starts Tessaro with administrator rights.
#include "launcher/Form1.h"
#include "launcher/LaunchPlan.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    // The whole command line, read before QApplication takes out the options it knows
    // (-style, -platform, ...): any command line at all gives the message.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("StartTRX"));

    const QString message = starttrx::commandLineMessage(arguments);
    if (!message.isEmpty()) {
        QMessageBox box(QMessageBox::NoIcon, QString(), message, QMessageBox::Ok);
        box.exec();
        return 0;
    }

    const starttrx::LaunchPlan plan = starttrx::planLaunch(starttrx::Environment::current(),
                                                           QCoreApplication::applicationDirPath());
    starttrx::Form1 window(plan.shield);
    starttrx::Launcher launcher(plan);
    QObject::connect(&launcher, &starttrx::Launcher::finished, &app, &QCoreApplication::quit);
    QObject::connect(&window, &starttrx::Form1::clicked, &app, [&] {
        window.hide();
        if (!launcher.launch() || !plan.keepAsChild)
            QCoreApplication::quit();
    });
    window.show();
    window.activateWindow();
    return QApplication::exec();
}
