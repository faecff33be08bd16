#include "app/tool/VisibleText.h"

#include <cstdint>

namespace draxl {

namespace {

void AppendOctal(std::string& out, uint8_t byte)
{
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

// The escape of a control character below 0x80, or of a backslash.
void AppendEscape(std::string& out, uint8_t byte)
{
    constexpr std::string_view kNamed = "abtnvfr";  // 0x07 to 0x0D
    if (byte == '\\') {
        out += "\\\\";
    } else if (byte >= 0x07 && byte <= 0x0D) {
        out += '\\';
        out += kNamed[byte - 0x07];
    } else {
        AppendOctal(out, byte);
    }
}

// The length of the well-formed UTF-8 sequence of a printable character at
// the start of text (a lead byte of 0x80 or more), or 0 where there is none:
// a stray or missing continuation byte, an overlong form, a surrogate, a code
// point beyond U+10FFFF, or a C1 control (U+0080 to U+009F).
size_t PrintableSequence(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(0);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || lead < 0xC2 || text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    const uint8_t second = byte(1);
    if (lead == 0xC2 && second < 0xA0) return 0;   // C1 controls
    if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
    if (lead == 0xED && second >= 0xA0) return 0;  // surrogates
    if (lead == 0xF0 && second < 0x90) return 0;   // overlong
    if (lead == 0xF4 && second >= 0x90) return 0;  // beyond U+10FFFF
    return length;
}

bool IsKeptBreak(std::string_view rest, LineBreaks breaks)
{
    return breaks == LineBreaks::Kept && (rest.starts_with('\n') || rest.starts_with("\r\n"));
}

}  // namespace

std::string VisibleText(std::string_view text, LineBreaks breaks)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<uint8_t>(text[at]);
        size_t length = 1;
        if (IsKeptBreak(text.substr(at), breaks)) {
            length = byte == '\r' ? 2 : 1;
            out += text.substr(at, length);
        } else if (byte >= 0x80) {
            length = PrintableSequence(text.substr(at));
            if (length == 0) {
                AppendOctal(out, byte);
                length = 1;
            } else {
                out += text.substr(at, length);
            }
        } else if (byte < 0x20 || byte == 0x7F || byte == '\\') {
            AppendEscape(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
        at += length;
    }
    return out;
}

}  // namespace draxl
