#pragma once
// Who owns the other end of a TCP connection on this machine: the kernel lists every
// socket with its local and remote address, state and owner's uid, in its socket
// tables (/proc/net/tcp and /proc/net/tcp6, as identd reads them) and through
// sock_diag (as ss asks it). The local servers ask
// this about each client before they greet it, so that only the user's own processes
// are served.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sockets {

// An address and port; IPv4 addresses are held as IPv4-mapped IPv6 (::ffff:a.b.c.d),
// so both tables compare alike.
struct Endpoint {
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

// The endpoint of an address text ("127.0.0.1", "::1", "::ffff:127.0.0.1") and port;
// nothing when the text is no address.
std::optional<Endpoint> EndpointOf(std::string_view address, std::uint16_t port);

// The owner's uid of the live socket in one table's text whose local end is `local`
// and remote end `remote`; nothing when no such socket is listed (or only one in
// TIME_WAIT, or one whose process has closed it, which no longer has an owner). A line
// that is not as the kernel writes it is passed over; at most kMaxTableLines lines are
// read.
inline constexpr std::size_t kMaxTableLines = 1'000'000;
std::optional<unsigned> OwnerInTable(std::string_view table, const Endpoint& local, const Endpoint& remote);

// The uid of the process side of the connection whose ends are `local` and `remote`
// as seen from that socket; nothing when the kernel has no live socket for it. The
// kernel is asked for exactly that socket (sock_diag, one short request however many
// sockets the machine holds); only where it cannot be asked are the two tables read.
std::optional<unsigned> OwnerOfSocket(const Endpoint& local, const Endpoint& remote);

}  // namespace sockets
