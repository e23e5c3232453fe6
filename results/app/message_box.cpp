/*
 * Shows warnings and the save question, each through a replaceable handler kept in a
 * function-local static. A handler that is set answers alone and no box is created; otherwise a
 * modal box opens over MessageBoxOwner(). The two setters swap in a new handler and hand back the
 * old one, so a caller can restore it afterwards.
 */
#include "results/app/message_box.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

static MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

// QPointer becomes null when the widget is destroyed, so a later box falls back to the active
// window instead of using a dangling parent.
static QPointer<QWidget>& Owner() {
    static QPointer<QWidget> owner;
    return owner;
}

void SetMessageBoxOwner(QWidget* owner) {
    Owner() = owner;
}

QWidget* MessageBoxOwner() {
    return Owner() ? Owner().data() : QApplication::activeWindow();
}

void TmMessageBox(const QString& text, QMessageBox::Icon icon) {
    if (Handler()) {
        Handler()(text, icon);
        return;
    }
    QMessageBox box(icon, QString::fromLatin1(kApplicationTitle), text, QMessageBox::Ok,
                    MessageBoxOwner());
    box.exec();
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

static SaveQuestionHandler& QuestionHandler() {
    static SaveQuestionHandler handler;
    return handler;
}

CSaveChoice TmAskToSave(const QString& text) {
    if (QuestionHandler()) {
        return QuestionHandler()(text);
    }
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    MessageBoxOwner());
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save:
            return CSaveChoice::kSave;
        case QMessageBox::Discard:
            return CSaveChoice::kDiscard;
        // Escape ends up here too, so nothing is saved or discarded without an explicit choice.
        default:
            return CSaveChoice::kCancel;
    }
}

SaveQuestionHandler SetSaveQuestionHandler(SaveQuestionHandler handler) {
    SaveQuestionHandler old = std::move(QuestionHandler());
    QuestionHandler() = std::move(handler);
    return old;
}
