#pragma once
// Heap settings for long print runs.

namespace jx {

// Keeps 64 MiB at the top of the heap instead of handing it back to the system after every
// page: Qt's PDF engine takes and frees two 16 MiB buffers per page, and without this glibc
// returns them to the kernel and faults them in again each time. Call once at start-up.
void keepHeapTopForPrinting();

}  // namespace jx
