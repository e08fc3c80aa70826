#pragma once
#include <functional>
#include <thread>

namespace tollvane {

// A thread made to share work with the one making it. The kernel starts a new thread on its maker's processor, and
// here it often stayed there, the two taking turns, for tens of milliseconds while another allowed processor idled:
// a scan on two cores then ran at the speed of one. The new thread moves off that processor before `body` runs,
// and may go anywhere allowed afterwards.
struct BesideThread {
    static std::thread start(std::function<void()> body);
    // The calling thread leaves processor `from` for another one it may run on, then may run on any of them again.
    // The processor it went to; -1, and nothing done, when it may run on one processor only.
    static int leave(int from);
};

} // namespace tollvane
