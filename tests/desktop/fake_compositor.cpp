// The tests' own compositor: libwayland-server on a thread of its own, answering the idle
// protocols' requests with as little as a client of them can notice.
#include "fake_compositor.h"

#include <wayland-server.h>

#include "ext-idle-notify-v1-server-protocol.h"
#include "kde-idle-server-protocol.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace talvenor::testing {

// State shared by the compositor's thread and the test's. The display and both resource lists
// belong to the compositor's thread. The test's thread reaches it only through stop, the task
// queue under queueMutex, and the atomic copies of the counts and the last timeout.
struct FakeCompositor::Impl
{
    // Created in the constructor and destroyed in the destructor, only after the thread has been
    // joined.
    wl_display* display = nullptr;
    // folder comes from mkdtemp and socket is "<folder>/wayland-fake"; the destructor unlinks the
    // socket first, so rmdir finds the folder empty.
    std::string folder, socket;
    std::thread thread;
    // Set by the destructor. loop checks it once per pass, so the thread ends within about one 5
    // ms dispatch plus the tasks already queued.
    std::atomic<bool> stop{false};
    std::mutex queueMutex;
    // Tasks handed over by run; loop swaps the whole vector out under queueMutex.
    std::vector<std::function<void()>> queue;
    // Touched on the compositor's thread only; the counts are copies for the test's.
    std::vector<wl_resource*> extNotes, kdeTimeouts;
    std::atomic<int> extCount{0}, kdeCount{0};
    // Overwritten by every notification request of either protocol; 0 until the first one.
    std::atomic<uint32_t> lastTimeout{0};

    // Called after each change to either list, so the test's thread reads sizes no older than the
    // last change.
    void recount()
    {
        extCount = static_cast<int>(extNotes.size());
        kdeCount = static_cast<int>(kdeTimeouts.size());
    }
    // Used as the destructor callback of each notification. It runs on the compositor's thread
    // when a client destroys the notification, when the client disconnects, or when
    // wl_display_destroy_clients runs.
    void forget(std::vector<wl_resource*>& list, wl_resource* resource)
    {
        list.erase(std::remove(list.begin(), list.end(), resource), list.end());
        recount();
    }
    // Runs task on the compositor's thread and waits for it.
    void run(std::function<void()> task)
    {
        // The queued lambda holds task and done by reference; this is sound only because run waits
        // below until the lambda has finished. run must be called from another thread while loop
        // is running, otherwise the wait never ends.
        std::promise<void> done;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            queue.push_back([&] {
                task();
                done.set_value();
            });
        }
        done.get_future().wait();
    }
    void loop()
    {
        wl_event_loop* events = wl_display_get_event_loop(display);
        // Each pass waits up to 5 ms for client requests, runs the queued tasks, then flushes.
        // Events that tasks send therefore reach clients without waiting for the client's next
        // request.
        while (!stop) {
            wl_event_loop_dispatch(events, 5);
            // Swapping under the lock lets the tasks run without holding queueMutex; a task queued
            // meanwhile runs on the next pass.
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                tasks.swap(queue);
            }
            for (auto& task : tasks)
                task();
            wl_display_flush_clients(display);
        }
    }
};

namespace {

using Impl = FakeCompositor::Impl;

// Every resource made here carries the Impl as user data: the globals are created with m.get(),
// and each bind and request passes it on.
Impl* implOf(wl_resource* resource)
{
    return static_cast<Impl*>(wl_resource_get_user_data(resource));
}

// The shared handler for destroy requests. wl_resource_destroy also runs the destructor callback
// given at set_implementation, which for a notification removes it from its list.
void destroyResource(wl_client*, wl_resource* resource)
{
    wl_resource_destroy(resource);
}

// ---- ext-idle-notify-v1 ----

const struct ext_idle_notification_v1_interface kExtNotificationImpl = {destroyResource};

// Only records the request. The timeout starts no timer, so "idled" and "resumed" are sent only by
// sendIdle and sendResumed.
void getIdleNotification(wl_client* client, wl_resource* notifier, uint32_t id, uint32_t timeout,
                         wl_resource* /*seat*/)
{
    Impl* impl = implOf(notifier);
    // The notification takes the notifier's version, not one the client picks.
    wl_resource* note = wl_resource_create(client, &ext_idle_notification_v1_interface,
                                           wl_resource_get_version(notifier), id);
    wl_resource_set_implementation(note, &kExtNotificationImpl, impl, [](wl_resource* r) {
        implOf(r)->forget(implOf(r)->extNotes, r);
    });
    impl->extNotes.push_back(note);
    impl->lastTimeout = timeout;
    impl->recount();
}

const struct ext_idle_notifier_v1_interface kExtNotifierImpl = {destroyResource,
                                                                getIdleNotification};

void bindExtNotifier(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource =
        wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kExtNotifierImpl, data, nullptr);
}

