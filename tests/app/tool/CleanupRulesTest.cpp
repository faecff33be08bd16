// The rule table: each fill and option once, and what the rules chosen
// together do to alpha, hold in memory and apply to.
#include "app/tool/CleanupRules.h"

#include <gtest/gtest.h>

#include <set>

#include "app/tool/MemoryBudget.h"

namespace draxl {
namespace {

TEST(CleanupRules, EachFillModifierAndOptionHasOneRow)
{
    std::set<HiddenFill> fills;
    std::set<std::string_view> options;
    size_t withOption = 0;
    for (const CleanupRule& rule : CleanupRules()) {
        if (IsFillRule(rule)) {
            EXPECT_TRUE(fills.insert(rule.fill).second) << rule.label;
            // Comparing addresses proves the lookup returns this very row, so each fill has
            // exactly one row.
            EXPECT_EQ(&RuleOf(rule.fill), &rule) << rule.label;
        } else {
            // Rows that are not fills are modifiers, each found again through its own ModifierRule
            // lookup.
            EXPECT_EQ(&ModifierRule(rule.modifier), &rule) << rule.label;
        }
        // Counting rows with an option against the distinct options catches two rows that share
        // one option name.
        if (!rule.option.empty()) options.insert(rule.option), ++withOption;
    }
    EXPECT_EQ(options.size(), withOption);
    // Blacken is the default: it needs no option and comes first in the list.
    EXPECT_EQ(CleanupRules()[0].fill, HiddenFill::Blacken);
    EXPECT_TRUE(CleanupRules()[0].option.empty());
}

// The expected outcome of one set of options chosen together.
struct Combination {
    CleanupOptions options;
    AlphaChange alpha;
    unsigned extraImages;
    bool appliesToPalettes;
};

TEST(CleanupRules, TheRulesChosenTogether)
{
    const CleanupOptions binary{.binaryAlpha = true};
    // Binary alpha outranks Clear, so together they give Binary; only Bleed asks for extra images,
    // kBleedImages of them, and it alone does not apply to palette images.
    const Combination combinations[] = {
        {{}, AlphaChange::Keep, 0, true},
        {{.fill = HiddenFill::Colour, .colour = 0x102030}, AlphaChange::Keep, 0, true},
        {{.fill = HiddenFill::Clear}, AlphaChange::ClearHidden, 0, true},
        {{.fill = HiddenFill::Bleed}, AlphaChange::Keep, kBleedImages, false},
        {binary, AlphaChange::Binary, 0, true},
        {{.fill = HiddenFill::Clear, .binaryAlpha = true}, AlphaChange::Binary, 0, true},
        {{.fill = HiddenFill::Bleed, .binaryAlpha = true},
         AlphaChange::Binary,
         kBleedImages,
         false},
    };
    for (const Combination& c : combinations) {
        // The fill rule's label, with " binary" after it when that option is on, names the case in
        // failures.
        const std::string what =
            RuleOf(c.options.fill).label + std::string(c.options.binaryAlpha ? " binary" : "");
        EXPECT_EQ(AlphaChangeOf(c.options), c.alpha) << what;
        EXPECT_EQ(ExtraImagesOf(c.options), c.extraImages) << what;
        EXPECT_EQ(AppliesToPalettes(c.options), c.appliesToPalettes) << what;
    }
}

}  // namespace
}  // namespace draxl
