// The restore's write-and-verify pipeline (the USB boot screen's transfer step, with the boot, the
// service and the volume simulated) on a 512 MiB restore archive of many files and a few large ones,
// into a folder on tmpfs, beside two baselines on the same archive:
//   - `unzip` followed by `md5sum` of the unzipped files: what a user would do by hand (one digest of
//     each file, none of the archive's entries);
//   - the same work as the pipeline, done plainly: each entry inflated and digested while it is
//     written, then each file read back, digested and compared; what the pipeline's own machinery
//     (screen, progress, checks of the names, the simulated boot) costs over it is the second ratio.
// The three run by turns in the same process, in an order that changes every round, so that all see
// the same load on the machine; medians and best rounds are printed with their ratios.
//
// Targets: the pipeline takes at most 0.75 times as long as unzip + md5sum, and the heap it adds stays
// within a few of its 128 KiB blocks, whatever the archive's size.
//
//   restore_transfer_benchmark [rounds] [work folder]     (defaults: 5, /dev/shm)

#include "Object/Files/Md5.h"
#include "Platform/SimulatedClock.h"
#include "Platform/SimulatedServiceControlManager.h"
#include "Platform/SimulatedTemporaryFiles.h"
#include "Platform/SimulatedVolumeManager.h"
#include "Shell/ApplicationContext.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "SimulatedModule.h"
#include "UsbBootClient.h"
#include "UsbBootUtility/UsbBootComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Corvane::Common;
using namespace Corvane::Platform;

namespace
{
constexpr std::int64_t archiveContentSize = std::int64_t{512} << 20;
constexpr std::int64_t largeFileSize = std::int64_t{64} << 20;
constexpr int largeFileCount = 4;
constexpr int smallFileCount = 3000;
constexpr int folderCount = 30;
constexpr int blockSize = 131072; // the pipeline's block, for reading and digesting

//==============================================================================
/** A deterministic stream of bytes: random ones (as compressed images are), or words with blanks (as
    text and configuration are). Made on the fly, so that the archive never has to be in memory. */
class GeneratedStream : public juce::InputStream
{
public:
    GeneratedStream(std::int64_t sizeToMake, std::uint64_t seed, bool textLike)
        : size(sizeToMake)
        , state(seed * 0x9E3779B97F4A7C15ull + 1)
        , text(textLike)
    {
    }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override { return newPosition == position; }

    int read(void* destination, int maxBytes) override
    {
        const auto n = (int)std::min<std::int64_t>(maxBytes, size - position);
        auto* bytes = static_cast<char*>(destination);
        for (int i = 0; i < n; ++i)
            bytes[i] = text ? NextTextByte() : (char)Next();
        position += n;
        return n;
    }

private:
    std::uint64_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

    char NextTextByte()
    {
        if (wordLeft-- > 0)
            return (char)('a' + Next() % 6);
        wordLeft = (int)(Next() % 9);
        return (Next() % 12 == 0) ? '\n' : ' ';
    }

