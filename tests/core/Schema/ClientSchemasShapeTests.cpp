// The client, notification, file-system, undo and event schemas declaration by declaration: field
// numbers, types, labels, oneofs, deprecations and the declared order, which is part of each schema
// even where it differs from number order.

#include "SchemaShape.h"

using SchemaTest::ExpectFileShape;

// Expectations for ServerPublishMessage and the notification payloads it can carry; each string is
// one message or enum, with its fields in declared order and with their numbers, types and labels.
TEST(ClientSchemasShape, ServerMessages)
{
    // The oneof numbers run in separated blocks (10-11, 20-22, 40-46, 60-64, 80, 100, 300-306,
    // 400, 600-601, 700), and 63 is absent. Their declared order does not follow the message list:
    // server_quitting = 10 comes before server_ping = 11, and object_child_changed = 60 is
    // declared ahead of the added and removed members. NotifyObjectChildRemoved travels as
    // object_child_deleted. The header repeats only field 1, int64 object_id, so the bytes of a
    // full ServerPublishMessage also parse as a header, with the oneof skipped as unknown fields.
    // Both enums begin with a zero value, as proto3 requires.
    ExpectFileShape(
        "API/Message/ServerMessages.proto",
        {
            "ServerPing {}",
            "ServerQuitting {}",
            "NotifyObjectDeleted {}",
            "NotifyObjectRenamed { string name = 1 }",
            "NotifyObjectValueAboutToChange {}",
            "NotifyObjectValueChanged { Value value = 1; string value_as_text = 2 }",
            "NotifyObjectEnablementChanged { bool enabled = 1 }",
            "NotifyObjectValueDescriptorReassigned { int64 value_descriptor_id = 1 }",
            "NotifyObjectInfoChanged { ObjectInfo info = 1 }",
            "NotifyObjectRecallStarted {}",
            "NotifyObjectRecallCompleted {}",
            "NotifyObjectDatabaseIdChanged { bytes uuid = 1; int64 row_id = 2; bytes copied_from_uuid = 3; "
            "int64 copied_from_row_id = 4; bool changed_during_write = 5 }",
            "NotifyObjectChildAboutToChange { int32 child_index = 1; int64 child_object_id = 2 }",
            "NotifyObjectChildAdded { int32 start_index = 1; repeated int64 child_object_id = 2 }",
            "NotifyObjectChildRemoved { int32 start_index = 1; int32 num_objects = 2 }",
            "NotifyObjectChildRearranged { repeated int32 index = 1 }",
            "NotifyObjectChildChanged { int32 child_index = 1; int64 new_child_object_id = 2; "
            "int64 old_child_object_id = 3 }",
            "NotifyParameterDescriptorChanged {}",
            "NotifyUndoStatusChanged { UndoStatus status = 1 }",
            "NotifySoundLibrarySoundAdded { repeated int64 id_range = 1 }",
            "NotifySoundLibrarySoundRemoved { repeated int64 id_range = 1 }",
            "NotifySoundLibrarySoundChanged { repeated int64 id_range = 1 }",
            "NotifySoundLibrarySampleCollectionAdded { repeated string name = 1; repeated string uuid = 2 }",
            "NotifySoundLibrarySampleCollectionRemoved { "
            "repeated string name = 1; repeated string uuid = 2 }",
            "NotifySoundDatabaseViewUpdated {}",
            "NotifySoundLibrarySampleCollectionPreloadChanged { bytes uuid = 1; bool preload = 2 }",
            "NotifyPerformanceMixerFeedback { repeated int64 feedback_object_id = 1 }",
            "NotifyCheckpoint { uint32 checkpoint_id = 1 }",
            "NotifySynthRunningChanged { bool running = 1 }",
            "NotifyPanelLayerSelectionChanged { uint32 layer_index = 1 }",
            "ServerPublishMessageHeader { int64 object_id = 1 }",
            "enum ServerPublishMessageHeader.Constants { SERVER_UNUSED = 0; MAX_MESSAGE_SIZE_BYTES = 16 }",
            "ServerPublishMessage { int64 object_id = 1; oneof server_message_type { "
            "ServerQuitting server_quitting = 10; "
            "ServerPing server_ping = 11; "
            "NotifyObjectDeleted object_deleted = 20; "
            "NotifyObjectEnablementChanged object_enablement_changed = 21; "
            "NotifyObjectRenamed object_renamed = 22; "
            "NotifyObjectValueAboutToChange object_value_about_to_change = 40; "
            "NotifyObjectValueChanged object_value_changed = 41; "
            "NotifyObjectValueDescriptorReassigned object_value_descriptor_reassigned = 42; "
            "NotifyObjectInfoChanged object_info_changed = 43; "
            "NotifyObjectDatabaseIdChanged object_database_id_changed = 44; "
            "NotifyObjectRecallStarted object_recall_started = 45; "
            "NotifyObjectRecallCompleted object_recall_completed = 46; "
            "NotifyObjectChildChanged object_child_changed = 60; "
            "NotifyObjectChildAdded object_child_added = 61; "
            "NotifyObjectChildRemoved object_child_deleted = 62; "
            "NotifyObjectChildRearranged object_child_rearranged = 64; "
            "NotifyParameterDescriptorChanged parameter_descriptor_changed = 80; "
            "NotifyUndoStatusChanged undo_status_changed = 100; "
            "NotifySoundLibrarySoundAdded sound_library_sound_added = 300; "
            "NotifySoundLibrarySoundRemoved sound_library_sound_removed = 301; "
            "NotifySoundLibrarySoundChanged sound_library_sound_changed = 302; "
            "NotifySoundLibrarySampleCollectionAdded sound_library_sample_collection_added = 303; "
            "NotifySoundLibrarySampleCollectionRemoved sound_library_sample_collection_removed = 304; "
            "NotifySoundDatabaseViewUpdated sound_database_view_updated = 305; "
            "NotifySoundLibrarySampleCollectionPreloadChanged "
            "sound_library_sample_collection_preload_changed = 306; "
            "NotifyPerformanceMixerFeedback performance_mixer_feedback = 400; "
            "NotifyCheckpoint checkpoint = 600; "
            "NotifySynthRunningChanged synth_running_changed = 601; "
            "NotifyPanelLayerSelectionChanged panel_layer_selected = 700 } }",
            "enum ServerConstants { UNUSED = 0; SERVER_HEARTBEAT_INTERVAL_MS = 1000 }",
        });
}

