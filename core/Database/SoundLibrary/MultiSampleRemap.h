#pragma once

#include <Poco/UUID.h>

#include <cstdint>
#include <map>
#include <string>

namespace ZelmProtocolMessage
{
class MultiSampleSet;
class Performance;
class Program;
class SampleReference;
class VoiceModelPatch;
class XvdPianoType;
} // namespace ZelmProtocolMessage

namespace Corvane
{

class PatchMultiSampleRemapper;

/** Rewrites the multisample references of stored sounds through a table from old to new
    multisample UUIDs, working on the stored messages themselves (no model objects are built).

    Every reference met appends one line to the log when it is unknown to the table or changes;
    a reference that the table maps to itself is left alone silently. Each operation returns the
    number of references it changed. A performance's references can also be listed by name.
*/
class MultiSampleRemap
{
public:
    using RemapTable = std::map<Poco::UUID, Poco::UUID>;
    using NameTable = std::map<Poco::UUID, std::string>;

    /** True when the reference took a different UUID from the table. */
    static bool RemapSampleReference(ZelmProtocolMessage::SampleReference& reference, const RemapTable& table,
                                     std::string& log);

    /** The zones that play a multisample; wave-sequence zones are left alone. */
    static int32_t RemapMultiSampleSet(ZelmProtocolMessage::MultiSampleSet& set, const RemapTable& table,
                                       std::string& log);

    /** The nine multisample sets of a piano type's oscillators. */
    static int32_t RemapPcmPatch(ZelmProtocolMessage::XvdPianoType& pianoType, const RemapTable& table,
                                 std::string& log);

    /** Each patch through its voice model; a model without multisamples changes nothing. */
    static int32_t RemapProgram(ZelmProtocolMessage::Program& program, const RemapTable& table,
                                std::string& log);

    /** The programs of the instrument tracks. */
    static int32_t RemapPerformance(ZelmProtocolMessage::Performance& performance, const RemapTable& table,
                                    std::string& log);

    /** One line per multisample reference of the instrument tracks' patches, with the multisample's
        name from the table; returns the number of references. The performance is not changed.
    */
    static int32_t ListPerformanceReferences(const ZelmProtocolMessage::Performance& performance,
                                             const NameTable& names, std::string& log);

private:
    static const PatchMultiSampleRemapper* FindRemapper(const ZelmProtocolMessage::VoiceModelPatch& patch);
};

} // namespace Corvane
