#include "session.h"

#include "linkframes.h"
#include "log.h"
#include "netsocket.h"
#include "pipereader.h"

#include <optional>

namespace {

using namespace linkframes;

constexpr uint64_t HandshakeMs = 10000;
constexpr uint64_t HeartbeatMs = 5000;
constexpr uint64_t SilenceMs = 15000;
constexpr uint64_t PipeRetryMs = 1000;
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
    Session(SOCKET socket, const std::string& peer, const BridgeConfig& config)
        : m_socket(socket), m_peer(peer), m_config(config)
    {
    }
    ~Session()
    {
        if (m_event != WSA_INVALID_EVENT)
            WSACloseEvent(m_event);
        closesocket(m_socket);
    }

    void run();

private:
    std::optional<Keys> handshake();
    void forward(const Keys& keys);
    bool flush();
    // Reads what the workstation sent; false when the connection ends.
    bool receive(StationFrameReader& reader);
    bool takeRead(PipeReader::Read result, std::string& error);
    // Opens the pipe or plans the next try; false when it cannot be opened at all.
    bool tryPipe(uint64_t now);
    void goodbye();
    void log(const std::string& text) const { logLine("workstation " + m_peer + ": " + text); }

    SOCKET m_socket;
    std::string m_peer;
    const BridgeConfig& m_config;
    WSAEVENT m_event = WSA_INVALID_EVENT;
    PipeReader m_pipe{MaxPayload};
    std::optional<FrameSealer> m_sealer;
    std::vector<uint8_t> m_message;
    Bytes m_out;
    size_t m_outSent = 0;
    uint64_t m_lastSent = 0;
    uint64_t m_lastReceived = 0;
    uint64_t m_nextPipeTry = 0;
    bool m_waitLogged = false;
    bool m_pipeEnded = false;
};

void Session::run()
{
    log("connected");
    tuneConnection(m_socket);
    const std::optional<Keys> keys = handshake();
    if (keys)
        forward(*keys);
}

std::optional<Keys> Session::handshake()
{
    const uint64_t deadline = GetTickCount64() + HandshakeMs;
    std::string error;
    uint8_t greeting[MagicSize + NonceSize];
    if (!receiveExactly(m_socket, greeting, sizeof greeting, deadline, error)) {
        log("refused: no greeting (" + error + ")");
        return std::nullopt;
    }
    if (!std::equal(greeting, greeting + MagicSize, reinterpret_cast<const uint8_t*>(Magic))) {
        log("refused: not a workstation of this link (wrong greeting)");
        return std::nullopt;
    }
    const Bytes stationNonce(greeting + MagicSize, greeting + sizeof greeting);
    Bytes relayNonce(NonceSize);
    if (!crypto::randomBytes(relayNonce)) {
        log("error: the system gave no random bytes");
        return std::nullopt;
    }
    Bytes reply(Magic, Magic + MagicSize);
    reply.insert(reply.end(), relayNonce.begin(), relayNonce.end());
    const Tag proof = relayProof(m_config.key, stationNonce, relayNonce);
    reply.insert(reply.end(), proof.begin(), proof.end());
    if (!sendAll(m_socket, reply.data(), reply.size(), error)) {
        log("error: " + error);
        return std::nullopt;
    }
    uint8_t theirs[TagSize];
    if (!receiveExactly(m_socket, theirs, sizeof theirs, deadline, error)) {
        log("refused: no proof of the site key (" + error + ")");
        return std::nullopt;
    }
    if (!crypto::equalTags(theirs, stationProof(m_config.key, stationNonce, relayNonce))) {
        log("refused: the workstation does not hold the site key");
        return std::nullopt;
    }
    return Keys{handshakeValue(m_config.key, "orvek relay to station", stationNonce, relayNonce),
                handshakeValue(m_config.key, "orvek station to relay", stationNonce, relayNonce)};
}