// ---- org_kde_kwin_idle ----

const struct org_kde_kwin_idle_timeout_interface kKdeTimeoutImpl = {
    destroyResource, [](wl_client*, wl_resource*) {}};

// Same as the ext handler, but this protocol puts the seat before the timeout.
void getIdleTimeout(wl_client* client, wl_resource* idle, uint32_t id, wl_resource* /*seat*/,
                    uint32_t timeout)
{
    Impl* impl = implOf(idle);
    wl_resource* note = wl_resource_create(client, &org_kde_kwin_idle_timeout_interface,
                                           wl_resource_get_version(idle), id);
    wl_resource_set_implementation(note, &kKdeTimeoutImpl, impl, [](wl_resource* r) {
        implOf(r)->forget(implOf(r)->kdeTimeouts, r);
    });
    impl->kdeTimeouts.push_back(note);
    impl->lastTimeout = timeout;
    impl->recount();
}

const struct org_kde_kwin_idle_interface kKdeIdleImpl = {getIdleTimeout};

void bindKdeIdle(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource =
        wl_resource_create(client, &org_kde_kwin_idle_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kKdeIdleImpl, data, nullptr);
}

// ---- the seat: nothing asked of it but its name in the idle requests ----

const struct wl_seat_interface kSeatImpl = {
    [](wl_client*, wl_resource*, uint32_t) {}, [](wl_client*, wl_resource*, uint32_t) {},
    [](wl_client*, wl_resource*, uint32_t) {}, destroyResource};

// The seat is only a name for the idle requests. Capabilities 0 announce no pointer, keyboard or
// touch, and its three get requests do nothing.
void bindSeat(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource =
        wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kSeatImpl, data, nullptr);
    wl_seat_send_capabilities(resource, 0);
}

} // namespace

FakeCompositor::FakeCompositor(Offer offer) : m(std::make_unique<Impl>())
{
    // mkdtemp replaces the X's in place, so folder then holds the created path.
    char folder[] = "/tmp/fake-compositor-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("no folder for the compositor's socket");
    m->folder = folder;
    m->socket = m->folder + "/wayland-fake";
    m->display = wl_display_create();
    // The socket is bound by hand and handed over with wl_display_add_socket_fd, so it lives at
    // this exact path rather than under XDG_RUNTIME_DIR.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // address is zero-initialised and at most size-1 bytes are copied, so sun_path stays
    // terminated even when truncated.
    std::strncpy(address.sun_path, m->socket.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 || wl_display_add_socket_fd(m->display, fd) != 0)
        throw std::runtime_error("the compositor's socket cannot listen");
    // Each global is offered at version 1. The globals are all created before the thread starts,
    // so nothing else touches the display yet.
    if (offer.seat)
        wl_global_create(m->display, &wl_seat_interface, 1, m.get(), bindSeat);
    if (offer.extIdleNotify)
        wl_global_create(m->display, &ext_idle_notifier_v1_interface, 1, m.get(), bindExtNotifier);
    if (offer.kdeIdle)
        wl_global_create(m->display, &org_kde_kwin_idle_interface, 1, m.get(), bindKdeIdle);
    m->thread = std::thread([impl = m.get()] { impl->loop(); });
}

// Stopping and joining come first so the display is never touched from two threads. Destroying the
// clients then runs every notification's destructor callback before the display goes.
FakeCompositor::~FakeCompositor()
{
    m->stop = true;
    m->thread.join();
    wl_display_destroy_clients(m->display);
    wl_display_destroy(m->display);
    unlink(m->socket.c_str());
    rmdir(m->folder.c_str());
}

std::string FakeCompositor::socketPath() const
{
    return m->socket;
}

// These counts change only when the compositor's thread handles a request. A client's destroy
// shows up after the next dispatch, not at once.
int FakeCompositor::extNotifications() const
{
    return m->extCount;
}

int FakeCompositor::kdeTimeouts() const
{
    return m->kdeCount;
}

uint32_t FakeCompositor::lastTimeoutMs() const
{
    return m->lastTimeout;
}

// Routed through run so the resources are touched only on the compositor's thread. run returns
// when the task ends; the events leave in the flush that ends the same pass of loop.
void FakeCompositor::sendIdle()
{
    m->run([this] {
        for (wl_resource* note : m->extNotes)
            ext_idle_notification_v1_send_idled(note);
        for (wl_resource* note : m->kdeTimeouts)
            org_kde_kwin_idle_timeout_send_idle(note);
    });
}

void FakeCompositor::sendResumed()
{
    m->run([this] {
        for (wl_resource* note : m->extNotes)
            ext_idle_notification_v1_send_resumed(note);
        for (wl_resource* note : m->kdeTimeouts)
            org_kde_kwin_idle_timeout_send_resumed(note);
    });
}

} // namespace talvenor::testing
