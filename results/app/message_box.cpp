#include "results/app/message_box.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

static MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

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
