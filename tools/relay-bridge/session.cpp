/*
 * Serves one workstation connection on its own thread. A Session first runs the nonce-and-proof
 * handshake with blocking, deadline-bound reads, then takes a link place from the shared
 * Admission, opens and checks the relay's pipe, and forwards each pipe message as a sealed frame.
 * Forwarding is one loop over a non-blocking socket and an overlapped pipe read: it drains the
 * workstation's frames, flushes pending output, reads the next pipe message only when the output
 * is empty, sends heartbeats and watches for silence. Every exit, including an exception, ends in
 * the destructor, which closes the socket.
 */
#include "session.h"

#include "linkframes.h"
#include "log.h"
#include "netsocket.h"
#include "pipereader.h"

#include <optional>

namespace {

using namespace linkframes;

// A workstation proves the key at once: a connection that does not holds its place this long at most.
constexpr uint64_t HandshakeMs = 2000;
// Sent when nothing went out for this long; the silence limit is three such periods.
constexpr uint64_t HeartbeatMs = 5000;
constexpr uint64_t SilenceMs = 15000;
// The most that goodbye spends on flushing and waiting for the workstation's close.
constexpr uint64_t GoodbyeMs = 5000;
// Buffers past this size are given back once their message has gone.
constexpr size_t KeptCapacity = 1024 * 1024;

struct Keys
{
    Tag relayToStation;
    Tag stationToRelay;
};

class Session final
{
public:
    Session(SOCKET socket, const std::string& peer, const BridgeConfig& config, Admission& admission)
        : m_socket(socket), m_peer(peer), m_config(config), m_admission(admission)
    {
    }
    ~Session()
    {
        if (m_event != WSA_INVALID_EVENT)
            WSACloseEvent(m_event);
        // Also covers exits that never reached the endHandshake call in run.
        m_admission.endHandshake(m_socket);
        closesocket(m_socket);
    }

    void run();

private:
    std::optional<Keys> handshake();
    // Opens the relay's pipe and checks its server; false after telling the workstation why not.
    bool openRelayPipe();
    // Before the link is up: the end frame of cause, then the close.
    void endUnlinked(EndCause cause);
    void forward(const Keys& keys);
    bool flush();
    // Reads what the workstation sent; false when the connection ends.
    bool receive(StationFrameReader& reader);
    bool takeRead(PipeReader::Read result, std::string& error);
    void goodbye();
    void log(const std::string& text) const { logLine("workstation " + m_peer + ": " + text); }
    void refuse(const std::string& cause, const std::string& detail = {}) const
    {
        logRefusal(cause, "workstation " + m_peer + (detail.empty() ? "" : ": " + detail));
    }

