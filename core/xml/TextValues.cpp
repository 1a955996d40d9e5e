// Number and boolean texts of the configuration files.
#include "core/xml/TextValues.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace {

bool IsBlank(char c) {
    // Codes 0..32 are the space and the ASCII control characters. The unsigned cast keeps bytes
    // 128..255, which are negative as a signed char, from counting as blanks.
    return static_cast<unsigned char>(c) <= 32;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Both sides are cast to unsigned char because passing a negative char to std::toupper is
        // undefined.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Decimal number with optional sign, fraction and exponent; reports whether it is zero.
bool TryReadNumber(std::string_view text, bool& isZero) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    bool anyDigit = false;
    // isZero stays true only while every mantissa digit is '0'. Exponent digits never change it,
    // so "0e5" reports zero and "0.001" does not.
    isZero = true;
    auto digits = [&] {
        while (i < text.size() && IsDigit(text[i])) {
            anyDigit = true;
            isZero = isZero && text[i] == '0';
            ++i;
        }
    };
    digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits();
    }
    // Digits may come from either side of the point, so "5." and ".5" pass. An empty text, a lone
    // sign, "." or "-." have no digit and fail.
    if (!anyDigit) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        // An exponent marker needs at least one digit after its optional sign, so "1e" and "1e+"
        // fail.
        if (i >= text.size() || !IsDigit(text[i])) {
            return false;
        }
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
    }
    // Anything left over makes the whole text invalid, e.g. "12abc".
    return i == text.size();
}

} // namespace

std::string_view TrimBlanks(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) {
        ++first;
    }
    size_t last = text.size();
    // Stopping at first means an all-blank text yields an empty view.
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    // The result views the caller's text, so it must not outlive it.
    return text.substr(first, last - first);
}

bool TryTextToInt32(std::string_view text, int32_t& value) {
    text = TrimBlanks(text);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // After the optional sign at least one digit is required, so "", "+" and "-" fail.
    if (i >= text.size()) {
        return false;
    }
    // The limit is 2147483648 when negative and 2147483647 otherwise, worked out in 64 bits so
    // that negating the minimum cannot overflow. It is checked after each digit, so magnitude
    // stays small even on long texts: "-2147483648" passes, "2147483648" fails.
    const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                   : int64_t(std::numeric_limits<int32_t>::max());
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) {
            return false;
        }
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) {
            return false;
        }
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

bool TryTextToBool(std::string_view text, bool& value) {
    text = TrimBlanks(text);
    bool isZero = true;
    // A number is tried first, so "0.0" and "-0" give false and "1e3" gives true.
    if (TryReadNumber(text, isZero)) {
        value = !isZero;
        return true;
    }
    if (EqualsIgnoringAsciiCase(text, "TRUE")) {
        value = true;
        return true;
    }
    if (EqualsIgnoringAsciiCase(text, "FALSE")) {
        value = false;
        return true;
    }
    return false;
}

void AppendJsonEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
}
