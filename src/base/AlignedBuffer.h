#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace tessaro {

// A byte buffer that starts on a page. The kernel copies file pages into and out of memory
// many times faster when both sides sit alike within a cache line; a plain large allocation
// starts 16 bytes past a page, which slows every pread and write of it.
class AlignedBuffer
{
public:
    static constexpr std::size_t kAlign = 4096;

    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size) { resize(size); }

    // Grows to at least size bytes (the content is not kept).
    void resize(std::size_t size)
    {
        if (size <= m_size)
            return;
        const std::size_t rounded = (size + kAlign - 1) / kAlign * kAlign;
        void* p = std::aligned_alloc(kAlign, rounded);
        if (!p)
            throw std::bad_alloc();
        m_data.reset(static_cast<char*>(p));
        m_size = rounded;
    }

    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> m_data;
    std::size_t m_size{0};
};

} // namespace tessaro
