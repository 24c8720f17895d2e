/*
 * Replaces global operator new and delete and interposes pthread_mutex_lock, so that heap
 * allocations and mutex locks on one thread are counted while an AllocationScope lives.
 * Constructing a scope zeroes both counts and starts counting; destruction stops it.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Thread-local, so other threads are never counted; a nested scope resets the counts and, when
// destroyed, stops the outer one's counting too.
thread_local bool counting = false;
thread_local size_t count = 0;
thread_local size_t lockCount = 0;

void* allocate (size_t size)
{
    if (counting)
        ++count;
    // Zero-size requests still get a distinct block; failure throws.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

AllocationScope::AllocationScope()
{
    count = 0;
    lockCount = 0;
    counting = true;
}

AllocationScope::~AllocationScope() { counting = false; }

size_t AllocationScope::allocations() const { return count; }

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }

// Mutex locks made by the counting thread: the audio path must take none.
#include <dlfcn.h>
#include <pthread.h>

size_t AllocationScope::locks() const { return lockCount; }

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    using Fn = int (*) (pthread_mutex_t*);
    static Fn real = (Fn) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    if (counting)
        ++lockCount;
    return real (m);
}
