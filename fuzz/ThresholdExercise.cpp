/*
 * Runs the tool's threshold steps on every image the reader takes in full, and checks that the
 * per-pixel result blacks exactly the pixels below the level, that the opaque preview drops its
 * alpha plane, that no GDI objects outlive the run and that the result writes a file that reads
 * back.
 */
#include <algorithm>

#include "FuzzSupport.h"
#include "app/tool/ThresholdEffect.h"
#include "app/tool/ThresholdTool.h"

namespace draxl::fuzz {

namespace {

constexpr uint64_t kMaxPlaneBytes = 4u << 20;

// Every pixel whose alpha is below the level is black, every other one as
// in the source.
void RequireThresholded(const TPNGObject& source, const TPNGObject& working, int32_t threshold)
{
    if (EffectOf(working) != ThresholdEffect::PerPixel) return;
    // Clamping makes -5 act as 0, where no alpha is below it and every pixel matches the source,
    // and 300 act as 255, where only fully opaque pixels keep theirs.
    const int32_t level = std::clamp(threshold, 0, 255);
    for (int32_t y = 0; y < working.Height(); ++y) {
        const uint8_t* alpha = working.AlphaRow(y);
        if (alpha == nullptr) return;
        for (int32_t x = 0; x < working.Width(); ++x) {
            const COLORREF expected = alpha[x] < level ? 0 : source.ReadPixel(x, y);
            Require(working.ReadPixel(x, y) == expected, "pixel " + std::to_string(x) + "," +
                                                             std::to_string(y) + " at threshold " +
                                                             std::to_string(threshold));
        }
    }
}

}  // namespace

void ExerciseThreshold(Input input)
{
    const GdiBalance balance;
    {
        TPNGObject source;
        Input rest;
        if (!ReadImage(source, input, kMaxPlaneBytes, rest)) return;
        Steering steer(rest);
        // An odd steering byte takes a full 32-bit threshold, reaching values outside 0 to 255;
        // with no steering bytes the threshold is 0.
        const int32_t threshold = steer.Flag() ? steer.Int32() : steer.Byte();

        TPNGObject working;
        ApplyThreshold(source, working, threshold);
        RequireThresholded(source, working, threshold);
        ApplyThresholdOpaque(source, working, threshold);
        Require(working.IsEmpty() || !working.HasHeader() || working.AlphaRow(0) == nullptr,
                "the opaque preview kept its alpha plane");
        working.DeflateLevel = 9;
        TPNGObject again;
        WritesAndReadsBack(working, again);
    }
    balance.Check();
}

}  // namespace draxl::fuzz