// Connection, identification, ping, quit, checkpoint and clock-setting messages, recorded as they
// are declared.
TEST(ClientSchemasShape, ClientMessages)
{
    // ClientIdentifyServerResponse is declared in the order 1, 2, 4, 5, 3, then 6 to 10, with the
    // deprecated api_version_minor = 5 kept in place. ClientAddResponse declares rejection_reason
    // = 4 ahead of synth_is_unavailable = 3. These strings record that declared order rather than
    // number order. Every response here except the empty ClientPingResponse carries QueryResult
    // result = 1, and SetDateTimeRequest splits the time into six uint32 fields.
    ExpectFileShape(
        "API/Message/ClientMessages.proto",
        {
            "ClientIdentifyServerRequest {}",
            "ClientIdentifyServerResponse { QueryResult result = 1; string api_name = 2; int32 api_version = "
            "4; "
            "int32 api_version_minor = 5 [deprecated]; string product_name_code = 3; string product_name = "
            "6; "
            "string product_version = 7; string unique_system_id = 8; string system_architecture = 9; "
            "string product_model_name = 10 }",
            "ClientAddRequest { string client_name = 1; string client_version = 2 }",
            "ClientAddResponse { QueryResult result = 1; int32 client_id = 2; string rejection_reason = 4; "
            "bool synth_is_unavailable = 3 }",
            "ClientRemoveRequest { int32 client_id = 1 }",
            "ClientRemoveResponse { QueryResult result = 1 }",
            "ClientPingRequest { int32 client_id = 1 }",
            "ClientPingResponse {}",
            "ServerQuitRequest {}",
            "ServerQuitResponse { QueryResult result = 1 }",
            "CheckpointRequest {}",
            "CheckpointResponse { QueryResult result = 1; uint32 checkpoint_id = 2 }",
            "SetDateTimeRequest { uint32 year = 1; uint32 month = 2; uint32 day = 3; uint32 hour = 4; "
            "uint32 minute = 5; uint32 second = 6 }",
            "SetDateTimeResponse { QueryResult result = 1 }",
        });
}

