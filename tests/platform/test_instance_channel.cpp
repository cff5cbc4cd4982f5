#include "platform/InstanceChannel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro;

namespace {

// A caller written as another program would: the abstract address is a zero byte, then the
// channel's name.
int connectRaw(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, bytes.constData(), std::size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(bytes.size()));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    return ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// True once the other end has closed the connection (read sees its end), the event loop
// running meanwhile.
bool closedByPeer(int fd)
{
    return QTest::qWaitFor([fd] {
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    });
}

class InstanceChannelTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString name = InstanceChannel::nameFor(dir.filePath(QStringLiteral("tessaro.lock")));
};

TEST_F(InstanceChannelTest, ASecondStartReachesTheListeningCopy)
{
    EXPECT_FALSE(InstanceChannel::requestActivation(name, 100)); // no one listens yet
    InstanceChannel channel(name);
    QSignalSpy requests(&channel, &InstanceChannel::activationRequested);
    ASSERT_TRUE(channel.listen());
    EXPECT_TRUE(channel.listen()); // asking again keeps listening

    InstanceChannel other(name);
    EXPECT_FALSE(other.listen()) << "the name is taken";

    EXPECT_TRUE(InstanceChannel::requestActivation(name, 1000));
    EXPECT_TRUE(InstanceChannel::requestActivation(name, 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count() == 2; }));
    QTest::qWait(20);
    EXPECT_EQ(requests.count(), 2);
}

TEST_F(InstanceChannelTest, OnlyWholeActivateLinesCount)
{
    InstanceChannel channel(name);
    QSignalSpy requests(&channel, &InstanceChannel::activationRequested);
    ASSERT_TRUE(channel.listen());

    struct Case {
        const char* what;
        QList<QByteArray> writes; // each sent apart, the event loop running between them
        int activations;          // once the last write is read
    };
    const Case cases[] = {
        {"one line", {"activate\n"}, 1},
        {"two lines at once", {"activate\nactivate\n"}, 2},
        {"a line in pieces", {"acti", "vate", "\n"}, 1},
        {"another line, then the line", {"hello\n", "activate\n"}, 1},
        {"capitals", {"ACTIVATE\n", "activate\n"}, 1},
        {"no line end, then a line", {"activate", " \n", "activate\n"}, 1},
    };
    for (const Case& c : cases) {
        requests.clear();
        const int fd = connectRaw(name);
        ASSERT_GE(fd, 0) << c.what;
        for (const QByteArray& w : c.writes) {
            ASSERT_TRUE(sendAll(fd, w)) << c.what;
            QTest::qWait(5);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count() >= c.activations; })) << c.what;
        QTest::qWait(20);
        EXPECT_EQ(requests.count(), c.activations) << c.what;
        ::close(fd);
    }
}

TEST_F(InstanceChannelTest, ACallerThatNeverEndsItsLineIsCutOff)
{
    InstanceChannel channel(name);
    QSignalSpy requests(&channel, &InstanceChannel::activationRequested);
    ASSERT_TRUE(channel.listen());
    const int fd = connectRaw(name);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, QByteArray(64, 'a')));
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
    EXPECT_EQ(requests.count(), 0);

    // The channel goes on listening for the next copy.
    EXPECT_TRUE(InstanceChannel::requestActivation(name, 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count() == 1; }));
}

TEST_F(InstanceChannelTest, AnotherUsersCallerIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a caller as another user";
    InstanceChannel channel(name);
    QSignalSpy requests(&channel, &InstanceChannel::activationRequested);
    ASSERT_TRUE(channel.listen());
    // A child that becomes "nobody" and sends the whole line; it reports whether the line was
    // refused (the connection closed with nothing read) by its exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = connectRaw(name);
        if (fd < 0 || !sendAll(fd, "activate\n"))
            ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0)
        QTest::qWait(5);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    QTest::qWait(100);
    EXPECT_EQ(requests.count(), 0) << "another user's caller brought the program to the front";

    // The user's own copy still gets through.
    EXPECT_TRUE(InstanceChannel::requestActivation(name, 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count() == 1; }));
}

} // namespace
