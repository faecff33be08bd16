// The one way the program runs work on threads: the batch's workers, Bleed's
// bands and the optimiser's strategies and deflate pieces are pieces of
// work that may run side by side, on as many threads as the process gets.
#pragma once

#include <cstdint>
#include <functional>

namespace draxl {

// Runs piece(i) for every i below count, up to threads of them at once: it
// starts threads - 1 threads and the calling thread is the last. A thread the
// process cannot start (RLIMIT_NPROC, no memory for its stack) is no error:
// the threads that did start, the calling thread at least, take its pieces.
//
// Once a piece fails no further piece starts; the first failure is rethrown
// after every running piece has stopped. finished, when given, runs on the
// calling thread once for every piece that succeeded (between its own pieces
// and while it waits for the others), so that progress can be reported there.
void RunPieces(int32_t count, int32_t threads, const std::function<void(int32_t index)>& piece,
               const std::function<void()>& finished = {});

}  // namespace draxl
