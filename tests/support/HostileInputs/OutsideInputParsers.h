#pragma once

#include <string_view>
#include <vector>

/*
    Every parser of outside input, each behind one entry point that takes an input as a whole: the replay
    test feeds the corpus of hostile inputs to each, and the fuzz build turns each into a fuzz target.

    An entry point returns normally for any input. Where a parser's answer has a limit of its own (a
    resolved path stays below its root, a shown name is valid UTF-8), the entry point checks it and
    aborts when it is broken, so that the sanitizers and the fuzzer both report it.
*/
namespace HostileInputs
{

struct OutsideInputParser
{
    const char* name;
    void (*feed)(std::string_view input);
};

/** The parsers: restore entry names and packages, version info, product list, update feed, stored-object
    files, coded streams, collection indexes, file-system paths, USB file requests, the legacy sample
    server's sessions, the sound library's imports and its view requests, the system preferences' file
    and device-control SysEx, the main output's Master Volume, the device-control SysEx parser
    underneath both, the MIDI stream parser, received MIDI-CI messages, the sound model's stored
    forms and MIDI into a sounding performance (SoundModelInputs.h), a peer's requests into the
    services of an engine root (ServiceRequests.h), MIDI from devices and peers into that root
    (EngineMidi.h), and a hostile server's answers into a client (ClientReplies.h). */
const std::vector<OutsideInputParser>& GetOutsideInputParsers();

/** Aborts, saying what, unless the limit holds. */
void Require(bool holds, const char* what);

} // namespace HostileInputs
