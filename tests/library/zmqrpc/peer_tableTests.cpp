#include "zmqrpc/peer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace zmqrpc
{
namespace
{
/** A table over TCP, with named steps: a request, a close and an accept of a descriptor. */
class PeerTableTest : public ::testing::Test
{
protected:
    peer_table::lookup Request(const std::string& routing_id, int fd)
    {
        return table.peer_of(routing_id, fd, last_peer, ended);
    }

    void Close(int fd) { table.connection_event(true, fd, ended); }
    void Accept(int fd) { table.connection_event(false, fd, ended); }

    /** The peers ended since the last look. */
    peer_table::ended_list Ended() { return std::exchange(ended, {}); }

    peer_table table{true};
    std::atomic<std::uint64_t> last_peer{0};
    peer_table::ended_list ended;
};

TEST_F(PeerTableTest, RequestsOfOneConnectionShareAPeerThatEndsWithIt)
{
    const peer_table::lookup first = Request("a", 5);
    EXPECT_TRUE(first.live);
    EXPECT_EQ(Request("a", 5).peer, first.peer);
    const peer_table::lookup other = Request("b", 6);
    EXPECT_NE(other.peer, first.peer);
    Close(5);
    EXPECT_EQ(Ended(), peer_table::ended_list{first.peer});
    Close(6);
    EXPECT_EQ(Ended(), peer_table::ended_list{other.peer});
}

TEST_F(PeerTableTest, ARequestThatWaitedWhileItsConnectionClosedIsOfAnEndedPeer)
{
    Accept(5);
    Close(5);
    const peer_table::lookup late = Request("a", 5);
    EXPECT_FALSE(late.live);
    EXPECT_TRUE(Ended().empty());
    EXPECT_FALSE(Request("a", 5).live) << "and so is every later one";
}

TEST_F(PeerTableTest, ADescriptorGivenAgainEndsThePeerThatStillHeldIt)
{
    struct Case
    {
        const char* what;
        bool byAccept; // else by the next connection's first request
    };
    const Case cases[] = {{"the accept of the next connection", true}, {"a request of the next one", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The old connection's request was read after its close and the next accept, so it looks live.
        Close(5);
        Accept(5);
        const peer_table::lookup orphan = Request("old", 5);
        ASSERT_TRUE(orphan.live);
        if (c.byAccept)
            Accept(5);
        const peer_table::lookup next = Request("new", 5);
        EXPECT_TRUE(next.live);
        EXPECT_EQ(Ended(), peer_table::ended_list{orphan.peer});
        Close(5);
        EXPECT_EQ(Ended(), peer_table::ended_list{next.peer});
    }
}

TEST_F(PeerTableTest, ARoutingIdOnAnotherDescriptorIsAnotherConnection)
{
    // A peer may choose its routing id, and take it again on a new connection once the old is gone.
    const peer_table::lookup first = Request("chosen", 5);
    const peer_table::lookup second = Request("chosen", 7);
    EXPECT_NE(second.peer, first.peer);
    EXPECT_EQ(Ended(), peer_table::ended_list{first.peer});
    Close(5);
    EXPECT_TRUE(Ended().empty()) << "the descriptor's connection had ended already";
}

TEST(PeerTableWithoutEnds, PeersLiveUntilTheSocketCloses)
{
    // Inproc: ZeroMQ tells no descriptor and no end.
    peer_table table{false};
    std::atomic<std::uint64_t> last_peer{0};
    peer_table::ended_list ended;
    const peer_table::lookup first = table.peer_of("a", -1, last_peer, ended);
    const peer_table::lookup second = table.peer_of("b", -1, last_peer, ended);
    EXPECT_TRUE(first.live);
    EXPECT_TRUE(second.live);
    EXPECT_EQ(table.peer_of("a", -1, last_peer, ended).peer, first.peer);
    EXPECT_TRUE(ended.empty());
    table.end_all(ended);
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (peer_table::ended_list{first.peer, second.peer}));
}
} // namespace
} // namespace zmqrpc
