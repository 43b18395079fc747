/*
 * Turns a MATRIX argument into the path of a bundled file when it names one. The name is looked up
 * in a fixed list, the data folder is worked out from the program's own folder, and the file is
 * then looked for on disk. Where a step finds nothing, the argument comes back as it was given.
 */
#include "engine/bundled_matrices.h"

#include <string_view>

#include "textio/process_setup.h"

namespace tessary {

const std::vector<std::string_view>& BundledMatrixNames() {
    static const std::vector<std::string_view> names = {"bayer2",  "bayer4",   "bayer8",      "bayer16", "blue16",
                                                         "blue64",  "cluster4", "cluster8",    "cluster8-45",
                                                         "line4",   "threshold"};
    return names;
}

Bytes BundledMatrixFolder() {
    const Bytes program = ProgramFolder();
    if (program.empty()) return {};
    // The program's folder with one component off for each ".." the way there begins with.
    Bytes folder = program;
    // With the program in /opt/t/bin and a way there of ../share/m, the one ".." leaves /opt/t and
    // the result is /opt/t/share/m.
    std::string_view rest = TESSARY_MATRICES_FROM_PROGRAM;
    while (rest.starts_with("../")) {
        const std::size_t separator = folder.find_last_of("/\\");
        if (separator == Bytes::npos) return {};
        folder.resize(separator);
        rest.remove_prefix(3);
    }
    folder += "/" + Bytes(rest);
    // The file of the first name stands for the whole folder: without it the folder counts as
    // absent.
    return KindOfPath(folder + "/" + Bytes(BundledMatrixNames().front()) + ".txt") == PathKind::RegularFile ? folder
                                                                                                           : Bytes();
}

Bytes ResolveMatrix(const Bytes& given) {
    if (given.empty() || given == "-" || KindOfPath(given) != PathKind::Missing) return given;
    const std::string_view name = std::string_view(given).ends_with(".txt")
                                      ? std::string_view(given).substr(0, given.size() - 4)
                                      : std::string_view(given);
    bool bundled = false;
    for (const std::string_view known : BundledMatrixNames()) bundled = bundled || known == name;
    if (!bundled) return given;
    const Bytes folder = BundledMatrixFolder();
    if (folder.empty()) return given;
    const Bytes path = folder + "/" + Bytes(name) + ".txt";
    return KindOfPath(path) == PathKind::RegularFile ? path : given;
}

}  // namespace tessary
