#pragma once
// Scheduling priority of the calling thread. Work nobody is waiting on at that
// moment (decoding, scaling and encoding pictures, reading and saving files) runs
// below the main thread, so a click on the page is answered while a burst of
// screenshots keeps the cores busy. Threads started afterwards by such a thread
// inherit its priority: libvips starts its helpers from the thread that asks for
// the first pixels, so they run below the main thread as well.
#include <expected>
#include <string>

namespace gbx::core {

enum class ThreadPriority { Normal, Background };

// The nice value of background threads (as for background work in browsers).
inline constexpr int kBackgroundNice = 10;

// Moves the calling thread to background priority. A thread already at a lower
// priority (the whole program started with nice 15, say) is left as it is.
std::expected<void, std::string> enterBackgroundPriority();

// The calling thread's nice value.
int currentThreadNice();

}  // namespace gbx::core
