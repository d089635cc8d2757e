#pragma once

#include <string>
#include <string_view>
#include <vector>

/*
    Requests from a peer into the real services of the process's engine root (ServedRoot.h), over the
    server's own socket, as a client on the network sends them.
*/
namespace HostileInputs
{

/** The input is requests, each a service byte, a method byte, the payload's length as two bytes
    (least significant first) and the payload: the service by its place among the server's services
    (ServiceNames), the method by its place in the service, each modulo their count. A payload cut
    short by the end of the input is sent as it stands.

    Each request goes alone, and the root's blocks run while it waits: it must be answered, once;
    after the last one a Ping must be the next answer. Meanwhile nothing may be written outside the
    served storage: the scratch folder around it stays as it was.

    Requests are never sent side by side, so that the server's workers run them one at a time.
*/
void ServiceRequests(std::string_view input);

/** The names of the server's services, in the order the input counts them. */
const std::vector<std::string>& ServiceNames();

/** One request as the input spells it; empty when the service or the method is not the server's. */
std::string SpellServiceRequest(const std::string& service, const std::string& method,
                                const std::string& payload);

} // namespace HostileInputs