    const std::int64_t size;
    std::int64_t position = 0;
    std::uint64_t state;
    const bool text;
    int wordLeft = 0;
};

/** Writes the restore archive: folders, each before its files, many files of up to 170 KiB (text-like
    ones deflated, random ones stored, as archivers do) and a few large images. */
void WriteRestoreArchive(const juce::File& archive)
{
    juce::ZipFile::Builder builder;
    const juce::Time stamp(2024, 1, 2, 3, 4, 6);

    for (int folder = 0; folder < folderCount; ++folder)
        builder.addEntry(new juce::MemoryInputStream(nullptr, 0, false), 0,
                         "data" + juce::String(folder) + "/", stamp);

    auto smallLeft = archiveContentSize - largeFileCount * largeFileSize;
    juce::Random sizes(512);
    for (int i = 0; i < smallFileCount; ++i)
    {
        const auto size = i == smallFileCount - 1
                              ? smallLeft
                              : std::min<std::int64_t>(smallLeft, 512 + sizes.nextInt(170 * 1024));
        smallLeft -= size;
        const bool text = i % 2 == 0;
        builder.addEntry(new GeneratedStream(size, (std::uint64_t)i, text), text ? 6 : 0,
                         "data" + juce::String(i % folderCount) + "/file" + juce::String(i) +
                             (text ? ".txt" : ".bin"),
                         stamp);
    }

    for (int i = 0; i < largeFileCount; ++i)
    {
        const bool text = i % 2 == 1;
        builder.addEntry(new GeneratedStream(largeFileSize, 1000u + (std::uint64_t)i, text), text ? 6 : 0,
                         "image" + juce::String(i) + ".img", stamp);
    }

    archive.deleteFile();
    juce::FileOutputStream out(archive);
    if (out.failedToOpen() || !builder.writeToStream(out, nullptr))
    {
        std::fprintf(stderr, "cannot write %s\n", archive.getFullPathName().toRawUTF8());
        std::exit(1);
    }
}

/** The package as the selection screen hands it over: the restore archive stored in a zip archive. */
juce::MemoryBlock MakePackage(const juce::File& archive)
{
    juce::ZipFile::Builder builder;
    builder.addFile(archive, 0, "Product-bootRestore.zip");
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

//==============================================================================
/** The heap in use, as the C library counts it (small and mapped blocks). */
std::int64_t HeapInUse()
{
    const auto info = mallinfo2();
    return (std::int64_t)(info.uordblks + info.hblkhd);
}

/** Samples the heap while it lives, keeping the largest amount above the heap at its start. */
class HeapPeak
{
public:
    HeapPeak()
        : start(HeapInUse())
        , sampler(
              [this]
              {
                  while (!done)
                  {
                      peak = std::max<std::int64_t>(peak, HeapInUse() - start);
                      std::this_thread::sleep_for(std::chrono::microseconds(200));
                  }
              })
    {
    }

    std::int64_t Stop()
    {
        done = true;
        sampler.join();
        return peak;
    }

private:
    const std::int64_t start;
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> peak{0};
    std::thread sampler;
};

double SecondsOf(const std::function<void()>& work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

/** The boot client and the service control print their steps; they are not what is measured. */
class QuietStandardOutput
{
public:
    QuietStandardOutput()
        : saved(dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }

    ~QuietStandardOutput()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    const int saved;
};

class BenchmarkContext : public ApplicationContext
{
public:
    juce::String GetProductName() const override { return "Zelm USB Boot Utility"; }
};

/** One restore of the package into an empty folder, as the USB boot screen's worker runs it. */
juce::String RunPipeline(UsbBootComponent& screen, juce::ZipFile& package, const juce::File& volumeFolder,
                         const juce::File& temporaryFolder, std::int64_t& heapPeak)
{
    SimulatedClock clock;
    const ScopedLayer<Clock> clockLayer(clock);
    SimulatedServiceControlManager services(clock);
    const ScopedLayer<ServiceControlManager> servicesLayer(services);
    SimulatedService service;
    service.name = "ShellHWDetection";
    services.AddService(service);
    SimulatedVolumeManager volumes(clock);
    const ScopedLayer<VolumeManager> volumesLayer(volumes);
    SimulatedVolume volume;
    volume.driveLetter = 'E';
    volume.label = "raspberrypi";
    volume.folder = volumeFolder;
    volumes.AddVolume(volume);
    SimulatedTemporaryFiles temporaryFiles(temporaryFolder);
    const ScopedLayer<TemporaryFiles> temporaryFilesLayer(temporaryFiles);

    auto& module = UsbSimulation::SimulatedModule::Get();
    module.Reset(clock);
    module.fileRequests = {UsbSimulation::FileRequest::Make(1, "start.elf"),
                           UsbSimulation::FileRequest::Make(2, "start.elf")};

    const QuietStandardOutput quiet;
    HeapPeak heap;
    const auto result = screen.GetThread()->TransferFiles(package);
    heapPeak = heap.Stop();
    return result;
}

//==============================================================================
/** Writes all of the bytes to the file descriptor; false when the file took fewer. */
bool WriteAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0)
    {
        const auto n = write(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= (std::size_t)n;
    }
    return true;
}

/** Reads up to size bytes, fewer only at the end of the file; -1 when reading failed. */
ssize_t ReadFully(int fd, char* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const auto n = read(fd, bytes + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += (std::size_t)n;
    }
    return (ssize_t)done;
}

using Digest = std::array<unsigned char, 16>;

/** Takes size bytes through block by block: move fills each block (and writes it, when writing), then
    the block is digested. False as soon as a move fails. */
template <typename Move>
bool DigestBlocks(juce::int64 size, std::vector<char>& block, Digest& digest, Move move)
{
    Corvane::Md5::Context md5;
    Corvane::Md5::Init(md5);
    for (auto remaining = size; remaining > 0;)
    {
        const int n = (int)std::min<juce::int64>(remaining, blockSize);
        if (!move(block.data(), n))
            return false;
        Corvane::Md5::Update(md5, block.data(), (std::uint32_t)n);
        remaining -= n;
    }
    Corvane::Md5::Final(digest.data(), md5);
    return true;
}

/** The pipeline's work done plainly: the restore archive read from the package as the pipeline reads
    it, each entry inflated and digested while it is written with its time stamp, then each file read
    back, digested, compared with its entry's digest and checked to end there. An empty text when
    every file matched, else what went wrong. */
juce::String RunEqualWork(juce::ZipFile& package, const juce::File& folder)
{
    int archiveIndex = -1;
    for (int i = 0; i < package.getNumEntries() && archiveIndex < 0; ++i)
        if (package.getEntry(i)->filename.endsWith("bootRestore.zip"))
            archiveIndex = i;
    const std::unique_ptr<juce::InputStream> archiveStream(
        archiveIndex >= 0 ? package.createStreamForEntry(archiveIndex) : nullptr);
    if (archiveStream == nullptr)
        return "no restore archive";
    juce::ZipFile archive(*archiveStream);

    const auto pathOf = [&folder](const juce::ZipFile::ZipEntry& entry)
    { return folder.getFullPathName() + "/" + entry.filename; };

    std::vector<char> block(blockSize);
    std::vector<Digest> digests((std::size_t)archive.getNumEntries());
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto& entry = *archive.getEntry(i);
        const auto path = pathOf(entry);
        if (entry.filename.endsWith("/"))
        {
            if (mkdir(path.toRawUTF8(), 0755) != 0)
                return "cannot make " + path;
            continue;
        }

        const std::unique_ptr<juce::InputStream> in(archive.createStreamForEntry(i));
        const int fd = open(path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in == nullptr || fd < 0)
            return "cannot write " + path;

        bool written = DigestBlocks(entry.uncompressedSize, block, digests[(std::size_t)i],
                                    [&](char* bytes, int n) {
                                        return in->read(bytes, n) == n && WriteAll(fd, bytes, (std::size_t)n);
                                    });
        const auto stamp = entry.fileTime.toMilliseconds();
        const timespec times[2] = {{stamp / 1000, (stamp % 1000) * 1000000},
                                   {stamp / 1000, (stamp % 1000) * 1000000}};
        written = futimens(fd, times) == 0 && close(fd) == 0 && written;
        if (!written)
            return "cannot write " + path;
    }

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto& entry = *archive.getEntry(i);
        if (entry.filename.endsWith("/"))
            continue;
        const auto path = pathOf(entry);
        const int fd = open(path.toRawUTF8(), O_RDONLY);
        if (fd < 0)
            return "cannot read " + path;

        Digest digest;
        char beyond = 0;
        const bool read =
            DigestBlocks(entry.uncompressedSize, block, digest,
                         [fd](char* bytes, int n) { return ReadFully(fd, bytes, (std::size_t)n) == n; }) &&
            ReadFully(fd, &beyond, 1) == 0;
        close(fd);
        if (!read || digest != digests[(std::size_t)i])
            return "differs: " + path;
    }
    return {};
}

