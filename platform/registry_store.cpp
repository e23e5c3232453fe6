/*
 * Turns the bytes of a registry text file into a tree of keys and values, and keeps one such tree
 * for the whole process. Import decodes the bytes, takes the format from the first non-blank line,
 * then walks the logical lines: a key line sets the current key through SplitKeyPath and AddKey,
 * and the value lines after it pass through ReadQuoted and ParseValueData into that key. The
 * format decides how escapes, string bytes and key paths are read. Both maps are indexed by
 * lowered names, so storing, deleting and finding must lower a name in the same way.
 */
#include "platform/registry_store.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/case_folding.h"
#include "platform/char_class.h"

namespace platform {

namespace {

// kNone means that no header has been recognised; Import stores nothing while the format has this
// value.
enum class Format { kNone, kRegedit4, kRegedit5, kWine };

// Pairs an accepted spelling of a root with the one stored in the tree, so HKLM and
// HKEY_LOCAL_MACHINE lead to the same key.
struct RootName {
    std::string_view name;
    std::string_view canonical;
};

// Abbreviations are accepted because hand-written files use them; exports never do.
constexpr RootName kRootNames[] = {
    {"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"},
    {"HKLM", "HKEY_LOCAL_MACHINE"},
    {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER"},
    {"HKCU", "HKEY_CURRENT_USER"},
    {"HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT"},
    {"HKCR", "HKEY_CLASSES_ROOT"},
    {"HKEY_USERS", "HKEY_USERS"},
    {"HKU", "HKEY_USERS"},
    {"HKEY_CURRENT_CONFIG", "HKEY_CURRENT_CONFIG"},
    {"HKCC", "HKEY_CURRENT_CONFIG"},
};

// Changes only A to Z, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Makes the index under which subkeys and values are stored. A lookup that skipped this step would
// miss any name containing capitals.
std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = LowerAscii(c);
    }
    return out;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal and needs
// no length check of its own.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// CR counts as a blank, so a stray one at the end of a line is trimmed along with spaces and tabs.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Expects a code point of at most 0x10FFFF. The lead byte carries the top bits and each following
// byte six more: 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}
bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

// Turns UTF-16 code units into UTF-8; a lone surrogate becomes U+FFFD.
class CUtf16Writer {
public:
    explicit CUtf16Writer(std::string& out) : m_out(out) {}
    ~CUtf16Writer() { Flush(); }
    CUtf16Writer(const CUtf16Writer&) = delete;
    CUtf16Writer& operator=(const CUtf16Writer&) = delete;

    // A high surrogate is held back until the next unit shows whether it is half of a pair. For
    // D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as one four-byte
    // character.
    void Put(uint32_t unit) {
        if (m_high != 0 && IsLowSurrogate(unit)) {
            AppendUtf8(m_out, 0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00));
            m_high = 0;
            return;
        }
        // A high surrogate still pending here was not followed by its low half, so its replacement
        // character must go out before the new unit to keep the order.
        Flush();
        if (IsHighSurrogate(unit)) {
            m_high = unit;
            return;
        }
        AppendUtf8(m_out, IsLowSurrogate(unit) ? 0xFFFD : unit);
    }
    // Ends a run of code units before a plain byte is written.
    void Flush() {
        if (m_high != 0) {
            AppendUtf8(m_out, 0xFFFD);
            m_high = 0;
        }
    }

private:
    std::string& m_out;
    // The pending high surrogate, or 0 for none; 0 cannot be mistaken for one because high
    // surrogates start at 0xD800.
    uint32_t m_high = 0;
};

// Reads two bytes at a time in the given order; an odd byte left at the end is ignored.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    CUtf16Writer writer(out);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        writer.Put(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    }
    // Flushing must happen before the return: the writer's destructor runs only after the result
    // has been built from out, too late for a pending surrogate to be sure of reaching it.
    writer.Flush();
    return out;
}

