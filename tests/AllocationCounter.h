#pragma once

#include <cstddef>

// Counts heap allocations and mutex locks made by the current thread while a scope is alive.
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    size_t allocations() const;
    size_t locks() const;
};
