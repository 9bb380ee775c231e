#include "discovery/background_resolution.hpp"

#include <mutex>
#include <system_error>
#include <thread>

namespace vorpel::discovery {

// Held by this object and by the thread, so that either may go first.
struct BackgroundResolution::Shared {
    std::mutex mutex;
    std::optional<Endpoints> answer;
};

BackgroundResolution::BackgroundResolution(std::string address, Resolver resolver)
    : shared_(std::make_shared<Shared>()) {
    try {
        std::thread([shared = shared_, address = std::move(address), resolver = std::move(resolver)] {
            Endpoints answer = resolver(address);
            const std::lock_guard lock(shared->mutex);
            shared->answer = std::move(answer);
        }).detach();
    } catch (const std::system_error& error) {
        // No thread to be had: an answer that says so, rather than a resolver on the loop's thread.
        shared_->answer = base::fail(std::string("failed to start the resolver's thread: ") + error.what());
    }
}

std::optional<Endpoints> BackgroundResolution::take() {
    const std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->answer, std::nullopt);
}

}  // namespace vorpel::discovery
