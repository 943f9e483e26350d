#pragma once
// The command line of the approval service:
//   glimmerpost-approval --listen HOST:PORT --smtp HOST:PORT [--from ADDRESS] [--key FILE]
// (each also as --name=value). --help and --version are answered before (see
// platform/ProgramMain.h). Both host:port pairs are required; PORT is 1 to 65535 (0
// for --listen: any free port, which the service prints); the sender address
// defaults to the one the program's filter knows (core/program/ServiceAddresses.h).
// --key names a copy of the installation's installation.key, read at the start.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace approval {

struct HostPort {
    std::string host;
    int port = 0;
};

struct ServiceOptions {
    HostPort listen;
    HostPort smtp;
    std::string from;
    std::string key;  // the installation's secret (--key); empty: none
};

// The key of an installation.key file (64 lower-case hex digits); nothing, with *error
// saying why, when the file cannot be read or is not of that form.
std::optional<std::string> ReadKeyFile(const std::string& path, std::string* error);

// "HOST:PORT" (the host may be "[v6]"); nothing when it is not of that form.
std::optional<HostPort> ParseHostPort(std::string_view text, bool portZeroAllowed);

// The options, or nothing with *error saying what is wrong.
std::optional<ServiceOptions> ParseOptions(const std::vector<std::string>& arguments, std::string* error);

}  // namespace approval
