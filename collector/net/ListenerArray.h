#pragma once

#include "net/ClientBudget.h"
#include "net/ClientPace.h"
#include "net/PipeFanOut.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace rufwerk {

struct ListenerLimits {
    // Element indexes are 16-bit: at most 32767 elements (the listener and 32766 clients) per run.
    int maxElements = 32767;
    // A client whose unsent data passes this is closed as on an error, so a client that never reads
    // cannot grow the service's memory. A source that asks holdsSource() before each send keeps a
    // client that reads well below this (see ClientPace).
    qint64 maxPendingBytes = 4 * 1024 * 1024;
    // When a client that is behind holds the source, and for how long one that stalls may.
    PaceLimits pace;
    // Clients are never read; what they send is dropped in pieces of at most this size.
    qint64 readBufferBytes = 4096;
};

// One listening port and its clients as an array of elements: element 0 listens, each accepted
// client takes the next index (1, 2, 3, ...). An element whose connection ended stays in the count,
// is released and is skipped by the senders; its index is given again only once every index of the
// 16-bit range has been given. Only a connected element counts as connected (ClientSocket's state
// Connected, 7); one still connecting or closing gets nothing. Lives on the event-loop thread.
class ListenerArray final : public QObject {
    Q_OBJECT
public:
    static constexpr int kListenBacklog = 4096;
    // From this size on a text for two or more clients goes through the shared pipe: below it, the
    // copy per client costs less than the pipe's extra calls.
    static constexpr qsizetype kSharedCopyBytes = 16 * 1024;

    ListenerArray(QHostAddress address, quint16 port, ListenerLimits limits = {}, QObject* parent = nullptr);
    ~ListenerArray() override;

    // Closes element 0 and listens on the port again; connected clients stay connected.
    // Returns false (reason in *error) when the port cannot be listened on.
    [[nodiscard]] bool listen(QString* error = nullptr);
    // Closes one element as an error on it does; closing element 0 stops listening until listen().
    void closeElement(int index);
    // Accepting stops after an accept failure; this takes it up again (a later timer tick calls it).
    void resumeAcceptingAfterError();
    // From now on every client accepted takes a place of budget (shared with other ports, and
    // outliving this array) until it is released; a client that finds no place is refused.
    void shareClientBudget(ClientBudget* budget) { m_budget = budget; }

    // Number of elements: 1 + the clients accepted since the start.
    [[nodiscard]] int count() const { return static_cast<int>(m_clients.size()) + 1; }
    [[nodiscard]] bool isConnected(int index) const;
    [[nodiscard]] bool isListening() const;
    // The port element 0 listens on (the real one when 0 was asked for), 0 when not listening.
    [[nodiscard]] quint16 listeningPort() const;
    [[nodiscard]] int refusedCount() const { return m_refused; }
    // Unsent bytes and unread received bytes held for a client (0 for an unknown element).
    [[nodiscard]] qint64 pendingBytes(int index) const;
    [[nodiscard]] qint64 heldIncomingBytes(int index) const;
    // Whether a connected element can take bytes more without passing the unsent-data bound.
    [[nodiscard]] bool hasRoomFor(int index, qint64 bytes) const;

    // Sends the text on one connected element. false when the element is not connected or the send
    // fails; a failed or over-bound send closes the element.
    [[nodiscard]] bool sendTo(int index, const QByteArray& text);
    // Sends the text to every connected element in ascending order, element 0 never. A send that
    // fails ends the pass; a client closed for passing the unsent-data bound does not. A large text
    // for several clients is copied once, not once per client (see PipeFanOut).
    void sendToAll(const QByteArray& text);
    // Hands what element index still holds to the kernel now, as far as it takes it without
    // waiting (what has left the process is no longer lost if the process dies).
    void flush(int index);

    // Whether the source of this port's data should wait: some client is behind by more than the
    // high-water mark and still reading (ClientPace). nowMs is a steady clock. After a true answer,
    // roomAgain() is emitted once such a client may have caught up or has gone.
    [[nodiscard]] bool holdsSource(qint64 nowMs);

signals:
    void clientAccepted(int index);
    void clientRefused();
    void elementClosed(int index);
    // The source waited (holdsSource() said so) and a client has since taken bytes down to the
    // high-water mark or has gone: ask holdsSource() again.
    void roomAgain();

private:
    enum class SendResult { Sent, OverBound, Failed };
    struct Client {
        QTcpSocket* socket = nullptr; // nullptr once released
        qint64 handed = 0;            // bytes given to the socket since it connected
        ClientPace pace;
    };
    void acceptPending();
    void refuse(QTcpSocket* socket);
    // The index for a new client, or -1 when every element is in use.
    [[nodiscard]] int takeElement(QTcpSocket* socket);
    void release(int index);
    void clientTookBytes(int index);
    [[nodiscard]] QTcpSocket* element(int index) const;
    // fanOut, when given, holds the text loaded: a client with nothing waiting takes what it can
    // from there first.
    [[nodiscard]] SendResult send(int index, const QByteArray& text, PipeFanOut* fanOut = nullptr);
    // The shared pipe, loaded with text, when text should go that way; nullptr otherwise.
    [[nodiscard]] PipeFanOut* loadedFanOut(const QByteArray& text);

    QHostAddress m_address;
    quint16 m_port = 0;
    ListenerLimits m_limits;
    QTcpServer* m_server = nullptr; // element 0, owned as a child
    std::vector<Client> m_clients;  // element i at [i - 1]
    int m_refused = 0;
    bool m_acceptPaused = false;
    bool m_sourceWaits = false;           // holdsSource() said so and roomAgain() has not been emitted since
    std::unique_ptr<PipeFanOut> m_fanOut; // made on first use; kept when it could not open
    ClientBudget* m_budget = nullptr;     // not owned; nullptr: no bound beyond maxElements
};

} // namespace rufwerk
