/*
 * Computes MD5 digests step by step over a Context that Init resets, Update feeds and Final
 * closes. Update keeps a running byte count in lo and hi and gathers bytes in the context's
 * 64-byte buffer. It hands whole blocks to ProcessBlocks, which runs each block through 64 calls
 * to Step and folds it into the four chaining words a to d. Final pads the last block, appends the
 * length in bits, writes the four words out little-endian and wipes the context.
 */
#include "Object/Files/Md5.h"

#include "Object/Files/LittleEndian.h"

#include <bit>
#include <cstring>

namespace Corvane
{
namespace Md5
{
namespace
{
// The four auxiliary functions of RFC 1321, F and G rewritten with one operation less.
struct F
{
    // For each bit, this takes y where x is 1 and z where x is 0; the xor form makes the same
    // choice without a complement.
    static std::uint32_t Apply(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        return z ^ (x & (y ^ z));
    }
};
struct G
{
    // For each bit, this takes x where z is 1 and y where z is 0.
    static std::uint32_t Apply(std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        return y ^ (z & (x ^ y));
    }
};
struct H
{
    static std::uint32_t Apply(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
};
struct I
{
    static std::uint32_t Apply(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }
};

// The callers rotate which variable plays a, so the four steps of each group update a different
// register in turn.
template <typename Function>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t word,
                 std::uint32_t constant, int shift)
{
    a = b + std::rotl(a + Function::Apply(b, c, d) + word + constant, shift);
}

} // namespace

// Any earlier run is discarded. The buffer needs no clearing, because the count alone says how
// many of its bytes are in use.
void Init(Context& context)
{
    context.lo = 0;
    context.hi = 0;
    context.a = 0x67452301;
    context.b = 0xefcdab89;
    context.c = 0x98badcfe;
    context.d = 0x10325476;
}

const unsigned char* ProcessBlocks(Context& context, const unsigned char* data, std::size_t size)
{
    // Works on local copies and stores them back once. A size under 64 leaves the state unchanged
    // and returns data as it came, and any tail shorter than a block is left to the caller.
    std::uint32_t a = context.a, b = context.b, c = context.c, d = context.d;
    std::uint32_t* const x = context.block;

    for (; size >= 64; size -= 64, data += 64)
    {
        // Words are read little-endian, so the result does not depend on the host's byte order.
        for (int i = 0; i < 16; ++i)
            x[i] = LittleEndian::Read32(data + 4 * i);

        // These values from before the block are added back after the 64 steps, and that sum is
        // what carries one block's result into the next.
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // Round 1: F
        Step<F>(a, b, c, d, x[0], 0xd76aa478, 7);
        Step<F>(d, a, b, c, x[1], 0xe8c7b756, 12);
        Step<F>(c, d, a, b, x[2], 0x242070db, 17);
        Step<F>(b, c, d, a, x[3], 0xc1bdceee, 22);
        Step<F>(a, b, c, d, x[4], 0xf57c0faf, 7);
        Step<F>(d, a, b, c, x[5], 0x4787c62a, 12);
        Step<F>(c, d, a, b, x[6], 0xa8304613, 17);
        Step<F>(b, c, d, a, x[7], 0xfd469501, 22);
        Step<F>(a, b, c, d, x[8], 0x698098d8, 7);
        Step<F>(d, a, b, c, x[9], 0x8b44f7af, 12);
        Step<F>(c, d, a, b, x[10], 0xffff5bb1, 17);
        Step<F>(b, c, d, a, x[11], 0x895cd7be, 22);
        Step<F>(a, b, c, d, x[12], 0x6b901122, 7);
        Step<F>(d, a, b, c, x[13], 0xfd987193, 12);
        Step<F>(c, d, a, b, x[14], 0xa679438e, 17);
        Step<F>(b, c, d, a, x[15], 0x49b40821, 22);

        // Round 2: G
        Step<G>(a, b, c, d, x[1], 0xf61e2562, 5);
        Step<G>(d, a, b, c, x[6], 0xc040b340, 9);
        Step<G>(c, d, a, b, x[11], 0x265e5a51, 14);
        Step<G>(b, c, d, a, x[0], 0xe9b6c7aa, 20);
        Step<G>(a, b, c, d, x[5], 0xd62f105d, 5);
        Step<G>(d, a, b, c, x[10], 0x02441453, 9);
        Step<G>(c, d, a, b, x[15], 0xd8a1e681, 14);
        Step<G>(b, c, d, a, x[4], 0xe7d3fbc8, 20);
        Step<G>(a, b, c, d, x[9], 0x21e1cde6, 5);
        Step<G>(d, a, b, c, x[14], 0xc33707d6, 9);
        Step<G>(c, d, a, b, x[3], 0xf4d50d87, 14);
        Step<G>(b, c, d, a, x[8], 0x455a14ed, 20);
        Step<G>(a, b, c, d, x[13], 0xa9e3e905, 5);
        Step<G>(d, a, b, c, x[2], 0xfcefa3f8, 9);
        Step<G>(c, d, a, b, x[7], 0x676f02d9, 14);
        Step<G>(b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // Round 3: H
        Step<H>(a, b, c, d, x[5], 0xfffa3942, 4);
        Step<H>(d, a, b, c, x[8], 0x8771f681, 11);
        Step<H>(c, d, a, b, x[11], 0x6d9d6122, 16);
        Step<H>(b, c, d, a, x[14], 0xfde5380c, 23);
        Step<H>(a, b, c, d, x[1], 0xa4beea44, 4);
        Step<H>(d, a, b, c, x[4], 0x4bdecfa9, 11);
        Step<H>(c, d, a, b, x[7], 0xf6bb4b60, 16);
        Step<H>(b, c, d, a, x[10], 0xbebfbc70, 23);
        Step<H>(a, b, c, d, x[13], 0x289b7ec6, 4);
        Step<H>(d, a, b, c, x[0], 0xeaa127fa, 11);
        Step<H>(c, d, a, b, x[3], 0xd4ef3085, 16);
        Step<H>(b, c, d, a, x[6], 0x04881d05, 23);
        Step<H>(a, b, c, d, x[9], 0xd9d4d039, 4);
        Step<H>(d, a, b, c, x[12], 0xe6db99e5, 11);
        Step<H>(c, d, a, b, x[15], 0x1fa27cf8, 16);
        Step<H>(b, c, d, a, x[2], 0xc4ac5665, 23);

        // Round 4: I
        Step<I>(a, b, c, d, x[0], 0xf4292244, 6);
        Step<I>(d, a, b, c, x[7], 0x432aff97, 10);
        Step<I>(c, d, a, b, x[14], 0xab9423a7, 15);
        Step<I>(b, c, d, a, x[5], 0xfc93a039, 21);
        Step<I>(a, b, c, d, x[12], 0x655b59c3, 6);
        Step<I>(d, a, b, c, x[3], 0x8f0ccc92, 10);
        Step<I>(c, d, a, b, x[10], 0xffeff47d, 15);
        Step<I>(b, c, d, a, x[1], 0x85845dd1, 21);
        Step<I>(a, b, c, d, x[8], 0x6fa87e4f, 6);
        Step<I>(d, a, b, c, x[15], 0xfe2ce6e0, 10);
        Step<I>(c, d, a, b, x[6], 0xa3014314, 15);
        Step<I>(b, c, d, a, x[13], 0x4e0811a1, 21);
        Step<I>(a, b, c, d, x[4], 0xf7537e82, 6);
        Step<I>(d, a, b, c, x[11], 0xbd3af235, 10);
        Step<I>(c, d, a, b, x[2], 0x2ad7d2bb, 15);
        Step<I>(b, c, d, a, x[9], 0xeb86d391, 21);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }

    context.a = a;
    context.b = b;
    context.c = c;
    context.d = d;
    return data;
}

void Update(Context& context, const void* data, std::uint32_t size)
{
    // An empty run changes nothing, not even the count.
    if (size == 0)
        return;

    auto input = static_cast<const unsigned char*>(data);
    // The carry rule keeps lo modulo 2^29 and hi as the count divided by 2^29. Example: lo
    // 0x1ffffff0 plus 0x20 bytes masks to 0x10, which is below the saved value, so hi takes the
    // carry; size >> 29 then adds whole multiples of 2^29 held in size itself.
    const std::uint32_t saved = context.lo;
    context.lo = (saved + size) & 0x1fffffff;
    if (context.lo < saved)
        ++context.hi;
    context.hi += size >> 29;

    // The low six bits of the old count are the bytes waiting in buffer. Example: 100 bytes fed
    // earlier leave 36 waiting, so 28 more complete the block; a shorter run is only appended.
    if (const std::uint32_t used = saved & 0x3f; used != 0)
    {
        const std::uint32_t free = 64 - used;
        if (size < free)
        {
            std::memcpy(context.buffer + used, input, size);
            return;
        }
        std::memcpy(context.buffer + used, input, free);
        ProcessBlocks(context, context.buffer, 64);
        input += free;
        size -= free;
    }

    if (size >= 64)
    {
        // Whole blocks are compressed straight from the caller's memory. The returned pointer
        // marks where the tail of size & 0x3f bytes starts, and that tail then waits in buffer.
        input = ProcessBlocks(context, input, size & ~std::uint32_t{0x3f});
        size &= 0x3f;
    }

    if (size > 0)
        std::memcpy(context.buffer, input, size);
}

void Final(unsigned char digest[16], Context& context)
{
    // The 0x80 byte always fits, since at most 63 bytes can be waiting.
    std::uint32_t used = context.lo & 0x3f;
    context.buffer[used++] = 0x80;
    std::uint32_t free = 64 - used;

    // No room for the 8-byte length: pad this block out and put the length in a block of its own.
    if (free < 8)
    {
        std::memset(context.buffer + used, 0, free);
        ProcessBlocks(context, context.buffer, 64);
        used = 0;
        free = 64;
    }

    // Zeros fill up to byte 56, and the last eight bytes take the bit count, low word first.
    // Example: 55 waiting bytes plus 0x80 leave exactly 8 free, so no extra block is needed; 56
    // waiting bytes would leave 7.
    std::memset(context.buffer + used, 0, free - 8);
    // Since lo stays below 2^29, lo times 8 fits in 32 bits. hi already is the high word of the
    // bit count, because 2^29 bytes make 2^32 bits.
    context.lo <<= 3;
    LittleEndian::Write32(context.buffer + 56, context.lo);
    LittleEndian::Write32(context.buffer + 60, context.hi);
    ProcessBlocks(context, context.buffer, 64);

    LittleEndian::Write32(digest, context.a);
    LittleEndian::Write32(digest + 4, context.b);
    LittleEndian::Write32(digest + 8, context.c);
    LittleEndian::Write32(digest + 12, context.d);

    // The context held message bytes; leave nothing of them behind.
    std::memset(static_cast<void*>(&context), 0, sizeof(context));
}
} // namespace Md5

// Each byte gives two digits, high nibble first, so 0x3a becomes "3a".
std::string Md5DigestToHex(const unsigned char digest[16])
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (int i = 0; i < 16; ++i)
    {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    return text;
}
} // namespace Corvane
