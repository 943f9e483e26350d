/*
 * Takes the key, value or section name from one raw line, testing the line as given.
 */
#include "core/formats/IniLines.h"

#include "core/util/MiscUtils.h"

namespace MiscFuncs {

std::string KeyOfLine(std::string_view line) {
    const std::size_t eq = line.find('=');
    // eq == 0 is an empty key: "=x" gives "" for key and value alike.
    if (eq == line.npos || eq == 0) return "";
    return std::string(text::TrimBlanks(line.substr(0, eq)));
}

std::string ValueOfLine(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == line.npos || eq == 0) return "";
    return std::string(text::TrimBlanks(line.substr(eq + 1)));
}

std::string SectionOfLine(std::string_view line) {
    // The size check leaves out "[" and "[]".
    if (line.size() < 3 || line.front() != '[' || line.back() != ']') return "";
    return std::string(line.substr(1, line.size() - 2));
}

}  // namespace MiscFuncs
