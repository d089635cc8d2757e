#pragma once

#include <Poco/UUID.h>

#include <string>

/** Conversions between an object UUID and its 16-byte form: the standard fields in network byte
    order (time-low 4 bytes, time-mid 2, time-high-and-version 2, clock sequence 2, node 6), as stored
    object records and the sound database carry it.
*/
namespace Corvane::Uuid
{

/** The UUID of exactly 16 bytes; any other length gives the nil UUID and false. */
bool FromBytes(const std::string& bytes, Poco::UUID& uuid);

/** The 16 bytes of a UUID. */
void ToBytes(const Poco::UUID& uuid, std::string& bytes);

/** The 16 bytes of a UUID, or an empty text and false for the nil UUID. */
bool ToBytesOrEmpty(const Poco::UUID& uuid, std::string& bytes);

} // namespace Corvane::Uuid
