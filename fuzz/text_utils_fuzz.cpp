// Feeds arbitrary text to the list, path, quote and wildcard helpers. The input is cut at
// the first NUL byte into a name and a pattern (or base and path).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"
#include "platform/text_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\0');
    std::string_view first = input.substr(0, cut);
    std::string_view second = cut == std::string_view::npos ? "" : input.substr(cut + 1);

    std::vector<std::string> pieces;
    SplitList(first, ";,", pieces);
    for (const std::string& piece : pieces) {
        if (piece.empty() || piece.front() == ' ') {
            std::abort();
        }
    }
    // A pattern always matches itself when it has no wildcard bytes.
    if (first.find_first_of("*?") == std::string_view::npos && !MatchWildcard(first, first)) {
        std::abort();
    }
    (void)MatchWildcard(first, second);
    (void)platform::MatchFileMask(first, second);
    // Apart from a drive designator kept as it came, the result uses '/' only.
    std::string joined = std::string(first) + std::string(second);
    bool drive =
        (second.size() >= 2 && second[1] == ':') || (joined.size() >= 2 && joined[1] == ':');
    std::string absolute = MakeAbsolutePath(first, second);
    if (!drive && absolute.find('\\') != std::string::npos) {
        std::abort();
    }

    std::string line(first);
    char destination[261] = "";
    char* rest = ExtractQuoted(destination, sizeof destination, line.data(), '"');
    if (rest < line.data() || rest > line.data() + line.size()) {
        std::abort();
    }
    return 0;
}
