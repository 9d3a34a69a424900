#pragma once

#include "dialogs/Dialogs.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <utility>

class QLineEdit;
class QTableWidget;
class QWidget;

namespace rufwerk {
class Monitor;
}

namespace rufwerk::test {

// Points RUFWERK_HOME (or another variable naming a folder: RUFWERK_SERVICE_HOME) at a folder for
// the life of the object and restores it afterwards.
class HomeFolder final {
public:
    explicit HomeFolder(const QString& path, const char* variable = "RUFWERK_HOME");
    ~HomeFolder();
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;

private:
    const char* m_variable;
    QByteArray m_old;
    bool m_hadOld;
};

// Every message box and question goes here while the object lives: it records each one and answers
// questions from a script (Yes when the script is empty).
class ScriptedDialogs final {
public:
    struct Box {
        QString kind;
        QString title;
        QString text;
    };
    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    QList<Box> boxes;
    QList<Dialogs::Answer> answers;
};

} // namespace rufwerk::test

namespace rufwerk::test {

// A settings file "rufwerk.ini" with section "Einstellungen" holding the given keys (CR LF lines).
[[nodiscard]] QByteArray settingsFile(const QList<std::pair<QByteArray, QByteArray>>& einstellungen);

// The value of a key of section "Einstellungen" of the folder's "rufwerk.ini" (empty when missing).
[[nodiscard]] QByteArray setting(const QString& folder, const QByteArray& key);

// The top-level windows that are shown, by object name.
[[nodiscard]] QStringList visibleWindows();

// Runs the deletions that closed windows left pending.
void flushDeletes();

// The name a screen reader announces a control by, as the accessibility bus reads it.
[[nodiscard]] QString announcedName(QWidget* widget);

// What a link's state paints: green when it is up, white when it is not.
inline const QColor kGreen(0, 255, 0);
inline const QColor kWhite(255, 255, 255);
// The background of a port box, and of a branch row of tab "zusätzliche TKA" (no colour when the
// row has no cell).
[[nodiscard]] QColor fieldColour(const QLineEdit* field);
[[nodiscard]] QColor rowColour(const QTableWidget* grid, int row);

// Records the addresses QDesktopServices would open for one scheme, instead of opening them.
class UrlRecorder final : public QObject {
    Q_OBJECT

public:
    explicit UrlRecorder(const QString& scheme);
    ~UrlRecorder() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QString m_scheme;
};

} // namespace rufwerk::test
