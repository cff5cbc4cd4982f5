#include "launcher/LaunchPlan.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

#include <unistd.h>

namespace starttrx {

QString commandLineMessage(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    const QStringList parts = arguments.join(QLatin1Char(' ')).split(QLatin1Char(' '));
    return QStringLiteral("Insert logic here for: \r\n") + parts.join(QStringLiteral("\r\n"));
}

Environment Environment::current()
{
    Environment e;
    e.root = ::geteuid() == 0;
    // Fixed places only: a pkexec found through PATH could be anyone's.
    for (const char* candidate : {"/usr/bin/pkexec", "/bin/pkexec"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable()) {
            e.pkexec = QString::fromLatin1(candidate);
            break;
        }
    }
    e.display = qEnvironmentVariable("DISPLAY");
    e.xauthority = qEnvironmentVariable("XAUTHORITY");
    e.home = QDir::homePath();
    return e;
}

LaunchPlan planLaunch(const Environment& environment, const QString& launcherFolder)
{
    LaunchPlan plan;
    // Never a name looked up in the current folder or PATH: whatever is found there would run
    // as root.
    plan.target = QDir::cleanPath(QDir(launcherFolder).absoluteFilePath(QStringLiteral("TRXW1-0")));
    const QStringList words{QStringLiteral("ReplaceFile"), QStringLiteral("abc"),
                            QStringLiteral("123")};
    if (environment.root || environment.pkexec.isEmpty()) {
        plan.program = plan.target;
        plan.arguments = words;
        return plan;
    }
    plan.program = environment.pkexec;
    plan.keepAsChild = true;
    plan.shield = true;
    QString xauthority = environment.xauthority;
    if (xauthority.isEmpty() && !environment.home.isEmpty()) {
        const QString fallback = environment.home + QStringLiteral("/.Xauthority");
        if (QFileInfo::exists(fallback))
            xauthority = fallback;
    }
    // The packaged program has its own polkit action: the password prompt names it, and the
    // action's allow_gui has pkexec pass on its own DISPLAY and XAUTHORITY.
    if (plan.target == kInstalledProgram) {
        plan.arguments = QStringList{plan.target} + words;
        if (!xauthority.isEmpty())
            plan.environment << QStringLiteral("XAUTHORITY=") + xauthority;
        return plan;
    }
    // Elsewhere pkexec clears the environment; the main program needs the display to show its
    // window.
    plan.arguments = QStringList{QStringLiteral("/usr/bin/env")};
    if (!environment.display.isEmpty())
        plan.arguments << QStringLiteral("DISPLAY=") + environment.display;
    if (!xauthority.isEmpty())
        plan.arguments << QStringLiteral("XAUTHORITY=") + xauthority;
    plan.arguments << plan.target << words;
    return plan;
}

Launcher::Launcher(LaunchPlan plan, QObject* parent) : QObject(parent), m_plan{std::move(plan)}
{
    workingFolder = QDir::currentPath();
    showMessage = [](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
        box.exec();
    };
}

bool Launcher::launch()
{
    const QFileInfo target(m_plan.target);
    if (!target.isFile() || !target.isExecutable()) {
        showMessage(QStringLiteral("Tessaro could not be started: the program\n") + m_plan.target +
                    QStringLiteral("\nwas not found."));
        return false;
    }
    if (!m_plan.keepAsChild) {
        if (!QProcess::startDetached(m_plan.program, m_plan.arguments, workingFolder)) {
            showMessage(QStringLiteral("Tessaro could not be started:\n") + m_plan.target);
            return false;
        }
        return true;
    }
    m_child = new QProcess(this);
    m_child->setWorkingDirectory(workingFolder);
    m_child->setProcessChannelMode(QProcess::ForwardedChannels);
    if (!m_plan.environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : m_plan.environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        m_child->setProcessEnvironment(env);
    }
    // However it ends (a declined password prompt among it), the launcher ends quietly.
    connect(m_child, &QProcess::finished, this, &Launcher::finished);
    m_child->start(m_plan.program, m_plan.arguments);
    if (!m_child->waitForStarted()) {
        showMessage(QStringLiteral("Tessaro could not be started:\n") + m_plan.target +
                    QStringLiteral("\n\n") + m_child->errorString());
        return false;
    }
    return true;
}

} // namespace starttrx
