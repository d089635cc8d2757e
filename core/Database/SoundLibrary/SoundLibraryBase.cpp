/*
 * Keeps what both library implementations share: the listener list that every Broadcast method
 * walks, and the sample collection map, which is only reached through WithCollections under its
 * mutex. Convenience overloads turn a single id or an id vector into a RowIdSet, or a set into a
 * vector, and hand off to the pure virtual operations. A static table indexed by data type number
 * maps numbers to file extensions, and stored type names back to numbers.
 */
#include "Database/SoundLibrary/SoundLibraryBase.h"

#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "Object/Storable/Uuid.h"

#include <array>
#include <string_view>

namespace Corvane
{

namespace
{

// One row of the data type table; its position in the table is its data type number, so entry 9 is
// the one with ".waveseq".
struct DataTypeEntry
{
    std::string_view extension;
    // Compared exactly by GetDataTypeFromTypeName; entry 0 holds none and is never searched.
    std::string_view typeName;
    std::string_view otherTypeName; // a second stored type name of the same data type, or empty
};

// By ZelmProtocolMessage::SoundDatabase::DataType number.
constexpr std::array<DataTypeEntry, 20> dataTypeTable = {{
    {".corvane", "", ""},
    {".sample", "Sample", ""},
    {".multisample", "MultiSample", ""},
    {".multisampleset", "MultiSampleSet", ""},
    {".program", "Program", ""},
    {".performance", "Performance", ""},
    {".arpeggiopattern", "ArpeggiatorPatternParams", ""},
    {".xvdpianotype", "XvdPianoType", ""},
    {".scale", "Scale", ""},
    {".waveseq", "RhythmicStepGenerator", "WaveSequencer"},
    {".stepseq", "StepSequencer", ""},
    {".classicveg", "ClassicVectorEG", ""},
    {".effect", "Effect", ""},
    {".rsgmastercontrol", "RhythmicStepGeneratorMasterControl", ""},
    {".rsgtiminglane", "TimingLane", ""},
    {".rsgvaluelane", "RhythmicStepGeneratorLane", ""},
    {".soundlist", "SoundList", ""},
    {".multilanestepseq", "MultiLaneStepSequencer", ""},
    {".orbikphysics", "OrbikPhysics", ""},
    {".wavetable", "WaveTable", ""},
}};

} // namespace

//==============================================================================
void SoundLibraryBase::Listener::SampleCollectionAdded(SoundLibraryBase*, const CollectionNames&) {}
void SoundLibraryBase::Listener::SampleCollectionRemoved(SoundLibraryBase*, const CollectionNames&) {}
void SoundLibraryBase::Listener::SampleCollectionPreloadChanged(SoundLibraryBase*, const Poco::UUID&, bool) {}
void SoundLibraryBase::Listener::SoundsAdded(SoundLibraryBase*, const RowIdSet&) {}
void SoundLibraryBase::Listener::SoundsRemoved(SoundLibraryBase*, const RowIdSet&) {}
void SoundLibraryBase::Listener::SoundsChanged(SoundLibraryBase*, const RowIdSet&) {}
void SoundLibraryBase::Listener::SoundLibraryDeleted(SoundLibraryBase*) {}
void SoundLibraryBase::Listener::SoundFileChanged(SoundLibraryBase*, int64_t, bool) {}

// Listeners are told before the map is cleared, and the clearing goes through WithCollections so
// it takes the collection lock like every other access.
SoundLibraryBase::~SoundLibraryBase()
{
    listeners.Call([this](Listener* listener) { listener->SoundLibraryDeleted(this); });
    WithCollections([](CollectionMap& map) { map.clear(); });
}

bool SoundLibraryBase::SetSampleCollectionPreload(const Poco::UUID& collection, bool preload)
{
    // The map is changed inside the lock, but the broadcast waits until WithCollections has
    // returned, so a listener that calls GetSampleCollections does not block on the non-recursive
    // mutex this thread would still hold.
    const bool changed = WithCollections(
        [&](CollectionMap& map)
        {
            const auto it = map.find(collection);
            if (it == map.end() || it->second.preload == preload)
                return false;
            it->second.preload = preload;
            return true;
        });
    if (changed)
        BroadcastSampleCollectionPreloadChanged(collection, preload);
    // An unknown collection or an unchanged flag still yields true; only the broadcast is skipped.
    return true;
}

void SoundLibraryBase::NotifySoundsChanged(const RowIdSet& rowIds)
{
    // An empty set sends nothing, whereas BroadcastSoundsChanged on its own sends even an empty
    // set.
    if (!rowIds.IsEmpty())
        BroadcastSoundsChanged(RowIdSet(rowIds));
}

void SoundLibraryBase::BroadcastSampleCollectionAdded(const CollectionNames& collections)
{
    listeners.Call([&](Listener* listener) { listener->SampleCollectionAdded(this, collections); });
}

void SoundLibraryBase::BroadcastSampleCollectionRemoved(const CollectionNames& collections)
{
    listeners.Call([&](Listener* listener) { listener->SampleCollectionRemoved(this, collections); });
}

void SoundLibraryBase::BroadcastSampleCollectionPreloadChanged(const Poco::UUID& collection, bool preload)
{
    listeners.Call([&](Listener* listener)
                   { listener->SampleCollectionPreloadChanged(this, collection, preload); });
}

void SoundLibraryBase::BroadcastSoundsAdded(const RowIdSet& rowIds)
{
    listeners.Call([&](Listener* listener) { listener->SoundsAdded(this, rowIds); });
}

void SoundLibraryBase::BroadcastSoundsRemoved(const RowIdSet& rowIds)
{
    listeners.Call([&](Listener* listener) { listener->SoundsRemoved(this, rowIds); });
}

void SoundLibraryBase::BroadcastSoundsChanged(const RowIdSet& rowIds)
{
    listeners.Call([&](Listener* listener) { listener->SoundsChanged(this, rowIds); });
}

void SoundLibraryBase::BroadcastSoundFileChanged(int64_t rowId, bool objectInfoOnly)
{
    listeners.Call([&](Listener* listener) { listener->SoundFileChanged(this, rowId, objectInfoOnly); });
}

//==============================================================================
bool SoundLibraryBase::DuplicateSounds(const RowIdSet& rowIds, const DuplicateOptions& options,
                                       DuplicateResult& result)
{
    std::vector<int64_t> list;
    rowIds.ForEach([&list](int64_t id) { list.push_back(id); });
    // A batch size of 1 makes the remote proxy send one id per request; the list is in the order
    // ForEach visits the set.
    return DuplicateSounds(list, options, result, 1);
}

bool SoundLibraryBase::UpdateMetadata(int64_t rowId, const std::set<int32_t>& columns, const Record& example)
{
    RowIdSet rows;
    // AddRange takes a half-open range, so [rowId, rowId + 1) holds just rowId; noRowId is
    // INT64_MAX, where adding one would overflow, so it is left out and the set stays empty.
    if (rowId != noRowId)
        rows.AddRange(rowId, rowId + 1);
    return UpdateMetadata(rows, columns, example);
}

bool SoundLibraryBase::ReadMultipleRecords(const std::vector<int64_t>& rowIds, RecordList& records)
{
    RowIdSet rows;
    // The same rule applies to each id: for {4, noRowId, 7} the set gets 4 and 7.
    for (const int64_t id : rowIds)
        if (id != noRowId)
            rows.AddRange(id, id + 1);
    return ReadMultipleRecords(rows, records);
}

bool SoundLibraryBase::GetRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId)
{
    std::vector<int64_t> found;
    // Zero ids, or more than one for the same UUID, count as failure and leave rowId as it was.
    if (!GetRowIdsForUuids({uuid}, found) || found.size() != 1)
        return false;
    rowId = found.front();
    return true;
}

