#pragma once

#include <cstddef>

/** A Two-Level Segregated Fit allocator over caller-supplied memory: allocation and release in
    constant time (two bitmap scans, list operations and at most two merges), so that PCM memory can
    be handed out close to the audio threads.

    Block sizes are 64-bit and 8-byte aligned; 25 first-level classes of 32 second-level lists cover
    blocks up to 2^32 bytes. The control structure (6,536 bytes) lies at the start of the memory given
    to tlsf_create; pools added to it lose 16 bytes to their prologue and sentinel, and each
    allocation carries an 8-byte header.

    @code
    tlsf_t tlsf = tlsf_create_with_pool(region, size);
    void* block = tlsf_malloc(tlsf, 100);
    tlsf_free(tlsf, block);
    @endcode
*/
namespace Corvane
{

using tlsf_t = void*;
using pool_t = void*;

tlsf_t tlsf_create(void* mem);
tlsf_t tlsf_create_with_pool(void* mem, size_t bytes);
void tlsf_destroy(tlsf_t tlsf);
pool_t tlsf_get_pool(tlsf_t tlsf);

pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes);

void* tlsf_malloc(tlsf_t tlsf, size_t bytes);
void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes);
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size);
void tlsf_free(tlsf_t tlsf, void* ptr);

size_t tlsf_block_size(void* ptr);

size_t tlsf_size();
size_t tlsf_align_size();
size_t tlsf_block_size_min();
size_t tlsf_block_size_max();
size_t tlsf_pool_overhead();
size_t tlsf_alloc_overhead();

using tlsf_walker = void (*)(void* ptr, size_t size, int used, void* user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user);

/** 0 when the lists and bitmaps agree, otherwise minus the number of failed checks. */
int tlsf_check(tlsf_t tlsf);

/** 0 when every block of the pool agrees with its neighbours, otherwise minus the failed checks. */
int tlsf_check_pool(pool_t pool);

} // namespace Corvane