void Session::forward(const Keys& keys)
{
    log("proved the site key; the relay's pipe is " + m_config.pipeText);
    m_event = WSACreateEvent();
    if (m_event == WSA_INVALID_EVENT || WSAEventSelect(m_socket, m_event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        log("error: " + socketErrorText(WSAGetLastError()));
        return;
    }
    m_sealer.emplace(keys.relayToStation);
    StationFrameReader reader(keys.stationToRelay);
    const uint64_t start = GetTickCount64();
    m_lastSent = m_lastReceived = m_nextPipeTry = start;
    // The first frame tells the workstation that its proof was taken.
    m_sealer->seal(FrameType::Heartbeat, {}, m_out);
    std::string error;
    for (;;) {
        // What the workstation sent is taken every round, also while the relay
        // streams without a pause, so its heartbeats always count.
        if (WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0 && !receive(reader))
            return;
        if (!flush())
            return;
        const uint64_t now = GetTickCount64();
        if (m_out.empty()) {
            if (m_pipeEnded) {
                log("the relay closed the pipe; ending the connection");
                goodbye();
                return;
            }
            // One message at a time: the next is read only when this one has gone.
            if (m_pipe.isOpen() && !m_pipe.reading()) {
                if (!takeRead(m_pipe.start(m_message, error), error))
                    return;
                continue;
            }
            if (now - m_lastSent >= HeartbeatMs) {
                m_sealer->seal(FrameType::Heartbeat, {}, m_out);
                continue;
            }
        }
        if (!m_pipe.isOpen() && !m_pipeEnded && now >= m_nextPipeTry) {
            if (!tryPipe(now))
                return;
            continue;
        }
        if (now - m_lastReceived >= SilenceMs) {
            log("nothing received for 15 s; ending the connection");
            return;
        }
        HANDLE handles[2] = {m_event, m_pipe.event()};
        const DWORD count = m_pipe.reading() ? 2 : 1;
        WaitForMultipleObjects(count, handles, FALSE, 500);
        if (m_pipe.reading() && WaitForSingleObject(m_pipe.event(), 0) == WAIT_OBJECT_0
            && !takeRead(m_pipe.poll(m_message, error), error))
            return;
    }
}

bool Session::tryPipe(uint64_t now)
{
    std::string error;
    switch (m_pipe.open(m_config.pipePath, error)) {
    case PipeReader::Open::Opened:
        log("opened the relay's pipe");
        m_waitLogged = false;
        return true;
    case PipeReader::Open::Absent:
        if (!m_waitLogged)
            log("waiting for the relay's pipe (" + error + "); trying again each second");
        m_waitLogged = true;
        m_nextPipeTry = now + PipeRetryMs;
        return true;
    case PipeReader::Open::Failed:
        log("error: cannot open the relay's pipe: " + error + "; ending the connection");
        return false;
    }
    return false;
}

bool Session::takeRead(PipeReader::Read result, std::string& error)
{
    switch (result) {
    case PipeReader::Read::Pending:
        return true;
    case PipeReader::Read::Message:
        m_sealer->seal(FrameType::Message, m_message, m_out);
        m_message.clear();
        if (m_message.capacity() > KeptCapacity)
            m_message.shrink_to_fit();
        return true;
    case PipeReader::Read::Ended:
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
            if (code == WSAEWOULDBLOCK)
                return true;
            log("error: sending: " + socketErrorText(code));
            return false;
        }
        m_outSent += static_cast<size_t>(sent);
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
    WSAEnumNetworkEvents(m_socket, m_event, &events);
    uint8_t buffer[4096];
    for (;;) {
        const int got = recv(m_socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        if (got == 0) {
            log("the workstation closed the connection");
            return false;
        }
        if (got == SOCKET_ERROR) {
            const int code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK)
                return true;
            log("error: receiving: " + socketErrorText(code));
            return false;
        }
        m_lastReceived = GetTickCount64();
        std::string error;
        if (!reader.feed(buffer, static_cast<size_t>(got), error)) {
            log("refused: " + error + "; ending the connection");
            return false;
        }
    }
}

void Session::goodbye()
{
    // Everything sent reaches the workstation before the close: it answers
    // the end of our stream with the end of its own.
    shutdown(m_socket, SD_SEND);
    const uint64_t deadline = GetTickCount64() + GoodbyeMs;
    uint8_t buffer[4096];
    while (GetTickCount64() < deadline) {
        const int got = recv(m_socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        if (got == 0 || (got == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK))
            return;
        if (got == SOCKET_ERROR)
            WaitForSingleObject(m_event, 200);
        WSAResetEvent(m_event);
    }
}

} // namespace

void serveWorkstation(SOCKET socket, const std::string& peer, const BridgeConfig& config)
{
    try {
        Session(socket, peer, config).run();
    } catch (const std::exception& error) {
        logLine("workstation " + peer + ": error: " + error.what());
    }
    logLine("workstation " + peer + ": disconnected");
}