    SOCKET m_socket;
    std::string m_peer;
    const BridgeConfig& m_config;
    Admission& m_admission;
    WSAEVENT m_event = WSA_INVALID_EVENT;
    PipeReader m_pipe{MaxMessage};
    std::optional<FrameSealer> m_sealer;
    std::vector<uint8_t> m_message;
    Bytes m_out;
    size_t m_outSent = 0;
    uint64_t m_lastSent = 0;
    uint64_t m_lastReceived = 0;
    bool m_pipeEnded = false;
};

void Session::run()
{
    tuneConnection(m_socket);
    const std::optional<Keys> keys = handshake();
    // Called as soon as the handshake ends, success or not, so a slow link never holds a handshake
    // place.
    m_admission.endHandshake(m_socket);
    if (!keys)
        return;
    // Set before any path that sends a frame, because endUnlinked seals its end frame with this
    // key and sequence.
    m_sealer.emplace(keys->relayToStation);
    // unlink at the end is reached only after link succeeded, so link places stay balanced.
    if (!m_admission.link()) {
        refuse("as many workstations linked as the bridge serves");
        endUnlinked(EndCause::Busy);
        return;
    }
    if (openRelayPipe())
        forward(*keys);
    m_admission.unlink();
}

std::optional<Keys> Session::handshake()
{
    const uint64_t deadline = GetTickCount64() + HandshakeMs;
    std::string error;
    // 8 magic bytes followed by the workstation's 32-byte nonce: 40 bytes in all.
    uint8_t greeting[MagicSize + NonceSize];
    if (!receiveExactly(m_socket, greeting, sizeof greeting, deadline, error)) {
        refuse("no greeting in time", error);
        return std::nullopt;
    }
    if (!std::equal(greeting, greeting + MagicSize, reinterpret_cast<const uint8_t*>(Magic))) {
        refuse("not a workstation of this link (wrong greeting)");
        return std::nullopt;
    }
    // Reported only once the magic matches, so Admission can tell a real workstation from stray
    // traffic.
    m_admission.greeted(m_socket);
    const Bytes stationNonce(greeting + MagicSize, greeting + sizeof greeting);
    Bytes relayNonce(NonceSize);
    if (!crypto::randomBytes(relayNonce)) {
        log("error: the system gave no random bytes");
        return std::nullopt;
    }
    // The reply is magic, relay nonce and relay proof: 8 + 32 + 32 = 72 bytes, sent before the
    // workstation has proved anything.
    Bytes reply(Magic, Magic + MagicSize);
    reply.insert(reply.end(), relayNonce.begin(), relayNonce.end());
    const Tag proof = relayProof(m_config.key, stationNonce, relayNonce);
    reply.insert(reply.end(), proof.begin(), proof.end());
    if (!sendAll(m_socket, reply.data(), reply.size(), error)) {
        log("error: " + error);
        return std::nullopt;
    }
    uint8_t theirs[TagSize];
    // The same deadline as the greeting, so the whole exchange has 2 s in total.
    if (!receiveExactly(m_socket, theirs, sizeof theirs, deadline, error)) {
        refuse("no proof of the site key in time", error);
        return std::nullopt;
    }
    if (!crypto::equalTags(theirs, stationProof(m_config.key, stationNonce, relayNonce))) {
        refuse("the workstation does not hold the site key");
        return std::nullopt;
    }
    // Both nonces feed each key, and a different label for each direction gives each direction its
    // own key.
    return Keys{handshakeValue(m_config.key, "orvek relay to station", stationNonce, relayNonce),
                handshakeValue(m_config.key, "orvek station to relay", stationNonce, relayNonce)};
}

bool Session::openRelayPipe()
{
    std::string error;
    // Each failure tells the workstation a distinct end cause: Absent becomes RelayAbsent, Failed
    // becomes Closing, and a foreign server becomes PipeRefused.
    switch (m_pipe.open(m_config.pipePath, error)) {
    case PipeReader::Open::Opened:
        break;
    case PipeReader::Open::Absent:
        refuse("the relay's pipe is not open", error);
        endUnlinked(EndCause::RelayAbsent);
        return false;
    case PipeReader::Open::Failed:
        refuse("the relay's pipe cannot be opened", error);
        endUnlinked(EndCause::Closing);
        return false;
    }
    std::string server;
    if (!m_config.relay.servesPipe(m_pipe.handle(), server)) {
        m_pipe.close();
        refuse("the relay's pipe is served by another program", server);
        endUnlinked(EndCause::PipeRefused);
        return false;
    }
    log("linked; opened the relay's pipe " + m_config.pipeText + ", " + server);
    return true;
}

void Session::endUnlinked(EndCause cause)
{
    Bytes frame;
    // The payload is the single cause byte, tagged with the relay-to-station key.
    m_sealer->seal(FrameType::End, {static_cast<uint8_t>(cause)}, frame);
    std::string error;
    if (!sendAll(m_socket, frame.data(), frame.size(), error))
        return;
    // The workstation closes once it has read the end frame; whatever it sends meanwhile is dropped.
    shutdown(m_socket, SD_SEND);
    const uint64_t deadline = GetTickCount64() + HandshakeMs;
    uint8_t byte = 0;
    // Drains and discards until the workstation closes, an error occurs, or 2 s pass, so the close
    // comes after the workstation has read the end frame.
    while (receiveExactly(m_socket, &byte, 1, deadline, error)) {
    }
}

void Session::forward(const Keys& keys)
{
    m_event = WSACreateEvent();
    // WSAEventSelect also makes the socket non-blocking, which flush and receive rely on when they
    // treat WSAEWOULDBLOCK as "later".
    if (m_event == WSA_INVALID_EVENT || WSAEventSelect(m_socket, m_event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        log("error: " + socketErrorText(WSAGetLastError()));
        return;
    }
    StationFrameReader reader(keys.stationToRelay);
    // Both timers start now, so the silence limit counts from the moment the link is up.
    m_lastSent = m_lastReceived = GetTickCount64();
    // The first frame tells the workstation that its proof was taken and the relay's pipe is open.
    m_sealer->seal(FrameType::Heartbeat, {}, m_out);
    std::string error;
    for (;;) {
        // What the workstation sent is taken every round, also while the relay
        // streams without a pause, so its heartbeats always count.
        if (WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0 && !receive(reader))
            return;
        // Output left over after WSAEWOULDBLOCK stays in m_out, and the checks below wait until it
        // has gone.
        if (!flush())
            return;
        const uint64_t now = GetTickCount64();
        // Nothing new is produced while output is pending, which leaves unread messages in the
        // relay's pipe buffer as back-pressure.
        if (m_out.empty()) {
            if (m_pipeEnded) {
                log("the relay closed the pipe; ending the connection");
                m_sealer->seal(FrameType::End, {static_cast<uint8_t>(EndCause::Closing)}, m_out);
                goodbye();
                return;
            }
            // One message at a time: the next is read only when this one has gone.
            if (m_pipe.isOpen() && !m_pipe.reading()) {
                // A read that completes at once puts a frame in m_out; continue then flushes it
                // without waiting.
                if (!takeRead(m_pipe.start(m_message, error), error))
                    return;
                continue;
            }
            // Only a fully empty output buffer gets a heartbeat, and m_lastSent moves with every
            // partial send, so a slow stream is not interrupted by heartbeats.
            if (now - m_lastSent >= HeartbeatMs) {
                m_sealer->seal(FrameType::Heartbeat, {}, m_out);
                continue;
            }
        }
        // Checked on every round, even while output is pending, so a stalled workstation is still
        // dropped after 15 s.
        if (now - m_lastReceived >= SilenceMs) {
            log("no checked frame received for 15 s; ending the connection");
            return;
        }
        HANDLE handles[2] = {m_event, m_pipe.event()};
        // The pipe event is waited on only while a read is outstanding; otherwise it could still
        // be signalled from an earlier read and end the wait at once.
        const DWORD count = m_pipe.reading() ? 2 : 1;
        // The 500 ms cap keeps the heartbeat and silence timers running when neither handle fires.
        WaitForMultipleObjects(count, handles, FALSE, 500);
        if (m_pipe.reading() && WaitForSingleObject(m_pipe.event(), 0) == WAIT_OBJECT_0
            && !takeRead(m_pipe.poll(m_message, error), error))
            return;
    }
}

bool Session::takeRead(PipeReader::Read result, std::string& error)
{
    switch (result) {
    case PipeReader::Read::Pending:
        return true;
    case PipeReader::Read::Message:
        // Sealing copies the message into m_out, so the read buffer can be cleared and reused for
        // the next message.
        m_sealer->seal(FrameType::Message, m_message, m_out);
        m_message.clear();
        if (m_message.capacity() > KeptCapacity)
            m_message.shrink_to_fit();
        return true;
    case PipeReader::Read::Ended:
        // The end frame is not sent here: forward sends it once m_out is empty, so every message
        // already read goes out first.
        m_pipeEnded = true;
        m_pipe.close();
        return true;
    case PipeReader::Read::Failed:
        log("error: " + error + "; ending the connection");
        return false;
    }
    return false;
}

bool Session::flush()
{
    while (m_outSent < m_out.size()) {
        const size_t left = m_out.size() - m_outSent;
        const int sent = send(m_socket, reinterpret_cast<const char*>(m_out.data() + m_outSent),
                              static_cast<int>(std::min<size_t>(left, 1 << 20)), 0);
        if (sent == SOCKET_ERROR) {
            const int code = WSAGetLastError();
            // The socket is non-blocking: the unsent rest stays at m_outSent and goes out on a
            // later call.
            if (code == WSAEWOULDBLOCK)
                return true;
            log("error: sending: " + socketErrorText(code));
            return false;
        }
        m_outSent += static_cast<size_t>(sent);
        // Updated on every accepted piece, so sending a large frame slowly still counts as
        // activity for the heartbeat timer.
        m_lastSent = GetTickCount64();
    }
    m_out.clear();
    if (m_out.capacity() > KeptCapacity)
        m_out.shrink_to_fit();
    m_outSent = 0;
    return true;
}

bool Session::receive(StationFrameReader& reader)
{
    WSANETWORKEVENTS events{};
    // Also resets the socket event, so the next round's zero-time wait shows only newer activity.
    WSAEnumNetworkEvents(m_socket, m_event, &events);
    uint8_t buffer[4096];
    for (;;) {
        // Reads until WSAEWOULDBLOCK, so every byte that arrived is fed to the reader before the
        // loop goes on.
        const int got = recv(m_socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        if (got == 0) {
            log("cut: the workstation closed the connection without an end frame");
            return false;
        }
        if (got == SOCKET_ERROR) {
            const int code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK)
                return true;
            log("cut: receiving: " + socketErrorText(code));
            return false;
        }
        std::string error;
        switch (reader.feed(buffer, static_cast<size_t>(got), error)) {
        case StationFrameReader::Fed::Frames:
            // Only frames whose tag checks out show that the workstation is there.
            m_lastReceived = GetTickCount64();
            break;
        case StationFrameReader::Fed::Partial:
            break;
        case StationFrameReader::Fed::Ended:
            log("the workstation ended the link");
            return false;
        case StationFrameReader::Fed::Refused:
            log("refused: " + error + "; ending the connection");
            return false;
        }
    }
}

void Session::goodbye()
{
    // Everything sent, the end frame last, reaches the workstation before the
    // close: it answers the end of our stream with the end of its own.
    const uint64_t deadline = GetTickCount64() + GoodbyeMs;
    // Stops at the deadline even with output left, so a workstation that does not read cannot hold
    // the thread.
    while (!m_out.empty() && GetTickCount64() < deadline) {
        if (!flush())
            return;
        if (!m_out.empty())
            WaitForSingleObject(m_event, 200);
    }
    // Closing our sending side signals the end of the stream; the workstation is then expected to
    // close its own.
    shutdown(m_socket, SD_SEND);
    uint8_t buffer[4096];
    while (GetTickCount64() < deadline) {
        const int got = recv(m_socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        // A close by the workstation or a real error ends the wait; incoming data is discarded.
        if (got == 0 || (got == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK))
            return;
        if (got == SOCKET_ERROR)
            WaitForSingleObject(m_event, 200);
        // The event is reset each round, so the 200 ms wait sleeps unless new activity arrives.
        WSAResetEvent(m_event);
    }
}

} // namespace

void serveWorkstation(SOCKET socket, const std::string& peer, const BridgeConfig& config, Admission& admission)
{
    try {
        // The Session is a temporary, so its destructor closes the socket even when run throws.
        Session(socket, peer, config, admission).run();
    } catch (const std::exception& error) {
        logLine("workstation " + peer + ": error: " + error.what());
    }
}