// The file's text as UTF-8: a UTF-16 byte-order mark selects decoding, a UTF-8 one is
// dropped, anything else is taken as it is.
std::string DecodeFileText(std::string_view bytes) {
    if (StartsWith(bytes, "\xFF\xFE")) {
        return DecodeUtf16(bytes.substr(2), false);
    }
    if (StartsWith(bytes, "\xFE\xFF")) {
        return DecodeUtf16(bytes.substr(2), true);
    }
    if (StartsWith(bytes, "\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    return std::string(bytes);
}

// The whole trimmed line must match, letter case included.
Format FormatOfHeader(std::string_view line) {
    line = TrimBlanks(line);
    if (line == "REGEDIT4") {
        return Format::kRegedit4;
    }
    if (line == "Windows Registry Editor Version 5.00") {
        return Format::kRegedit5;
    }
    if (line == "WINE REGISTRY Version 2") {
        return Format::kWine;
    }
    return Format::kNone;
}

// Splits text into lines at LF, dropping a CR before it.
class CLineReader {
public:
    // Keeps only a view, so the text must outlive the reader and the lines it hands out.
    explicit CLineReader(std::string_view text) : m_rest(text) {}

    bool Next(std::string_view& line) {
        if (m_done) {
            return false;
        }
        const size_t end = m_rest.find('\n');
        line = m_rest.substr(0, end);
        if (end == std::string_view::npos) {
            // Text after the last LF still counts as a line, so "a\n" gives "a" and then an empty
            // line before Next returns false.
            m_done = true;
        } else {
            m_rest.remove_prefix(end + 1);
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        return true;
    }

private:
    std::string_view m_rest;
    bool m_done = false;
};

bool IsCommentLine(std::string_view line) {
    line = TrimBlanks(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// A trailing backslash continues a line on the next one (long hex values are written so).
bool EndsWithContinuation(std::string_view line) {
    line = TrimBlanks(line);
    return !line.empty() && line.back() == '\\';
}

// Reads one logical line: continuation lines are joined without their leading blanks.
bool NextLogicalLine(CLineReader& reader, std::string& logical) {
    std::string_view line;
    if (!reader.Next(line)) {
        return false;
    }
    logical.assign(line);
    // A comment is never continued. Otherwise one ending in a backslash, such as a path, would
    // swallow the key or value line below it.
    if (IsCommentLine(line)) {
        return true;
    }
    // Blanks after the backslash go first, then the backslash itself, then the next line is added.
    // "hex:25,\" followed by "  00" becomes "hex:25,00". The joined text is tested again, so any
    // number of lines can be chained, and the end of the text simply ends the chain.
    while (EndsWithContinuation(logical) && reader.Next(line)) {
        while (IsBlank(logical.back())) {
            logical.pop_back();
        }
        logical.pop_back();
        logical.append(TrimBlanks(line));
    }
    return true;
}

// Unescapes the quoted text that starts at text[pos] (just after the opening quote) and
// leaves pos after the closing quote. Exports escape only '\' and '"'; Wine's files also
// use C escapes, \x with up to four hex digits (a UTF-16 unit) and octal. Returns nothing
// when the closing quote is missing.
std::optional<std::string> ReadQuoted(std::string_view text, size_t& pos, Format format) {
    std::string out;
    // Numeric escapes go through this writer without a flush between them, so a surrogate pair
    // written as two \x escapes joins into one character. Every path that adds a plain byte
    // flushes first, or a pending surrogate's replacement would land after that byte.
    CUtf16Writer units(out);
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') {
            // Flushed by hand because the writer's destructor would run after the result has
            // already been copied from out.
            units.Flush();
            return out;
        }
        // A backslash that is the last character has nothing to escape and is kept; the loop then
        // ends without a closing quote, so the caller gets nothing.
        if (c != '\\' || pos >= text.size()) {
            units.Flush();
            out += c;
            continue;
        }
        const char e = text[pos++];
        if (e == '\\' || e == '"') {
            units.Flush();
            out += e;
            continue;
        }
        // Outside Wine's format an unknown escape keeps its backslash, so a hand-written "C:\dir"
        // with a single backslash still reads as C:\dir.
        if (format != Format::kWine) {
            units.Flush();
            out += '\\';
            out += e;
            continue;
        }
        if (e == 'x') {
            uint32_t unit = 0;
            int digits = 0;
            // Stops at the fourth digit, so in \x00e91 the unit is 0x00E9 and the 1 is ordinary
            // text.
            while (digits < 4 && pos < text.size() && HexDigitValue(text[pos]) >= 0) {
                unit = unit * 16 + static_cast<uint32_t>(HexDigitValue(text[pos++]));
                ++digits;
            }
            if (digits == 0) {
                units.Flush();
                out += 'x';
                continue;
            }
            units.Put(unit);
            continue;
        }
        // Takes at most three octal digits: \101 gives 1, then 8, then 65, the letter A.
        if (e >= '0' && e <= '7') {
            uint32_t unit = static_cast<uint32_t>(e - '0');
            for (int digits = 1;
                 digits < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7';
                 ++digits) {
                unit = unit * 8 + static_cast<uint32_t>(text[pos++] - '0');
            }
            units.Put(unit);
            continue;
        }
        units.Flush();
        switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'e':
                out += '\x1B';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += e;
                break;
        }
    }
    return std::nullopt;
}

// Parses "hex digits" of a type such as hex(2) or str(7); nothing on junk.
std::optional<uint32_t> ParseTypeNumber(std::string_view digits) {
    // Eight hex digits fill 32 bits exactly, so this limit keeps the sum below from overflowing.
    // The data of a dword is parsed here too.
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    uint32_t type = 0;
    for (char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0) {
            return std::nullopt;
        }
        type = type * 16 + static_cast<uint32_t>(d);
    }
    return type;
}

// "41,00,42" with blanks anywhere; nothing when a piece is not one or two hex digits.
std::optional<std::string> ParseHexBytes(std::string_view text) {
    std::string bytes;
    text = TrimBlanks(text);
    // No data at all is valid and gives an empty value, unlike an empty piece between two commas,
    // which rejects the whole list.
    if (text.empty()) {
        return bytes;
    }
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view piece = TrimBlanks(text.substr(0, comma));
        // At most two digits per piece keeps the value within 255, so it fits the one byte it is
        // stored in.
        if (piece.empty() || piece.size() > 2) {
            return std::nullopt;
        }
        int value = 0;
        for (char c : piece) {
            const int d = HexDigitValue(c);
            if (d < 0) {
                return std::nullopt;
            }
            value = value * 16 + d;
        }
        bytes += static_cast<char>(value);
        if (comma == std::string_view::npos) {
            return bytes;
        }
        text.remove_prefix(comma + 1);
        if (TrimBlanks(text).empty()) {
            return bytes;  // a trailing comma before the end of the data
        }
    }
}

