// The MD5 message digest (RFC 1321), used to verify downloaded and written files.

#pragma once

#include <cstdint>
#include <string>

namespace Corvane
{
namespace Md5
{
/** The state of one running digest. Init it, Update it with any number of byte runs, then Final it
    once; Final wipes it, so it must be initialised again before reuse. Nothing here allocates.
*/
struct Context
{
    std::uint32_t lo; // bytes fed so far, modulo 2^29
    std::uint32_t hi; // the byte count divided by 2^29
    std::uint32_t a, b, c, d;
    unsigned char buffer[64]; // the pending bytes of the block not yet complete
    std::uint32_t block[16];  // scratch: the words of the block being compressed
};

void Init(Context& context);

/** Appends size bytes to the message; any number of calls, of any size, including 0. */
void Update(Context& context, const void* data, std::uint32_t size);

/** Pads the message, writes its 16-byte digest and wipes the context. */
void Final(unsigned char digest[16], Context& context);

/** Compresses every 64-byte block of data (size: a non-zero multiple of 64) into the chaining state,
    straight from the caller's memory; returns data advanced past them.
*/
const unsigned char* ProcessBlocks(Context& context, const unsigned char* data, std::size_t size);
} // namespace Md5

/** The digest as 32 lowercase hexadecimal digits, the form every comparison of digests uses. */
std::string Md5DigestToHex(const unsigned char digest[16]);
} // namespace Corvane
