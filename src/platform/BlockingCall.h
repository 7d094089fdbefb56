#pragma once
// Runs a blocking routine (a network request) to its end without freezing the windows.
//
// On the GUI thread the routine runs on a worker thread while a local event loop keeps painting,
// timers and clicks going; callers there must tolerate such re-entry. On any other thread it
// simply runs in place.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace lanjie {

void RunBlocking(const std::function<void()>& work);

// The same for a routine with a result.
template <typename F> auto RunBlockingFor(F&& work) -> std::invoke_result_t<F&>
{
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
        RunBlocking(std::function<void()>(std::forward<F>(work)));
    } else {
        std::optional<Result> result;
        RunBlocking([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

} // namespace lanjie