bool IsStringType(uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Removes every NUL at the end but none inside, so the separators of a multi-string survive while
// its closing NULs go.
void DropTrailingNuls(std::string& text) {
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
}

// String data given as bytes: UTF-16 LE in the newer formats, ANSI in REGEDIT4.
std::string StringFromBytes(std::string_view bytes, Format format) {
    // In a version 5 file, 25,00,41,00,25,00,00,00 decodes to "%A%" and a NUL, which is then
    // dropped. REGEDIT4 bytes are taken one for one.
    std::string text = format == Format::kRegedit4 ? std::string(bytes) : DecodeUtf16(bytes, false);
    DropTrailingNuls(text);
    return text;
}

// The data after '=' of a value line; nothing when it cannot be understood.
std::optional<CRegistryValue> ParseValueData(std::string_view data, Format format) {
    data = TrimBlanks(data);
    CRegistryValue value;
    size_t pos = 0;
    // Plain quoted text is always a kRegSz value. Whatever follows the closing quote on the line
    // is ignored.
    if (StartsWith(data, "\"")) {
        pos = 1;
        auto text = ReadQuoted(data, pos, format);
        if (!text) {
            return std::nullopt;
        }
        value.type = kRegSz;
        value.data = std::move(*text);
        return value;
    }
    if (StartsWith(data, "dword:")) {
        const std::string_view digits = TrimBlanks(data.substr(6));
        const auto number = ParseTypeNumber(digits);
        if (!number) {
            return std::nullopt;
        }
        value.type = kRegDword;
        // Stores the lowest byte first: 0000012f becomes 2F 01 00 00.
        for (int i = 0; i < 4; ++i) {
            value.data += static_cast<char>((*number >> (8 * i)) & 0xFF);
        }
        return value;
    }
    const bool isStr = StartsWith(data, "str");
    if (!isStr && !StartsWith(data, "hex")) {
        return std::nullopt;
    }
    std::string_view rest = data.substr(3);
    // The type used when no number in parentheses follows: "hex:" is binary and "str:" a plain
    // string. With a number, as in hex(2), that number replaces it, even if it is not one of the
    // named types.
    uint32_t type = isStr ? kRegSz : kRegBinary;
    if (StartsWith(rest, "(")) {
        const size_t close = rest.find(')');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const auto number = ParseTypeNumber(rest.substr(1, close - 1));
        if (!number) {
            return std::nullopt;
        }
        type = *number;
        rest.remove_prefix(close + 1);
    }
    // The colon is required, which also rejects words that merely begin with "str" or "hex".
    if (!StartsWith(rest, ":")) {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    value.type = type;
    if (isStr) {
        rest = TrimBlanks(rest);
        if (!StartsWith(rest, "\"")) {
            return std::nullopt;
        }
        pos = 1;
        auto text = ReadQuoted(rest, pos, format);
        if (!text) {
            return std::nullopt;
        }
        value.data = std::move(*text);
        DropTrailingNuls(value.data);
        return value;
    }
    auto bytes = ParseHexBytes(rest);
    if (!bytes) {
        return std::nullopt;
    }
    // Only string types are decoded to text; under other types the bytes stay exactly as listed,
    // trailing zeros included.
    value.data = IsStringType(type) ? StringFromBytes(*bytes, format) : std::move(*bytes);
    return value;
}

// The canonical root for the first piece of a key path, or empty.
std::string_view CanonicalRoot(std::string_view piece) {
    for (const RootName& root : kRootNames) {
        if (EqualsIgnoringAsciiCase(piece, root.name)) {
            return root.canonical;
        }
    }
    return {};
}

// The pieces of a key path, the root first in its canonical spelling. False when the path
// names no known root or nests deeper than the store keeps.
bool SplitKeyPath(std::string_view path, std::vector<std::string_view>& pieces) {
    pieces.clear();
    while (!path.empty()) {
        const size_t sep = path.find('\\');
        const std::string_view piece = path.substr(0, sep);
        path = sep == std::string_view::npos ? std::string_view{} : path.substr(sep + 1);
        // Empty pieces are skipped, so leading, trailing and doubled backslashes make no
        // difference.
        if (piece.empty()) {
            continue;
        }
        // The root is one of the pieces, so kMaxDepth + 1 of them are allowed: the root and 512
        // keys below it. Checking before the push also ends the work on an extremely long path
        // early.
        if (pieces.size() > CRegistryStore::kMaxDepth) {
            return false;
        }
        pieces.push_back(pieces.empty() ? CanonicalRoot(piece) : piece);
        // Only the first piece can be empty here, when CanonicalRoot did not recognise it.
        if (pieces.front().empty()) {
            return false;
        }
    }
    return !pieces.empty();
}

// The root of a Wine file from its comment ";; All keys relative to \\Machine".
std::string WineRootOfComment(std::string_view line) {
    const size_t at = line.find("relative to ");
    if (line.substr(0, 2) != ";;" || at == std::string_view::npos) {
        return {};
    }
    const std::string_view where = TrimBlanks(line.substr(at + 12));
    if (where == "\\\\Machine") {
        return "HKEY_LOCAL_MACHINE";
    }
    if (where == "\\\\User\\\\.Default") {
        return "HKEY_USERS\\.Default";
    }
    if (StartsWith(where, "\\\\User\\\\")) {
        return "HKEY_CURRENT_USER";
    }
    return {};
}

}  // namespace

// Returns the node for the last piece, creating whatever is missing. Nodes are held by unique_ptr,
// so the pointer stays valid while other keys are added, until the key or an ancestor is deleted.
CRegistryKeyData* CRegistryStore::AddKey(const std::vector<std::string_view>& pieces) {
    // Every ancestor exists too, so that opening piece by piece reaches the key.
    CRegistryKeyData* key = &m_top;
    for (std::string_view piece : pieces) {
        auto& slot = key->subkeys[Lowered(piece)];
        if (!slot) {
            slot = std::make_unique<CRegistryKeyData>();
            // Set only on creation, so a later line that spells the key differently does not
            // change its name.
            slot->name = piece;
        }
        key = slot.get();
    }
    return key;
}

// Needs at least one piece, which a true result from SplitKeyPath guarantees. A missing ancestor
// means there is nothing to delete; otherwise erasing the node frees its whole subtree.
void CRegistryStore::DeleteKey(const std::vector<std::string_view>& pieces) {
    CRegistryKeyData* parent = &m_top;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const auto it = parent->subkeys.find(Lowered(pieces[i]));
        if (it == parent->subkeys.end()) {
            return;
        }
        parent = it->second.get();
    }
    parent->subkeys.erase(Lowered(pieces.back()));
}

