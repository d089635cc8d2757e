#pragma once

// The DNS-SD tests' shared set-up: the binding switched to the fake library (or to none), its controls,
// and a delegate that records what it is told.

#include "API/Bonjour/DnsSdLibrary.h"
#include "API/Bonjour/Service.h"
#include "FakeDnsSd.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace FakeDnsSdTesting
{

/** Generous: it only guards against a hang. */
constexpr int hangGuardMilliseconds = 20000;

/** Binds the framework to the fake library and answers its controls. */
inline const FakeDnsSd::Controls& UseFakeLibrary()
{
    Bonjour::DnsSdLibrary::Use(ZELM_FAKE_DNSSD_PATH);
    // The binding keeps its own handle; this one only finds the controls of the same loaded library.
    void* library = dlopen(ZELM_FAKE_DNSSD_PATH, RTLD_NOW | RTLD_LOCAL);
    auto* controls =
        library != nullptr
            ? reinterpret_cast<const FakeDnsSd::Controls* (*)()>(dlsym(library, "FakeDnsSdControls"))
            : nullptr;
    if (controls == nullptr)
        throw std::runtime_error("the fake DNS-SD library cannot be loaded");
    const auto& result = *controls();
    result.reset();
    return result;
}

/** Runs a pass of the "Bonjour" thread now, for a reply just posted. */
inline void WakeHandlerThread()
{
    Bonjour::ProcessResultHandler::HandlerThread::GetInstance().Wake();
}

/** Writes each callback as one line. */
class RecordingDelegate : public Bonjour::Service::Delegate
{
public:
    void WillPublish(Bonjour::Service&) override { Add("WillPublish"); }
    void DidNotPublish(Bonjour::Service&, Bonjour::DNSServiceErrorType error, const std::string& name,
                       const std::string& type, const std::string& domain) override
    {
        Add("DidNotPublish " + std::to_string(error) + " " + name + " " + type + " " + domain);
    }
    void DidPublish(Bonjour::Service&, Bonjour::DNSServiceErrorType error, const std::string& name,
                    const std::string& type, const std::string& domain) override
    {
        Add("DidPublish " + std::to_string(error) + " " + name + " " + type + " " + domain);
    }
    void DidNotResolve(Bonjour::Service&) override { Add("DidNotResolve"); }
    void DidResolve(Bonjour::Service&) override { Add("DidResolve"); }
    void DidStop(Bonjour::Service&) override { Add("DidStop"); }

    /** The lines so far, once there are at least count of them (or the hang guard ran out). */
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(hangGuardMilliseconds),
                         [&] { return lines.size() >= count; });
        return lines;
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    void Add(const std::string& line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

} // namespace FakeDnsSdTesting
