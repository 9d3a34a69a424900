#include "DbSchema.h"

#include <QRegularExpression>
#include <algorithm>

namespace rufwerk {
namespace {

// The blanks SQLite's tokenizer skips between tokens. Anything else, a no-break or ideographic
// space included, is part of a name to SQLite ("benname\u00a0TEXT" is a column of that name) and
// must not be folded away.
bool isSqlBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The expected texts hold no literals, so folding case and blanks never makes two different
// definitions equal; it only spares the programs' statements SQLite's exact spelling. Case folds
// as SQLite folds names: ASCII letters only.
QString folded(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (isSqlBlank(c)) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + (u'a' - u'A')) : c;
    }
    return out;
}

bool sameObject(const SchemaObject& a, const SchemaObject& b)
{
    return a.type == b.type && folded(a.name) == folded(b.name) &&
           folded(a.tableName) == folded(b.tableName) && folded(a.sql) == folded(b.sql);
}

constexpr qsizetype kShownNameLength = 40;
constexpr qsizetype kShownObjects = 8;

// A name as the file gives it, made fit for one line of a message or an event-log entry.
QString shownName(const QString& name)
{
    const QString shown = oneLineText(name, kShownNameLength);
    return shown.isEmpty() ? QStringLiteral("\"\"") : shown;
}

QString describe(const SchemaObject& found, const QList<SchemaObject>& expected)
{
    const QString name = shownName(found.name);
    if (found.type == QLatin1String("table") &&
        folded(found.sql).startsWith(QLatin1String("create virtual table")))
        return QStringLiteral("virtual table ") + name;
    for (const SchemaObject& e : expected) {
        if (e.type == found.type && folded(e.name) == folded(found.name))
            return QStringLiteral("%1 %2 defined otherwise").arg(found.type, name);
    }
    return shownName(found.type) + QLatin1Char(' ') + name;
}

} // namespace

QList<SchemaObject> DbSchema::expectedObjects() const
{
    static const QRegularExpression createTable(
        QStringLiteral("^\\s*CREATE\\s+TABLE\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression autoincrement(QStringLiteral("\\bAUTOINCREMENT\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QList<SchemaObject> objects;
    bool sequence = false;
    for (const QString& statement : statements) {
        const QRegularExpressionMatch table = createTable.match(statement);
        if (!table.hasMatch())
            continue;
        const QString name = table.captured(1);
        objects.append({QStringLiteral("table"), name, name, statement});
        sequence = sequence || autoincrement.match(statement).hasMatch();
    }
    if (sequence)
        objects.append({QStringLiteral("table"), QStringLiteral("sqlite_sequence"),
                        QStringLiteral("sqlite_sequence"),
                        QStringLiteral("CREATE TABLE sqlite_sequence(name,seq)")});
    return objects;
}

QStringList DbSchema::foreignObjects(const QList<SchemaObject>& found) const
{
    const QList<SchemaObject> expected = expectedObjects();
    QStringList foreign;
    for (const SchemaObject& object : found) {
        const bool made = std::any_of(expected.cbegin(), expected.cend(),
                                      [&object](const SchemaObject& e) { return sameObject(e, object); });
        if (!made)
            foreign << describe(object, expected);
    }
    return foreign;
}

std::optional<DbSchema::Refusal> DbSchema::refusal(const QString& fileName, const QList<SchemaObject>& found,
                                                   bool tablesMayBeMissing) const
{
    const QStringList foreign = foreignObjects(found);
    if (!foreign.isEmpty())
        return Refusal{Refusal::Kind::ForeignObjects, foreignObjectsMessage(fileName, foreign)};
    const QStringList missing = tablesMayBeMissing ? QStringList() : missingObjects(found);
    if (!missing.isEmpty())
        return Refusal{Refusal::Kind::MissingObjects, missingObjectsMessage(fileName, missing)};
    return std::nullopt;
}

QString oneLineText(const QString& text, qsizetype maxLength)
{
    QString shown;
    for (const QChar c : text.left(maxLength))
        shown += c.isPrint() ? c : QLatin1Char('?');
    if (text.size() > maxLength)
        shown += QStringLiteral("...");
    return shown;
}

QStringList DbSchema::missingObjects(const QList<SchemaObject>& found) const
{
    QStringList missing;
    for (const SchemaObject& e : expectedObjects()) {
        // SQLite makes its own tables together with the programs' ones: a file lacking one of
        // those lacks the programs' table too, which is what a person needs to read.
        if (e.name.startsWith(QLatin1String("sqlite_")))
            continue;
        const bool there = std::any_of(found.cbegin(), found.cend(), [&e](const SchemaObject& object) {
            return object.type == e.type && folded(object.name) == folded(e.name);
        });
        if (!there)
            missing << e.type + QLatin1Char(' ') + e.name;
    }
    return missing;
}

QString missingObjectsMessage(const QString& fileName, const QStringList& missing)
{
    return QStringLiteral("%1: lacks what the programs need (%2); the file is not used")
        .arg(fileName, missing.join(QStringLiteral(", ")));
}

QString foreignObjectsMessage(const QString& fileName, const QStringList& foreign)
{
    QStringList shown = foreign.mid(0, kShownObjects);
    if (foreign.size() > kShownObjects)
        shown << QStringLiteral("%1 more").arg(foreign.size() - kShownObjects);
    return QStringLiteral("%1: holds what the programs do not make (%2); the file is not used")
        .arg(fileName, shown.join(QStringLiteral(", ")));
}

} // namespace rufwerk
