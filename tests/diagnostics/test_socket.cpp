/*
 * Tests the socket's buffering and connection state against a scripted transport, with no network
 * involved. Sent bytes wait in a growing buffer until a flush on a connected socket passes them to
 * the transport, where they appear in its written list. Limits on the size of one write or read
 * imitate a slow or stalled peer, and the tests check that no byte is lost, repeated or reordered.
 */
#include "kvr_scriptedsocket.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

using namespace kvr;
using test::ScriptedSocket;

namespace {

// Gives 1, 8, 15 and so on, wrapping at 256. As 7 is odd, no value repeats within 256 bytes, so a
// shifted or missing piece shows.
std::vector<unsigned char> sequence(unsigned int count)
{
    std::vector<unsigned char> bytes(count);
    for (unsigned int i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return bytes;
}

} // namespace

TEST(Socket, ConnectRemembersTheHostAndDisconnectForgetsIt)
{
    ScriptedSocket socket;
    EXPECT_FALSE(socket.isConnected());
    EXPECT_TRUE(socket.connect("127.0.0.1", 4711));
    EXPECT_TRUE(socket.isConnected());
    EXPECT_STREQ(socket.getHost(), "127.0.0.1");
    EXPECT_EQ(socket.getPort(), 4711u);

    socket.disconnect();
    EXPECT_FALSE(socket.isConnected());
    EXPECT_STREQ(socket.getHost(), "");
    EXPECT_EQ(socket.getPort(), 0u);
    EXPECT_EQ(socket.closes, 1);

    socket.openSucceeds = false;
    EXPECT_FALSE(socket.connect("example", 1));
    EXPECT_FALSE(socket.isConnected());
}

TEST(Socket, SendBuffersUntilFlushAndGrowsToTwiceWhatItNeeds)
{
    ScriptedSocket socket;
    const std::vector<unsigned char> data = sequence(1023);
    socket.send(data.data(), 1023);
    // 1023 bytes and the byte of room make 1024, which the capacity of 1024 does not exceed.
    EXPECT_EQ(socket.getSendCapacity(), 2048u);
    EXPECT_TRUE(socket.written.empty());

    socket.flush(); // not connected: nothing leaves
    EXPECT_TRUE(socket.written.empty());
    // Bytes queued before the connection existed are kept and go out with the first flush after
    // it.
    socket.connect("h", 1);
    socket.flush();
    EXPECT_EQ(socket.written, data);
    EXPECT_EQ(socket.getPendingBytes(), 0u);
}

TEST(Socket, AStalledWriteKeepsTheRestForTheNextFlush)
{
    ScriptedSocket socket;
    socket.connect("h", 1);
    const std::vector<unsigned char> data = sequence(10);
    socket.send(data.data(), 10);
    socket.writeLimit = 3;
    // Ten bytes leave as 3 + 3 + 3 + 1 within a single call.
    socket.flush(); // three-byte writes drain it all
    EXPECT_EQ(socket.written, data);

    socket.written.clear();
    socket.send(data.data(), 10);
    // A write that takes nothing must end the flush, not make it loop, and leave all ten bytes
    // pending.
    socket.writeLimit = 0;
    socket.flush();
    EXPECT_EQ(socket.getPendingBytes(), 10u);
    socket.writeLimit = ~0u;
    socket.flush();
    EXPECT_EQ(socket.written, data);
}

TEST(Socket, ReceiveGathersShortReadsAndStopsWhenNothingComes)
{
    ScriptedSocket socket;
    socket.give(sequence(5));
    unsigned char buffer[8] = {};
    EXPECT_EQ(socket.receive(buffer, 8), 0u); // not connected

    socket.connect("h", 1);
    socket.readLimit = 2;
    // Two reads of two bytes fill the request. The refused call above must not have consumed any
    // of the five.
    EXPECT_EQ(socket.receive(buffer, 4), 4u);
    // Only one byte is left, so even the blocking form returns a short count once nothing more
    // comes.
    EXPECT_EQ(socket.receiveBlocking(buffer + 4, 4), 1u);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 5), sequence(5));
}
