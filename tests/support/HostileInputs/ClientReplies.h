#pragma once

#include "API/Client/Client.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/*
    A hostile server's replies and notifications into a real client, while the client does what an
    editor does with a server: it looks objects up, walks their children and parents, reads and edits
    values and their descriptors, opens views of the sound library and reads their pages, lists,
    downloads and uploads files and asks the undo manager.
*/
namespace HostileInputs
{

/** A client of the API that the framework's servers speak. Its thread ends before the client's own
    part goes, so that the thread never runs on a client that is half taken apart.
*/
class EditorClient : public Corvane::Client
{
public:
    ~EditorClient() override { WakeThread(); }

    const char* GetApiName() override { return "Corvane Development"; }
    int32_t GetApiVersion() override { return 1; }
};

/** The kinds of the input's records. */
enum class ClientRecord : uint8_t
{
    operation = 0,    // one thing the client does (ClientOperation and its arguments)
    answer = 1,       // the server's answer to the next request that reaches it (AnswerForm)
    notification = 2, // a notification the server publishes now
};

/** What the client does; each operation names it with its first byte, the arguments follow. Slots
    hold the objects and views that the operations make: a slot byte is taken modulo their count.
*/
enum class ClientOperation : uint8_t
{
    findByPath = 0,   // the path as text; into the next object slot
    findById = 1,     // the id as 8 bytes, least significant first; into the next object slot
    child = 2,        // slot, child index; the child into the next object slot
    parent = 3,       // slot; the parent into the next object slot
    read = 4,         // slot; children, names, value, value text, descriptor
    setValue = 5,     // slot, value as 4 bytes, least significant first
    editChildren = 6, // slot, what (0 create, 1 delete, 2 rearrange), index, count
    release = 7,      // slot
    descriptor = 8,   // descriptor id as 8 bytes; its texts and ranges
    openView = 9,     // a CreateViewRequest; into the next view slot, then its first page
    readPage = 10,    // view slot, offset, limit
    listFiles = 11,   // recursive byte, folder path as text
    download = 12,    // file path as text
    upload = 13,      // path length byte, path, the file's bytes
    undo = 14,        // slot, what (0 status, 1 undo, 2 redo, 3 begin, 4 clear, 5 dirty)
    library = 15,     // what (0 collections, 1 ids, 2 record, 3 unique values), argument byte
    checkpoint = 16,  // none
    numOperations = 17,
};

/** How the server answers the request that an answer record meets; the form is the record's first
    byte, and what follows depends on it.
*/
enum class AnswerForm : uint8_t
{
    ok = 0,         // the response payload
    error = 1,      // an application error code byte, then the error text
    rawHeader = 2,  // a header length byte, the response header as it goes, then the payload
    none = 3,       // no answer: the call runs into its deadline
    twice = 4,      // the payload, answered twice
    otherEvent = 5, // the payload, under another request's event id
    numForms = 6,
};

/** The input is records, each a kind byte (ClientRecord, modulo its count), a length as two bytes
    (least significant first) and that many bytes; a record cut short by the end of the input is
    taken as it stands. The server answers the requests in the order they reach it with the answer
    records in their order, and once those are used up with an empty payload; the client connects
    first, runs the operations in order and publishes nothing itself, while the server publishes
    each notification at its place among them. At the end every object and view is let go and the
    client leaves; the process's sanitizers see what it leaked.
*/
void ClientReplies(std::string_view input);

/** One record as the input spells it. */
std::string SpellClientRecord(ClientRecord kind, const std::string& bytes);

/** The client's side: the objects and views that the operations made, let go when it goes. The
    seeds run it against a real server.
*/
class ClientSession
{
public:
    explicit ClientSession(Corvane::Client& client);
    ~ClientSession();

    /** Runs one operation record's bytes. */
    void Run(std::string_view operation);

    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

private:
    struct Slots;

    Corvane::Client& client;
    std::unique_ptr<Slots> slots;
};

} // namespace HostileInputs
