// The service bases and stubs that our protoc plugin generates from the protocol schemas.

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "API/Message/ClientMessages.zmqrpc.h"
#include "API/Message/EventMessages.zmqrpc.h"
#include "API/Message/FileSystemMessages.zmqrpc.h"
#include "API/Message/ObjectMessages.zmqrpc.h"
#include "API/Message/ParameterDescriptorMessages.zmqrpc.h"
#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "API/Message/UndoMessages.zmqrpc.h"
#include "ServiceDoubles.h"
#include "service_generator.h"
#include "zmqrpc/server.h"

namespace zmqrpc
{
namespace
{
using test::Completion;
using test::ObjectServiceDouble;
using test::RecordingRpcChannel;
using test::RecordingServerChannel;
using test::RpcChannelRecord;
using test::ServerChannelRecord;
using namespace ZelmProtocolMessage;

// One row per generated service: the descriptor name and schema file it must report, a factory for
// its generated base class, and its rpcs as a space-separated list that rows_of parses.
struct ServiceTable
{
    const char* name;
    const char* schema_file;
    // A std::function rather than a type, so rows for different service classes fit in one array.
    std::function<std::unique_ptr<service>()> make;
    // The rpcs in index order; "Name" takes NameRequest and answers NameResponse, otherwise
    // "Name(Request,Response)".
    const char* methods;
};

// Wraps default construction of Service as a factory that returns the common service base, so each
// table row can name its class by template argument.
template <typename Service> std::function<std::unique_ptr<service>()> maker()
{
    return [] { return std::make_unique<Service>(); };
}

// Order matters, because rows_of yields rows by position and the test compares row i with
// method(i). Adjacent literals are joined before splitting, so each piece must end in a space
// unless the break falls inside a parenthesised pair, as with GetMultipleDigests. In
// ObjectService, SetValue is at index 18, and SoundLibraryService lists 45 rpcs; later tests rely
// on both.
const ServiceTable service_tables[] = {
    {"ClientService", "API/Message/ClientMessages.proto", maker<ClientService>(),
     "IdentifyServer(ClientIdentifyServerRequest,ClientIdentifyServerResponse) "
     "Add(ClientAddRequest,ClientAddResponse) "
     "Remove(ClientRemoveRequest,ClientRemoveResponse) SetDateTime "
     "Ping(ClientPingRequest,ClientPingResponse) "
     "Quit(ServerQuitRequest,ServerQuitResponse) Checkpoint"},
    {"EventService", "API/Message/EventMessages.proto", maker<EventService>(),
     "NoteOn NoteOff RawMidiMessage"},
    {"FileSystemService", "API/Message/FileSystemMessages.proto", maker<FileSystemService>(),
     "GetExternalRootPath(GetRootPathRequest,GetRootPathResponse) GetRootPath GetFileList Synchronize "
     "WriteGlobalSettings WriteFile ReadFile DeleteFile StartSystemUpdate GetCalibrationData "
     "SetCalibrationData "
     "GetAvailableUserStorageSpace GetFolderSize GetFileSize"},
    {"ObjectService", "API/Message/ObjectMessages.proto", maker<ObjectService>(),
     "GetID GetName IsEnabled GetFullPath GetDigest GetMultipleDigests GetDeepDigest GetNumChildren "
     "GetChildObject(GetChildRequest,GetChildResponse) HasDynamicChildren "
     "DeleteChildObject(DeleteChildRequest,DeleteChildResponse) "
     "RearrangeChildObject(RearrangeChildRequest,RearrangeChildResponse) "
     "CreateChildObject(CreateChildRequest,CreateChildResponse) "
     "CanCreateChildObject(CanCreateChildRequest,CanCreateChildResponse) CanCreateType HasValue "
     "GetParameterDescriptor GetValue SetValue SetValueByRelativeSteps SuggestValue SetObjectInfo "
     "WriteToFile "
     "ReadFromFile WriteToBuffer ReadFromBuffer WriteToDatabase CopyFromDatabase HasDefaultSettings "
     "WriteAsDefaults RecallDefaultSettings GetProgramFromPool GetPerformanceFromPool DebugString "
     "CollectModulationTargets GetModulatedValuesAndSources"},
    {"ParameterDescriptorService", "API/Message/ParameterDescriptorMessages.proto",
     maker<ParameterDescriptorService>(),
     "GetDigest(GetParameterDescriptorDigestRequest,GetParameterDescriptorDigestResponse) "
     "GetMultipleDigests(GetParameterDescriptorMultipleDigestsRequest,"
     "GetParameterDescriptorMultipleDigestsResponse) "
     "IsValidValue GetValidValues ClipValue ConvertValueToText ConvertTextToValue IsAssociatedLeafObject "
     "GetModulationSourceObject GetValueGroup ConvertValueToStorage ConvertValueFromStorage"},
    {"SoundLibraryService", "API/Message/SoundLibraryMessages.proto", maker<SoundLibraryService>(),
     "CreateView DeleteView SetReadColumns SetSortCondition SetSearchCondition CountResults ReadRecords "
     "GetIndexOfRowID GetRowIDOfIndex GetRowIDVectorOfIndex GetCollectionMultiSampleList GetRowIdsForUuids "
     "GetStorageSize GetMultiSampleRemapTable RemapMultiSampleReferences ImportFile ImportFolder "
     "ImportFromBuffer "
     "UpdateObjectInfo ExportAll ExportLibrary ExportSoundList ExportSoundListBundle ExportToBuffer "
     "RebuildDatabase "
     "ReadRecord ReadMultipleRecords GetExampleRecord UpdateMetadata AddTag RemoveTag DeleteSound "
     "DeleteAllSoundsForType DuplicateSound GetUniqueStringValues GetIdsMatchingDataTypes "
     "GetSampleCollectionUuid "
     "GetCollectionNames GetAllSampleCollectionInfo GetInstruments GetTotalVelomirDataSize "
     "SetSampleCollectionPreload UpdateProgramInPerformance PerformSoundConversionTasks GenerateReport"},
    {"UndoService", "API/Message/UndoMessages.proto", maker<UndoService>(),
     "ClearUndoHistory GetStatus BeginNewTransaction Undo Redo ClearFutureTransactions SetDirty"},
};

// One rpc's expected name, plus the unqualified names of its request and response messages.
struct MethodRow
{
    std::string name;
    std::string request;
    std::string response;
};

// Splits the list on whitespace; a bare word W gives W, WRequest and WResponse. For
// Add(ClientAddRequest,ClientAddResponse), open is 3 and comma is 20. The request is the 16
// characters after the parenthesis. The response starts at 21 and runs 39 - 20 - 2 = 17
// characters, which is everything after the comma except the closing parenthesis. Each
// parenthesised word must hold a comma and end with ')'.
std::vector<MethodRow> rows_of(const char* methods)
{
    std::vector<MethodRow> rows;
    std::istringstream words(methods);
    std::string word;
    while (words >> word)
    {
        const auto open = word.find('(');
        if (open == std::string::npos)
        {
            rows.push_back({word, word + "Request", word + "Response"});
            continue;
        }
        const auto comma = word.find(',', open);
        rows.push_back({word.substr(0, open), word.substr(open + 1, comma - open - 1),
                        word.substr(comma + 1, word.size() - comma - 2)});
    }
    return rows;
}

// Value-parameterised over service_tables; it holds no state of its own.
class GeneratedServiceTest : public ::testing::TestWithParam<ServiceTable>
{
};

// For each service, checks the descriptor's identity. Then, for each rpc, it checks the position,
// the message types and the answer the generated base gives when the method is not overridden.
TEST_P(GeneratedServiceTest, MethodTableAndDefaultAnswers)
{
    const ServiceTable& table = GetParam();
    const std::unique_ptr<service> base = table.make();
    const google::protobuf::ServiceDescriptor* descriptor = base->GetDescriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->name(), table.name);
    EXPECT_EQ(descriptor->full_name(), std::string("ZelmProtocolMessage.") + table.name);
    EXPECT_EQ(descriptor->file()->name(), table.schema_file);

