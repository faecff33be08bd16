// Text that holds file names, made safe to show: a name may hold any byte but
// the slash and the null byte, and shown as it is a newline would fake a
// message line and an escape sequence would drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace draxl {

// Whether the line breaks of a text are its own layout or made visible.
enum class LineBreaks {
    Escaped,  // every line break too: the text must stay on one line
    Kept,     // "\n" and "\r\n" stay, for a dialog laying out its text in lines
};

// text with its control characters as backslash escapes (\n, \t, \033), as
// `ls -b` shows names: a backslash becomes \\ so that no two texts look
// alike, and bytes that are not UTF-8, and the C1 controls, become octal
// escapes (\377). Printable characters of every script stay as they are.
std::string VisibleText(std::string_view text, LineBreaks breaks = LineBreaks::Escaped);

}  // namespace draxl
