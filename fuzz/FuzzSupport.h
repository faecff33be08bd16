// Pieces the fuzz exercises share: reading the input, steering by the bytes
// after it, and the checks that make a result a finding.
#pragma once

#include <cstdint>
#include <string>

#include "Exercises.h"
#include "png/png.h"

namespace draxl::fuzz {

// Values taken one after another from the bytes after the PNG file; 0 once
// they run out, so a plain file runs with the defaults.
class Steering {
public:
    explicit Steering(Input bytes) : bytes_(bytes) {}

    uint8_t Byte() { return next_ < bytes_.size() ? bytes_[next_++] : 0; }
    int32_t Int32();
    bool Flag() { return (Byte() & 1) != 0; }
    // A value from low to high, both included.
    int32_t Between(int32_t low, int32_t high);

private:
    Input bytes_;
    size_t next_ = 0;
};

// Reads input into image under the given plane limit; true when the whole
// file read. Steering receives the bytes after where reading stopped.
bool ReadImage(TPNGObject& image, Input input, uint64_t maxPlaneBytes, Input& rest);

// Runs operation; an error of the library's kinds is an answer, not a
// finding. Anything else passes on.
template <class Operation>
void Attempt(Operation&& operation)
{
    try {
        operation();
    } catch (const Exception&) {
    }
}

void Require(bool condition, const std::string& what);

// Writes image; what it wrote must read into again. False for an empty
// image and when the writing itself failed with one of the library's errors.
bool WritesAndReadsBack(TPNGObject& image, TPNGObject& again);

// Every GDI object an exercise creates must be gone when it ends.
class GdiBalance {
public:
    GdiBalance() : start_(GdiLiveObjectCount()) {}
    void Check() const;

private:
    int start_;
};

}  // namespace draxl::fuzz
