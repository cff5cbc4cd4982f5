#pragma once

#include "base/FileIo.h"

#include <utility>

namespace tessaro {

// An open file descriptor with one owner: closed through the file layer when the owner goes.
// close() reports the result where it matters (after writes); the destructor ignores it.
class UniqueFd
{
public:
    UniqueFd() = default;
    UniqueFd(FileIo& io, int fd) : m_io{&io}, m_fd{fd} {}
    ~UniqueFd() { close(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_io{other.m_io}, m_fd{std::exchange(other.m_fd, -1)} {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            close();
            m_io = other.m_io;
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }

    // Closes the descriptor; false (errno set) when the close reported an error.
    bool close()
    {
        if (m_fd < 0)
            return true;
        return m_io->close(std::exchange(m_fd, -1)) == 0;
    }

private:
    FileIo* m_io{nullptr};
    int m_fd{-1};
};

} // namespace tessaro