    const std::vector<MethodRow> rows = rows_of(table.methods);
    // ASSERT, so a count mismatch stops the test before method(i) is read past the end of either
    // list.
    ASSERT_EQ(descriptor->method_count(), static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const MethodRow& row = rows[i];
        SCOPED_TRACE(row.name);
        const google::protobuf::MethodDescriptor* method = descriptor->method(static_cast<int>(i));
        EXPECT_EQ(method->name(), row.name);
        EXPECT_EQ(method->index(), static_cast<int>(i));
        const google::protobuf::Message& request = base->GetRequestPrototype(method);
        EXPECT_EQ(request.GetDescriptor()->full_name(), "ZelmProtocolMessage." + row.request);
        // The request prototype must be the shared instance the message factory returns for its
        // type, not a separate copy.
        EXPECT_EQ(&request,
                  request.GetReflection()->GetMessageFactory()->GetPrototype(request.GetDescriptor()));
        EXPECT_EQ(base->GetResponsePrototype(method).GetDescriptor()->full_name(),
                  "ZelmProtocolMessage." + row.response);

        ServerChannelRecord record;
        // The base takes ownership of the channel. record outlives the channel, so its counts can
        // be read afterwards.
        base->call_method(method, request, std::make_unique<RecordingServerChannel>(record));
        EXPECT_EQ(record.errors, 1);
        EXPECT_EQ(record.sends, 0);
        EXPECT_EQ(record.application_error, rpc_response_header::METHOD_NOT_IMPLEMENTED);
        EXPECT_EQ(record.error_text, "Method " + row.name + "() not implemented.");
        EXPECT_TRUE(record.deleted); // the reply owns the channel once it has answered
    }
}

// The name lambda labels each instance with its service name, which must be a valid test-name
// identifier.
INSTANTIATE_TEST_SUITE_P(AllServices, GeneratedServiceTest, ::testing::ValuesIn(service_tables),
                         [](const ::testing::TestParamInfo<ServiceTable>& testInfo)
                         { return testInfo.param.name; });

TEST(GeneratedServiceBaseTest, AnOverrideIsReachedByItsOwnIndexOnly)
{
    // Overrides only SetValue, which is index 18 in the ObjectService table.
    struct Overriding : ObjectService
    {
        void SetValue(const SetValueRequest& request, reply<SetValueResponse> answer) override
        {
            ++calls;
            seen_type = request.change_type();
            answer.send(SetValueResponse());
        }
        int calls = 0;
        int seen_type = -1;
    };
    Overriding implementation;
    const google::protobuf::ServiceDescriptor* descriptor = ObjectService::descriptor();
    EXPECT_EQ(descriptor, implementation.GetDescriptor());
    for (int i = 0; i < descriptor->method_count(); ++i)
    {
        ServerChannelRecord record;
        // New() gives a mutable request of each method's own type, made from its prototype.
        std::unique_ptr<google::protobuf::Message> request(
            implementation.GetRequestPrototype(descriptor->method(i)).New());
        // Only index 18 gets a non-default field, so the override can show it received this object
        // as a SetValueRequest.
        if (i == 18)
            static_cast<SetValueRequest&>(*request).set_change_type(OBJECT_CHANGED_INTERNALLY);
        implementation.call_method(descriptor->method(i), *request,
                                   std::make_unique<RecordingServerChannel>(record));
        // Index 18 answers once through send. Every other index falls through to the default body
        // and answers with one error.
        EXPECT_EQ(record.sends, i == 18 ? 1 : 0) << i;
        EXPECT_EQ(record.errors, i == 18 ? 0 : 1) << i;
    }
    // Across all the methods, exactly one dispatch reached the override.
    EXPECT_EQ(implementation.calls, 1);
    EXPECT_EQ(implementation.seen_type, 1); // the request reached the override as its own type
}

TEST(GeneratedServiceBaseTest, AMethodIndexOutsideTheServiceIsAFatalReportAndNoAnswer)
{
    ClientService base;
    // A method of a longer service: its index is beyond the seven rpcs of this one.
    const google::protobuf::MethodDescriptor* foreign = SoundLibraryService::descriptor()->method(44);
    ServerChannelRecord record;
    // Each entry point that looks up a method by index must raise the same fatal report instead of
    // returning.
    const std::function<void()> calls[] = {
        [&]
        { base.call_method(foreign, ClientPingRequest(), std::make_unique<RecordingServerChannel>(record)); },
        [&] { (void)base.GetRequestPrototype(foreign); },
        [&] { (void)base.GetResponsePrototype(foreign); },
    };
    for (const auto& call : calls)
    {
        try
        {
            call();
            // Reached only when call() returns normally.
            ADD_FAILURE() << "no fatal report";
        }
        catch (const google::protobuf::FatalException& report)
        {
            EXPECT_EQ(std::string(report.message()), "Bad method index; this should never happen.");
            // The report names the generated source of the service whose base was called, not the
            // source of the method's own service.
            EXPECT_NE(std::string(report.filename()).find("ClientMessages.zmqrpc.cc"), std::string::npos);
        }
    }
    // The counts are summed over all three calls; only call_method was given a channel.
    EXPECT_EQ(record.sends + record.errors, 0);
    EXPECT_TRUE(record.deleted); // unanswered, and freed with the failed dispatch
}

TEST(GeneratedStubTest, NamesTheServiceAndTheMethodByPosition)
{
    RpcChannelRecord record;
    {
        // true hands the heap channel to the stub, which deletes it when destroyed at the end of
        // this block. Without an explicit name, the stub sends its own service's name.
        ObjectService_Stub stub(new RecordingRpcChannel(record), true);
        rpc call;
        SetValueResponse response;
        stub.SetValue(SetValueRequest(), &response, &call, nullptr);
        EXPECT_EQ(record.service_name, "ObjectService");
        ASSERT_NE(record.method, nullptr);
        EXPECT_EQ(record.method->name(), "SetValue");
        // The stub passes a method descriptor, so the method's position in the service is what
        // identifies the rpc.
        EXPECT_EQ(record.method->index(), 18);
    }
    EXPECT_TRUE(record.deleted);

    // A channel on the stack that shares record. It is given to the stub below with ownership
    // false and the name Renamed, so the stub must leave it alone and send that name instead.
    RecordingRpcChannel kept(record);
    // Reset because the owned channel in the first block has already set it.
    record.deleted = false;
    {
        // Same request and response types: only the method tells the two apart.
        FileSystemService_Stub stub(&kept, "Renamed", false);
        rpc first;
        rpc second;
        GetRootPathResponse response;
        stub.GetExternalRootPath(GetRootPathRequest(), &response, &first, nullptr);
        EXPECT_EQ(record.service_name, "Renamed");
        EXPECT_EQ(record.method->name(), "GetExternalRootPath");
        stub.GetRootPath(GetRootPathRequest(), &response, &second, nullptr);
        EXPECT_EQ(record.method->name(), "GetRootPath");
    }
    // The stub did not delete a channel it did not own.
    EXPECT_FALSE(record.deleted);

    // Constructing and destroying an owning stub with a null channel must not fail.
    UndoService_Stub without_channel(nullptr, true); // nothing to delete
}

/** A generated stub calling a generated service base through a real server over loopback TCP. */
class GeneratedStubCallTest : public ::testing::Test
{
protected:
    // Builds the server application and server, registers the double, and binds to the reserved
    // TCP endpoint. It then builds a client application and two stubs, each owning its own new
    // channel to that endpoint. renamed sends NoSuchService, a name no registered service has, so
    // the server answers NO_SUCH_SERVICE.
    GeneratedStubCallTest()
    {
        application_options options;
        options.context = &context;
        server_app = std::make_unique<application>(options);
        rpc_server = std::make_unique<server>(*server_app);
        rpc_server->register_service(&objects);
        const std::string& endpoint = tcp.get();
        rpc_server->bind(endpoint);
        client_app = std::make_unique<application>(options);
        // release() moves the channel out of its unique_ptr into the stub, which owns it because
        // of the true.
        stub = std::make_unique<ObjectService_Stub>(client_app->create_rpc_channel(endpoint).release(), true);
        renamed = std::make_unique<ObjectService_Stub>(client_app->create_rpc_channel(endpoint).release(),
                                                       std::string("NoSuchService"), true);
    }

