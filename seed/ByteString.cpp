#include "seed/ByteString.h"

#include <cstring>
#include <functional>

void WipeMemory(void* bytes, size_t count)
{
    if (count == 0)
        return;
    std::memset(bytes, 0, count);
    // The compiler must assume this reads the memory, so it cannot drop the
    // memset as a dead store before the memory is freed. Unlike stores
    // through a volatile pointer, one byte at a time, it leaves memset at
    // full speed: a loaded seed file is tens of megabytes to wipe.
    asm volatile("" : : "r"(bytes) : "memory");
}

void WipeBytes(ByteString& bytes)
{
    WipeMemory(bytes.data(), bytes.size());
}

// The allocator wipes every block it releases, which covers the storage given
// up by assignment, by growth and at the end of the object's life.
ByteString& ByteString::operator=(const ByteString& other) = default;
ByteString::ByteString(ByteString&& other) noexcept = default;
ByteString& ByteString::operator=(ByteString&& other) noexcept = default;
ByteString::~ByteString() = default;

void ByteString::push_back(uint8_t byte)
{
    m_bytes.push_back(byte);
}

void ByteString::append(const ByteString& other)
{
    append(other.data(), other.size());
}

void ByteString::append(const uint8_t* bytes, size_t count)
{
    if (count == 0) {
        return;
    }
    const uint8_t* first = m_bytes.data();
    const bool fromSelf = std::greater_equal<const uint8_t*>()(bytes, first) &&
                          std::less<const uint8_t*>()(bytes, first + m_bytes.size());
    if (fromSelf) {
        // Growing may move the storage the bytes are read from.
        ByteString copy(bytes, count);
        m_bytes.insert(m_bytes.end(), copy.data(), copy.data() + count);
        return;
    }
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void ByteString::resize(size_t count)
{
    if (count < m_bytes.size()) {
        // The dropped tail stays in the capacity until release; clear it now.
        WipeMemory(m_bytes.data() + count, m_bytes.size() - count);
    }
    m_bytes.resize(count);
}
