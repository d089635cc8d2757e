// The restore's write-and-verify pipeline (the USB boot screen's transfer step, with the boot, the
// service and the volume simulated) on a 512 MiB restore archive of many files and a few large ones,
// into a folder on tmpfs, beside `unzip` followed by `md5sum` of the same archive. The two run by turns
// in the same process, so that both see the same load on the machine.
//
// Targets: the pipeline takes at most 1.25 times as long as the baseline, and the heap it adds stays
// within a few of its 128 KiB blocks, whatever the archive's size.
//
//   restore_transfer_benchmark [rounds] [work folder]     (defaults: 3, /dev/shm)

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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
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
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const juce::File work = juce::File(argc > 2 ? argv[2] : "/dev/shm")
                                .getChildFile("zelm-restore-benchmark-" + juce::String(getpid()));
    Reset(work);
    const auto archive = work.getChildFile("bootRestore.zip");
    const auto volumeFolder = work.getChildFile("volume");
    const auto unzipFolder = work.getChildFile("unzipped");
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

    std::vector<double> ours, baseline;
    std::int64_t heapPeak = 0;
    for (int round = 0; round < rounds; ++round)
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
            return 1;
        }

        Reset(unzipFolder);
        int status = 0;
        baseline.push_back(SecondsOf([&] { status = std::system(baselineCommand.toRawUTF8()); }));
        if (status != 0)
        {
            std::fprintf(stderr, "unzip and md5sum failed\n");
            return 1;
        }

        std::printf("round %d: pipeline %.2f s, unzip + md5sum %.2f s\n", round + 1, ours.back(),
                    baseline.back());
    }

    const auto same = std::system(("diff -r '" + unzipFolder.getFullPathName() + "' '" +
                                   volumeFolder.getFullPathName() + "' > /dev/null")
                                      .toRawUTF8());
    work.deleteRecursively();

    const double mib = (double)(archiveContentSize >> 20);
    const double ratio = Median(ours) / Median(baseline);
    std::printf("pipeline (write, then verify both sides by MD5): median %.2f s (%.0f MiB/s), best %.2f s\n",
                Median(ours), mib / Median(ours), *std::min_element(ours.begin(), ours.end()));
    std::printf("unzip + md5sum:                                  median %.2f s (%.0f MiB/s), best %.2f s\n",
                Median(baseline), mib / Median(baseline),
                *std::min_element(baseline.begin(), baseline.end()));
    std::printf("ratio of medians %.3f (target <= 1.25); files on the volume %s the unzipped ones\n", ratio,
                same == 0 ? "equal" : "DIFFER FROM");
    std::printf(
        "heap added by the pipeline at its peak: %.0f KiB, of which %.0f KiB the list of the archive's %d "
        "entries (blocks: 128 KiB read and digest, 16 KiB output)\n",
        (double)heapPeak / 1024, (double)directoryHeap / 1024, smallFileCount + largeFileCount + folderCount);
    return same == 0 ? 0 : 1;
}
