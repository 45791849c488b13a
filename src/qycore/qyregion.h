// Large regions for pools of long-lived nodes: reserved at once, aligned to
// a huge page and backed by huge pages where the system allows it; touched
// only as they are used and never given back.
#pragma once

#include <cstddef>

// bytes should be a multiple of the huge page size (2 MB). Throws
// std::bad_alloc when no address space is left.
char* qyReserveRegion(std::size_t bytes);
