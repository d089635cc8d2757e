// Importing a generated collection file of 1,000 and of 10,000 programs into the sound library,
// beside what a user would do without the import: copy the file into the library and write its rows
// through the sound database alone, in one transaction. Both replace the rows of the previous round.
// The elapsed time per item (the import waits for its files and rows to reach the disk) should stay
// flat as the collection grows; the last lines print it for both sizes with the ratio to the rows
// written alone (medians of repetitions, and the best ones). The rows written alone are a lower bound,
// not the same work: the import does more than write them, so the ratio says how far it stays above that
// floor.

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/FileSystem.h"
#include "Object/Storable/Uuid.h"
#include "RatioReporter.h"
#include "TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{

using Corvane::SoundLibrary;
using Record = Corvane::SoundLibraryBase::Record;

/** The UUID of a factory collection of programs (item -1) or of one of its programs. */
Poco::UUID CollectionUuid(int32_t item)
{
    std::string bytes(16, '\0');
    bytes.replace(0, 4, "Zelm");
    bytes[9] = 6;
    bytes[10] = 3;
    const auto number = static_cast<uint32_t>(item);
    for (size_t i = 0; i < 4; ++i)
        bytes[12 + i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    Poco::UUID uuid;
    Corvane::Uuid::FromBytes(bytes, uuid);
    return uuid;
}

/** A collection file: the programs as small items, then their object infos. */
std::string CollectionImage(int32_t items)
{
    ZelmProtocolMessage::FileInfo header;
    header.set_zelm_file_version(1);
    Corvane::FileInfo::AddPayloadInfo(header, "Program", 0, items);
    Corvane::FileInfo::AddPayloadInfo(header, "ObjectInfo", 0, items);
    std::ostringstream stream;
    Corvane::CodedStreamOutput output;
    output.AttachStream(&stream);
    bool written = Corvane::FileInfo::WriteHeader(header, output);
    for (int32_t i = 0; i < items; ++i)
        written = written && output.WriteBlob("program " + std::to_string(i));
    for (int32_t i = 0; i < items; ++i)
    {
        ZelmProtocolMessage::ObjectInfo info;
        Corvane::Uuid::ToBytes(CollectionUuid(i), *info.mutable_uuid());
        info.set_name("Program " + std::to_string(i));
        info.set_collection_name("Generated");
        info.set_index_in_collection(static_cast<uint32_t>(i));
        info.add_tag("Generated");
        written = written && output.WriteBlob(info.SerializeAsString());
    }
    if (!(written && output.Close()))
        throw std::runtime_error("cannot build the collection file");
    return stream.str();
}

/** A storage root in a temporary folder with the library over it, and the collection files to import. */
class LibraryRoot
{
public:
    LibraryRoot()
    {
        if (!Corvane::FileSystem::GetInstance()->Initialize(folder.path, true))
            throw std::runtime_error("cannot make the storage root");
        library = SoundLibrary::GetInstance();
        library->Initialize();
    }

    ~LibraryRoot() { delete library; }

    /** The collection file of a size, written into the External folder once. */
    std::filesystem::path Collection(int32_t items)
    {
        const auto path = folder.path / "External" / std::to_string(items) / CollectionUuid(-1).toString();
        if (!std::filesystem::exists(path))
        {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << CollectionImage(items);
        }
        return path;
    }

    ObjectTesting::TempFolder folder;
    SoundLibrary* library = nullptr;
};

LibraryRoot& Root()
{
    static LibraryRoot root;
    return root;
}

void ReportPerItem(benchmark::State& state, int64_t items)
{
    state.counters["time_per_item"] =
        benchmark::Counter(static_cast<double>(items),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ImportCollection(benchmark::State& state)
{
    const auto items = static_cast<int32_t>(state.range(0));
    LibraryRoot& root = Root();
    SoundLibrary::ImportOptions options;
    options.path = root.Collection(items);
    for (auto _ : state)
    {
        SoundLibrary::ImportResult result;
        if (!root.library->ImportFile(options, result) || result.recordsImported != items)
            state.SkipWithError("the import failed");
    }
    ReportPerItem(state, items);
}

void BM_RowsAlone(benchmark::State& state)
{
    const auto items = static_cast<int32_t>(state.range(0));
    LibraryRoot& root = Root();
    const auto source = root.Collection(items);
    const auto destination = root.library->GetObjectFilePath(CollectionUuid(-1));
    Corvane::SoundDatabase& database = *root.library->GetDatabase();
    for (auto _ : state)
    {
        std::filesystem::create_directories(destination.parent_path());
        std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing);

        // The infos follow the programs; each program item is skipped by its length.
        Corvane::CodedStreamInput input;
        ZelmProtocolMessage::FileInfo header;
        bool read = input.Open(destination.string(), 0) && Corvane::FileInfo::ReadHeader(header, input);
        for (int32_t i = 0; read && i < items; ++i)
            read = input.SkipBlob();
        std::string item;

        Corvane::SQLiteDatabase::ScopedTransaction transaction(database);
        Corvane::SQLiteDatabase::RowIdSet previous;
        database.SelectRowIdsWithPrefix(previous, ZelmProtocolMessage::SoundDatabase::COLUMN_UUID,
                                        Corvane::UuidPrefixToBase64(CollectionUuid(-1), 12));
        if (!previous.IsEmpty())
            database.DeleteRows(previous);
        for (int32_t i = 0; read && i < items; ++i)
        {
            Record record;
            read = input.ReadBlob(item) && record.mutable_info()->ParseFromString(item);
            record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
            record.mutable_info()->set_original_file_path(destination.filename().string());
            database.InsertOrReplaceRecord(record);
        }
        if (!read || !transaction.Commit())
            state.SkipWithError("the rows were not written");
    }
    ReportPerItem(state, items);
}

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ImportCollection)->Name("Import")->Apply(Sizes);
BENCHMARK(BM_RowsAlone)->Name("RowsAlone")->Apply(Sizes);

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    reporter.Compare("time_per_item", "Import", "RowsAlone",
                     [](const std::string& items, const RatioReporter::Measured& ours,
                        const RatioReporter::Measured& alone)
                     {
                         std::printf(
                             "%s items: import %.1f us/item, rows written alone %.1f us/item (a lower "
                             "bound, not the same work), ratio to that bound %s\n",
                             items.c_str(), ours.median * 1e6, alone.median * 1e6,
                             RatioReporter::Ratio(ours, alone, 2).c_str());
                     });
    return reporter.RunBenchmarks(argc, argv);
}
