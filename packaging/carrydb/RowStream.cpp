/*
 * Encodes and decodes the row stream grammar described in RowStream.h. RowStreamWriter turns
 * records into bytes, gathering small pieces in a buffer before handing them to out. walkRowStream
 * reads through a Cursor, whose every read fails instead of passing the end, checks each record
 * against the tables' column counts and hands each row to onRow. A walk ends at the first end
 * record, verdict, unreadable byte or refusal from onRow, and an end or verdict must be the
 * stream's last byte.
 */
#include "RowStream.h"

#include <bit>
#include <utility>

namespace rufwerk::carry {
namespace {

constexpr char kRow = 'R';
constexpr char kTableEnd = 'T';
constexpr char kEnd = 'E';
constexpr char kVerdict = 'X';
// Nine bytes carry 63 bits, seven each; the tenth carries the last bit.
constexpr int kMaxVarintBytes = 10;
// The reason of a verdict is one line of a message, never more.
constexpr qsizetype kMaxVerdictLine = 4096;
// Pieces longer than this are written out directly instead of being gathered first.
constexpr qsizetype kGathered = 64 * 1024;

// Low seven bits first, the high bit set on every byte but the last: 300 is written 0xAC 0x02.
void appendVarint(QByteArray& out, quint64 value)
{
    while (value >= 0x80) {
        out += char((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += char(value);
}

quint64 zigzag(qint64 value)
{
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

qint64 unzigzag(quint64 value)
{
    // Undoes zigzag: 3 gives 1 ^ -1, which is -2.
    return qint64(value >> 1) ^ -qint64(value & 1);
}

// Reads a stream front to back; every read says false instead of passing its end.
class Cursor final {
public:
    explicit Cursor(QByteArrayView bytes) : m_bytes(bytes) {}

    [[nodiscard]] bool atEnd() const { return m_at == m_bytes.size(); }
    [[nodiscard]] qsizetype at() const { return m_at; }

    bool byte(char* out)
    {
        if (atEnd())
            return false;
        *out = m_bytes[m_at++];
        return true;
    }

    // A tenth byte with more than the lowest bit, or with its continuation bit set, makes the read
    // fail.
    bool varint(quint64* out)
    {
        quint64 value = 0;
        for (int i = 0; i < kMaxVarintBytes; ++i) {
            char c = 0;
            if (!byte(&c))
                return false;
            const auto bits = quint64(static_cast<unsigned char>(c) & 0x7f);
            // The tenth byte holds the 64th bit alone.
            if (i == kMaxVarintBytes - 1 && bits > 1)
                return false;
            value |= bits << (7 * i);
            if ((static_cast<unsigned char>(c) & 0x80) == 0) {
                *out = value;
                return true;
            }
        }
        return false;
    }

    bool bytes(qsizetype count, QByteArrayView* out)
    {
        // Compared against the bytes left, not m_at + count, so a huge count cannot overflow.
        if (count < 0 || count > m_bytes.size() - m_at)
            return false;
        *out = m_bytes.sliced(m_at, count);
        m_at += count;
        return true;
    }

    bool lengthAndBytes(QByteArrayView* out)
    {
        quint64 length = 0;
        // The length is checked while still unsigned, so a varint over the qsizetype range never
        // becomes a negative count.
        return varint(&length) && length <= quint64(m_bytes.size() - m_at) && bytes(qsizetype(length), out);
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// The value is reset first, so nothing of the row's previous value remains in it.
bool readValue(Cursor& in, Value* value)
{
    char type = 0;
    if (!in.byte(&type))
        return false;
    *value = Value{};
    switch (static_cast<ValueType>(type)) {
    case ValueType::Null:
        value->type = ValueType::Null;
        return true;
    case ValueType::Integer: {
        quint64 coded = 0;
        if (!in.varint(&coded))
            return false;
        value->type = ValueType::Integer;
        value->integer = unzigzag(coded);
        return true;
    }
    case ValueType::Real: {
        QByteArrayView raw;
        if (!in.bytes(8, &raw))
            return false;
        quint64 bits = 0;
        // Byte 0 is the least significant, as value() writes it.
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | static_cast<unsigned char>(raw[i]);
        value->type = ValueType::Real;
        value->real = std::bit_cast<double>(bits);
        return true;
    }
    case ValueType::Text:
    case ValueType::Blob:
        value->type = static_cast<ValueType>(type);
        // The view points into the stream; nothing is copied.
        return in.lengthAndBytes(&value->bytes);
    }
    return false;
}

StreamEnd malformed(const Cursor& in, const char* what)
{
    // The position is where the cursor stands, after the bytes that were read.
    return {StreamEnd::Kind::Malformed, QByteArray(what) + " at byte " + QByteArray::number(in.at())};
}

} // namespace

RowStreamWriter::RowStreamWriter(Out out) : m_out(std::move(out)) {}

// Flushing first when the piece would push the buffer past kGathered keeps the bytes in order.
// With 60 KiB gathered, a 10 KiB piece flushes the buffer and is gathered; a 100 KiB piece flushes
// it and goes straight to out.
bool RowStreamWriter::put(QByteArrayView bytes)
{
    if (m_buffer.size() + bytes.size() > kGathered && !flush())
        return false;
    if (bytes.size() > kGathered)
        return m_out(bytes);
    m_buffer += bytes;
    return true;
}

// The buffer is emptied even when out fails.
bool RowStreamWriter::flush()
{
    if (m_buffer.isEmpty())
        return true;
    const bool ok = m_out(m_buffer);
    m_buffer.clear();
    return ok;
}

bool RowStreamWriter::row()
{
    return put(QByteArrayView(&kRow, 1));
}

// The head and a text's bytes are put separately, so a long text goes straight to out without
// being copied into head.
bool RowStreamWriter::value(const Value& value)
{
    QByteArray head(1, static_cast<char>(value.type));
    switch (value.type) {
    case ValueType::Null:
        return put(head);
    case ValueType::Integer:
        appendVarint(head, zigzag(value.integer));
        return put(head);
    case ValueType::Real: {
        auto bits = std::bit_cast<quint64>(value.real);
        for (int i = 0; i < 8; ++i, bits >>= 8)
            head += char(bits & 0xff);
        return put(head);
    }
    case ValueType::Text:
    case ValueType::Blob:
        appendVarint(head, quint64(value.bytes.size()));
        return put(head) && put(value.bytes);
    }
    return false;
}

bool RowStreamWriter::tableEnd()
{
    return put(QByteArrayView(&kTableEnd, 1));
}

bool RowStreamWriter::end()
{
    return put(QByteArrayView(&kEnd, 1));
}

// The verdict byte, then the line's length and bytes; the walk refuses a line over
// kMaxVerdictLine.
bool RowStreamWriter::verdict(Verdict verdict, QByteArrayView line)
{
    QByteArray head(1, kVerdict);
    head += static_cast<char>(verdict);
    appendVarint(head, quint64(line.size()));
    return put(head) && put(line);
}

// table counts the 'T' records seen; row is resized to the current table's column count, and its
// Text and Blob values point into stream, so they last as long as stream does.
StreamEnd walkRowStream(QByteArrayView stream, const QList<qsizetype>& columnsPerTable,
                        const std::function<bool(qsizetype, const QList<Value>&)>& onRow)
{
    Cursor in(stream);
    qsizetype table = 0;
    QList<Value> row;
    for (;;) {
        char tag = 0;
        if (!in.byte(&tag))
            return malformed(in, "the stream ends without its end");
        if (tag == kRow) {
            if (table >= columnsPerTable.size())
                return malformed(in, "a row after the last table");
            row.resize(columnsPerTable[table]);
            for (Value& value : row) {
                if (!readValue(in, &value))
                    return malformed(in, "a value that does not read");
            }
            if (!onRow(table, row))
                return {StreamEnd::Kind::Stopped, {}};
            continue;
        }
        if (tag == kTableEnd) {
            if (table >= columnsPerTable.size())
                return malformed(in, "more tables than the programs have");
            ++table;
            continue;
        }
        StreamEnd end;
        if (tag == kEnd) {
            // The end is accepted only after one 'T' for every table; e.g. with three tables, 'E'
            // after two 'T' is malformed.
            if (table != columnsPerTable.size())
                return malformed(in, "the end before every table");
            end.kind = StreamEnd::Kind::Complete;
        } else if (tag == kVerdict) {
            char verdict = 0;
            QByteArrayView line;
            if (!in.byte(&verdict) || !in.lengthAndBytes(&line) || line.size() > kMaxVerdictLine)
                return malformed(in, "a verdict that does not read");
            if (static_cast<Verdict>(verdict) == Verdict::NotCarried)
                end.kind = StreamEnd::Kind::NotCarried;
            else if (static_cast<Verdict>(verdict) == Verdict::KeyDoesNotFit)
                end.kind = StreamEnd::Kind::KeyDoesNotFit;
            else
                return malformed(in, "an unknown verdict");
            end.line = line.toByteArray();
        } else {
            return malformed(in, "an unknown record");
        }
        // Bytes after the end or the verdict make the whole stream malformed.
        if (!in.atEnd())
            return malformed(in, "bytes after the end");
        return end;
    }
}

} // namespace rufwerk::carry
