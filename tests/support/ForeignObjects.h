#pragma once

// Database files holding what the programs do not make, as someone with a file's password (the old
// service account, which holds the built-in keys) could leave them: one object of each kind, put in
// through a connection without the programs' rules.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace rufwerk::test {

enum class ForeignObject { Trigger, View, VirtualTable, ExtraTable, Index, RedefinedTable };

// Puts one object of the kind into the file beside (or, for RedefinedTable, in place of) its
// table; true when it is there. *shown: how a refusal names it ("trigger t_ins").
[[nodiscard]] bool plantForeignObject(const QString& file, const QByteArray& password, const QString& table,
                                      ForeignObject kind, QString* shown);

// Runs the statements on a connection without the programs' rules; true when all of them worked.
[[nodiscard]] bool runWithoutRules(const QString& file, const QByteArray& password,
                                   const QStringList& statements);

// Every kind with a name for a test row ("a trigger", "a view", ...).
struct NamedForeignObject {
    const char* name;
    ForeignObject kind;
};
[[nodiscard]] QList<NamedForeignObject> foreignObjectKinds();

} // namespace rufwerk::test

Q_DECLARE_METATYPE(rufwerk::test::ForeignObject)
