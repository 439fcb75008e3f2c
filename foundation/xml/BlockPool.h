// Fixed-size blocks for the many small records of a settings file's tree and lists: the
// elements, the list nodes and the list heads. They are carved from large slabs with no
// header per block, which saves a fifth of their memory and most of the allocator's work
// on a big file; a slab goes back to the system once its last block is freed (one empty
// slab is kept for the next records). For the system's one thread, like the tree itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

template <std::size_t Size>
class CBlockPool {
public:
    static void* Allocate()
    {
#if defined(__SANITIZE_ADDRESS__)
        return ::operator new(Size);   // the sanitizer then watches every block on its own
#else
        Slab* slab = s_pPartial != nullptr ? s_pPartial : NewSlab();
        void* block = slab->free;
        if (block != nullptr)
            slab->free = *static_cast<void**>(block);
        else
            block = reinterpret_cast<char*>(slab) + kFirstBlock + slab->bumped++ * kBlockSize;
        ++slab->live;
        if (IsFull(slab))
            Unlink(slab);
        return block;
#endif
    }

    static void Free(void* block)
    {
        if (block == nullptr)
            return;
#if defined(__SANITIZE_ADDRESS__)
        ::operator delete(block);
#else
        Slab* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabBytes - 1));
        const bool wasFull = IsFull(slab);
        *static_cast<void**>(block) = slab->free;
        slab->free = block;
        if (--slab->live == 0) {
            if (!wasFull)
                Unlink(slab);
            if (s_pSpare == nullptr)
                s_pSpare = slab;
            else
                std::free(slab);
        } else if (wasFull) {
            PushFront(slab);
        }
#endif
    }

private:
    static constexpr std::size_t kSlabBytes = 256 * 1024;
    // Whole 8-byte words, room for the free-list link at least.
    static constexpr std::size_t kBlockSize = Size < sizeof(void*) ? sizeof(void*) : (Size + 7) / 8 * 8;

    struct Slab {
        Slab* prev;
        Slab* next;
        void* free;          // freed blocks, linked through their first word
        std::size_t live;    // blocks handed out and not freed
        std::size_t bumped;  // blocks carved so far
    };
    static constexpr std::size_t kFirstBlock = (sizeof(Slab) + 15) / 16 * 16;
    static constexpr std::size_t kBlocksPerSlab = (kSlabBytes - kFirstBlock) / kBlockSize;

    static bool IsFull(const Slab* slab) { return slab->free == nullptr && slab->bumped == kBlocksPerSlab; }

    static Slab* NewSlab()
    {
        void* memory = s_pSpare;
        s_pSpare = nullptr;
        if (memory == nullptr)
            memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
        if (memory == nullptr)
            throw std::bad_alloc();
        Slab* slab = new (memory) Slab{nullptr, nullptr, nullptr, 0, 0};
        PushFront(slab);
        return slab;
    }

    // The slabs that can still give a block, most recently used first.
    static void PushFront(Slab* slab)
    {
        slab->prev = nullptr;
        slab->next = s_pPartial;
        if (s_pPartial != nullptr)
            s_pPartial->prev = slab;
        s_pPartial = slab;
    }

    static void Unlink(Slab* slab)
    {
        if (slab->prev != nullptr)
            slab->prev->next = slab->next;
        else
            s_pPartial = slab->next;
        if (slab->next != nullptr)
            slab->next->prev = slab->prev;
        slab->prev = slab->next = nullptr;
    }

    static inline Slab* s_pPartial = nullptr;
    static inline Slab* s_pSpare = nullptr;
};

// Class-level allocation through the pool for a type of exactly Size bytes; a derived
// type of another size goes to the ordinary allocator.
#define KOR_POOLED_ALLOCATION(Type)                                                   \
    static void* operator new(std::size_t size)                                       \
    {                                                                                 \
        return size == sizeof(Type) ? CBlockPool<sizeof(Type)>::Allocate() : ::operator new(size); \
    }                                                                                 \
    static void operator delete(void* block, std::size_t size)                        \
    {                                                                                 \
        if (size == sizeof(Type))                                                     \
            CBlockPool<sizeof(Type)>::Free(block);                                    \
        else                                                                          \
            ::operator delete(block);                                                 \
    }
