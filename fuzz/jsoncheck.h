// A strict check of one JSON value, for the oracle of the listing's target:
// what karvel prints as JSON must parse, and its strings must be UTF-8
// without raw control characters.
#ifndef FUZZ_JSONCHECK_H
#define FUZZ_JSONCHECK_H

#include <cctype>
#include <cstring>
#include <string_view>

// Recursive descent over one cursor, at_: value() picks a parser by the next byte, and members()
// calls value() back for what it holds. A parser that returns false may leave at_ and depth_
// anywhere, so the first failure has to end the whole check. No whitespace is skipped between
// tokens.
class JsonCheck {
public:
    // True when text is exactly one JSON value.
    static bool valid(std::string_view text) {
        JsonCheck check(text);
        // Leftover text fails here: in 01, number() stops after the 0 and at_ is 1 of 2.
        return check.value() && check.at_ == text.size();
    }

private:
    explicit JsonCheck(std::string_view text) : text_(text) {}

    bool more() const { return at_ < text_.size(); }
    // The 0 given at the end matches no token, so the parsers can look ahead without a bounds
    // check of their own.
    unsigned char peek() const { return more() ? static_cast<unsigned char>(text_[at_]) : 0; }
    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++at_;
        return true;
    }
    bool word(const char* w) {
        if (text_.substr(at_, std::strlen(w)) != w) return false;
        at_ += std::strlen(w);
        return true;
    }

    bool value() {
        // Bounds the recursion: 64 nested values pass, the 65th fails.
        if (++depth_ > 64) return false;
        bool ok;
        switch (peek()) {
        case '{': ok = members('{', '}', true); break;
        case '[': ok = members('[', ']', false); break;
        case '"': ok = string(); break;
        case 't': ok = word("true"); break;
        case 'f': ok = word("false"); break;
        case 'n': ok = word("null"); break;
        default: ok = number(); break;
        }
        --depth_;
        return ok;
    }

    bool members(char open, char close, bool named) {
        take(open);
        if (take(close)) return true;
        do {
            if (named && !(string() && take(':'))) return false;
            // A comma commits to another value, so [1,] fails: number() refuses the closing
            // bracket.
            if (!value()) return false;
        } while (take(','));
        return take(close);
    }

    bool number() {
        take('-');
        if (take('0')) {
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9') ++at_;
        } else {
            return false;
        }
        if (take('.')) {
            if (!(peek() >= '0' && peek() <= '9')) return false;
            while (peek() >= '0' && peek() <= '9') ++at_;
        }
        return true;
    }

    bool string() {
        if (!take('"')) return false;
        while (more()) {
            const unsigned char c = peek();
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20 || c == 0x7F) return false;
            if (c == '\\') {
                ++at_;
                const unsigned char e = peek();
                // After a backslash that ends the text this moves at_ past the end, but e is then
                // 0 and the string is refused at once. The test for 0 is needed because strchr
                // also finds the terminator.
                ++at_;
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i, ++at_)
                        if (!std::isxdigit(peek())) return false;
                } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                    return false;
                }
                continue;
            }
            if (!utf8()) return false;
        }
        return false;
    }

    // One character of UTF-8, at its shortest, U+10FFFF at most.
    bool utf8() {
        const unsigned char c = peek();
        int n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || at_ + n > text_.size()) return false;
        // Drops the length bits of the lead byte. For C3 A9, n is 2 and the mask 0x1F leaves 3;
        // the loop then makes 3 << 6 | 0x29 = 0xE9.
        unsigned codepoint = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int i = 1; i < n; ++i) {
            const unsigned char k = static_cast<unsigned char>(text_[at_ + i]);
            if ((k & 0xC0) != 0x80) return false;
            codepoint = codepoint << 6 | (k & 0x3F);
        }
        // Indexed by n, the smallest code point that needs that many bytes. E0 80 80 decodes to 0,
        // below 0x800, and is refused as overlong.
        static constexpr unsigned LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codepoint < LEAST[n] || codepoint > 0x10FFFF ||
            (codepoint >= 0xD800 && codepoint <= 0xDFFF))
            return false;
        // C1 controls are escaped too.
        if (codepoint >= 0x80 && codepoint <= 0x9F) return false;
        at_ += n;
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
    int depth_ = 0;
};

#endif
