// One row per clean-up rule: what the command line, the window and the
// memory checks know of it. A fill rule (Blacken, Fill, Bleed, Clear) says
// what hidden pixels become, and one excludes the others; a modifier (Binary
// alpha) goes with any of them. README.md, "Where to add things", lists what
// a new rule needs besides its row.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/tool/CleanupOptions.h"
#include "app/tool/CleanupRow.h"

namespace draxl {

// What follows a rule's option on the command line.
enum class RuleValue : uint8_t {
    None,
    Colour,    // RRGGBB, into CleanupOptions::colour
    Distance,  // an optional number of pixels, into CleanupOptions::bleedLimit
};

struct CleanupRule {
    // What choosing the rule sets: fill, or for a modifier its flag.
    HiddenFill fill = HiddenFill::Blacken;
    bool CleanupOptions::*modifier = nullptr;

    // The command line: the option (none for the default), its value as the
    // help shows it, and its help, '\n' between the lines.
    std::string_view option{};
    RuleValue value = RuleValue::None;
    std::string_view valueName{};
    std::string_view help{};

    // The window, translated there: the list's item or the modifier's box
    // (context draxl::TCleanupControl), and the status line's words for a
    // step (context draxl::TStatusLine): for a fill "%1 of %2 pixels ...
    // (%3 %)", %4 for the fill colour; for a modifier what follows them.
    const char* label = "";
    const char* statusText = "";

    // An indexed image has colours per palette entry, not per pixel.
    bool appliesToPalettes = true;
    // Working buffers held beside the image, counted in images of its size.
    unsigned extraImages = 0;
    AlphaChange alpha = AlphaChange::Keep;
};

// Every rule: the fill rules in the order the window lists them, Blacken,
// the default, first; then the modifiers.
std::span<const CleanupRule> CleanupRules();

bool IsFillRule(const CleanupRule& rule);
const CleanupRule& RuleOf(HiddenFill fill);
const CleanupRule& ModifierRule(bool CleanupOptions::*modifier);

// Whether options choose rule, and choosing it.
bool IsChosen(const CleanupRule& rule, const CleanupOptions& options);
void Choose(const CleanupRule& rule, CleanupOptions& options);

// What the rules options choose hold beside the image, in images of its size.
unsigned ExtraImagesOf(const CleanupOptions& options);
// False when one of the rules chosen needs colours per pixel.
bool AppliesToPalettes(const CleanupOptions& options);
// What the rules chosen do to alpha: the strongest of them (Binary clears
// the hidden pixels' alpha too).
AlphaChange AlphaChangeOf(const CleanupOptions& options);

}  // namespace draxl
