#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>
#include <functional>

// How the process that reads an old database file hands its rows to root's side: a byte stream
// through a pipe. The reading process parses a file someone else wrote, so root's side trusts
// nothing of what comes: every count, length and type is checked, and anything that does not fit
// the grammar is refused as a whole.
//
//   stream  := table* end
//   table   := row* 'T'                          one per table of the programs, in the schema's order
//   row     := 'R' value{the table's columns}
//   value   := 'n'                               NULL
//            | 'i' varint(zigzag)                INTEGER
//            | 'r' 8 bytes, little-endian        REAL (the IEEE 754 bits)
//            | 't' varint(length) bytes          TEXT (the bytes as SQLite returns them)
//            | 'b' varint(length) bytes          BLOB
//   end     := 'E'                               every row of every table came
//            | 'X' verdict varint(length) bytes  the file is not carried ('1') or the key does not
//                                                fit ('2'), with the one line that says why
//
// A varint is unsigned LEB128, at most ten bytes. Integers are zigzag-coded, so small ones take
// one byte: no value takes more than twice the bytes the database file spends on it.
namespace rufwerk::carry {

enum class ValueType : std::uint8_t { Null = 'n', Integer = 'i', Real = 'r', Text = 't', Blob = 'b' };

// One value of a row. For Text and Blob, bytes points into the stream it was read from.
struct Value {
    ValueType type = ValueType::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes;
};

enum class Verdict : std::uint8_t { NotCarried = '1', KeyDoesNotFit = '2' };

// Writes a stream through out, which takes bytes in order and says false when it cannot (the pipe
// closed). Small pieces are gathered; a long text goes out directly, without another copy.
class RowStreamWriter final {
public:
    using Out = std::function<bool(QByteArrayView)>;
    explicit RowStreamWriter(Out out);

    [[nodiscard]] bool row();
    [[nodiscard]] bool value(const Value& value);
    [[nodiscard]] bool tableEnd();
    [[nodiscard]] bool end();
    [[nodiscard]] bool verdict(Verdict verdict, QByteArrayView line);
    // Hands everything gathered to out.
    [[nodiscard]] bool flush();

private:
    bool put(QByteArrayView bytes);

    Out m_out;
    QByteArray m_buffer;
};

// How a stream ended.
struct StreamEnd {
    enum class Kind {
        Complete,      // 'E' after every table, nothing after it
        NotCarried,    // 'X' '1'
        KeyDoesNotFit, // 'X' '2'
        Malformed,     // anything else; line says where
        Stopped,       // onRow said stop
    };
    Kind kind = Kind::Malformed;
    QByteArray line;
};

// Walks a whole stream whose tables have the given numbers of columns, calling onRow with the
// table's index and the row's values; onRow returns false to stop.
[[nodiscard]] StreamEnd walkRowStream(QByteArrayView stream, const QList<qsizetype>& columnsPerTable,
                                      const std::function<bool(qsizetype, const QList<Value>&)>& onRow);

} // namespace rufwerk::carry
