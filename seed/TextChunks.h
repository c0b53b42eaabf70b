#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Storage for many small texts that hold secrets: a few large chunks, never
// moved once taken, so a pointer into them stays valid until clear(). Every
// byte handed out is wiped before it goes back to the heap. Not locked: its
// owner's lock guards it.
class TextChunks
{
public:
    TextChunks() = default;
    ~TextChunks();
    TextChunks(const TextChunks&) = delete;
    TextChunks& operator=(const TextChunks&) = delete;

    // Room for `size` bytes, uninitialised, at an address that stays put.
    char* allocate(size_t size);
    // Wipes every byte handed out and releases the chunks.
    void clear();
    void swap(TextChunks& other) noexcept;

private:
    struct Chunk
    {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        size_t used = 0;
    };

    std::vector<Chunk> m_chunks; // the last one is where small texts go next
};
