// MD5 throughput (CPU time) over 256 MiB in memory, ours beside OpenSSL's in the same run, fed in the
// runs the install screen uses (128 KiB) and in one piece. Ours should reach at least 0.85 of OpenSSL's
// throughput and must not allocate (no malloc, no operator new) while it digests: a run that does
// reports an error. The last lines print the throughput ratios, of the medians of the repetitions and of
// the best ones.

#include "AllocationCounter.h"
#include "Object/Files/Md5.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr size_t messageSize = size_t{256} << 20;
constexpr std::uint32_t installRun = 131072;

const std::vector<unsigned char>& Message()
{
    static const std::vector<unsigned char> message = []
    {
        std::vector<unsigned char> bytes(messageSize);
        std::mt19937 random(1321);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(random());
        return bytes;
    }();
    return message;
}

std::string OursDigest(std::uint32_t run, long& allocationsInUpdate)
{
    const auto& message = Message();
    Corvane::Md5::Context context;
    Corvane::Md5::Init(context);
    const auto before = AllocationCount();
    for (size_t offset = 0; offset < message.size(); offset += run)
        Corvane::Md5::Update(context, message.data() + offset,
                             static_cast<std::uint32_t>(std::min<size_t>(run, message.size() - offset)));
    allocationsInUpdate = AllocationCount() - before;
    unsigned char digest[16];
    Corvane::Md5::Final(digest, context);
    return Corvane::Md5DigestToHex(digest);
}

std::string OpenSslDigest(std::uint32_t run)
{
    const auto& message = Message();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    for (size_t offset = 0; offset < message.size(); offset += run)
        EVP_DigestUpdate(context, message.data() + offset, std::min<size_t>(run, message.size() - offset));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return Corvane::Md5DigestToHex(digest);
}

void Ours(benchmark::State& state)
{
    const auto run = static_cast<std::uint32_t>(state.range(0));
    long allocationsInUpdate = 0;
    std::string digest;
    for (auto _ : state)
    {
        digest = OursDigest(run, allocationsInUpdate);
        benchmark::DoNotOptimize(digest);
        if (allocationsInUpdate != 0)
            state.SkipWithError("Md5::Update allocated");
    }
    if (digest != OpenSslDigest(run))
        state.SkipWithError("digest differs from OpenSSL's");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * messageSize));
    state.counters["allocations_in_update"] = static_cast<double>(allocationsInUpdate);
}

void OpenSsl(benchmark::State& state)
{
    const auto run = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenSslDigest(run));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * messageSize));
}

// The message is made once, before any timing.
void Prepare(const benchmark::State&)
{
    Message();
}

BENCHMARK(Ours)
    ->Name("Md5/ours")
    ->Arg(installRun)
    ->Arg(messageSize)
    ->Unit(benchmark::kMillisecond)
    ->Setup(Prepare)
    ->MinTime(2.0);
BENCHMARK(OpenSsl)
    ->Name("Md5/openssl")
    ->Arg(installRun)
    ->Arg(messageSize)
    ->Unit(benchmark::kMillisecond)
    ->Setup(Prepare)
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // ours / OpenSSL's throughput for each run size
    RatioReporter reporter;
    reporter.Compare("bytes_per_second", "Md5/ours", "Md5/openssl",
                     [](const std::string& runSize, const RatioReporter::Measured& ours,
                        const RatioReporter::Measured& openSsl)
                     {
                         std::printf("runs of %9s bytes: ours %6.1f MiB/s, OpenSSL %6.1f MiB/s, ratio %s "
                                     "(target >= 0.85)\n",
                                     runSize.c_str(), ours.median / (1 << 20), openSsl.median / (1 << 20),
                                     RatioReporter::Ratio(ours, openSsl).c_str());
                     });
    return reporter.RunBenchmarks(argc, argv);
}
