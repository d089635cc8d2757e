#pragma once

#include "API/Server/NLKServer.h"
#include "Engine/EngineContext.h"
#include "MIDI/Devices/MidiInputDevice.h"
#include "MIDI/Devices/MidiOutputDevice.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

/*
    The engine root as peers and MIDI devices meet it: the targets of the services' requests and of
    MIDI from outside feed this one root of the process.
*/
namespace HostileInputs
{

/** The process's engine root, made as the program makes it: a product that offers the standard
    Property Exchange resources, the scratch library's storage root (the home folder is its parent,
    so that the file services may write), a server on free ports (its legacy sample server on a free
    one too), a rich performance stored in the library and sounding as the current one, and the MIDI
    devices of a keyboard ("Internal MIDI") and of an outside device ("External MIDI", whose output
    hands every message the engine sends to the listener set below).

    Its random seeds count up from a fixed start. Its audio blocks run only on the thread that made
    it, when a target runs them (also while it waits for an answer or for RunElsewhere), so that what
    a target feeds is processed in an order that the input decides.
*/
class ServedRoot
{
public:
    /** The root, made at first use on the calling thread. */
    static ServedRoot& Get();

    ~ServedRoot();

    Corvane::EngineContext& GetRoot() { return *root; }
    Corvane::NLKServer& GetServer();

    /** The in-process endpoints of the server's requests and of its notifications. */
    std::string GetRequestEndpoint() const;
    std::string GetNotificationEndpoint() const;

    /** The storage root that the server serves. */
    const std::filesystem::path& GetStorageRoot() const { return storageRoot; }

    /** The outside device's input, the keyboard's input. */
    Corvane::MidiInputDevice& GetExternalInput();
    Corvane::MidiInputDevice& GetKeyboard();

    /** Hears every message that the engine sends to "External MIDI", on the sending thread; null
        hears nothing. Set while no other thread may send.
    */
    void SetExternalOutputListener(std::function<void(const Corvane::MidiMessage&)> listener);

    /** Runs audio blocks on the calling thread, which must be the one that made the root. */
    void RunBlocks(int32_t count);

    /** Runs the work on a thread of the outside world (a driver's, the program's), which may take
        the edit lock and wait for the engine, while the calling thread runs the root's blocks until
        the work is done: the thread of the blocks, as an audio thread, never waits for the lock.
    */
    void RunElsewhere(const std::function<void()>& work);

    ServedRoot(const ServedRoot&) = delete;
    ServedRoot& operator=(const ServedRoot&) = delete;

private:
    ServedRoot();

    class FixedSeeds;
    class Outside;
    class Product;
    class ExternalOutput;
    struct Devices;

    void SelectSoundingPerformance(int64_t row);

    std::unique_ptr<FixedSeeds> seeds;
    std::unique_ptr<Product> product;
    std::filesystem::path storageRoot;
    int32_t port = 0;
    std::unique_ptr<Corvane::EngineContext> root;
    std::unique_ptr<Devices> devices;
    std::unique_ptr<Outside> outside;
};

} // namespace HostileInputs
