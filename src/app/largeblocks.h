#pragma once
// The receive window's histories are strings of up to tens of megabytes that grow a chunk
// at a time. glibc raises its threshold for giving a block its own mapping after such a
// block is freed (up to 32 MiB); blocks under it come from the heap, and growing one means
// a new block, a copy and every page of it faulted in at once: a wait of tens of
// milliseconds on a machine where page faults are dear. Called once at start-up, before
// anything large is allocated, this keeps blocks of 8 MiB and more mapped, so they grow in place
// (mremap) and their pages are touched as the data arrives.
void keepLargeBlocksMapped();
