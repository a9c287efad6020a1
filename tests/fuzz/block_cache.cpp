// Keeps the one archive block of the last input for the next, instead of giving it back to the
// sanitizer's allocator, which maps and unmaps every block of a mebibyte anew and so took nearly
// all of each run. The kept block is poisoned while it waits, so a use after its release is still
// caught; every other allocation goes to the allocator as before.
#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#include "files/archive_bytes.hpp"

namespace {

constexpr std::size_t block_size = morvane::ArchiveBytes::block_size;

struct Cache {
    std::mutex mutex;
    void* kept = nullptr;
    std::unordered_set<void*> blocks;  // handed out, of `block_size` (the set allocates with plain new)
};

Cache& cache() {
    static Cache* made = new Cache;  // never destroyed: allocations go on until the very end
    return *made;
}

}  // namespace

void* operator new[](std::size_t size) {
    if (size == block_size) {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        void* block = c.kept;
        c.kept = nullptr;
        if (block) {
            ASAN_UNPOISON_MEMORY_REGION(block, block_size);
        } else {
            block = std::malloc(block_size);
            if (block) c.blocks.insert(block);
        }
        if (!block) throw std::bad_alloc();
        return block;
    }
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

void operator delete[](void* memory) noexcept {
    if (!memory) return;
    {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        if (c.blocks.contains(memory)) {
            if (!c.kept) {
                ASAN_POISON_MEMORY_REGION(memory, block_size);
                c.kept = memory;
                return;
            }
            c.blocks.erase(memory);
        }
    }
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept { operator delete[](memory); }