// File listing, reading, writing, deletion, update, calibration and size queries, in declared
// order.
TEST(ClientSchemasShape, FileSystemMessages)
{
    // GetFileListResponse.FileNode is named through its enclosing message and is listed right
    // after it. It refers to itself through child_node, so a listing can form a tree of any depth,
    // and it declares size_bytes = 4 before child_node = 3. Node sizes are int64, while the
    // folder, file and free-space sizes are uint64. override_path_safety_checks is a string in
    // both the write and delete requests, but it is numbered 4 in one and 3 in the other.
    // GetFolderSizeResponse and GetFileSizeResponse have identical field lists.
    ExpectFileShape(
        "API/Message/FileSystemMessages.proto",
        {
            "GetRootPathRequest {}",
            "GetRootPathResponse { QueryResult result = 1; string root_path = 2 }",
            "GetFileListRequest { string folder_path = 1; bool recurse_directories = 2 }",
            "GetFileListResponse { QueryResult result = 1; repeated GetFileListResponse.FileNode file_node = "
            "2 }",
            "GetFileListResponse.FileNode { string name = 1; bool is_folder = 2; int64 size_bytes = 4; "
            "repeated GetFileListResponse.FileNode child_node = 3 }",
            "SynchronizeRequest {}",
            "SynchronizeResponse { QueryResult result = 1 }",
            "WriteGlobalSettingsRequest {}",
            "WriteGlobalSettingsResponse { QueryResult result = 1 }",
            "WriteFileRequest { string file_path = 1; uint64 file_offset_bytes = 2; bytes buffer = 3; "
            "string override_path_safety_checks = 4 }",
            "WriteFileResponse { QueryResult result = 1 }",
            "ReadFileRequest { string file_path = 1; uint64 file_offset_bytes = 2; uint64 read_bytes = 3 }",
            "ReadFileResponse { QueryResult result = 1; bytes buffer = 2 }",
            "DeleteFileRequest { string file_path = 1; bool recursive = 2; string "
            "override_path_safety_checks = 3 }",
            "DeleteFileResponse { QueryResult result = 1 }",
            "StartSystemUpdateRequest { string updater_path = 1 }",
            "StartSystemUpdateResponse { QueryResult result = 1; string result_string = 2 }",
            "GetCalibrationDataRequest {}",
            "GetCalibrationDataResponse { QueryResult result = 1; bytes calibration_data = 2 }",
            "SetCalibrationDataRequest { bytes calibration_data = 1 }",
            "SetCalibrationDataResponse { QueryResult result = 1 }",
            "GetAvailableUserStorageSpaceRequest { int32 device_index = 1 }",
            "GetAvailableUserStorageSpaceResponse { "
            "QueryResult result = 1; uint64 available_space_bytes = 2 }",
            "GetFolderSizeRequest { string folder_path = 1; bool recurse = 2 }",
            "GetFolderSizeResponse { QueryResult result = 1; uint64 used_bytes = 2 }",
            "GetFileSizeRequest { string file_path = 1 }",
            "GetFileSizeResponse { QueryResult result = 1; uint64 used_bytes = 2 }",
        });
}

// Undo-history control messages, one request and response pair per operation.
TEST(ClientSchemasShape, UndoMessages)
{
    // Every request names its undo manager as int64 undo_manager_id = 1, and only
    // BeginNewTransactionRequest and UndoRequest add a second field. Every response carries
    // QueryResult result = 1, and GetStatusResponse alone adds UndoStatus at 2, the same type that
    // NotifyUndoStatusChanged carries.
    ExpectFileShape("API/Message/UndoMessages.proto",
                    {
                        "ClearUndoHistoryRequest { int64 undo_manager_id = 1 }",
                        "ClearUndoHistoryResponse { QueryResult result = 1 }",
                        "GetStatusRequest { int64 undo_manager_id = 1 }",
                        "GetStatusResponse { QueryResult result = 1; UndoStatus status = 2 }",
                        "BeginNewTransactionRequest { int64 undo_manager_id = 1; string action_name = 2 }",
                        "BeginNewTransactionResponse { QueryResult result = 1 }",
                        "UndoRequest { int64 undo_manager_id = 1; bool current_transaction_only = 2 }",
                        "UndoResponse { QueryResult result = 1 }",
                        "RedoRequest { int64 undo_manager_id = 1 }",
                        "RedoResponse { QueryResult result = 1 }",
                        "SetDirtyRequest { int64 undo_manager_id = 1 }",
                        "SetDirtyResponse { QueryResult result = 1 }",
                        "ClearFutureTransactionsRequest { int64 undo_manager_id = 1 }",
                        "ClearFutureTransactionsResponse { QueryResult result = 1 }",
                    });
}

// Note and raw MIDI event messages.
TEST(ClientSchemasShape, EventMessages)
{
    // Both note requests share one layout, with channel, note, velocity and is_internal at 1 to 4.
    // They are declared before both note responses, unlike the request-then-response pairing
    // elsewhere. RawMidiMessageRequest carries the message as bytes and moves is_internal to 2.
    ExpectFileShape(
        "API/Message/EventMessages.proto",
        {
            "NoteOnRequest { int32 channel = 1; int32 note = 2; int32 velocity = 3; bool is_internal = 4 }",
            "NoteOffRequest { int32 channel = 1; int32 note = 2; int32 velocity = 3; bool is_internal = 4 }",
            "NoteOnResponse { QueryResult result = 1 }",
            "NoteOffResponse { QueryResult result = 1 }",
            "RawMidiMessageRequest { bytes midi_message = 1; bool is_internal = 2 }",
            "RawMidiMessageResponse { QueryResult result = 1 }",
        });
}
