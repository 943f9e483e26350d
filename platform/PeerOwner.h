#pragma once
// The user behind a client of the local servers: the owner of the client's own end
// of the connection (core/util/SocketOwner.h). The local servers serve only clients
// of the user the program runs as.

#include <optional>

namespace platform {

class SocketControl;

// The uid owning the other end of an accepted connection; nothing when the kernel
// lists no live socket for it (the client has gone, or it is not on this machine).
std::optional<unsigned> PeerUid(const SocketControl& socket);

}  // namespace platform
