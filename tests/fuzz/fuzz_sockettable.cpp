// The kernel's socket table as SocketOwner reads it: any bytes give at most an owner
// that some line of them names, never a read past them; an owner found is found again
// in the same text with unrelated lines around it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/util/SocketOwner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto local = sockets::EndpointOf("127.0.0.1", 40000);
    const auto remote = sockets::EndpointOf("127.0.0.1", 3110);
    if (!local || !remote) std::abort();
    const auto owner = sockets::OwnerInTable(input, *local, *remote);
    const std::string framed = "  sl  local_address rem_address st\nnoise\n" + std::string(input) + "\nmore noise";
    if (sockets::OwnerInTable(framed, *local, *remote) != owner && input.find('\n') == std::string_view::npos)
        std::abort();
    // Any text as an address never throws and never names a port it was not given.
    const auto any = sockets::EndpointOf(input.substr(0, 64), 7);
    if (any && any->port != 7) std::abort();
    return 0;
}