bool CRegistryStore::Import(std::string_view bytes, std::string_view defaultRoot) {
    const std::string text = DecodeFileText(bytes);
    CLineReader reader(text);
    std::string line;
    Format format = Format::kNone;
    while (format == Format::kNone && NextLogicalLine(reader, line)) {
        if (TrimBlanks(line).empty()) {
            continue;
        }
        format = FormatOfHeader(line);
        // The first non-blank line must be the header. Anything else there, even a comment,
        // rejects the file before the tree is touched.
        if (format == Format::kNone) {
            return false;
        }
    }
    if (format == Format::kNone) {
        return false;
    }
    // Stays empty for the other formats, whose key lines spell out their root.
    std::string wineRoot(format == Format::kWine ? defaultRoot : std::string_view{});
    CRegistryKeyData* current = nullptr;
    // The pieces are views into a string local to one key line; they must not be used after that
    // line, and SplitKeyPath clears them before refilling.
    std::vector<std::string_view> pieces;
    while (NextLogicalLine(reader, line)) {
        const std::string_view view = TrimBlanks(line);
        if (view.empty()) {
            continue;
        }
        if (view.front() == ';') {
            // The first comment that yields a root wins, and a root passed by the caller is never
            // overridden.
            if (format == Format::kWine && wineRoot.empty()) {
                wineRoot = WineRootOfComment(view);
            }
            continue;
        }
        if (view.front() == '[') {
            // Cleared before anything can fail, so the values under a rejected or deleted key are
            // dropped instead of landing in the previous key. It also leaves no pointer to a node
            // that DeleteKey is about to free.
            current = nullptr;
            // Searching from the end allows a ']' inside the key name and cuts off the timestamp
            // that follows the bracket in Wine's files.
            const size_t close = view.rfind(']');
            if (close == std::string_view::npos) {
                continue;
            }
            std::string_view name = view.substr(1, close - 1);
            const bool deletion = StartsWith(name, "-");
            if (deletion) {
                name.remove_prefix(1);
            }
            std::string written(name);
            if (format == Format::kWine) {
                size_t pos = 0;
                // Wine escapes key paths as it does quoted text, so a closing quote is added to
                // let ReadQuoted decode them. Under the root HKEY_CURRENT_USER, [Software\\X] 1
                // becomes HKEY_CURRENT_USER\Software\X.
                const std::string quoted = written + '"';
                written = ReadQuoted(quoted, pos, format).value_or(std::string{});
                if (!wineRoot.empty()) {
                    written = wineRoot + '\\' + written;
                }
            }
            if (!SplitKeyPath(written, pieces)) {
                continue;
            }
            if (deletion) {
                DeleteKey(pieces);
                continue;
            }
            current = AddKey(pieces);
            continue;
        }
        // Also passes over the "#arch" and "#time" lines of Wine's files, which start with neither
        // character.
        if (current == nullptr || (view.front() != '"' && view.front() != '@')) {
            continue;
        }
        std::string name;
        // Skips the opening quote or the '@'. For '@' the name stays empty, which is the index of
        // the default value.
        size_t pos = 1;
        if (view.front() == '"') {
            auto quoted = ReadQuoted(view, pos, format);
            if (!quoted) {
                continue;
            }
            name = std::move(*quoted);
        }
        const std::string_view rest = TrimBlanks(view.substr(pos));
        if (!StartsWith(rest, "=")) {
            continue;
        }
        const std::string_view data = TrimBlanks(rest.substr(1));
        if (data == "-") {
            current->values.erase(Lowered(name));
            continue;
        }
        auto value = ParseValueData(data, format);
        // Data that cannot be parsed leaves a value set earlier under the same name untouched.
        if (value) {
            current->values[Lowered(name)] = std::move(*value);
        }
    }
    return true;
}

