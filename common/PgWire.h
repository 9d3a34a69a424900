#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <vector>

struct pg_conn;

namespace rufwerk {

struct SqlServerAddress;

// How both programs' PostgreSQL clients hand texts to libpq and take them back. Texts go over the
// wire as UTF-8 converted from Windows-1252, which keeps every byte, including the five codes that
// Windows-1252 leaves undefined (the server's own WIN1252 conversion refuses those).
[[nodiscard]] QByteArray toPgWire(const QByteArray& text);
[[nodiscard]] QByteArray fromPgWire(const char* text);

// One of libpq's messages on one line.
[[nodiscard]] QString pgMessage(const char* text);

// libpq's messages may repeat connection parameters; this blanks out every occurrence of the
// password (a Windows-1252 text), so no error text can carry it into a log.
[[nodiscard]] QString withoutPassword(QString message, const QByteArray& password);

// The text quoted for a statement on connection, as an identifier or as a literal; empty when
// libpq cannot quote it.
[[nodiscard]] QByteArray pgQuoted(pg_conn* connection, const QByteArray& text, bool identifier);

// The SCRAM-SHA-256 verifier of password for role (Windows-1252 texts), made on this side by libpq
// and quoted as a literal for connection, for CREATE or ALTER ROLE ... PASSWORD: the password itself
// never reaches the server, so a refused statement cannot carry it into the server's log. Logging in
// with the password (sent as PgConnectParams sends it) matches the verifier. Empty on failure.
[[nodiscard]] QByteArray pgPasswordVerifier(pg_conn* connection, const QByteArray& role,
                                            const QByteArray& password);

// Statement values (Windows-1252 texts) as libpq's array of wire texts, valid while this lives.
class PgValues final {
public:
    explicit PgValues(const QList<QByteArray>& values);
    [[nodiscard]] int count() const { return static_cast<int>(m_pointers.size()); }
    // nullptr when there are none.
    [[nodiscard]] const char* const* data() const { return m_pointers.empty() ? nullptr : m_pointers.data(); }

private:
    std::vector<QByteArray> m_wire;
    std::vector<const char*> m_pointers;
};

// The keyword and value lists of a connection. They keep the password out of any connection
// string: no quoting rule can be broken by it and it is never parsed as text.
class PgConnectParams final {
public:
    // Host and port (when given) of the address, and the database, user and password
    // (Windows-1252 texts).
    PgConnectParams(const SqlServerAddress& address, const QByteArray& database, const QByteArray& user,
                    const QByteArray& password);
    void add(const char* key, const QByteArray& value);

    // The lists as libpq takes them, each ended by a null entry; valid until the next add().
    [[nodiscard]] const char* const* keys() const { return m_keys.data(); }
    [[nodiscard]] const char* const* values() const { return m_valuePointers.data(); }

private:
    std::deque<QByteArray> m_values; // a deque never moves what it holds
    std::vector<const char*> m_keys{nullptr};
    std::vector<const char*> m_valuePointers{nullptr};
};

} // namespace rufwerk
