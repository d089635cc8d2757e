#pragma once

#include <string_view>

namespace HostileInputs
{

/** The legacy sample server's sessions, with a real bank manager and database in a storage root of
    their own, fed by a client that keeps to the protocol with hostile content.

    The input is command lines, each sent alone and answered before the next; after "200 OK" to a
    data command, the announced number of bytes follows as data. A line that begins with '#' ends the
    connection and starts the next one: "#reset" resets the connection instead of closing it, and
    "#remove <n>" then removes bank n from the bank manager, as removing its collection does. Data cut
    short by such a line, or by the end of the input, is a connection lost in the middle of the data.
*/
void LegacySession(std::string_view input);

} // namespace HostileInputs
