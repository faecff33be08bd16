#include "platform/os/RunPieces.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace draxl {

namespace {

// The pieces not yet taken, the outcome of those run, and the helpers still
// running, shared by every thread of one RunPieces.
class PieceQueue {
public:
    explicit PieceQueue(int32_t count) : count_(count) {}

    // The next piece to run; false when none is left or one has failed.
    bool Take(int32_t& index)
    {
        std::lock_guard lock(mutex_);
        if (next_ >= count_ || error_) return false;
        index = next_++;
        return true;
    }

    void Done(std::exception_ptr failure)
    {
        std::lock_guard lock(mutex_);
        if (failure && !error_) error_ = failure;
        if (!failure) ++succeeded_;
        changed_.notify_all();
    }

    void HelperStarted()
    {
        std::lock_guard lock(mutex_);
        ++helpers_;
    }

    void HelperStopped()
    {
        std::lock_guard lock(mutex_);
        --helpers_;
        changed_.notify_all();
    }

    // Calls finished for the pieces that succeeded since the last call, and
    // with untilStopped waits for every helper, reporting as pieces end.
    void Report(const std::function<void()>& finished, bool untilStopped)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (reported_ < succeeded_) {
                ++reported_;
                if (!finished) continue;
                lock.unlock();
                finished();
                lock.lock();
            }
            if (!untilStopped || helpers_ == 0) return;
            changed_.wait(lock);
        }
    }

    void WaitForHelpers()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return helpers_ == 0; });
    }

    std::exception_ptr Error() const { return error_; }

    // Runs pieces until none is left.
    void Work(const std::function<void(int32_t)>& piece, const std::function<void()>& between)
    {
        for (int32_t index = 0; Take(index);) {
            std::exception_ptr failure;
            try {
                piece(index);
            } catch (...) {
                failure = std::current_exception();
            }
            Done(failure);
            if (between) between();
        }
    }

private:
    const int32_t count_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t next_ = 0;
    int32_t succeeded_ = 0;
    int32_t reported_ = 0;
    int32_t helpers_ = 0;
    std::exception_ptr error_;
};

// Joins the helpers however the calling thread leaves, so that no piece
// outlives what it works on.
class Helpers {
public:
    explicit Helpers(PieceQueue& queue) : queue_(queue) {}
    ~Helpers()
    {
        queue_.WaitForHelpers();
        for (std::thread& thread : threads_) thread.join();
    }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    void Start(int32_t wanted, const std::function<void(int32_t)>& piece)
    {
        threads_.reserve(size_t(wanted));
        for (int32_t i = 0; i < wanted; ++i) {
            queue_.HelperStarted();
            try {
                threads_.emplace_back([this, &piece] {
                    queue_.Work(piece, {});
                    queue_.HelperStopped();
                });
            } catch (const std::system_error&) {
                queue_.HelperStopped();
                return;  // no more threads now: the ones running take the pieces
            } catch (const std::bad_alloc&) {
                queue_.HelperStopped();
                return;
            }
        }
    }

private:
    PieceQueue& queue_;
    std::vector<std::thread> threads_;
};

}  // namespace

void RunPieces(int32_t count, int32_t threads, const std::function<void(int32_t index)>& piece,
               const std::function<void()>& finished)
{
    if (count <= 0) return;
    PieceQueue queue(count);
    {
        Helpers helpers(queue);
        helpers.Start(std::clamp(threads, 1, count) - 1, piece);
        queue.Work(piece, [&] { queue.Report(finished, false); });
        queue.Report(finished, true);
    }
    if (const std::exception_ptr error = queue.Error()) std::rethrow_exception(error);
}

}  // namespace draxl
