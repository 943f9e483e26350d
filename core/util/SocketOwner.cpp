/*
 * Finds the user ID that owns a TCP connection, given its local and remote endpoints.
 * OwnerOfSocket first asks the kernel through a sock_diag netlink socket for exactly that
 * connection and trusts a found or not-found reply. Only when the kernel cannot be asked does it
 * read /proc/net/tcp, then /proc/net/tcp6, and search them with OwnerInTable. EndpointOf and the
 * table reader both keep every address as 16 bytes, an IPv4 address mapped as ::ffff:a.b.c.d, so
 * endpoints from either source compare whole. Sockets with no process left, in TIME_WAIT or with
 * inode 0, count as having no owner.
 */
#include "core/util/SocketOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sockets {
namespace {

// The kernel's column of a socket state that has no process behind it any more.
constexpr unsigned kTimeWait = 0x06;

std::optional<std::uint32_t> hexNumber(std::string_view text, std::size_t digits) {
    // The text must hold exactly digits hex digits, so 8 digits always fit in 32 bits; the port
    // uses 4.
    if (text.size() != digits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

std::optional<std::uint64_t> decimalNumber(std::string_view text) {
    // 19 decimal digits stay below 2^64, so value cannot overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// "0100007F:0C1E" (tcp) or 32 hex digits and a port (tcp6). The kernel prints each
// 32-bit word of the address as the number it is in memory, so the bytes of that
// number in this machine's order are the address's bytes.
std::optional<Endpoint> tableEndpoint(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view address = text.substr(0, colon);
    const auto port = hexNumber(text.substr(colon + 1), 4);
    if (!port || (address.size() != 8 && address.size() != 32)) return std::nullopt;
    Endpoint endpoint;
    // The port is printed as a plain number, so "0C1E" is port 3102 with no byte swap.
    endpoint.port = static_cast<std::uint16_t>(*port);
    const std::size_t words = address.size() / 8;
    std::uint8_t* bytes = endpoint.address.data() + (words == 1 ? 12 : 0);
    // A tcp address is stored mapped: bytes 10 and 11 set to 0xff and its four bytes at 12.
    if (words == 1) endpoint.address[10] = endpoint.address[11] = 0xff;
    for (std::size_t i = 0; i < words; ++i) {
        const auto word = hexNumber(address.substr(i * 8, 8), 8);
        if (!word) return std::nullopt;
        // On a little-endian machine "0100007F" copies the bytes 7F 00 00 01, which is 127.0.0.1.
        std::memcpy(bytes + i * 4, &*word, 4);
    }
    return endpoint;
}

// The blank-separated fields of a line, at most `max` of them.
std::size_t splitFields(std::string_view line, std::string_view* fields, std::size_t max) {
    std::size_t count = 0;
    while (count < max) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const std::size_t end = line.find(' ');
        // Fields are views into line; beyond max, the rest of the line is ignored.
        fields[count++] = line.substr(0, end);
        if (end == std::string_view::npos) break;
        line.remove_prefix(end);
    }
    return count;
}

bool isMapped(const Endpoint& e) {
    for (int i = 0; i < 10; ++i)
        if (e.address[i] != 0) return false;
    return e.address[10] == 0xff && e.address[11] == 0xff;
}

// The kernel's own answer for exactly this socket (sock_diag, as ss asks it): one
// request and one reply however many sockets the machine has. Nothing when the
// kernel has no such socket, or cannot be asked (no sock_diag: the tables are read).
enum class Asked { Found, NotFound, Unavailable };
Asked askKernel(const Endpoint& local, const Endpoint& remote, unsigned& uid) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return Asked::Unavailable;
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    // IPv4 is asked only when both ends are mapped; otherwise all 16 bytes go in an AF_INET6
    // request.
    const bool v4 = isMapped(local) && isMapped(remote);
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.sdiag_family = v4 ? AF_INET : AF_INET6;
    request.body.sdiag_protocol = IPPROTO_TCP;
    // All states are asked for, so a socket in any state is reported and its owner judged below.
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = htons(local.port);
    request.body.id.idiag_dport = htons(remote.port);
    std::memcpy(request.body.id.idiag_src, local.address.data() + (v4 ? 12 : 0), v4 ? 4 : 16);
    std::memcpy(request.body.id.idiag_dst, remote.address.data() + (v4 ? 12 : 0), v4 ? 4 : 16);
    request.body.id.idiag_cookie[0] = request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    Asked result = Asked::Unavailable;
    alignas(nlmsghdr) char reply[8192];
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof request)) {
        const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
        const auto* message = reinterpret_cast<const nlmsghdr*>(reply);
        // Only the first message of the reply is read, since the request names a single socket.
        if (got >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(message, static_cast<unsigned>(got))) {
            if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
                // A socket its process has closed (TIME_WAIT, or orphaned) has no owner left.
                result = found->idiag_inode != 0 ? Asked::Found : Asked::NotFound;
                // uid is written even for NotFound, but OwnerOfSocket then leaves it unused.
                uid = found->idiag_uid;
            } else if (message->nlmsg_type == NLMSG_ERROR &&
                       message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error;
                // ENOENT: the kernel knows no such socket; anything else: it cannot say.
                result = error == ENOENT ? Asked::NotFound : Asked::Unavailable;
            }
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

std::optional<Endpoint> EndpointOf(std::string_view address, std::uint16_t port) {
    const std::string text(address);
    Endpoint endpoint;
    endpoint.port = port;
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        endpoint.address[10] = endpoint.address[11] = 0xff;
        std::memcpy(endpoint.address.data() + 12, &v4, 4);
        return endpoint;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        std::memcpy(endpoint.address.data(), &v6, 16);
        return endpoint;
    }
    return std::nullopt;
}

std::optional<unsigned> OwnerInTable(std::string_view table, const Endpoint& local, const Endpoint& remote) {
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    constexpr std::size_t kUid = 7, kInode = 9, kFields = 10;
    std::size_t lines = 0;
    // The table's heading line is skipped: its second field has no colon, so tableEndpoint fails.
    while (!table.empty() && lines++ < kMaxTableLines) {
        const std::size_t end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        // A last line without a newline is still read.
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        std::string_view fields[kFields];
        if (splitFields(line, fields, kFields) < kFields) continue;
        const auto here = tableEndpoint(fields[1]);
        const auto there = tableEndpoint(fields[2]);
        if (!here || !there || *here != local || *there != remote) continue;
        const auto state = hexNumber(fields[3], 2);
        const auto uid = decimalNumber(fields[kUid]);
        const auto inode = decimalNumber(fields[kInode]);
        // A socket without a process (TIME_WAIT or inode 0) is passed over and the search goes on;
        // so is a uid above 32 bits.
        if (!state || !uid || !inode || *state == kTimeWait || *inode == 0 || *uid > 0xffffffffu) continue;
        return static_cast<unsigned>(*uid);
    }
    return std::nullopt;
}

std::optional<unsigned> OwnerOfSocket(const Endpoint& local, const Endpoint& remote) {
    unsigned uid = 0;
    switch (askKernel(local, remote, uid)) {
    case Asked::Found: return uid;
    // The kernel's not-found is final: the tables are not read.
    case Asked::NotFound: return std::nullopt;
    case Asked::Unavailable: break;
    }
    // An IPv4 connection on an IPv6 socket appears in tcp6 with a mapped address, which compares
    // equal to a mapped Endpoint.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(path, std::ios::binary);
        // A table that cannot be opened is skipped.
        if (!in) continue;
        const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto owner = OwnerInTable(table, local, remote)) return owner;
    }
    return std::nullopt;
}

}  // namespace sockets
