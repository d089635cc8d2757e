#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Corvane
{

/** An audio port of the engine: a signal that enters or leaves the instrument. Stored channels and
    output selections refer to a port by its name; other names it answers to are its aliases, kept
    upper-cased so that a look-up ignores case.
*/
class AudioBus
{
public:
    AudioBus(std::string portName, std::string portDisplayName)
        : name(std::move(portName))
        , displayName(std::move(portDisplayName))
    {
    }

    virtual ~AudioBus() = default;

    /** Adds the upper-cased text to the aliases; a text already there is kept once. */
    void AddAlias(const std::string& alias) { aliases.insert(ToUpper(alias)); }

    /** The index of the first port in the list whose name equals the text ignoring case, or whose
        aliases hold the text upper-cased; -1 when none does.
    */
    template <typename List> static int32_t FindPortByName(const List& list, const std::string& text)
    {
        const std::string wanted = ToUpper(text);
        for (int32_t i = 0; i < list.GetNumPorts(); ++i)
        {
            const AudioBus& port = *list.GetPort(i);
            if (ToUpper(port.name) == wanted || port.aliases.count(wanted) > 0)
                return i;
        }
        return -1;
    }

    /** The text converted character by character with the default locale's upper case. */
    static std::string ToUpper(const std::string& text);

    std::string name;
    std::string displayName;
    std::set<std::string> aliases;
};

/** A port through which the instrument's sound leaves it. */
class AudioOutput : public AudioBus
{
public:
    using AudioBus::AudioBus;
};

/** A port through which sound enters the instrument; only products create them. */
class AudioInput : public AudioBus
{
public:
    using AudioBus::AudioBus;
};

namespace Mixer
{

/** The ports of one kind, owned, in order: a port's number is its index. Holds at most
    MaxPorts; a port added to a full list is dropped.
*/
template <typename T, int32_t MaxPorts> class AudioBusList
{
public:
    /** Takes the port; returns false (and deletes it) when the list is full. */
    bool Add(std::unique_ptr<T> port)
    {
        if (port == nullptr || GetNumPorts() >= MaxPorts)
            return false;
        ports.push_back(std::move(port));
        return true;
    }

    int32_t GetNumPorts() const { return static_cast<int32_t>(ports.size()); }

    /** The port at the index, or null. */
    T* GetPort(int32_t index) const
    {
        return index >= 0 && index < GetNumPorts() ? ports[static_cast<size_t>(index)].get() : nullptr;
    }

    static constexpr int32_t maxPorts = MaxPorts;

private:
    std::vector<std::unique_ptr<T>> ports;
};

} // namespace Mixer

} // namespace Corvane
