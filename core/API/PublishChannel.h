// How many notifications of the publish channel a subscriber may hold unread.

#pragma once

#include <cstdint>

namespace Corvane::API
{

/** The high-water mark of the publish channel: the server's publish socket keeps at most this many
    notifications for each subscriber (its send mark), and a client's subscription takes at most this
    many off the wire before its thread reads them (its receive mark). A subscriber that stops reading
    holds that many in the server, besides what the kernel buffers of its connection, and loses the
    notifications after them, so that it cannot grow the server without bound. A queued notification
    costs the server about 90 bytes for each subscriber that holds it; its payload is shared.

    Chosen from a measurement with the end-to-end tests' server program and clients of it (debug
    build): a client that follows every object of a performance of sixteen instrument tracks lost
    notifications of the largest burst that the model makes, a recall of that performance (about
    1,200 notifications from one call, which the server publishes faster than its I/O thread sends
    them), with a mark of 100 and none with 500; at the full edit rate of four clients (about 750
    edits a second, two notifications each) it lost none with a mark of 10. Ten thousand lies far
    above what a reading subscriber falls behind.

    The mark counts notifications, not bytes: a stalled subscriber may hold ten thousand notifications
    of any size (some 80 MiB of notes of 8 KiB), and subscribers that stop one after another hold
    different ones. The server therefore also ends the connection of a TCP subscriber that holds more
    than a few MiB besides the notification being sent to it (PublishBacklogWatch); the mark still
    bounds subscribers in process and a flood of small notifications.
*/
inline constexpr int32_t publishChannelHighWaterMark = 10000;

} // namespace Corvane::API
