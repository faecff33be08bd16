#include "png/codec/Reconstruct.h"

#include "png/codec/RowGeometry.h"

namespace draxl {

namespace {

// Each filter works on the data bytes x[0..n) with the prior row p; the
// pixel distance is a template argument for the common sizes so the loops
// keep it in a register, or 0 to use the run-time step.
template <int Fixed>
struct Filters {
    static void Sub(uint8_t* x, int32_t n, int32_t step)
    {
        const int32_t d = Fixed != 0 ? Fixed : step;
        for (int32_t i = d; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - d]);
    }

    static void Average(uint8_t* x, const uint8_t* p, int32_t n, int32_t step)
    {
        const int32_t d = Fixed != 0 ? Fixed : step;
        const int32_t head = d < n ? d : n;
        for (int32_t i = 0; i < head; ++i) x[i] = static_cast<uint8_t>(x[i] + (p[i] >> 1));
        for (int32_t i = d; i < n; ++i)
            x[i] = static_cast<uint8_t>(x[i] + ((x[i - d] + p[i]) >> 1));
    }

    // On the first pixel left and above-left are 0, so Paeth predicts above.
    static void Paeth(uint8_t* x, const uint8_t* p, int32_t n, int32_t step)
    {
        const int32_t d = Fixed != 0 ? Fixed : step;
        const int32_t head = d < n ? d : n;
        for (int32_t i = 0; i < head; ++i) x[i] = static_cast<uint8_t>(x[i] + p[i]);
        for (int32_t i = d; i < n; ++i)
            x[i] = static_cast<uint8_t>(x[i] + PaethPredictor(x[i - d], p[i], p[i - d]));
    }
};

void Up(uint8_t* x, const uint8_t* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + p[i]);
}

template <int Fixed>
void Reconstruct(uint8_t filter, uint8_t* x, const uint8_t* p, int32_t n, int32_t step)
{
    switch (filter) {
        case 1: Filters<Fixed>::Sub(x, n, step); break;
        case 2: Up(x, p, n); break;
        case 3: Filters<Fixed>::Average(x, p, n, step); break;
        case 4: Filters<Fixed>::Paeth(x, p, n, step); break;
        default: break;  // None, and unknown types are stored as read
    }
}

}  // namespace

void ReconstructLine(uint8_t* row, const uint8_t* prior, int32_t lineBytes, int32_t filterStep)
{
    uint8_t* x = row + 1;
    const uint8_t* p = prior + 1;
    switch (filterStep) {
        case 1: Reconstruct<1>(row[0], x, p, lineBytes, 1); break;
        case 3: Reconstruct<3>(row[0], x, p, lineBytes, 3); break;
        case 4: Reconstruct<4>(row[0], x, p, lineBytes, 4); break;
        default: Reconstruct<0>(row[0], x, p, lineBytes, filterStep); break;
    }
}

}  // namespace draxl
