#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

namespace tessaro {

// How a second copy of the program reaches the running one: a local socket in the abstract
// namespace (no file to leave behind), named after the instance lock, over which a copy that
// was refused asks the running one to come to the front.
class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    explicit InstanceChannel(const QString& name, QObject* parent = nullptr);

    // The running copy listens; false when the name is taken or no socket can be had.
    bool listen();
    // A refused copy asks the running one to come to the front; false when no one listened.
    static bool requestActivation(const QString& name, int timeoutMs = 1000);
    // The channel's name for an instance lock file.
    static QString nameFor(const QString& lockPath);

signals:
    void activationRequested();

private:
    QString m_name;
    QLocalServer* m_server{};
};

// Brings the program's foremost window to the front: the modal window when one is open, else
// main when it is on screen, else the first window of the program on screen. A minimised window
// is restored.
void bringProgramToFront(QWidget* main);

} // namespace tessaro