    // Resets in a fixed order rather than relying on reverse declaration order, which would
    // destroy rpc_server before server_app and destroy objects after both. The order is: stubs and
    // their channels, then the client, then replies the double still keeps, then the server
    // application, then the server.
    ~GeneratedStubCallTest() override
    {
        stub.reset();
        renamed.reset();
        client_app.reset();
        // Requests for "later" stay unanswered in the double; they are released here, ahead of
        // server_app.
        objects.drop_kept();
        server_app.reset();
        rpc_server.reset();
    }

    // Builds a GetIDRequest with text as object_path. The tests expect the double's answer to
    // depend on this path.
    static GetIDRequest path(const std::string& text)
    {
        GetIDRequest request;
        request.set_object_path(text);
        return request;
    }

    // Declared first so it is destroyed last, after every socket made from it.
    zmq::context_t context{1, 1023};
    // The server binds to this string and both channels connect to it.
    const test::reserved_tcp_endpoint tcp;
    ObjectServiceDouble objects;
    std::unique_ptr<application> server_app;
    std::unique_ptr<server> rpc_server;
    std::unique_ptr<application> client_app;
    std::unique_ptr<ObjectService_Stub> stub;
    std::unique_ptr<ObjectService_Stub> renamed;
};

TEST_F(GeneratedStubCallTest, SynchronousCallReturnsTheParsedResponse)
{
    GetIDResponse response;
    // The test expects the double to answer path a/b with object id 3, parsed into response before
    // the call returns.
    stub->GetID(path("a/b"), &response, 60000);
    EXPECT_EQ(response.object_id(), 3);
}

// Each synchronous failure throws an rpc_error; its status, application code, message and what()
// text are checked together.
TEST_F(GeneratedStubCallTest, SynchronousFailuresThrowRpcError)
{
    struct Case
    {
        const char* name;
        std::function<void()> call;
        int status;
        int application_error;
        const char* error;
        const char* what;
    };
    HasValueResponse has_value;
    GetIDResponse id;
    // what() reads "status: NAME(code): message", dropping the message part when it is empty and
    // the code for DEADLINE_EXCEEDED. Deadlines of 0, -2 and 20 ms all end as DEADLINE_EXCEEDED,
    // while -1 in the next test waits without limit.
    const Case cases[] = {
        {"rpc on the default body", [&] { stub->HasValue(HasValueRequest(), &has_value, 60000); },
         rpc::status::APPLICATION_ERROR, rpc_response_header::METHOD_NOT_IMPLEMENTED,
         "Method HasValue() not implemented.",
         "status: APPLICATION_ERROR(-5): Method HasValue() not implemented."},
        {"service not registered", [&] { renamed->GetID(path("x"), &id, 60000); },
         rpc::status::APPLICATION_ERROR, rpc_response_header::NO_SUCH_SERVICE, "",
         "status: APPLICATION_ERROR(-2)"},
        {"service's own error", [&] { stub->GetID(path("unserialisable"), &id, 60000); },
         rpc::status::APPLICATION_ERROR, -9, "could not answer",
         "status: APPLICATION_ERROR(-9): could not answer"},
        {"never answered, deadline 0", [&] { stub->GetID(path("later"), &id, 0); },
         rpc::status::DEADLINE_EXCEEDED, 0, "", "status: DEADLINE_EXCEEDED"},
        {"never answered, negative deadline", [&] { stub->GetID(path("later"), &id, -2); },
         rpc::status::DEADLINE_EXCEEDED, 0, "", "status: DEADLINE_EXCEEDED"},
        {"never answered, short deadline", [&] { stub->GetID(path("later"), &id, 20); },
         rpc::status::DEADLINE_EXCEEDED, 0, "", "status: DEADLINE_EXCEEDED"},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        try
        {
            each.call();
            // Reached only when the call returns without throwing.
            ADD_FAILURE() << "no rpc_error";
        }
        catch (const rpc_error& failure)
        {
            const rpc_error copy = failure; // thrown by value
            EXPECT_EQ(copy.status, each.status);
            EXPECT_EQ(copy.application_error_code, each.application_error);
            EXPECT_EQ(copy.error_message, each.error);
            EXPECT_STREQ(copy.what(), each.what);
        }
    }
}

TEST_F(GeneratedStubCallTest, WithoutDeadlineASynchronousCallWaitsForALateAnswer)
{
    GetIDResponse response;
    // With deadline -1 the call blocks without limit. It runs on its own thread so the test can
    // answer it.
    std::thread caller([&] { stub->GetID(path("later"), &response, -1); });
    // Takes the one reply the double kept for the later request; sending through it is what
    // unblocks the caller.
    std::vector<reply<GetIDResponse>> kept = objects.take_kept(1);
    GetIDResponse late;
    late.set_object_id(99);
    kept[0].send(late);
    // Joined before response is read, because the caller thread writes it.
    caller.join();
    EXPECT_EQ(response.object_id(), 99);
}

TEST_F(GeneratedStubCallTest, AsynchronousCallsCompleteThroughTheRpcAndTheClosure)
{
    rpc with_closure;
    // The deadline goes on the rpc object, since the asynchronous form takes no deadline argument.
    with_closure.set_deadline_ms(60000);
    GetIDResponse first;
    Completion completion;
    stub->GetID(path("abcd"), &first, &with_closure, &completion);
    // wait() is true once the closure has run; status and response are read only after that.
    ASSERT_TRUE(completion.wait());
    EXPECT_EQ(with_closure.get_status(), rpc::status::OK);
    EXPECT_EQ(first.object_id(), 4);

    rpc without_closure;
    HasValueResponse second;
    // With no closure, the caller waits on the rpc itself.
    stub->HasValue(HasValueRequest(), &second, &without_closure, nullptr);
    without_closure.wait();
    EXPECT_EQ(without_closure.get_status(), rpc::status::APPLICATION_ERROR);
    EXPECT_EQ(without_closure.get_application_error_code(), rpc_response_header::METHOD_NOT_IMPLEMENTED);
}
/** Keeps what the generator writes, by file name. */
class MemoryGeneratorContext : public google::protobuf::compiler::GeneratorContext
{
public:
    // Collects the generator's output in memory so tests can search the text without writing
    // files. The generator takes ownership of the returned stream, which writes into
    // files[filename].
    google::protobuf::io::ZeroCopyOutputStream* Open(const std::string& filename) override
    {
        return new google::protobuf::io::StringOutputStream(&files[filename]);
    }

