/*
 * Routes every box through one function-local Answerer. When a test has installed one, each call
 * hands it the kind, title and text and returns its answer without showing anything; otherwise a
 * QMessageBox is built and run. fault writes the plain text to stderr before boxing it, so the
 * output keeps it even when an answerer is installed.
 */
#include "dialogs/Dialogs.h"

#include <QMessageBox>
#include <cstdio>

namespace rufwerk::Dialogs {

namespace {

Answerer& answerer()
{
    static Answerer instance;
    return instance;
}

QMessageBox::Icon boxIcon(Icon icon)
{
    // Icon::None, and any value not listed, falls through to no icon.
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

Answer message(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    if (answerer())
        return answerer()(QStringLiteral("message"), title, text);
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::Ok, parent);
    // The result is ignored: a box closed by its window button still yields Ok.
    box.exec();
    return Answer::Ok;
}

Answer question(QWidget* parent, const QString& title, const QString& text, Icon icon, Answer defaultAnswer)
{
    // The answerer receives neither the icon nor the default answer, only kind, title and text.
    if (answerer())
        return answerer()(QStringLiteral("question"), title, text);
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultAnswer == Answer::No ? QMessageBox::No : QMessageBox::Yes);
    // Anything other than Yes, such as Escape closing the box, counts as No.
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

Answer fault(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    // Flushed before the modal box, so the line is already in the log while the box waits.
    std::fflush(stderr);
    return message(parent, title, QStringLiteral("Fehler: ") + text, icon);
}

void messageNonModal(QWidget* parent, const QString& title, const QString& text)
{
    if (answerer()) {
        answerer()(QStringLiteral("nonmodal"), title, text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    // The box deletes itself when closed, so repeated calls do not pile up hidden boxes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void setAnswerer(Answerer newAnswerer)
{
    // An empty function tests false in the answerer() checks, so real boxes return.
    answerer() = std::move(newAnswerer);
}

} // namespace rufwerk::Dialogs