bool CRegistryStore::ImportFile(const std::string& path, std::string_view defaultRoot) {
    // Binary mode hands the bytes over unaltered, as the decoding of UTF-16 needs.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Import(bytes, defaultRoot);
}

// Splits the path just as Import does, so abbreviated roots such as HKCU work here too. An empty
// path or an unknown root gives null.
const CRegistryKeyData* CRegistryStore::FindKey(std::string_view path) const {
    std::vector<std::string_view> pieces;
    if (!SplitKeyPath(path, pieces)) {
        return nullptr;
    }
    const CRegistryKeyData* key = &m_top;
    for (std::string_view piece : pieces) {
        key = FindSubkey(*key, piece);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

const CRegistryKeyData* CRegistryStore::FindSubkey(const CRegistryKeyData& key,
                                                   std::string_view name) const {
    const auto it = key.subkeys.find(Lowered(name));
    return it == key.subkeys.end() ? nullptr : it->second.get();
}

const CRegistryValue* CRegistryStore::FindValue(const CRegistryKeyData& key,
                                                std::string_view name) {
    // The returned pointer refers to the entry in the map, so it is good only as long as the store
    // and that value exist.
    const auto it = key.values.find(Lowered(name));
    return it == key.values.end() ? nullptr : &it->second;
}

namespace {

// A variable that is unset and one that is set but empty look the same to the callers.
std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string(value);
}

std::shared_ptr<const CRegistryStore> LoadFromEnvironment() {
    auto store = std::make_shared<CRegistryStore>();
    std::string prefix = EnvironmentValue("WINEPREFIX");
    if (prefix.empty()) {
        const std::string home = EnvironmentValue("HOME");
        if (!home.empty()) {
            prefix = home + "/.wine";
        }
    }
    // Later imports overwrite earlier ones, so the files that take precedence come last.
    if (!prefix.empty()) {
        (void)store->ImportFile(prefix + "/system.reg", "HKEY_LOCAL_MACHINE");
        (void)store->ImportFile(prefix + "/user.reg", "HKEY_CURRENT_USER");
    }
    std::vector<std::string> named;
    const std::string list = EnvironmentValue("TALLOWMERE_REGISTRY");
    size_t start = 0;
    // For "a::b" start goes 0, 2, 3, 5: "a" is kept, the empty piece is skipped, "b" is kept, and
    // 5 is past the length of 4, which ends the loop.
    while (start <= list.size()) {
        const size_t colon = list.find(':', start);
        const size_t end = colon == std::string::npos ? list.size() : colon;
        if (end > start) {
            named.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    // Walks the list backwards so that the first file named is imported last and wins. Deletion
    // lines in these files can therefore also remove what Wine's files set.
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
        (void)store->ImportFile(*it);
    }
    return store;
}

// Guards the pointer g_store, not the store it points to, which is shared as const.
std::mutex g_storeMutex;
std::shared_ptr<const CRegistryStore> g_store;

}  // namespace

std::shared_ptr<const CRegistryStore> GetRegistryStore() {
    // Held during the load as well, so callers arriving together wait for one load instead of each
    // starting their own.
    std::lock_guard<std::mutex> lock(g_storeMutex);
    if (!g_store) {
        g_store = LoadFromEnvironment();
    }
    return g_store;
}

void ReloadRegistryStore() {
    // Loaded before the lock is taken, so other threads keep getting the old store while the files
    // are read. The old store is freed when its last holder lets go.
    auto store = LoadFromEnvironment();
    std::lock_guard<std::mutex> lock(g_storeMutex);
    g_store = std::move(store);
}

}  // namespace platform