void Reset(const juce::File& folder)
{
    folder.deleteRecursively();
    folder.createDirectory();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const juce::File work = juce::File(argc > 2 ? argv[2] : "/dev/shm")
                                .getChildFile("zelm-restore-benchmark-" + juce::String(getpid()));
    Reset(work);
    const auto archive = work.getChildFile("bootRestore.zip");
    const auto volumeFolder = work.getChildFile("volume");
    const auto unzipFolder = work.getChildFile("unzipped");
    const auto equalWorkFolder = work.getChildFile("equal-work");
    const auto temporaryFolder = work.getChildFile("temp");
    temporaryFolder.createDirectory();

    std::printf("making the restore archive (%lld MiB in %d files and %d folders) in %s ...\n",
                (long long)(archiveContentSize >> 20), smallFileCount + largeFileCount, folderCount,
                work.getFullPathName().toRawUTF8());
    WriteRestoreArchive(archive);
    std::printf("archive: %.1f MiB\n", (double)archive.getSize() / (1 << 20));

    // What the archive's list of entries takes, which grows with their number but not their size.
    std::int64_t directoryHeap = 0;
    {
        const auto before = HeapInUse();
        const juce::ZipFile directory(archive);
        directoryHeap = HeapInUse() - before;
    }

    const juce::ScopedJuceInitialiser_GUI toolkit;
    const auto packageBytes = MakePackage(archive);
    BenchmarkContext context;
    UpdaterHeaderComponent header;
    UsbBootComponent screen(context, header);

    const auto baselineCommand = "unzip -qq -o '" + archive.getFullPathName() + "' -d '" +
                                 unzipFolder.getFullPathName() + "' && cd '" + unzipFolder.getFullPathName() +
                                 "' && find . -type f -print0 | xargs -0 md5sum > /dev/null";

    std::vector<double> ours, unzipMd5sum, equalWork;
    std::int64_t heapPeak = 0;
    const auto runPipeline = [&]
    {
        Reset(volumeFolder);
        juce::MemoryInputStream packageStream(packageBytes, false);
        juce::ZipFile package(packageStream);
        std::int64_t roundPeak = 0;
        juce::String result;
        ours.push_back(SecondsOf(
            [&] { result = RunPipeline(screen, package, volumeFolder, temporaryFolder, roundPeak); }));
        heapPeak = std::max(heapPeak, roundPeak);
        if (result.isNotEmpty())
        {
            std::fprintf(stderr, "the restore failed: %s\n", result.toRawUTF8());
            std::exit(1);
        }
    };
    const auto runUnzipMd5sum = [&]
    {
        Reset(unzipFolder);
        int status = 0;
        unzipMd5sum.push_back(SecondsOf([&] { status = std::system(baselineCommand.toRawUTF8()); }));
        if (status != 0)
        {
            std::fprintf(stderr, "unzip and md5sum failed\n");
            std::exit(1);
        }
    };
    const auto runEqualWork = [&]
    {
        Reset(equalWorkFolder);
        juce::MemoryInputStream packageStream(packageBytes, false);
        juce::ZipFile package(packageStream);
        juce::String result;
        equalWork.push_back(SecondsOf([&] { result = RunEqualWork(package, equalWorkFolder); }));
        if (result.isNotEmpty())
        {
            std::fprintf(stderr, "the equal-work baseline failed: %s\n", result.toRawUTF8());
            std::exit(1);
        }
    };

    // Each round runs all three, starting with a different one, so that none always follows the same.
    const std::vector<std::function<void()>> runs{runPipeline, runUnzipMd5sum, runEqualWork};
    for (int round = 0; round < rounds; ++round)
    {
        for (std::size_t i = 0; i < runs.size(); ++i)
            runs[(i + (std::size_t)round) % runs.size()]();
        std::printf("round %d: pipeline %.2f s, unzip + md5sum %.2f s, equal work %.2f s\n", round + 1,
                    ours.back(), unzipMd5sum.back(), equalWork.back());
    }

    const auto same = [&](const juce::File& other)
    {
        return std::system(("diff -r '" + other.getFullPathName() + "' '" + volumeFolder.getFullPathName() +
                            "' > /dev/null")
                               .toRawUTF8()) == 0;
    };
    const bool filesEqual = same(unzipFolder) && same(equalWorkFolder);
    work.deleteRecursively();

    const double mib = (double)(archiveContentSize >> 20);
    const auto best = [](const std::vector<double>& values)
    { return *std::min_element(values.begin(), values.end()); };
    const auto line = [&](const char* name, const std::vector<double>& values)
    {
        std::printf("%-58s median %.2f s (%.0f MiB/s), best %.2f s\n", name, Median(values),
                    mib / Median(values), best(values));
    };
    const auto ratios = [&](const char* name, const std::vector<double>& baseline, const char* target)
    {
        std::printf("pipeline / %-16s ratio of medians %.3f, of best rounds %.3f%s\n", name,
                    Median(ours) / Median(baseline), best(ours) / best(baseline), target);
    };
    std::printf("%d rounds, the three by turns:\n", rounds);
    line("pipeline (write digesting each entry, then verify by MD5):", ours);
    line("unzip + md5sum (one digest of each file):", unzipMd5sum);
    line("equal work done plainly (the pipeline's two passes):", equalWork);
    ratios("unzip + md5sum:", unzipMd5sum, " (target <= 0.75)");
    ratios("equal work:", equalWork, "");
    std::printf("files on the volume %s the unzipped ones and the equal-work baseline's\n",
                filesEqual ? "equal" : "DIFFER FROM");
    std::printf(
        "heap added by the pipeline at its peak: %.0f KiB, of which %.0f KiB the list of the archive's %d "
        "entries (blocks: 128 KiB read and digest, 16 KiB output)\n",
        (double)heapPeak / 1024, (double)directoryHeap / 1024, smallFileCount + largeFileCount + folderCount);
    return filesEqual ? 0 : 1;
}
