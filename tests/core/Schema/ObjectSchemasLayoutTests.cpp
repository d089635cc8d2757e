// The declared shape of the object, parameter-descriptor and sound-library schemas as the generated
// descriptors report it: method tables, declaration orders, field options and the result field of every
// response. Peers dispatch by method index and name, so order and names are part of the protocol.

#include "ServiceTable.h"
#include "WireBytes.h"

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::ServiceDescriptor;
using SchemaTest::Bytes;
using SchemaTest::ExpectServiceMethods;

namespace
{

// Paths as registered in the generated descriptor pool; File() looks them up by exactly these
// strings.
const char* const ObjectFile = "API/Message/ObjectMessages.proto";
const char* const DescriptorFile = "API/Message/ParameterDescriptorMessages.proto";
const char* const SoundLibraryFile = "API/Message/SoundLibraryMessages.proto";
const char* const SearchFile = "Database/SoundDatabaseSearchCondition.proto";
const char* const SortFile = "Database/SoundDatabaseSortCondition.proto";

// The five schema files that the file-wide tests walk. The three service files come first and the
// two condition files last.
const std::vector<const char*>& AllFiles()
{
    static const std::vector<const char*> files{ObjectFile, DescriptorFile, SoundLibraryFile, SearchFile,
                                                SortFile};
    return files;
}

// Looks up a generated schema file and throws instead of returning null, so callers can
// dereference the result directly. Inside a test the exception is reported by gtest as a failure
// of that test.
const FileDescriptor& File(const char* name)
{
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(name);
    if (file == nullptr)
        throw std::runtime_error(std::string("schema file not registered: ") + name);
    return *file;
}

// Every message of a file, nested ones after their parent, in declaration order.
std::vector<const Descriptor*> AllMessages(const FileDescriptor& file)
{
    // Pending works as a stack. Top-level messages are pushed in reverse, so pop_back yields them
    // in declaration order. Each popped message's nested types are pushed in reverse too, so they
    // come out right after it, depth first. Example: top-level A, B with A holding A1, A2 gives A,
    // A1, A2, B. Enums are not collected.
    std::vector<const Descriptor*> out;
    std::vector<const Descriptor*> pending;
    for (int i = file.message_type_count() - 1; i >= 0; --i)
        pending.push_back(file.message_type(i));
    while (!pending.empty())
    {
        const Descriptor* message = pending.back();
        pending.pop_back();
        out.push_back(message);
        for (int i = message->nested_type_count() - 1; i >= 0; --i)
            pending.push_back(message->nested_type(i));
    }
    return out;
}

// ---- Method tables

TEST(ObjectSchemaLayout, ObjectServiceMethodTable)
{
    // Each entry gives a method name and the short names of its request and response messages. The
    // order differs from the order the messages are declared in, and a method name need not match
    // its message names: GetChildObject takes GetChildRequest.
    ExpectServiceMethods(
        "ZelmProtocolMessage.ObjectService",
        {
            {"GetID", "GetIDRequest", "GetIDResponse"},
            {"GetName", "GetNameRequest", "GetNameResponse"},
            {"IsEnabled", "IsEnabledRequest", "IsEnabledResponse"},
            {"GetFullPath", "GetFullPathRequest", "GetFullPathResponse"},
            {"GetDigest", "GetDigestRequest", "GetDigestResponse"},
            {"GetMultipleDigests", "GetMultipleDigestsRequest", "GetMultipleDigestsResponse"},
            {"GetDeepDigest", "GetDeepDigestRequest", "GetDeepDigestResponse"},
            {"GetNumChildren", "GetNumChildrenRequest", "GetNumChildrenResponse"},
            {"GetChildObject", "GetChildRequest", "GetChildResponse"},
            {"HasDynamicChildren", "HasDynamicChildrenRequest", "HasDynamicChildrenResponse"},
            {"DeleteChildObject", "DeleteChildRequest", "DeleteChildResponse"},
            {"RearrangeChildObject", "RearrangeChildRequest", "RearrangeChildResponse"},
            {"CreateChildObject", "CreateChildRequest", "CreateChildResponse"},
            {"CanCreateChildObject", "CanCreateChildRequest", "CanCreateChildResponse"},
            {"CanCreateType", "CanCreateTypeRequest", "CanCreateTypeResponse"},
            {"HasValue", "HasValueRequest", "HasValueResponse"},
            {"GetParameterDescriptor", "GetParameterDescriptorRequest", "GetParameterDescriptorResponse"},
            {"GetValue", "GetValueRequest", "GetValueResponse"},
            {"SetValue", "SetValueRequest", "SetValueResponse"},
            {"SetValueByRelativeSteps", "SetValueByRelativeStepsRequest", "SetValueByRelativeStepsResponse"},
            {"SuggestValue", "SuggestValueRequest", "SuggestValueResponse"},
            {"SetObjectInfo", "SetObjectInfoRequest", "SetObjectInfoResponse"},
            {"WriteToFile", "WriteToFileRequest", "WriteToFileResponse"},
            {"ReadFromFile", "ReadFromFileRequest", "ReadFromFileResponse"},
            {"WriteToBuffer", "WriteToBufferRequest", "WriteToBufferResponse"},
            {"ReadFromBuffer", "ReadFromBufferRequest", "ReadFromBufferResponse"},
            {"WriteToDatabase", "WriteToDatabaseRequest", "WriteToDatabaseResponse"},
            {"CopyFromDatabase", "CopyFromDatabaseRequest", "CopyFromDatabaseResponse"},
            {"HasDefaultSettings", "HasDefaultSettingsRequest", "HasDefaultSettingsResponse"},
            {"WriteAsDefaults", "WriteAsDefaultsRequest", "WriteAsDefaultsResponse"},
            {"RecallDefaultSettings", "RecallDefaultSettingsRequest", "RecallDefaultSettingsResponse"},
            {"GetProgramFromPool", "GetProgramFromPoolRequest", "GetProgramFromPoolResponse"},
            {"GetPerformanceFromPool", "GetPerformanceFromPoolRequest", "GetPerformanceFromPoolResponse"},
            {"DebugString", "DebugStringRequest", "DebugStringResponse"},
            {"CollectModulationTargets", "CollectModulationTargetsRequest",
             "CollectModulationTargetsResponse"},
            {"GetModulatedValuesAndSources", "GetModulatedValuesAndSourcesRequest",
             "GetModulatedValuesAndSourcesResponse"},
        });
}

// Two methods here are named GetDigest and GetMultipleDigests like ObjectService methods, but
// their messages carry a ParameterDescriptor prefix, because all these messages live in one
// package.
TEST(ObjectSchemaLayout, ParameterDescriptorServiceMethodTable)
{
    ExpectServiceMethods(
        "ZelmProtocolMessage.ParameterDescriptorService",
        {
            {"GetDigest", "GetParameterDescriptorDigestRequest", "GetParameterDescriptorDigestResponse"},
            {"GetMultipleDigests", "GetParameterDescriptorMultipleDigestsRequest",
             "GetParameterDescriptorMultipleDigestsResponse"},
            {"IsValidValue", "IsValidValueRequest", "IsValidValueResponse"},
            {"GetValidValues", "GetValidValuesRequest", "GetValidValuesResponse"},
            {"ClipValue", "ClipValueRequest", "ClipValueResponse"},
            {"ConvertValueToText", "ConvertValueToTextRequest", "ConvertValueToTextResponse"},
            {"ConvertTextToValue", "ConvertTextToValueRequest", "ConvertTextToValueResponse"},
            {"IsAssociatedLeafObject", "IsAssociatedLeafObjectRequest", "IsAssociatedLeafObjectResponse"},
            {"GetModulationSourceObject", "GetModulationSourceObjectRequest",
             "GetModulationSourceObjectResponse"},
            {"GetValueGroup", "GetValueGroupRequest", "GetValueGroupResponse"},
            {"ConvertValueToStorage", "ConvertValueToStorageRequest", "ConvertValueToStorageResponse"},
            {"ConvertValueFromStorage", "ConvertValueFromStorageRequest", "ConvertValueFromStorageResponse"},
        });
}

// SoundLibraryService has 45 methods, the largest of the three tables, and the count ResponseTypes
// relies on.
TEST(ObjectSchemaLayout, SoundLibraryServiceMethodTable)
{
    ExpectServiceMethods(
        "ZelmProtocolMessage.SoundLibraryService",
        {
            {"CreateView", "CreateViewRequest", "CreateViewResponse"},
            {"DeleteView", "DeleteViewRequest", "DeleteViewResponse"},
            {"SetReadColumns", "SetReadColumnsRequest", "SetReadColumnsResponse"},
            {"SetSortCondition", "SetSortConditionRequest", "SetSortConditionResponse"},
            {"SetSearchCondition", "SetSearchConditionRequest", "SetSearchConditionResponse"},
            {"CountResults", "CountResultsRequest", "CountResultsResponse"},
            {"ReadRecords", "ReadRecordsRequest", "ReadRecordsResponse"},
            {"GetIndexOfRowID", "GetIndexOfRowIDRequest", "GetIndexOfRowIDResponse"},
            {"GetRowIDOfIndex", "GetRowIDOfIndexRequest", "GetRowIDOfIndexResponse"},
            {"GetRowIDVectorOfIndex", "GetRowIDVectorOfIndexRequest", "GetRowIDVectorOfIndexResponse"},
            {"GetCollectionMultiSampleList", "GetCollectionMultiSampleListRequest",
             "GetCollectionMultiSampleListResponse"},
            {"GetRowIdsForUuids", "GetRowIdsForUuidsRequest", "GetRowIdsForUuidsResponse"},
            {"GetStorageSize", "GetStorageSizeRequest", "GetStorageSizeResponse"},
            {"GetMultiSampleRemapTable", "GetMultiSampleRemapTableRequest",
             "GetMultiSampleRemapTableResponse"},
            {"RemapMultiSampleReferences", "RemapMultiSampleReferencesRequest",
             "RemapMultiSampleReferencesResponse"},
            {"ImportFile", "ImportFileRequest", "ImportFileResponse"},
            {"ImportFolder", "ImportFolderRequest", "ImportFolderResponse"},
            {"ImportFromBuffer", "ImportFromBufferRequest", "ImportFromBufferResponse"},
            {"UpdateObjectInfo", "UpdateObjectInfoRequest", "UpdateObjectInfoResponse"},
            {"ExportAll", "ExportAllRequest", "ExportAllResponse"},
            {"ExportLibrary", "ExportLibraryRequest", "ExportLibraryResponse"},
            {"ExportSoundList", "ExportSoundListRequest", "ExportSoundListResponse"},
            {"ExportSoundListBundle", "ExportSoundListBundleRequest", "ExportSoundListBundleResponse"},
            {"ExportToBuffer", "ExportToBufferRequest", "ExportToBufferResponse"},
            {"RebuildDatabase", "RebuildDatabaseRequest", "RebuildDatabaseResponse"},
            {"ReadRecord", "ReadRecordRequest", "ReadRecordResponse"},
            {"ReadMultipleRecords", "ReadMultipleRecordsRequest", "ReadMultipleRecordsResponse"},
            {"GetExampleRecord", "GetExampleRecordRequest", "GetExampleRecordResponse"},
            {"UpdateMetadata", "UpdateMetadataRequest", "UpdateMetadataResponse"},
            {"AddTag", "AddTagRequest", "AddTagResponse"},
            {"RemoveTag", "RemoveTagRequest", "RemoveTagResponse"},
            {"DeleteSound", "DeleteSoundRequest", "DeleteSoundResponse"},
            {"DeleteAllSoundsForType", "DeleteAllSoundsForTypeRequest", "DeleteAllSoundsForTypeResponse"},
            {"DuplicateSound", "DuplicateSoundRequest", "DuplicateSoundResponse"},
            {"GetUniqueStringValues", "GetUniqueStringValuesRequest", "GetUniqueStringValuesResponse"},
            {"GetIdsMatchingDataTypes", "GetIdsMatchingDataTypesRequest", "GetIdsMatchingDataTypesResponse"},
            {"GetSampleCollectionUuid", "GetSampleCollectionUuidRequest", "GetSampleCollectionUuidResponse"},
            {"GetCollectionNames", "GetCollectionNamesRequest", "GetCollectionNamesResponse"},
            {"GetAllSampleCollectionInfo", "GetAllSampleCollectionInfoRequest",
             "GetAllSampleCollectionInfoResponse"},
            {"GetInstruments", "GetInstrumentsRequest", "GetInstrumentsResponse"},
            {"GetTotalVelomirDataSize", "GetTotalVelomirDataSizeRequest", "GetTotalVelomirDataSizeResponse"},
            {"SetSampleCollectionPreload", "SetSampleCollectionPreloadRequest",
             "SetSampleCollectionPreloadResponse"},
            {"UpdateProgramInPerformance", "UpdateProgramInPerformanceRequest",
             "UpdateProgramInPerformanceResponse"},
            {"PerformSoundConversionTasks", "PerformSoundConversionTasksRequest",
             "PerformSoundConversionTasksResponse"},
            {"GenerateReport", "GenerateReportRequest", "GenerateReportResponse"},
        });
}

// These two pairs are declared in the descriptor file, but no method uses them as input or output.
// ResponseTypes therefore adds their responses by hand.
TEST(ObjectSchemaLayout, TwoDescriptorPairsBelongToNoMethod)
{
    const FileDescriptor& file = File(DescriptorFile);
    const ServiceDescriptor& service = *file.service(0);
    for (const char* name :
         {"GetMaxTextLengthRequest", "GetMaxTextLengthResponse", "GetUnitTextRequest", "GetUnitTextResponse"})
    {
        // Tags any failure with the message being checked. The ASSERT ends the whole test, not
        // just this iteration, if a message is missing.
        SCOPED_TRACE(name);
        const Descriptor* message = file.FindMessageTypeByName(name);
        ASSERT_NE(message, nullptr);
        // Compares descriptor pointers, which the generated pool keeps unique per type, so a match
        // means the very same message.
        for (int i = 0; i < service.method_count(); ++i)
        {
            EXPECT_NE(service.method(i)->input_type(), message);
            EXPECT_NE(service.method(i)->output_type(), message);
        }
    }
}

// ---- Declaration orders

// "Name" stands for NameRequest followed by NameResponse; "#Name" for a message declared on its own.
std::vector<std::string> Declared(std::initializer_list<const char*> entries)
{
    // Expands the shorthand in order. Example: {"GetID", "#ImportedRecord"} gives GetIDRequest,
    // GetIDResponse, ImportedRecord.
    std::vector<std::string> names;
    // Each entry is copied into a std::string so that front, substr and concatenation can be used
    // on it.
    for (std::string entry : entries)
    {
        if (entry.front() == '#')
        {
            names.push_back(entry.substr(1));
        }
        else
        {
            names.push_back(entry + "Request");
            names.push_back(entry + "Response");
        }
    }
    return names;
}

// Short names of top-level messages only, in declaration order. Nested types such as
// ModulationSourceSpecifier never appear here.
std::vector<std::string> TopLevelMessages(const FileDescriptor& file)
{
    std::vector<std::string> names;
    for (int i = 0; i < file.message_type_count(); ++i)
        names.push_back(file.message_type(i)->name());
    return names;
}

TEST(ObjectSchemaLayout, MessagesAreDeclaredInTheirPairOrder)
{
    // The declaration order is independent of the method table. For example, IsEnabled is third
    // among the methods but declared after SetValueByRelativeSteps here, and the file-I/O pairs
    // come before HasDynamicChildren.
    EXPECT_EQ(TopLevelMessages(File(ObjectFile)), Declared({"GetID",
                                                            "GetName",
                                                            "GetFullPath",
                                                            "GetDigest",
                                                            "GetMultipleDigests",
                                                            "GetDeepDigest",
                                                            "GetNumChildren",
                                                            "GetChild",
                                                            "WriteToFile",
                                                            "ReadFromFile",
                                                            "WriteToBuffer",
                                                            "HasDefaultSettings",
                                                            "WriteAsDefaults",
                                                            "RecallDefaultSettings",
                                                            "ReadFromBuffer",
                                                            "WriteToDatabase",
                                                            "CopyFromDatabase",
                                                            "HasDynamicChildren",
                                                            "DeleteChild",
                                                            "RearrangeChild",
                                                            "CreateChild",
                                                            "CanCreateChild",
                                                            "CanCreateType",
                                                            "HasValue",
                                                            "GetParameterDescriptor",
                                                            "GetValue",
                                                            "SetValue",
                                                            "SuggestValue",
                                                            "SetValueByRelativeSteps",
                                                            "IsEnabled",
                                                            "SetObjectInfo",
                                                            "DebugString",
                                                            "CollectModulationTargets",
                                                            "GetProgramFromPool",
                                                            "GetPerformanceFromPool",
                                                            "GetModulatedValuesAndSources"}));

    // GetMaxTextLength and GetUnitText sit between ConvertTextToValue and IsAssociatedLeafObject,
    // although no method uses them.
    EXPECT_EQ(TopLevelMessages(File(DescriptorFile)),
              Declared({"GetParameterDescriptorDigest", "GetParameterDescriptorMultipleDigests",
                        "IsValidValue", "GetValidValues", "GetValueGroup", "ClipValue", "ConvertValueToText",
                        "ConvertTextToValue", "GetMaxTextLength", "GetUnitText", "IsAssociatedLeafObject",
                        "GetModulationSourceObject", "ConvertValueToStorage", "ConvertValueFromStorage"}));

    // Three standalone messages are interleaved with the pairs: ImportedRecord before ImportFile,
    // and RemapUuid and UuidName before GetMultiSampleRemapTable.
    EXPECT_EQ(TopLevelMessages(File(SoundLibraryFile)), Declared({"CreateView",
                                                                  "DeleteView",
                                                                  "SetReadColumns",
                                                                  "SetSortCondition",
                                                                  "SetSearchCondition",
                                                                  "CountResults",
                                                                  "ReadRecords",
                                                                  "GetStorageSize",
                                                                  "GetIndexOfRowID",
                                                                  "GetRowIDOfIndex",
                                                                  "GetRowIDVectorOfIndex",
                                                                  "GetRowIdsForUuids",
                                                                  "#ImportedRecord",
                                                                  "ImportFile",
                                                                  "ImportFromBuffer",
                                                                  "UpdateObjectInfo",
                                                                  "ImportFolder",
                                                                  "ExportAll",
                                                                  "ExportLibrary",
                                                                  "ExportSoundList",
                                                                  "ExportSoundListBundle",
                                                                  "ExportToBuffer",
                                                                  "RebuildDatabase",
                                                                  "ReadRecord",
                                                                  "ReadMultipleRecords",
                                                                  "GetExampleRecord",
                                                                  "UpdateMetadata",
                                                                  "AddTag",
                                                                  "RemoveTag",
                                                                  "DeleteSound",
                                                                  "DeleteAllSoundsForType",
                                                                  "DuplicateSound",
                                                                  "GetIdsMatchingDataTypes",
                                                                  "GetUniqueStringValues",
                                                                  "#RemapUuid",
                                                                  "#UuidName",
                                                                  "GetMultiSampleRemapTable",
                                                                  "RemapMultiSampleReferences",
                                                                  "GetCollectionMultiSampleList",
                                                                  "GetSampleCollectionUuid",
                                                                  "GetAllSampleCollectionInfo",
                                                                  "GetTotalVelomirDataSize",
                                                                  "SetSampleCollectionPreload",
                                                                  "GetCollectionNames",
                                                                  "GetInstruments",
                                                                  "UpdateProgramInPerformance",
                                                                  "PerformSoundConversionTasks",
                                                                  "GenerateReport"}));
}

TEST(ObjectSchemaLayout, NestedTypesSitInTheirMessages)
{
    struct Case
    {
        const char* fullName;
        bool isEnum;
    };
    // Full names show the nesting. ObjectChangeType has only the package prefix, so it is a
    // top-level enum.
    const Case cases[] = {
        {"ZelmProtocolMessage.GetModulatedValuesAndSourcesRequest.ModulationSourceSpecifier", false},
        {"ZelmProtocolMessage.GetAllSampleCollectionInfoResponse.CollectionInfo", false},
        {"ZelmProtocolMessage.UpdateProgramInPerformanceResponse.Record", false},
        {"ZelmProtocolMessage.PerformSoundConversionTasksRequest.Type", true},
        {"ZelmProtocolMessage.SoundDatabase.SearchCondition.TagGroup", false},
        {"ZelmProtocolMessage.SoundDatabase.SearchCondition.Rating", false},
        {"ZelmProtocolMessage.SoundDatabase.SearchCondition.WriteProtected", false},
        {"ZelmProtocolMessage.SoundDatabase.SearchCondition.KeywordSearchOption", true},
        {"ZelmProtocolMessage.SoundDatabase.SearchCondition.IntOperator", true},
        {"ZelmProtocolMessage.SoundDatabase.SortCondition.SortKeyOrder", false},
        {"ZelmProtocolMessage.SoundDatabase.SortCondition.Key", true},
        {"ZelmProtocolMessage.SoundDatabase.SortCondition.Order", true},
        {"ZelmProtocolMessage.ObjectChangeType", true},
    };
    // The pool keeps separate lookups for messages and enums, and a name of the wrong kind finds
    // nothing. That is why each case records which lookup to use.
    const DescriptorPool& pool = *DescriptorPool::generated_pool();
    for (const Case& c : cases)
    {
        if (c.isEnum)
            EXPECT_NE(pool.FindEnumTypeByName(c.fullName), nullptr) << c.fullName;
        else
            EXPECT_NE(pool.FindMessageTypeByName(c.fullName), nullptr) << c.fullName;
    }

    // The nested types of the two conditions are declared in this order.
    const Descriptor& search = *ZelmProtocolMessage::SoundDatabase::SearchCondition::descriptor();
    // Nested messages and nested enums are indexed separately, so KeywordSearchOption is
    // enum_type(0) whatever message precedes it.
    EXPECT_EQ(search.nested_type(0)->name(), "TagGroup");
    EXPECT_EQ(search.nested_type(1)->name(), "Rating");
    EXPECT_EQ(search.nested_type(2)->name(), "WriteProtected");
    EXPECT_EQ(search.enum_type(0)->name(), "KeywordSearchOption");
    EXPECT_EQ(search.enum_type(1)->name(), "IntOperator");
    const Descriptor& sort = *ZelmProtocolMessage::SoundDatabase::SortCondition::descriptor();
    EXPECT_EQ(sort.enum_type(0)->name(), "Key");
    EXPECT_EQ(sort.enum_type(1)->name(), "Order");
}

// Field numbers in declaration order, which is what field(i) iterates. The order of the numbers is
// not sorted by the library.
std::vector<int> DeclaredNumbers(const Descriptor& message)
{
    std::vector<int> numbers;
    for (int i = 0; i < message.field_count(); ++i)
        numbers.push_back(message.field(i)->number());
    return numbers;
}

TEST(ObjectSchemaLayout, FieldsAreDeclaredInNumberOrderExceptWhereTheSchemaSaysOtherwise)
{
    // The exact declaration sequences of the messages whose fields do not follow number order. For
    // example, GetValueResponse declares field 2 before field 1, which is why its result field has
    // number 2 in the response test below. Every other message, nested ones included, must be
    // declared in ascending number order; a message with no fields passes trivially.
    const std::map<std::string, std::vector<int>> outOfOrder{
        {"ZelmProtocolMessage.GetDigestResponse",
         {1, 2, 3, 4, 22, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"ZelmProtocolMessage.GetValueResponse", {2, 1}},
        {"ZelmProtocolMessage.ImportFileResponse", {1, 2, 3, 4, 5, 9, 10, 8}},
        {"ZelmProtocolMessage.ImportFolderResponse", {1, 2, 3, 4, 5, 6, 7, 12, 13, 11}},
        {"ZelmProtocolMessage.SoundDatabase.SearchCondition",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 13}},
    };

    // Records which exceptions were actually met, so that a renamed or removed message cannot
    // leave an exception that silently checks nothing.
    std::set<std::string> seen;
    for (const char* fileName : AllFiles())
    {
        for (const Descriptor* message : AllMessages(File(fileName)))
        {
            SCOPED_TRACE(message->full_name());
            const std::vector<int> numbers = DeclaredNumbers(*message);
            // Keyed by full name, so a nested message such as SearchCondition matches its entry as
            // well.
            if (auto it = outOfOrder.find(message->full_name()); it != outOfOrder.end())
            {
                seen.insert(it->first);
                EXPECT_EQ(numbers, it->second);
            }
            else
            {
                // is_sorted accepts equal neighbours, but field numbers within one message are
                // unique, so this means strictly ascending.
                EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
            }
        }
    }
    // Every exception in the map must correspond to a message that exists in one of the five
    // files.
    EXPECT_EQ(seen.size(), outOfOrder.size());
}

// ---- Options and presence

TEST(ObjectSchemaLayout, OnlyTheDigestCarriesFieldOptions)
{
    // full field name -> its serialised options
    std::map<std::string, std::string> withOptions;
    for (const char* fileName : AllFiles())
    {
        const FileDescriptor& file = File(fileName);
        for (const Descriptor* message : AllMessages(file))
        {
            SCOPED_TRACE(message->full_name());
            // Copying into a DescriptorProto exposes has_options and the raw field settings, which
            // the runtime descriptor does not report in that form.
            google::protobuf::DescriptorProto proto;
            message->CopyTo(&proto);
            EXPECT_FALSE(proto.has_options());
            // Only this message's direct enums are read here; enums of deeper messages are covered
            // when AllMessages reaches those messages.
            for (const auto& enumType : proto.enum_type())
                EXPECT_FALSE(enumType.has_options()) << enumType.name();
            for (const auto& field : proto.field())
            {
                // No field may use proto3 optional or a default value. This also means no
                // synthetic oneofs exist, which the oneof test relies on.
                EXPECT_FALSE(field.proto3_optional()) << field.name();
                EXPECT_FALSE(field.has_default_value()) << field.name();
                // Stores the serialised options. Any option beyond the single expected flag
                // changes the bytes and so fails the comparison below.
                if (field.has_options())
                    withOptions[message->full_name() + "." + field.name()] =
                        field.options().SerializeAsString();
            }
        }
        // Top-level enums of the file are not part of any DescriptorProto above, so they are
        // checked directly. A zero byte size means no option is set.
        for (int i = 0; i < file.enum_type_count(); ++i)
            EXPECT_EQ(file.enum_type(i)->options().ByteSizeLong(), 0u);
    }

    // The expected option sets are built with one flag each, so they serialise the same way as
    // schema options that set only that flag.
    google::protobuf::FieldOptions packed;
    packed.set_packed(true);
    google::protobuf::FieldOptions deprecated;
    deprecated.set_deprecated(true);
    const std::map<std::string, std::string> expected{
        {"ZelmProtocolMessage.GetDigestResponse.child_id", packed.SerializeAsString()},
        {"ZelmProtocolMessage.GetDigestResponse.parent_id", packed.SerializeAsString()},
        {"ZelmProtocolMessage.GetDigestResponse.deprecated", deprecated.SerializeAsString()},
    };
    // Map equality fails on a missing field, an extra field with options, or a different option on
    // any of the three.
    EXPECT_EQ(withOptions, expected);
}

TEST(ObjectSchemaLayout, TheOnlyOneofIsTheRecordAddress)
{
    // Collects every oneof declared in any message of the five files, nested messages included, in
    // AllMessages order.
    std::vector<std::string> oneofs;
    for (const char* fileName : AllFiles())
        for (const Descriptor* message : AllMessages(File(fileName)))
            for (int i = 0; i < message->oneof_decl_count(); ++i)
                oneofs.push_back(message->oneof_decl(i)->full_name());
    // oneof_decl_count would also count proto3 optional fields, which the options test rules out,
    // so exactly one entry is expected.
    EXPECT_EQ(oneofs, std::vector<std::string>{"ZelmProtocolMessage.ReadRecordRequest.id_type"});

    // Both alternatives of the record address must belong to that single oneof, so setting one
    // clears the other.
    const Descriptor& request = *ZelmProtocolMessage::ReadRecordRequest::descriptor();
    EXPECT_EQ(request.FindFieldByName("row_id")->containing_oneof(), request.oneof_decl(0));
    EXPECT_EQ(request.FindFieldByName("uuid")->containing_oneof(), request.oneof_decl(0));
}

// ---- The result field

std::vector<const Descriptor*> ResponseTypes()
{
    // Output types of every method of the three services, in method order, followed by the two
    // responses no method uses. A response shared by two methods would appear twice, but the
    // tables above use distinct types.
    std::vector<const Descriptor*> responses;
    // Only the three service files; the condition files have no service.
    for (const char* fileName : {ObjectFile, DescriptorFile, SoundLibraryFile})
    {
        const ServiceDescriptor& service = *File(fileName).service(0);
        for (int i = 0; i < service.method_count(); ++i)
            responses.push_back(service.method(i)->output_type());
    }
    responses.push_back(ZelmProtocolMessage::GetMaxTextLengthResponse::descriptor());
    responses.push_back(ZelmProtocolMessage::GetUnitTextResponse::descriptor());
    return responses;
}

TEST(ObjectSchemaLayout, EveryResponseDeclaresItsResultFirst)
{
    const std::vector<const Descriptor*> responses = ResponseTypes();
    // 36, 12 and 45 methods plus the two unused responses, 95 in all. This is the same sum as the
    // last inventory column plus two.
    ASSERT_EQ(responses.size(), 36u + 12u + 45u + 2u);
    for (const Descriptor* response : responses)
    {
        SCOPED_TRACE(response->full_name());
        ASSERT_GT(response->field_count(), 0);
        const FieldDescriptor& result = *response->field(0);
        EXPECT_EQ(result.name(), "result");
        // Singular proto3 fields report LABEL_OPTIONAL, so this rejects a repeated result field.
        EXPECT_EQ(result.label(), FieldDescriptor::LABEL_OPTIONAL);
        ASSERT_EQ(result.type(), FieldDescriptor::TYPE_ENUM);
        EXPECT_EQ(result.enum_type()->full_name(), "ZelmProtocolMessage.QueryResult");
        // Compared by short name; GetValueResponse is the one response that declares field 2 first
        // and places its result there.
        EXPECT_EQ(result.number(), response->name() == "GetValueResponse" ? 2 : 1);
    }
}

// Relies on RESULT_OK being the enum's zero value: a singular proto3 enum without presence is left
// out of the encoding at zero, and every other field is still at its default.
TEST(ObjectSchemaLayout, ASuccessfulResponseWithNothingElseIsEmptyAndAFailureIsOneField)
{
    for (const Descriptor* response : ResponseTypes())
    {
        SCOPED_TRACE(response->full_name());
        // GetPrototype returns the factory's default instance, which must not be modified. New
        // creates a fresh, mutable message of the same runtime type, owned here. Reflection is
        // used because the concrete type differs in each iteration.
        std::unique_ptr<Message> message(MessageFactory::generated_factory()->GetPrototype(response)->New());
        const FieldDescriptor* result = response->FindFieldByName("result");
        ASSERT_NE(result, nullptr);

        message->GetReflection()->SetEnumValue(message.get(), result, ZelmProtocolMessage::RESULT_OK);
        EXPECT_EQ(message->SerializeAsString(), "");

        message->GetReflection()->SetEnumValue(message.get(), result, ZelmProtocolMessage::RESULT_NO_OBJECT);
        // A field key is the field number shifted left by three, ORed with wire type 0 for a
        // varint. For result number 1 this is 0x08, and for GetValueResponse's number 2 it is
        // 0x10. Both fit in one byte.
        const int tag = result->number() << 3;
        // The value byte 0x01 requires RESULT_NO_OBJECT to have the numeric value 1.
        EXPECT_EQ(message->SerializeAsString(), Bytes({tag, 0x01}));

        // Parsing an empty buffer into a fresh message must succeed and read the result back as
        // RESULT_OK. An absent result therefore means success to any peer.
        std::unique_ptr<Message> parsed(message->New());
        ASSERT_TRUE(parsed->ParseFromString(""));
        EXPECT_EQ(parsed->GetReflection()->GetEnumValue(*parsed, result), ZelmProtocolMessage::RESULT_OK);
    }
}

} // namespace
