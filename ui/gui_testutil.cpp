#include "ui/gui_testutil.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <cstdlib>

CTempTree::CTempTree() {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tm_gui_XXXXXX"));
    dir.setAutoRemove(false);
    m_root = dir.path();
}

CTempTree::~CTempTree() {
    QDir(m_root).removeRecursively();
}

QString CTempTree::Path(const QString& relative) const {
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

QString CTempTree::Write(const QString& relative, const std::string& text) {
    const QString path = Path(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    return path;
}

CMessageRecorder::CMessageRecorder() {
    m_previous = SetMessageBoxHandler(
        [this](const QString& text, QMessageBox::Icon) { texts.append(text); });
}

CMessageRecorder::~CMessageRecorder() {
    SetMessageBoxHandler(std::move(m_previous));
}

void PrintTo(const CLaunch& launch, std::ostream* out) {
    *out << "{" << launch.program.toStdString() << ", " << launch.path.toStdString() << "}";
}

CViewerLauncher RecordingLauncher(std::vector<CLaunch>& launches) {
    return CViewerLauncher{
        [&launches](const QUrl& url) {
            launches.push_back({QString(), url.toLocalFile(), {}, url.toEncoded()});
            return true;
        },
        [&launches](const std::vector<std::string>& argv) {
            launches.push_back({QFile::decodeName(QByteArray::fromStdString(argv.front())),
                                QFile::decodeName(QByteArray::fromStdString(argv.back())), argv,
                                QByteArray()});
            return true;
        }};
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Coldharbour"));
    QApplication::setApplicationName(QStringLiteral("Tallowmere"));
    // Unsaved results are dropped when a test closes the program, unless the test answers.
    SetSaveQuestionHandler([](const QString&) { return CSaveChoice::kDiscard; });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
