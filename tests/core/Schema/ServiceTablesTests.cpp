// Method tables of the client, file-system, undo and event services: a method's position is the index
// the generated service dispatches by, so the order matters as much as the names.

#include "ServiceTable.h"

using SchemaTest::ExpectServiceMethods;

// The seven client methods in dispatch order. Quit takes the ServerQuit pair and SetDateTime and
// Checkpoint carry no Client prefix, so these type names cannot be derived from the method name.
TEST(ServiceTables, ClientService)
{
    ExpectServiceMethods(
        "ZelmProtocolMessage.ClientService",
        {
            {"IdentifyServer", "ClientIdentifyServerRequest", "ClientIdentifyServerResponse"},
            {"Add", "ClientAddRequest", "ClientAddResponse"},
            {"Remove", "ClientRemoveRequest", "ClientRemoveResponse"},
            {"SetDateTime", "SetDateTimeRequest", "SetDateTimeResponse"},
            {"Ping", "ClientPingRequest", "ClientPingResponse"},
            {"Quit", "ServerQuitRequest", "ServerQuitResponse"},
            {"Checkpoint", "CheckpointRequest", "CheckpointResponse"},
        });
}

// GetExternalRootPath and GetRootPath take and return the same GetRootPath pair, so only their
// names and positions 0 and 1 tell them apart.
TEST(ServiceTables, FileSystemServiceSharesTheRootPathPair)
{
    ExpectServiceMethods(
        "ZelmProtocolMessage.FileSystemService",
        {
            {"GetExternalRootPath", "GetRootPathRequest", "GetRootPathResponse"},
            {"GetRootPath", "GetRootPathRequest", "GetRootPathResponse"},
            {"GetFileList", "GetFileListRequest", "GetFileListResponse"},
            {"Synchronize", "SynchronizeRequest", "SynchronizeResponse"},
            {"WriteGlobalSettings", "WriteGlobalSettingsRequest", "WriteGlobalSettingsResponse"},
            {"WriteFile", "WriteFileRequest", "WriteFileResponse"},
            {"ReadFile", "ReadFileRequest", "ReadFileResponse"},
            {"DeleteFile", "DeleteFileRequest", "DeleteFileResponse"},
            {"StartSystemUpdate", "StartSystemUpdateRequest", "StartSystemUpdateResponse"},
            {"GetCalibrationData", "GetCalibrationDataRequest", "GetCalibrationDataResponse"},
            {"SetCalibrationData", "SetCalibrationDataRequest", "SetCalibrationDataResponse"},
            {"GetAvailableUserStorageSpace", "GetAvailableUserStorageSpaceRequest",
             "GetAvailableUserStorageSpaceResponse"},
            {"GetFolderSize", "GetFolderSizeRequest", "GetFolderSizeResponse"},
            {"GetFileSize", "GetFileSizeRequest", "GetFileSizeResponse"},
        });
}

// ClearFutureTransactions must stay at index 5 and SetDirty at index 6. Swapping them would keep
// every name and type yet change which call each index reaches.
TEST(ServiceTables, UndoServiceOrdersClearFutureBeforeSetDirty)
{
    ExpectServiceMethods(
        "ZelmProtocolMessage.UndoService",
        {
            {"ClearUndoHistory", "ClearUndoHistoryRequest", "ClearUndoHistoryResponse"},
            {"GetStatus", "GetStatusRequest", "GetStatusResponse"},
            {"BeginNewTransaction", "BeginNewTransactionRequest", "BeginNewTransactionResponse"},
            {"Undo", "UndoRequest", "UndoResponse"},
            {"Redo", "RedoRequest", "RedoResponse"},
            {"ClearFutureTransactions", "ClearFutureTransactionsRequest", "ClearFutureTransactionsResponse"},
            {"SetDirty", "SetDirtyRequest", "SetDirtyResponse"},
        });
}

// Three event methods; adding a fourth or marking one as streaming would fail the count or
// streaming checks.
TEST(ServiceTables, EventService)
{
    ExpectServiceMethods("ZelmProtocolMessage.EventService",
                         {
                             {"NoteOn", "NoteOnRequest", "NoteOnResponse"},
                             {"NoteOff", "NoteOffRequest", "NoteOffResponse"},
                             {"RawMidiMessage", "RawMidiMessageRequest", "RawMidiMessageResponse"},
                         });
}
