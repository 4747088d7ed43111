// The supervised connection of a classroom client. libmosquitto's own loop
// thread ends for good on some read errors (a broker killed without a TLS
// close gives EPROTO), so this thread runs the client itself and treats every
// way a connection ends alike: tell the owner, wait, connect again with a
// fresh client.

#include "ipc/ClassroomLink.h"

#include <poll.h>
#include <pthread.h>

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace IPCAPI {

namespace {

using Clock = std::chrono::steady_clock;

// How long one pass of the client's loop may wait for the socket while
// connecting; it bounds how late the connect time-out is noticed. Once
// connected a pass waits longer (an idle room of agents would otherwise wake
// ten times a second each): a stop wakes it by disconnecting.
const int kLoopSliceMs = 100;
const int kConnectedSliceMs = 1000;
const int kFirstDelayMs = 500;
const int kLongestDelayMs = 10000;

std::string Where(const ClassroomConfig& config) { return config.brokerHost + ":" + std::to_string(config.brokerPort); }

std::string Seconds(int ms)
{
    char text[32];
    snprintf(text, sizeof text, "%g s", ms / 1000.0);
    return text;
}

} // namespace

struct ClassroomLink::Impl {
    ClassroomConfig config;
    Handlers handlers;

    // Never held while libmosquitto runs: it holds its own locks around our
    // callbacks, and publishers call into it from other threads.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    bool stopping = false;
    int stopReason = 0;
    mosquitto* client = nullptr; // the current attempt's; set and cleared by the link thread only
    int users = 0; // Publish calls using client
    bool connected = false;
    int connections = 0;
    std::string problem;
    std::thread thread;

    // of the attempt under way, touched by the link thread only (callbacks
    // run on it, inside mosquitto_loop)
    bool accepted = false;
    bool closedByBroker = false;
    bool timedOut = false;
    std::string attemptError; // why the attempt or the connection ended
    std::mt19937 random{std::random_device{}()};

    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopping;
    }

    static void OnConnect(mosquitto* c, void* data, int rc, int, const mosquitto_property*)
    {
        Impl* self = static_cast<Impl*>(data);
        if (rc != 0) {
            self->attemptError = std::string("the broker refused us: ") + mosquitto_reason_string(rc);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->connected = true;
            ++self->connections;
            self->problem.clear();
        }
        self->accepted = true;
        if (self->handlers.connected)
            self->handlers.connected(c);
    }

    static void OnDisconnect(mosquitto*, void* data, int rc, const mosquitto_property*)
    {
        Impl* self = static_cast<Impl*>(data);
        if (self->attemptError.empty())
            self->attemptError = ClassroomConnectionText(rc);
        self->closedByBroker = true;
    }

    static void OnMessage(mosquitto*, void* data, const mosquitto_message* message, const mosquitto_property*)
    {
        Impl* self = static_cast<Impl*>(data);
        if (self->handlers.message)
            self->handlers.message(message);
    }

    // Waits out the back-off; false when told to stop meanwhile.
    bool Pause(int delayMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return !wake.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping; });
    }

    // Jitter spreads a room's reconnects: a delay from the upper half of the
    // doubling step.
    int Backoff(int failures)
    {
        long step = kFirstDelayMs;
        for (int i = 1; i < failures && step < kLongestDelayMs; ++i)
            step *= 2;
        if (step > kLongestDelayMs)
            step = kLongestDelayMs;
        if (failures == 0)
            step /= 2; // a connection that was up: the broker is most likely back soon
        std::uniform_int_distribution<long> pick(step / 2, step);
        return static_cast<int>(pick(random));
    }

    // One attempt and, when the broker accepts us, the whole connection.
    // Returns whether the broker accepted us.
    bool RunOnce()
    {
        accepted = false;
        closedByBroker = false;
        timedOut = false;
        attemptError.clear();
        std::string error;
        mosquitto* c = NewClassroomClient(config, this, error);
        if (!c) {
            attemptError = error;
            return false;
        }
        mosquitto_connect_v5_callback_set(c, OnConnect);
        mosquitto_disconnect_v5_callback_set(c, OnDisconnect);
        mosquitto_message_v5_callback_set(c, OnMessage);
        if (handlers.prepare && !handlers.prepare(c, error)) {
            attemptError = error;
            mosquitto_destroy(c);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            client = c;
        }
        errno = 0;
        int rc = mosquitto_connect_async(c, config.brokerHost.c_str(), config.brokerPort, config.keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            attemptError = ClassroomConnectionText(rc);
        } else {
            Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(config.connectTimeoutMs);
            bool stopSent = false;
            Clock::time_point stopDeadline;
            for (;;) {
                if (!stopSent && Stopping()) {
                    int reason;
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        reason = stopReason;
                    }
                    if (!accepted || mosquitto_disconnect_v5(c, reason, nullptr) != MOSQ_ERR_SUCCESS)
                        break;
                    // let the DISCONNECT go out, so the broker does not send the will by mistake
                    stopSent = true;
                    stopDeadline = Clock::now() + std::chrono::seconds(1);
                }
                rc = mosquitto_loop(c, accepted ? kConnectedSliceMs : kLoopSliceMs, 1);
                if (rc != MOSQ_ERR_SUCCESS) {
                    if (attemptError.empty())
                        attemptError = ClassroomConnectionText(rc);
                    break;
                }
                if (accepted && handlers.passDone)
                    handlers.passDone(c);
                if (stopSent && Clock::now() >= stopDeadline)
                    break;
                if (!accepted && !closedByBroker && Clock::now() >= deadline) {
                    attemptError = "no answer within " + Seconds(config.connectTimeoutMs);
                    timedOut = true;
                    break;
                }
                if (!accepted && closedByBroker)
                    break;
                // libmosquitto's loop does not report a refused connect (it
                // spins on the dead socket until the time-out); the socket
                // hangs up
                if (!accepted) {
                    pollfd p = {mosquitto_socket(c), POLLOUT, 0};
                    if (p.fd < 0 || (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0)) {
                        attemptError = "the connection was refused or closed before the broker answered";
                        break;
                    }
                }
            }
        }
        // nobody may use the client any more once it is gone
        {
            std::unique_lock<std::mutex> lock(mutex);
            connected = false;
            client = nullptr;
            wake.wait(lock, [this] { return users == 0; });
        }
        mosquitto_destroy(c);
        return accepted;
    }

    void Run()
    {
        // for top -H and the benches
        pthread_setname_np(pthread_self(), "vek classroom");
        int failures = 0;
        bool told = false; // the current run of failures was reported
        while (!Stopping()) {
            bool wasAccepted = RunOnce();
            if (Stopping())
                break;
            std::string why = attemptError.empty() ? "connection closed" : attemptError;
            if (wasAccepted) {
                failures = 0;
                told = false;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    problem = Where(config) + ": " + why;
                }
                if (handlers.lost)
                    handlers.lost(why);
            } else {
                ++failures;
                if (!told) {
                    // say why in words, once per run of failures: retrying says nothing new;
                    // a broker that did not answer in time would not answer the check either
                    if (!timedOut) {
                        std::string words = DiagnoseBrokerConnection(config, config.connectTimeoutMs);
                        if (!words.empty())
                            why = words;
                    }
                    told = true;
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        problem = Where(config) + ": " + why;
                    }
                    if (handlers.failed)
                        handlers.failed(why);
                }
            }
            if (!Pause(Backoff(wasAccepted ? 0 : failures)))
                break;
        }
    }
};