bool SoundLibraryBase::GetUuidForRowId(int64_t rowId, Poco::UUID& uuid)
{
    Record record;
    if (!ReadRecordByRowId(rowId, record))
        return false;
    // The UUID is built from the raw bytes kept in the record's object info.
    Uuid::FromBytes(record.info().uuid(), uuid);
    return true;
}

//==============================================================================
SoundLibraryBase::CollectionMap SoundLibraryBase::GetSampleCollections() const
{
    // The returned copy is taken under the lock, so the caller may keep it while other threads
    // change the map.
    return WithCollections([](const CollectionMap& map) { return map; });
}

Poco::UUID SoundLibraryBase::FindCollectionByName(const std::string& name) const
{
    return WithCollections(
        [&name](const CollectionMap& map)
        {
            // A linear scan in map order; when two collections share a name, the one with the
            // smaller UUID wins.
            for (const auto& [uuid, info] : map)
                if (info.name == name)
                    return uuid;
            return Poco::UUID::null();
        });
}

bool SoundLibraryBase::GetSampleCollection(const Poco::UUID& collection, CollectionInfo& info) const
{
    return WithCollections(
        [&](const CollectionMap& map)
        {
            const auto it = map.find(collection);
            if (it == map.end())
                return false;
            // info is written only when the collection is found; on false it keeps its earlier
            // contents.
            info = it->second;
            return true;
        });
}

std::string SoundLibraryBase::GetFileExtension(int32_t dataType)
{
    // Negative numbers and numbers of 20 or more fall back to entry 0: GetFileExtension(25) and
    // GetFileExtension(-1) give ".corvane", while 9 gives ".waveseq".
    if (dataType < 1 || dataType >= static_cast<int32_t>(dataTypeTable.size()))
        return std::string(dataTypeTable[0].extension);
    return std::string(dataTypeTable[static_cast<size_t>(dataType)].extension);
}

int32_t SoundLibraryBase::GetDataTypeFromTypeName(const std::string& typeName)
{
    // The scan starts at 1, so entry 0 never matches and 0 means not found; an empty otherTypeName
    // is skipped so that it cannot match an empty typeName. For example, "WaveSequencer" and
    // "RhythmicStepGenerator" both give 9.
    for (size_t i = 1; i < dataTypeTable.size(); ++i)
        if (typeName == dataTypeTable[i].typeName ||
            (!dataTypeTable[i].otherTypeName.empty() && typeName == dataTypeTable[i].otherTypeName))
            return static_cast<int32_t>(i);
    return 0;
}

std::string SoundLibraryBase::GetContentKindName(int32_t contentKind)
{
    // This and the three look-ups below pass straight through to Uuid.
    return Uuid::GetContentKindName(contentKind);
}

std::string SoundLibraryBase::GetContentKindGroupName(int32_t contentKind)
{
    return Uuid::GetContentKindGroupName(contentKind);
}

std::string SoundLibraryBase::GetOriginName(int32_t origin)
{
    return Uuid::GetOriginName(origin);
}

int32_t SoundLibraryBase::GetOriginFromName(const std::string& name)
{
    return Uuid::GetOriginFromName(name);
}

} // namespace Corvane
