/*
 * One pass from left to right builds a word and appends it at a blank or at the end of the text.
 * Bare, quoted and escaped pieces all add to the same word, so a"b c"d gives the single word ab
 * cd.
 */
#include "platform/shell_words.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool EscapableInDoubleQuotes(char c) {
    return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

}  // namespace

bool SplitShellWords(std::string_view text, std::vector<std::string>& words) {
    std::string word;
    bool inWord = false;  // a word has begun, even an empty quoted one
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (IsBlank(c)) {
            if (inWord) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is emptied before the next
                // word.
                word.clear();
                inWord = false;
            }
            ++i;
            continue;
        }
        if (c == '\\') {
            // The word is appended even when nothing has begun: a blank and a lone backslash after
            // "a" give "a" and an empty word.
            if (i + 1 == n) {
                words.push_back(std::move(word));
                return false;
            }
            // A joined line end adds no byte and begins no word, so one standing between blanks
            // leaves no empty word behind.
            if (text[i + 1] != '\n') {
                word += text[i + 1];
                inWord = true;
            }
            i += 2;
            continue;
        }
        if (c == '\'') {
            const size_t close = text.find('\'', i + 1);
            inWord = true;
            if (close == std::string_view::npos) {
                word.append(text.substr(i + 1));
                words.push_back(std::move(word));
                return false;
            }
            word.append(text.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        if (c == '"') {
            inWord = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const char d = text[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                // Before any other byte the backslash falls through and is kept, so \d stays two
                // bytes.
                if (d == '\\' && i + 1 < n && EscapableInDoubleQuotes(text[i + 1])) {
                    if (text[i + 1] != '\n') {
                        word += text[i + 1];
                    }
                    i += 2;
                    continue;
                }
                word += d;
                ++i;
            }
            if (!closed) {
                words.push_back(std::move(word));
                return false;
            }
            continue;
        }
        word += c;
        inWord = true;
        ++i;
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return true;
}