ClassroomLink::ClassroomLink(const ClassroomConfig& config, Handlers handlers) : m_Impl(std::make_shared<Impl>())
{
    m_Impl->config = config;
    m_Impl->handlers = std::move(handlers);
    m_Impl->problem = Where(config) + ": not connected yet";
}

ClassroomLink::~ClassroomLink() { Stop(0); }

bool ClassroomLink::Start(std::string& error)
{
    {
        std::lock_guard<std::mutex> lock(m_Impl->mutex);
        if (m_Impl->started)
            return true;
    }
    if (!CheckClientCredentials(m_Impl->config, error))
        return false;
    // a client we could not set up now will not be set up by retrying
    mosquitto* probe = NewClassroomClient(m_Impl->config, nullptr, error);
    if (!probe)
        return false;
    mosquitto_destroy(probe);
    std::lock_guard<std::mutex> lock(m_Impl->mutex);
    m_Impl->started = true;
    m_Impl->stopping = false;
    try {
        m_Impl->thread = std::thread([impl = m_Impl.get()] { impl->Run(); });
    } catch (const std::exception& e) {
        m_Impl->started = false;
        error = std::string("cannot start the network thread: ") + e.what();
        return false;
    }
    return true;
}

void ClassroomLink::Stop(int reason)
{
    mosquitto* c = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Impl->mutex);
        if (!m_Impl->started || m_Impl->stopping)
            return;
        m_Impl->stopping = true;
        m_Impl->stopReason = reason;
        m_Impl->wake.notify_all();
        if (m_Impl->connected && m_Impl->client) {
            c = m_Impl->client;
            ++m_Impl->users;
        }
    }
    if (c) {
        // wakes the link's thread out of its wait; it then lets the
        // DISCONNECT go out before it lets go of the client
        mosquitto_disconnect_v5(c, reason, nullptr);
        std::lock_guard<std::mutex> lock(m_Impl->mutex);
        if (--m_Impl->users == 0)
            m_Impl->wake.notify_all();
    }
    if (m_Impl->thread.joinable())
        m_Impl->thread.join();
}

int ClassroomLink::Publish(const std::string& topic, const std::string& payload, bool retain)
{
    mosquitto* c;
    {
        std::lock_guard<std::mutex> lock(m_Impl->mutex);
        if (!m_Impl->connected || !m_Impl->client || m_Impl->stopping)
            return MOSQ_ERR_NO_CONN;
        c = m_Impl->client;
        ++m_Impl->users;
    }
    int rc = mosquitto_publish_v5(c, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                  retain, nullptr);
    std::lock_guard<std::mutex> lock(m_Impl->mutex);
    if (--m_Impl->users == 0)
        m_Impl->wake.notify_all();
    return rc;
}

bool ClassroomLink::Connected() const
{
    std::lock_guard<std::mutex> lock(m_Impl->mutex);
    return m_Impl->connected;
}

std::string ClassroomLink::Problem() const
{
    std::lock_guard<std::mutex> lock(m_Impl->mutex);
    return m_Impl->connected ? std::string() : m_Impl->problem;
}

int ClassroomLink::Connections() const
{
    std::lock_guard<std::mutex> lock(m_Impl->mutex);
    return m_Impl->connections;
}

} // namespace IPCAPI
