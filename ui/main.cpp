// The desktop program. Usage: tallowmere [results-file]
// --smoke-test shows the window, checks that it is exposed, and quits (exit code 0 when it was).
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "results/app/main_frame.h"
#include "results/app/tallowmere_app.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Coldharbour"));
    QApplication::setApplicationName(QStringLiteral("Tallowmere"));

    bool smokeTest = false;
    QString file;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--smoke-test")) {
            smokeTest = true;
        } else if (file.isEmpty()) {
            // The first argument that is not the option is the results file; later ones are
            // ignored.
            file = args[i];
        }
    }

    CTallowmereApp app;
    if (!app.InitInstance(file)) {
        return 1;
    }
    // Starts as failure, so a window that never gets exposed, or a loop that ends early, gives
    // exit code 1.
    int smokeResult = 1;
    if (smokeTest) {
        // The timer fires once exec runs. The locals it captures by reference stay alive because
        // exec returns before main does.
        QTimer::singleShot(0, [&] {
            CMainFrame* frame = app.MainFrame();
            QWindow* window = frame->windowHandle();
            // At most 100 rounds of up to 50 ms each. The handle is fetched again in each round
            // because a window can get its native handle late.
            for (int i = 0; i < 100 && !(window && window->isExposed()); ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                window = frame->windowHandle();
            }
            if (window && window->isExposed() && frame->isVisible()) {
                std::printf("shown: %s\n", qPrintable(frame->windowTitle()));
                smokeResult = 0;
            }
            frame->close();
        });
    }
    const int loopResult = QApplication::exec();
    const int exitResult = app.ExitInstance();
    if (smokeTest) {
        return smokeResult;
    }
    // A failing event loop takes precedence over the result of ExitInstance.
    return loopResult != 0 ? loopResult : exitResult;
}
