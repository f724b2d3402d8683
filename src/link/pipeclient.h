#pragma once

#include "link/linkwire.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;
class NetworkLink;
class PipeReceiver;

// Client end of the relay server's pipe. On Linux a pipe is a Unix-domain
// SOCK_SEQPACKET socket at <PipeDir>/<PipeName>, so message boundaries are kept
// as in a message-mode named pipe. Reading runs on the thread that owns the
// object (a socket notifier): every pending message is delivered in arrival
// order, a bounded number per wake-up so that the event loop stays responsive.
// The 16-byte control messages "MAGC" STMB / ETMB gather a multi-packet message
// that is delivered whole.
//
// A server name that names another computer selects the network link instead
// (its wire format is written down beside this file): TCP to that host at
// port(), the site key from keyFile().
// Only the transport differs: every message it delivers goes through the same
// gathering, size rule and signals as a pipe message.
class TPipeClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPipeClient)

public:
    // Gathered multi-packet messages are kept up to this many bytes.
    static constexpr qsizetype MemoryThrottle = 10240000;

    explicit TPipeClient(QObject* parent = nullptr);
    ~TPipeClient() override;

    QString PipeName() const { return m_pipeName; }
    QString ServerName() const { return m_serverName; }
    // Fail with "Invalid pipe name specified!" (non-empty, at most 256
    // characters, no '\' and no '/') or "Cannot change property when client is
    // connected!"; the name is then unchanged.
    bool setPipeName(const QString& name, QString* error = nullptr);
    bool setServerName(const QString& name, QString* error = nullptr);

    // Folder of the pipe sockets: empty means $XDG_RUNTIME_DIR, else /tmp.
    void setPipeDir(const QString& dir) { m_pipeDir = dir; }
    QString pipeDir() const;
    // Another account whose servers are trusted besides our own user and root.
    void setPeerUser(const QString& user) { m_peerUser = user; }
    // The socket path the current names give.
    QString pipePath() const;

    // The network link's port and site key file ([Server] Port, KeyFile).
    void setPort(int port) { m_port = port; }
    int port() const { return m_port; }
    // With a server on another computer the key is read at once: false with
    // the reason when the file is missing, unreadable, not a key of its size
    // or readable by others than its owner.
    bool setKeyFile(const QString& path, QString* error = nullptr);
    QString keyFile() const { return m_keyFile; }
    // Times of the network link (tests pass shorter ones).
    void setLinkTimings(const LinkWire::Timings& timings) { m_timings = timings; }
    // True when the server name selects the network link.
    bool isNetworkLink() const { return !isLocalServer(); }
    // The reason of the last failure of an attempt or of the link.
    QString errorString() const { return m_errorString; }

    // Opens the pipe and, with start, begins reading. False with an empty
    // error when there is no pipe yet or no free instance (try again later);
    // false with the reason when the attempt failed (path too long, untrusted
    // peer, socket error; no usable site key). waitTime: milliseconds to wait
    // for a busy server, 0 for the default.
    // Over the network the attempt goes on in the event loop: Connect answers
    // false with no error and pipeConnected() follows once the relay end has
    // proved the key and opened the relay's pipe. An attempt that found nobody
    // listening or the relay's pipe not open stays silent, as an absent pipe
    // does; one that failed otherwise (no answer, keys differ, the relay end
    // refused) gives its reason to the next Connect. A link that was up and
    // ends without the relay end's end frame, or on a bad frame, gives
    // pipeError and pipeDisconnect; so does any end that cuts a multi-packet
    // message short.
    bool Connect(int waitTime = 0, bool start = true, QString* error = nullptr);
    bool Connected() const;
    // Closes the pipe or the link, or ends an attempt; emits nothing.
    void Disconnect();

    // Upper bounds of one wake-up of the reader (tests and tuning).
    void setReadBatch(int maxMessages, int maxMilliseconds);

signals:
    // A network link is up (a pipe is up when Connect returns true).
    void pipeConnected();
    // One whole message (a multi-packet message gathered into one).
    void pipeMessage(const QByteArray& message);
    // The link has ended, whatever the cause (not after Disconnect()).
    void pipeDisconnect();
    // Reading stopped on an error other than the server closing; pipeDisconnect follows.
    void pipeError(int code);

private:
    void readPending();
    void handleMessage(const QByteArray& message);
    void closeLink(int errorCode);
    bool isLocalServer() const;
    bool connectNetwork(QString* error);
    void readLink();
    void linkEnded();

    QString m_pipeName;
    QString m_serverName;
    QString m_pipeDir;
    QString m_peerUser;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::unique_ptr<PipeReceiver> m_receiver;   // made at the first read
    QByteArray m_gathered;
    bool m_gathering = false;
    int m_maxMessages = 256;
    int m_maxMilliseconds = 20;

    int m_port = 8800;
    QString m_keyFile;
    QByteArray m_key;
    LinkWire::Timings m_timings;
    NetworkLink* m_link = nullptr;
    QTimer m_readMore;
    QString m_deferredError;
    QString m_errorString;
};
