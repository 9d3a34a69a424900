#pragma once

#include <QString>
#include <functional>

class QWidget;

// The one seam for message boxes and questions: the program shows QMessageBox, tests install an
// answerer so that no test ever waits for a box.
namespace rufwerk::Dialogs {

enum class Answer { Ok, Yes, No, Cancel };
enum class Icon { None, Information, Warning, Critical, Question };

// Modal box (OK only) / question (Yes/No).
Answer message(QWidget* parent, const QString& title, const QString& text, Icon icon = Icon::None);
Answer question(QWidget* parent, const QString& title, const QString& text, Icon icon = Icon::Question,
                Answer defaultAnswer = Answer::Yes);
// A file or setting the console cannot use: said on stderr as it is (where a log of the console's
// output keeps it), then in a box (OK only) as "Fehler: " and the text.
Answer fault(QWidget* parent, const QString& title, const QString& text, Icon icon = Icon::Warning);
// Non-modal box: returns at once.
void messageNonModal(QWidget* parent, const QString& title, const QString& text);

// Tests: every box goes to this function instead; kind is "message", "question" or "nonmodal".
using Answerer = std::function<Answer(const QString& kind, const QString& title, const QString& text)>;
void setAnswerer(Answerer answerer); // empty = real boxes

} // namespace rufwerk::Dialogs
