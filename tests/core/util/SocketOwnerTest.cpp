/*
 * Tests sockets::OwnerInTable, which looks in text laid out like the kernel's TCP tables for the
 * row whose local end is the first endpoint and whose remote end is the second, and returns that
 * row's uid. It also tests OwnerOfSocket, which answers the same question from the kernel's own
 * tables. EndpointOf turns a numeric address and a port into an Endpoint and refuses host names
 * and empty text. The first test uses fixed table text; the second opens a real loopback
 * connection.
 */
#include "core/util/SocketOwner.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

using sockets::Endpoint;
using sockets::EndpointOf;
using sockets::OwnerInTable;

// Dereferences EndpointOf's result without checking it, so it is only given numeric addresses that
// parse.
Endpoint at(const char* address, std::uint16_t port) { return *EndpointOf(address, port); }

// Lines as the kernel writes them (x86: each 32-bit word of an address printed as the
// number it is in memory). 127.0.0.1:3110 is our listener, 127.0.0.1:40000 a client.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:0C26 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1111 1 0\n"
    "   1: 0100007F:0C26 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 2222 1 0\n"
    "   2: 0100007F:9C40 0100007F:0C26 01 00000000:00000000 00:00000000 00000000  1001        0 3333 1 0\n"
    "   3: 0100007F:9C41 0100007F:0C26 06 00000000:00000000 03:00000000 00000000     0        0 0 3 0\n"
    "   4: 0100007F:9C42 0100007F:0C26 04 00000000:00000000 00:00000000 00000000  1002        0 0 3 0\n"
    "   5: garbage 0100007F:0C26 01\n"
    "   6: 0200007F:9C43 0100007F:0C26 01 00000000:00000000 00:00000000 00000000  4294967296  0 4444 1 0\n";
constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:9C44 0000000000000000FFFF00000100007F:0C26 01 00000000:00000000 "
    "00:00000000 00000000  1003        0 5555 1 0\n"
    "   1: 00000000000000000000000001000000:9C45 00000000000000000000000001000000:0C26 01 00000000:00000000 "
    "00:00000000 00000000  1004        0 6666 1 0\n";

TEST(SocketOwnerTest, TheClientsOwnRowGivesTheOwner) {
    // On a big-endian machine htonl(1) is 1. The address words in the tables above are in
    // little-endian order and would not match there.
    if (htonl(1) == 1) GTEST_SKIP() << "the table's lines are written for a little-endian machine";
    const Endpoint server = at("127.0.0.1", 3110);
    struct Case {
        const char* table;
        Endpoint client;
        std::optional<unsigned> owner;
    } const cases[] = {
        {kTcp, at("127.0.0.1", 40000), 1001u},                // the client's end, not ours (1000)
        {kTcp, at("127.0.0.1", 40001), std::nullopt},         // TIME_WAIT: no process behind it
        {kTcp, at("127.0.0.1", 40002), std::nullopt},         // closed by its process (inode 0)
        {kTcp, at("127.0.0.2", 40003), std::nullopt},         // uid out of range
        {kTcp, at("127.0.0.1", 40009), std::nullopt},         // not listed
        {kTcp6, at("127.0.0.1", 40004), 1003u},               // an IPv6 socket's mapped address
        {kTcp6, at("::ffff:127.0.0.1", 40004), 1003u},
        {"", at("127.0.0.1", 40000), std::nullopt},
    };
    // The last row's uid, 4294967296, is one more than the largest 32-bit unsigned value, so that
    // row gives no owner.
    for (const Case& c : cases) EXPECT_EQ(OwnerInTable(c.table, c.client, server), c.owner) << c.client.port;
    // The lookup depends on direction: with the arguments swapped it finds the listener's end of
    // the connection, whose uid is 1000.
    EXPECT_EQ(OwnerInTable(kTcp, server, at("127.0.0.1", 40000)), 1000u) << "the server's own end";
    EXPECT_EQ(OwnerInTable(kTcp6, at("::1", 40005), at("::1", 3110)), 1004u);
    EXPECT_EQ(OwnerInTable(kTcp6, at("::1", 40005), server), std::nullopt) << "::1 is not 127.0.0.1";
    EXPECT_FALSE(EndpointOf("localhost", 1).has_value());
    EXPECT_FALSE(EndpointOf("", 1).has_value());
}

// The kernel's own tables: a connection of this process is ours at both ends.
TEST(SocketOwnerTest, ARealConnectionIsOwnedByThisProcesssUser) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // The listener was bound with port 0, so the kernel chose a free port; getsockname reads that
    // port back into address for connect.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    // A loopback connect completes against the listen backlog, without an accept.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockaddr_in clientAddress{};
    length = sizeof clientAddress;
    ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &length), 0);
    const Endpoint server = at("127.0.0.1", ntohs(address.sin_port));
    const Endpoint from = at("127.0.0.1", ntohs(clientAddress.sin_port));
    // Both ends belong to this process, so the owner found must be its effective uid.
    EXPECT_EQ(sockets::OwnerOfSocket(from, server), static_cast<unsigned>(::geteuid()));
    // Nothing is connected from port 1, so no row matches.
    EXPECT_FALSE(sockets::OwnerOfSocket(at("127.0.0.1", 1), server).has_value());
    ::close(client);
    ::close(listener);
}

}  // namespace
