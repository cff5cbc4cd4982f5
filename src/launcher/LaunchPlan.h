#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// StartTRX: starts TRXW1-0 with administrator rights. It shares no code with the main program.
namespace starttrx {

// The message shown when the launcher is started with arguments: they are joined by single
// spaces and split again at every single space (two spaces give an empty line). Empty when
// there are no arguments.
QString commandLineMessage(const QStringList& arguments);

// Where the package installs the main program; its polkit action names this path.
inline const QString kInstalledProgram = QStringLiteral("/usr/bin/TRXW1-0");

struct Environment {
    bool root{false};
    QString pkexec; // full path, empty when there is none
    QString display;
    QString xauthority;
    QString home;

    static Environment current();
};

struct LaunchPlan {
    QString target;  // TRXW1-0 in the launcher's own folder, by absolute path
    QString program; // what is started
    QStringList arguments;
    QStringList environment; // NAME=value, added to the launcher's own for what is started
    bool keepAsChild{false}; // pkexec refuses a caller that has gone: wait for it
    bool shield{false};      // the start asks for a password
};

LaunchPlan planLaunch(const Environment& environment, const QString& launcherFolder);

// Carries out a plan. Every failure is told through showMessage; the launcher ends through
// finished() once there is nothing more to wait for.
class Launcher : public QObject
{
    Q_OBJECT
public:
    explicit Launcher(LaunchPlan plan, QObject* parent = nullptr);

    std::function<void(const QString&)> showMessage;
    QString workingFolder; // the launcher's current folder

    // True when the program was started (or the child is running).
    bool launch();

signals:
    void finished();

private:
    LaunchPlan m_plan;
    QProcess* m_child{};
};

} // namespace starttrx
