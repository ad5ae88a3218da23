// A Wayland compositor of the tests' own, on a thread and a socket of its own: it offers a
// seat and either idle protocol as asked, records the notifications its clients register,
// and sends them "idle" and "resumed" when the test says. No wayland header leaks from
// here: the server's declarations clash with the client's in one file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace talvenor::testing {

class FakeCompositor
{
public:
    struct Offer
    {
        bool seat = true;
        bool extIdleNotify = false;
        bool kdeIdle = false;
    };
    // Starts listening at once on a socket in a fresh private folder.
    explicit FakeCompositor(Offer offer);
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // The socket's full path: what WAYLAND_DISPLAY names for a client of this compositor.
    std::string socketPath() const;

    // The notifications the clients hold now, by protocol, and the timeout last asked for.
    int extNotifications() const;
    int kdeTimeouts() const;
    uint32_t lastTimeoutMs() const;

    // Sends "idle" (or "resumed") to every notification held now; returns once it is sent.
    void sendIdle();
    void sendResumed();

    struct Impl; // the compositor's state, on its own thread

private:
    std::unique_ptr<Impl> m;
};

} // namespace talvenor::testing
