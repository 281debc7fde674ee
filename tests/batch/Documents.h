#pragma once
// The project's documents as their readers see them, for the tests that check them
// against the program: files of the source tree (ISING_SOURCE_FOLDER), the manual
// page's sections with its escapes undone.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace ising::batch::test {

inline std::string sourceFile(const std::string& path) { return test_support::slurp(std::string(ISING_SOURCE_FOLDER) + "/" + path); }

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of the manual page's section NAME (".SH NAME" up to the next ".SH").
inline std::vector<std::string> manualSection(const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : linesOf(sourceFile("data/ising-batch.1.in"))) {
        if (line.rfind(".SH ", 0) == 0) {
            if (inside) break;
            inside = line == ".SH " + name;
        } else if (inside) {
            section.push_back(line);
        }
    }
    return section;
}

// Text as man shows it: the escapes the page uses undone.
inline std::string unescaped(std::string text) {
    for (const auto& [escape, plain] : std::vector<std::pair<std::string, std::string>>{
             {"\\-", "-"}, {"\\(ha", "^"}, {"\\(em", "--"}, {"\\e", "\\"}}) {
        for (std::size_t at = text.find(escape); at != std::string::npos; at = text.find(escape, at + plain.size()))
            text.replace(at, escape.size(), plain);
    }
    return text;
}

// The manual page's OUTPUT entries in their order: ".TP", ".B NAME", then the
// entry's text up to the next request.
inline std::vector<std::pair<std::string, std::string>> manualColumns() {
    const std::vector<std::string> section = manualSection("OUTPUT");
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t k = 0; k + 1 < section.size(); ++k) {
        if (section[k] != ".TP" || section[k + 1].rfind(".B ", 0) != 0) continue;
        std::string text;
        for (std::size_t j = k + 2; j < section.size() && section[j].rfind('.', 0) != 0; ++j)
            text += (text.empty() ? "" : " ") + section[j];
        entries.emplace_back(unescaped(section[k + 1].substr(3)), unescaped(text));
    }
    return entries;
}

// The line of the README's example output that is a header (it starts with the
// first two columns); empty when there is none.
inline std::string readmeHeader() {
    for (const std::string& line : linesOf(sourceFile("README.md")))
        if (line.rfind("temperature,field,", 0) == 0) return line;
    return "";
}

}  // namespace ising::batch::test
