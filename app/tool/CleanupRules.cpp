/*
 * Holds the table of clean-up rules and the lookups on it. Fill rules are matched by their
 * HiddenFill and modifiers by the member of CleanupOptions they set. IsChosen decides from a
 * CleanupOptions which rows apply. The summaries of extra images, palette use and alpha change
 * fold over every chosen row.
 */
#include "app/tool/CleanupRules.h"

#include <algorithm>

#include "app/tool/MemoryBudget.h"

// A text the window translates in context. This layer has no Qt: lupdate
// reads the marker as QT_TRANSLATE_NOOP (LUPDATE_OPTIONS in app/ui).
#define WINDOW_TEXT(context, text) text

namespace draxl {

namespace {

// Blacken must stay first: it is the default and what FindRule falls back to. Members a row does
// not name keep their defaults from CleanupRule.
const CleanupRule kRules[] = {
    {.fill = HiddenFill::Blacken,
     .label = WINDOW_TEXT("draxl::TCleanupControl", "Blacken"),
     .statusText = WINDOW_TEXT("draxl::TStatusLine", "%1 of %2 pixels blackened (%3 %)")},
    {.fill = HiddenFill::Colour,
     .option = "--fill",
     .value = RuleValue::Colour,
     .valueName = "RRGGBB",
     .help = "give hidden pixels this colour (hexadecimal) instead of\n"
             "black; grey images take its brightness",
     .label = WINDOW_TEXT("draxl::TCleanupControl", "Fill…"),
     .statusText = WINDOW_TEXT("draxl::TStatusLine", "%1 of %2 pixels filled with %4 (%3 %)")},
    {.fill = HiddenFill::Bleed,
     .option = "--bleed",
     .value = RuleValue::Distance,
     .valueName = "N",
     .help = "give hidden pixels the colour of the nearest visible ones\n"
             "(edge padding), at most N pixels away when N is given (the\n"
             "rest black); \"--bleed N\" takes the next argument as N only\n"
             "when it is all digits (write a file named so as ./N)",
     .label = WINDOW_TEXT("draxl::TCleanupControl", "Bleed"),
     .statusText = WINDOW_TEXT("draxl::TStatusLine", "%1 of %2 pixels bled (%3 %)"),
     .appliesToPalettes = false,
     .extraImages = kBleedImages},
    {.fill = HiddenFill::Clear,
     .option = "--clear",
     .help = "make hidden pixels fully transparent black (0, 0, 0, 0)",
     .label = WINDOW_TEXT("draxl::TCleanupControl", "Clear"),
     .statusText = WINDOW_TEXT("draxl::TStatusLine", "%1 of %2 pixels cleared (%3 %)"),
     .alpha = AlphaChange::ClearHidden},
    {.modifier = &CleanupOptions::binaryAlpha,
     .option = "--binary-alpha",
     .help = "make hidden pixels' alpha 0 and every other pixel's 255;\n"
             "goes with any of the above, which exclude each other",
     .label = WINDOW_TEXT("draxl::TCleanupControl", "&Binary alpha"),
     .statusText = WINDOW_TEXT("draxl::TStatusLine", ", alpha made binary"),
     .alpha = AlphaChange::Binary},
};

// Returns the first row matching, in table order.
template <typename Predicate>
const CleanupRule& FindRule(Predicate matches)
{
    const auto* found = std::find_if(std::begin(kRules), std::end(kRules), matches);
    // Every fill and every modifier has its row.
    return found != std::end(kRules) ? *found : kRules[0];
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const CleanupRule> CleanupRules()
{
    return kRules;
}

// The modifier member alone tells the kinds apart; a modifier row still has fill Blacken by
// default.
bool IsFillRule(const CleanupRule& rule)
{
    return rule.modifier == nullptr;
}

// The fill rule check keeps a modifier row, whose fill defaults to Blacken, from matching.
const CleanupRule& RuleOf(HiddenFill fill)
{
    return FindRule(
        [fill](const CleanupRule& rule) { return IsFillRule(rule) && rule.fill == fill; });
}

const CleanupRule& ModifierRule(bool CleanupOptions::*modifier)
{
    return FindRule([modifier](const CleanupRule& rule) { return rule.modifier == modifier; });
}

// Exactly one fill rule is chosen at a time, since fill holds one value; any number of modifiers
// may be.
bool IsChosen(const CleanupRule& rule, const CleanupOptions& options)
{
    return IsFillRule(rule) ? options.fill == rule.fill : options.*rule.modifier;
}

// Choosing a fill replaces the one before; choosing a modifier only sets its flag, and nothing
// here clears it.
void Choose(const CleanupRule& rule, CleanupOptions& options)
{
    if (IsFillRule(rule))
        options.fill = rule.fill;
    else
        options.*rule.modifier = true;
}

// Sums over every chosen row: Bleed adds kBleedImages, the other rows add 0.
unsigned ExtraImagesOf(const CleanupOptions& options)
{
    unsigned images = 0;
    for (const CleanupRule& rule : kRules)
        if (IsChosen(rule, options)) images += rule.extraImages;
    return images;
}

// One chosen row with appliesToPalettes false is enough; in the table only Bleed has it.
bool AppliesToPalettes(const CleanupOptions& options)
{
    return std::none_of(std::begin(kRules), std::end(kRules), [&](const CleanupRule& rule) {
        return IsChosen(rule, options) && !rule.appliesToPalettes;
    });
}

// Takes the strongest by the enum's order: Clear with binary alpha gives Binary, Blacken alone
// gives Keep.
AlphaChange AlphaChangeOf(const CleanupOptions& options)
{
    AlphaChange change = AlphaChange::Keep;
    for (const CleanupRule& rule : kRules)
        if (IsChosen(rule, options)) change = std::max(change, rule.alpha);
    return change;
}

}  // namespace draxl
