#include "ConsoleTestSupport.h"

#include <QFile>
#include <QtGlobal>

namespace rufwerk::test {

HomeFolder::HomeFolder(const QString& path) : m_old(qgetenv("RUFWERK_HOME")), m_hadOld(qEnvironmentVariableIsSet("RUFWERK_HOME"))
{
    qputenv("RUFWERK_HOME", QFile::encodeName(path));
}

HomeFolder::~HomeFolder()
{
    if (m_hadOld)
        qputenv("RUFWERK_HOME", m_old);
    else
        qunsetenv("RUFWERK_HOME");
}

ScriptedDialogs::ScriptedDialogs()
{
    Dialogs::setAnswerer([this](const QString& kind, const QString& title, const QString& text) {
        boxes.append({kind, title, text});
        if (kind != QLatin1String("question"))
            return Dialogs::Answer::Ok;
        return answers.isEmpty() ? Dialogs::Answer::Yes : answers.takeFirst();
    });
}

ScriptedDialogs::~ScriptedDialogs()
{
    Dialogs::setAnswerer({});
}

} // namespace rufwerk::test