    // std::map keeps each string at a stable address, so a stream opened earlier stays valid while
    // later files are added.
    std::map<std::string, std::string> files;
};

TEST(ServiceGeneratorTest, SchemasMadeInMemory)
{
    // One pool serves all cases. The imported file is built first so a schema that depends on
    // c/Imported.proto resolves, and each case uses a distinct file name so BuildFile accepts it.
    google::protobuf::DescriptorPool pool;
    google::protobuf::FileDescriptorProto imported;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
        R"(name: "c/Imported.proto" package: "c" syntax: "proto3" message_type { name: "Msg" })", &imported));
    ASSERT_NE(pool.BuildFile(imported), nullptr);

    struct Case
    {
        const char* name;
        const char* schema; // a FileDescriptorProto in text form
        const char* parameter;
        bool generated;
        const char* error;
        std::vector<std::string> in_header;
        std::vector<std::string> in_source;
    };
    // generated says whether a header and a source are expected. error is the exact text expected,
    // and empty means Generate returns true, so the no-service case succeeds yet writes nothing.
    // The first case checks that a dotted package becomes nested namespaces, that a nested type is
    // joined with an underscore, and that the source looks up its second method by index 1.
    const Case cases[] = {
        {"dotted package, nested and imported types",
         R"(name: "x/Nested.proto" package: "a.b" syntax: "proto3" dependency: "c/Imported.proto"
            message_type { name: "Outer" nested_type { name: "Inner" } }
            service { name: "S"
              method { name: "M" input_type: ".a.b.Outer.Inner" output_type: ".a.b.Outer" }
              method { name: "N" input_type: ".c.Msg" output_type: ".c.Msg" } })",
         "",
         true,
         "",
         {"#include \"x/Nested.pb.h\"", "namespace a\n{\nnamespace b\n{\n",
          "class S : public ::zmqrpc::service",
          "virtual void M(const ::a::b::Outer_Inner& request, ::zmqrpc::reply<::a::b::Outer> reply);",
          "virtual void N(const ::c::Msg& request, ::zmqrpc::reply<::c::Msg> reply);", "class S_Stub",
          "} // namespace b\n} // namespace a\n"},
         {"#include \"x/Nested.zmqrpc.h\"", "find_service_file(\"x/Nested.proto\")",
          "\"Method M() not implemented.\"", "\"Method N() not implemented.\"",
          "file_service_descriptor()->method(1)"}},
        {"no package",
         R"(name: "Plain.proto" syntax: "proto3" message_type { name: "Msg" }
            service { name: "P" method { name: "Go" input_type: ".Msg" output_type: ".Msg" } })",
         "",
         true,
         "",
         {"virtual void Go(const ::Msg& request, ::zmqrpc::reply<::Msg> reply);"},
         {"\"Method Go() not implemented.\""}},
        {"no service",
         R"(name: "Messages.proto" package: "m" message_type { name: "Msg" })",
         "",
         false,
         "",
         {},
         {}},
        {"two services",
         R"(name: "Two.proto" package: "two" message_type { name: "Msg" }
            service { name: "First" } service { name: "Second" })",
         "",
         false,
         "Two.proto declares more than one service",
         {},
         {}},
        {"an option",
         R"(name: "Option.proto" package: "option" service { name: "S" })",
         "lite",
         false,
         "protoc-gen-zmqrpc takes no options, got \"lite\"",
         {},
         {}},
    };
    const zmqrpc::generator::service_generator generator;
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        google::protobuf::FileDescriptorProto schema;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(each.schema, &schema));
        // Built in the shared pool, so each schema's dependency must already be there.
        const google::protobuf::FileDescriptor* file = pool.BuildFile(schema);
        ASSERT_NE(file, nullptr);
        MemoryGeneratorContext context;
        std::string error;
        // Success must match an empty expected error, so a failure that leaves the error text
        // empty also fails this check.
        EXPECT_EQ(generator.Generate(file, each.parameter, &context, &error),
                  std::string(each.error).empty());
        EXPECT_EQ(error, each.error);
        // ASSERT, so a case with the wrong number of files stops here before its text is searched.
        ASSERT_EQ(context.files.size(), each.generated ? 2u : 0u);
        if (!each.generated)
            continue;
        // Strips .proto, so x/Nested.proto gives x/Nested and the files x/Nested.zmqrpc.h and
        // x/Nested.zmqrpc.cc.
        const std::string stem = file->name().substr(0, file->name().size() - std::string(".proto").size());
        const std::string& header = context.files[stem + ".zmqrpc.h"];
        const std::string& source = context.files[stem + ".zmqrpc.cc"];
        // Substring checks only: each listed fragment must appear somewhere, in any order.
        for (const std::string& text : each.in_header)
            EXPECT_NE(header.find(text), std::string::npos) << text << "\nnot in\n" << header;
        for (const std::string& text : each.in_source)
            EXPECT_NE(source.find(text), std::string::npos) << text << "\nnot in\n" << source;
    }
}
} // namespace
} // namespace zmqrpc
