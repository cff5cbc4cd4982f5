#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace tessaro {

// How a second copy of the program reaches the running one: a local socket in the abstract
// namespace (no file to leave behind), named after the instance lock, over which a copy that
// was refused asks the running one to come to the front. Plain sockets watched by the event
// loop: the program's start does not wait for a network library to be loaded and linked.
class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    explicit InstanceChannel(const QString& name, QObject* parent = nullptr);
    ~InstanceChannel() override;
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // The running copy listens; false when the name is taken or no socket can be had.
    bool listen();
    // A refused copy asks the running one to come to the front; false when no one listened.
    static bool requestActivation(const QString& name, int timeoutMs = 1000);
    // The channel's name for an instance lock file.
    static QString nameFor(const QString& lockPath);

signals:
    void activationRequested();

private:
    struct Caller;
    void acceptCallers();
    void readFrom(int fd);
    void drop(int fd);

    QString m_name;
    int m_fd{-1};
    bool m_listening{false};
    QSocketNotifier* m_notifier{};
    std::map<int, std::unique_ptr<Caller>> m_callers;
};

// Brings the program's foremost window to the front: the modal window when one is open, else
// main when it is on screen, else the first window of the program on screen. A minimised window
// is restored.
void bringProgramToFront(QWidget* main);

} // namespace tessaro
