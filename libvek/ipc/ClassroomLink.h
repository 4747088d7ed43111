#ifndef LIBVEK_IPC_CLASSROOMLINK_H
#define LIBVEK_IPC_CLASSROOMLINK_H

// The classroom's connections, for both sides: the broker client's setup, the
// start-up checks that say why a connection fails, the supervised link, and
// the teacher's backend over it. What travels on the link is wire/Classroom.h.

#include <functional>
#include <memory>
#include <string>

#include <ipcapi/IPCTransport.h>

#include "../wire/Classroom.h"

struct mosquitto;
struct mosquitto_message;

namespace IPCAPI {

// A libmosquitto client as every classroom client needs it: MQTT 5, client
// id = Name, TLS with the configured CA, certificate and key (the key's mode
// is checked first), TCP_NODELAY, for use from several threads without
// libmosquitto's own loop thread. Not connected yet. Null with error set on
// failure. Free it with mosquitto_destroy.
struct mosquitto* NewClassroomClient(const ClassroomConfig& config, void* userData, std::string& error);

// Our certificate and key as the broker will see them: both readable, the key
// owner-only and the key the one of the certificate. False with error set in
// words otherwise ("our key does not match our certificate ...").
bool CheckClientCredentials(const ClassroomConfig& config, std::string& error);

// Why a connection to the broker cannot be made, found by trying the steps
// one by one (name, TCP, TLS with our certificate): "name not resolved",
// "connection refused", "the host name ... does not match the broker's
// certificate", "the broker's certificate is not signed by the classroom CA",
// "the broker refused our certificate (...)". Empty when every step works.
// Takes at most timeoutMs.
std::string DiagnoseBrokerConnection(const ClassroomConfig& config, int timeoutMs);

// One side's connection to the broker, kept up by a thread of its own: it
// connects, runs the client, notices every way the connection can end (its
// own loop, not libmosquitto's, so no error ends the retrying), and connects
// again after a back-off with jitter (0.25-0.5 s, doubling up to 5-10 s), so
// a room of students does not come back in the same millisecond. Every
// attempt gets a fresh client; the handlers run on the link's thread.
class ClassroomLink {
public:
    struct Handlers {
        // on each new client before it connects (a last will); false with error to give up
        std::function<bool(struct mosquitto*, std::string& error)> prepare;
        // the broker accepted us: subscribe and publish what every connection needs
        std::function<void(struct mosquitto*)> connected;
        // an accepted connection ended; why, in words
        std::function<void(const std::string& why)> lost;
        // an attempt failed before the broker accepted us; first of a run of failures
        // (again after each success), why in words
        std::function<void(const std::string& why)> failed;
        std::function<void(const struct mosquitto_message*)> message;
        // after each pass of the client's loop while connected: what the
        // messages of the pass left to do can be handed on here in one go
        std::function<void(struct mosquitto*)> passDone;
    };

    ClassroomLink(const ClassroomConfig& config, Handlers handlers);
    ~ClassroomLink(); // Stop(0)

    // Checks the credentials (CheckClientCredentials) and starts the thread.
    // False with error set when the client cannot be set up.
    bool Start(std::string& error);
    // Disconnects with this MQTT 5 reason code (4: send the last will) and
    // joins the thread. Publish fails afterwards.
    void Stop(int reason = 0);

    // QoS 1. A libmosquitto error code; MOSQ_ERR_NO_CONN while not connected.
    int Publish(const std::string& topic, const std::string& payload, bool retain);
    bool Connected() const;
    // Why the last attempt failed, in words; empty while connected.
    std::string Problem() const;
    // Connections the broker accepted so far.
    int Connections() const;

private:
    ClassroomLink(const ClassroomLink&) = delete;
    ClassroomLink& operator=(const ClassroomLink&) = delete;
    struct Impl;
    std::shared_ptr<Impl> m_Impl;
};

// What a connect or disconnect code of libmosquitto means, as a log detail:
// its own text, an MQTT 5 reason the broker sent, or at least the code where
// this libmosquitto has no text for it ("Unknown error.").
std::string ClassroomConnectionText(int rc);

// The teacher backend over the broker; null when the client cannot be set up
// (the log says why). It connects in the background and reconnects by itself.
std::shared_ptr<ITeacherTransport> CreateMqttTeacherTransport(const ClassroomConfig& config);

// The backend a teacher process starts with: the broker backend when the
// settings file exists and is sound, otherwise the in-process one that knows
// no students, with a log line saying why.
std::shared_ptr<ITeacherTransport> CreateTeacherTransportFor(const std::string& configPath);

} // namespace IPCAPI

#endif
