#include "TextChunks.h"

#include "ByteString.h"

namespace {

// Large enough that a million seeds take a few dozen allocations, small
// enough that the last chunk's unused end is no concern.
constexpr size_t kChunkSize = 1024 * 1024;

} // namespace

TextChunks::~TextChunks()
{
    clear();
}

char* TextChunks::allocate(size_t size)
{
    if (size > kChunkSize / 4) {
        // A text this large gets a chunk of its own, placed before the last so
        // the room left there is still used.
        Chunk own{std::make_unique_for_overwrite<char[]>(size), size, size};
        char* bytes = own.bytes.get();
        m_chunks.insert(m_chunks.empty() ? m_chunks.end() : m_chunks.end() - 1, std::move(own));
        return bytes;
    }
    if (m_chunks.empty() || m_chunks.back().capacity - m_chunks.back().used < size)
        m_chunks.push_back({std::make_unique_for_overwrite<char[]>(kChunkSize), kChunkSize, 0});
    Chunk& chunk = m_chunks.back();
    char* bytes = chunk.bytes.get() + chunk.used;
    chunk.used += size;
    return bytes;
}

void TextChunks::clear()
{
    for (Chunk& chunk : m_chunks)
        WipeMemory(chunk.bytes.get(), chunk.used);
    std::vector<Chunk>().swap(m_chunks);
}

void TextChunks::swap(TextChunks& other) noexcept
{
    m_chunks.swap(other.m_chunks);
}
