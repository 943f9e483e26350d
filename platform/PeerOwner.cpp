#include "platform/PeerOwner.h"

#include "core/util/SocketOwner.h"
#include "platform/SocketControl.h"

namespace platform {

std::optional<unsigned> PeerUid(const SocketControl& socket) {
    // The client's socket sees the two ends the other way round.
    const auto clientEnd = sockets::EndpointOf(socket.remoteHostIP(), static_cast<std::uint16_t>(socket.remotePort()));
    const auto ourEnd = sockets::EndpointOf(socket.localIP(), socket.localPort());
    if (!clientEnd || !ourEnd) return std::nullopt;
    return sockets::OwnerOfSocket(*clientEnd, *ourEnd);
}

}  // namespace platform
