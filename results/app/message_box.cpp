#include "results/app/message_box.h"

#include <QApplication>

static MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

void TmMessageBox(const QString& text, QMessageBox::Icon icon) {
    if (Handler()) {
        Handler()(text, icon);
        return;
    }
    QMessageBox box(icon, QString::fromLatin1(kApplicationTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}
