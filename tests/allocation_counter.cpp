/*
 * Replaces global operator new and delete so that a test can count allocations, make one fail and
 * learn the peak of bytes held. The operators pass through allocate and release, which share
 * atomic counters that change only while counting is on. Starting resets those counters; stopping
 * returns the totals.
 */
#include "allocation_counter.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace cometcsv::testing {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> allocations{0};
std::atomic<std::int64_t> failing_allocation{0};
std::atomic<std::int64_t> bytes_held{0};
std::atomic<std::int64_t> most_bytes_held{0};

// Whether this allocation is the one to fail; counts it and its bytes.
bool counts_as_failed()
{
    if (!counting.load(std::memory_order_relaxed))
        return false;
    // Numbers start at 1, so a failing_allocation of 0 matches none. The failed allocation is
    // counted too, though it adds no bytes.
    std::int64_t number = ++allocations;
    return number == failing_allocation.load(std::memory_order_relaxed);
}

void note_held(void* block, int sign)
{
    if (!block || !counting.load(std::memory_order_relaxed))
        return;
    // The usable size is read both when adding and when subtracting, so a block cancels itself out
    // exactly. Freeing a block from before the start can take the sum below zero, hence the signed
    // type.
    std::int64_t held = bytes_held += sign * static_cast<std::int64_t>(malloc_usable_size(block));
    // A failed exchange reloads most, so the loop ends once the stored peak is at least held.
    for (std::int64_t most = most_bytes_held.load(); held > most && !most_bytes_held.compare_exchange_weak(most, held);)
        ;
}

void* allocate(std::size_t size, std::size_t alignment, bool may_throw)
{
    void* block = nullptr;
    // Size 0 becomes 1, so a null block means failure. aligned_alloc gets a multiple of the
    // alignment: 100 bytes at 64 become 128.
    if (!counts_as_failed())
        block = alignment > alignof(std::max_align_t)
                    ? std::aligned_alloc(alignment, (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment)
                    : std::malloc(std::max<std::size_t>(size, 1));
    if (!block && may_throw)
        throw std::bad_alloc();
    note_held(block, 1);
    return block;
}

void release(void* block)
{
    // This must precede free, as the block's size is read from it.
    note_held(block, -1);
    std::free(block);
}

}  // namespace

void start_counting_allocations(std::int64_t fail_at)
{
    allocations = 0;
    failing_allocation = fail_at;
    bytes_held = 0;
    most_bytes_held = 0;
    // Switched on last, after the counters are reset.
    counting = true;
}

allocation_count stop_counting_allocations()
{
    counting = false;
    return {allocations.load(), static_cast<std::size_t>(std::max<std::int64_t>(most_bytes_held.load(), 0))};
}

}  // namespace cometcsv::testing

using cometcsv::testing::allocate;
using cometcsv::testing::release;

// Alignment 0 selects plain malloc.
void* operator new(std::size_t size) { return allocate(size, 0, true); }
void* operator new[](std::size_t size) { return allocate(size, 0, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, false); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate(size, std::size_t(alignment), true); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate(size, std::size_t(alignment), true); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
