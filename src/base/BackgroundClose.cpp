/*
 * Queues descriptors for one worker thread that closes them in the order they came. add() starts
 * the thread at the first descriptor, wait() blocks until the queue is empty and no close is
 * running, and the destructor lets the thread empty the queue before joining it. m_mutex guards
 * the queue and both flags.
 */
#include "base/BackgroundClose.h"

#include "base/FileIo.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tessaro {
namespace {

class Closer
{
public:
    Closer() : m_io{FileIo::system()} {} // made first, so it outlives this object

    ~Closer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join(); // finishes what was handed over first
    }

    void add(int fd)
    {
        {
            std::lock_guard lock(m_mutex);
            m_fds.push_back(fd);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_fds.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_fds.empty(); });
            if (m_fds.empty())
                return; // stopping, nothing left
            const int fd = m_fds.front();
            m_fds.pop_front();
            // The descriptor has left the queue but is not closed yet; without m_busy, wait()
            // could return too early.
            m_busy = true;
            // The lock is released during the close, so add() does not have to wait for a slow
            // one.
            lock.unlock();
            m_io.close(fd); // nothing was written through it: its result tells nothing
            lock.lock();
            m_busy = false;
            m_done.notify_all();
        }
    }

    FileIo& m_io;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<int> m_fds;
    bool m_busy{false};
    bool m_stopping{false};
    std::thread m_thread;
};

Closer& closer()
{
    static Closer instance;
    return instance;
}

} // namespace

void closeInBackground(int fd)
{
    if (fd >= 0)
        closer().add(fd);
}

void waitForBackgroundCloses()
{
    closer().wait();
}

} // namespace tessaro
