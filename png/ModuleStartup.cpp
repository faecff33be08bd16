// Starts the PNG module when the program starts. This object file is linked
// into every program that links the library, not taken from its archive on
// demand: a program that only uses TPicture names nothing in here, and would
// otherwise leave out the registration of "PNG".
#include "png/ChunkRegistry.h"

namespace draxl {
namespace {

[[maybe_unused]] const bool moduleStartedAtLoad = (EnsurePngModule(), true);

}  // namespace
}  // namespace draxl
