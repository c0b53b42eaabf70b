/*
 * Replaces every global operator new and delete so each block carries its requested size in a
 * header, and while watching, scans each block as it is released for any registered byte pattern.
 * Reset clears the patterns and flags, Watch copies a pattern in and turns watching on, and
 * StopAndReport turns it off and tells whether any released block held a pattern. FailAfter lets a
 * set number of allocations succeed and makes the next one throw std::bad_alloc.
 */
#include "FreedMemoryWatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The bytes are copied into static storage, so a pattern outlives the caller's buffer and never
// sits in a heap block that gets scanned.
struct Pattern
{
    uint8_t bytes[FreedMemoryWatch::kMaxPatternSize];
    size_t size;
};

// Test programs run their tests on one thread; the atomics keep a stray
// release from another thread from tearing the flags.
Pattern g_patterns[FreedMemoryWatch::kMaxPatterns];
std::atomic<size_t> g_patternCount{0};
std::atomic<bool> g_watching{false};
std::atomic<bool> g_found{false};
// -1 means no limit; a count n of zero or more lets n more allocations through, and the one after
// that throws.
std::atomic<int> g_allocationsLeft{-1};

// Each block carries its size in front, so a release knows what to scan.
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size)
{
    int left = g_allocationsLeft.load();
    // With FailAfter(2), two calls take the count from 2 to 0 and the third throws after setting
    // it back to -1, so only that one allocation fails. The compare-exchange retries if another
    // thread took a count in between.
    while (left >= 0) {
        if (left == 0) {
            g_allocationsLeft = -1;
            throw std::bad_alloc();
        }
        if (g_allocationsLeft.compare_exchange_weak(left, left - 1)) {
            break;
        }
    }
    auto* block = static_cast<uint8_t*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

bool Holds(const uint8_t* bytes, size_t size, const Pattern& pattern)
{
    // Tries every offset; a pattern longer than the block never enters the loop and gives false.
    for (size_t i = 0; i + pattern.size <= size; ++i) {
        if (std::memcmp(bytes + i, pattern.bytes, pattern.size) == 0) {
            return true;
        }
    }
    return false;
}

void Release(void* storage)
{
    if (storage == nullptr) {
        return;
    }
    auto* block = static_cast<uint8_t*>(storage) - kHeader;
    if (g_watching) {
        // This is the size that was asked for, read back from the header, so any padding malloc
        // adds is not scanned.
        size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        for (size_t p = 0; p < g_patternCount; ++p) {
            if (Holds(static_cast<const uint8_t*>(storage), size, g_patterns[p])) {
                g_found = true;
            }
        }
    }
    std::free(block);
}

} // namespace

namespace FreedMemoryWatch {

void Reset()
{
    g_watching = false;
    g_found = false;
    g_patternCount = 0;
    g_allocationsLeft = -1;
}

void Watch(const uint8_t* pattern, size_t size)
{
    const size_t index = g_patternCount;
    // Too many, empty or oversized patterns end the program rather than being silently ignored.
    if (index >= kMaxPatterns || size == 0 || size > kMaxPatternSize) {
        std::abort();
    }
    std::memcpy(g_patterns[index].bytes, pattern, size);
    g_patterns[index].size = size;
    g_patternCount = index + 1;
    g_watching = true;
}

bool StopAndReport()
{
    // The patterns and the found flag stay as they are until Reset.
    g_watching = false;
    g_allocationsLeft = -1;
    return g_found;
}

void FailAfter(int allowed)
{
    g_allocationsLeft = allowed;
}

} // namespace FreedMemoryWatch

void* operator new(size_t size)
{
    return Allocate(size);
}

void* operator new[](size_t size)
{
    return Allocate(size);
}

void operator delete(void* storage) noexcept
{
    Release(storage);
}

void operator delete[](void* storage) noexcept
{
    Release(storage);
}

// The sized forms ignore their size argument and trust the header instead.
void operator delete(void* storage, size_t) noexcept
{
    Release(storage);
}

void operator delete[](void* storage, size_t) noexcept
{
    Release(storage);
}

// The nothrow forms too (std::stable_sort's buffer takes one): a sanitizer
// runtime has its own, whose blocks the releases above would misread.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    // A bad_alloc from Allocate, including one forced by FailAfter, becomes a null result here.
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* storage, const std::nothrow_t&) noexcept
{
    Release(storage);
}

void operator delete[](void* storage, const std::nothrow_t&) noexcept
{
    Release(storage);
}
