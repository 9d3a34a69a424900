#pragma once

#include "sql/SqlSetupSteps.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

struct pg_conn;
struct pg_result;
class QSocketNotifier;

namespace rufwerk {

// One connection to a PostgreSQL server that the event loop drives: connecting and every statement
// go on while the window handles its events, and none of them takes longer than kTimeoutMs before
// it is given up (a server that stops answering included). Texts are Windows-1252 and travel as
// UTF-8, as in SqlServerClient. Deleting the object closes the connection; a callback still
// pending then never runs.
class PgSession final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 15000;

    struct Result {
        SqlStepResult error;      // nothing: it worked
        QList<QByteArray> column; // first column of a query's rows
    };
    using Next = std::function<void(const Result&)>;

    explicit PgSession(QObject* parent = nullptr);
    ~PgSession() override;

    // Starts logging in; user and password empty take libpq's defaults (PGUSER, PGPASSWORD,
    // ~/.pgpass, peer authentication on the local socket).
    void open(const QString& server, const QString& user, const QString& password, const QString& database,
              Next then);
    // Sends one statement with its values as parameters (only after open has worked).
    void exec(const QByteArray& sql, const QList<QByteArray>& params, Next then);

    // Quoted by the server's rules for statements that take no parameters; empty on failure.
    [[nodiscard]] QByteArray quoteIdentifier(const QByteArray& name) const;
    [[nodiscard]] QByteArray quoteLiteral(const QByteArray& text) const;
    // The password's SCRAM verifier as a literal for CREATE ROLE ... PASSWORD (see
    // pgPasswordVerifier); empty on failure.
    [[nodiscard]] QByteArray passwordVerifier(const QByteArray& role, const QByteArray& password) const;

private:
    enum class Phase { Idle, Connecting, Flushing, Reading };
    void pollConnect();
    void flush();
    void readResults();
    void watch(bool read, bool write);
    void finish(const Result& result);
    void fail(const QString& message, const QByteArray& sqlState = kSqlStateNoConnection);

    pg_conn* m_conn = nullptr;
    Phase m_phase = Phase::Idle;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QTimer m_deadline;
    Next m_then;
    QByteArray m_password; // Windows-1252, only to keep it out of messages
    Result m_result;
    bool m_haveResult = false;
};

} // namespace rufwerk
