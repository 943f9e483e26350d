/*
 * Parses the approval service's command line into ServiceOptions. ParseOptions walks the arguments
 * and takes each value either after '=' or from the next argument. It reads the key file for
 * --key, checks --from as an e-mail address and hands --listen and --smtp to ParseHostPort. The
 * first problem ends parsing, with its text in *error.
 */
#include "approval/ServiceOptions.h"

#include "core/model/Address.h"
#include "core/program/ServiceAddresses.h"
#include "core/util/AtomicFile.h"
#include "core/util/Digest.h"

namespace approval {

std::optional<HostPort> ParseHostPort(std::string_view text, bool portZeroAllowed) {
    const std::size_t colon = text.rfind(':');
    // The last colon splits, so a bracketed IPv6 host keeps its inner colons, and the port must be
    // one to five characters: in "[::1]:25" the colon is at 5 and the port is "25".
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size() || colon + 6 < text.size())
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (host.front() == '[') {
        // The brackets must enclose at least one character and are stripped, so "[::1]" gives
        // "::1".
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
    }
    int port = 0;
    for (char c : text.substr(colon + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    // Five digits at most cannot overflow port, and this check then refuses values such as 99999.
    if (port > 65535 || (port == 0 && !portZeroAllowed)) return std::nullopt;
    return HostPort{std::string(host), port};
}

std::optional<std::string> ReadKeyFile(const std::string& path, std::string* error) {
    std::string text;
    if (!files::ReadWholeFile(path, text, 4096)) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    bool hex = text.size() == 64;
    // Only lower-case hex passes; a key written with A to F is refused.
    for (char c : text) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!hex) {
        if (error) *error = path + " is not an installation key (64 hexadecimal digits)";
        return std::nullopt;
    }
    // The key is kept in binary form, not as its hex text.
    return MiscFuncs::HexToBinary(text);
}

std::optional<ServiceOptions> ParseOptions(const std::vector<std::string>& arguments, std::string* error) {
    std::optional<HostPort> listen, smtp;
    ServiceOptions options;
    options.from = std::string(ServiceAddresses::ServiceSenderAddress);
    const auto fail = [&](std::string text) -> std::optional<ServiceOptions> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only an argument starting with "--" is split, at its first '=': "--from=a=b" gives the
        // value "a=b".
        if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // The name is checked before a value is taken, so an unknown option fails even as the last
        // argument.
        if (name != "--listen" && name != "--smtp" && name != "--from" && name != "--key")
            return fail("unknown option " + name);
        if (!value) {
            if (i + 1 >= arguments.size()) return fail(name + " needs a value");
            // The next argument is taken as the value even when it starts with "--".
            value = arguments[++i];
        }
        if (name == "--key") {
            std::string why;
            std::optional<std::string> key = ReadKeyFile(*value, &why);
            if (!key) return fail("--key: " + why);
            options.key = std::move(*key);
            continue;
        }
        if (name == "--from") {
            if (!MiscFuncs::IsValidEmail(*value)) return fail("--from needs an e-mail address");
            options.from = *value;
            continue;
        }
        // Only --listen accepts port 0; a repeated option keeps its last value.
        std::optional<HostPort> pair = ParseHostPort(*value, name == "--listen");
        if (!pair) return fail(name + " needs HOST:PORT");
        (name == "--listen" ? listen : smtp) = std::move(pair);
    }
    if (!listen) return fail("--listen HOST:PORT is required");
    if (!smtp) return fail("--smtp HOST:PORT is required");
    options.listen = *listen;
    options.smtp = *smtp;
    return options;
}

}  // namespace approval
