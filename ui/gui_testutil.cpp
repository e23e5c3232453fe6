#include "ui/gui_testutil.h"

#include <gtest/gtest.h>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>
#include <cstdlib>

CTempTree::CTempTree() {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tm_gui_XXXXXX"));
    // The QTemporaryDir is a local, so without this the folder would vanish at the end of the
    // constructor; the destructor removes it instead.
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
    // The handler captures this, which is why the recorder cannot be copied and why its destructor
    // puts the previous handler back.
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
            // The command must not be empty. The last argument is taken as the path, so for a
            // command with options after the file a test should compare argv instead.
            launches.push_back({QFile::decodeName(QByteArray::fromStdString(argv.front())),
                                QFile::decodeName(QByteArray::fromStdString(argv.back())), argv,
                                QByteArray()});
            return true;
        }};
}

// The condition is tested before the deadline, so it gets one check even with a timeout of 0.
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

namespace {

void AppendRows(const QTreeWidgetItem* item, int depth, std::string& text) {
    text.append(static_cast<size_t>(depth) * 2, ' ');
    text += item->text(0).toStdString();
    text += '\n';
    for (int i = 0; i < item->childCount(); ++i) {
        AppendRows(item->child(i), depth + 1, text);
    }
}

}  // namespace

std::string Rows(const QTreeWidget* tree) {
    std::string text;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        AppendRows(tree->topLevelItem(i), 0, text);
    }
    return text;
}

QSet<QString> ListedNames(QFileDialog& dialog) {
    // "listView" is the object name inside Qt's own file dialog; a native dialog has no such child
    // and gives an empty set.
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (view == nullptr) {
        return {};
    }
    const QModelIndex root = view->rootIndex();
    QAbstractItemModel* model = view->model();
    QSet<QString> names;
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        // Files that the filter rules out can stay in the model as disabled rows, so those are
        // left out.
        if (model->flags(index) & Qt::ItemIsEnabled) {
            names.insert(index.data().toString());
        }
    }
    return names;
}

QSet<QString> WaitForListing(QFileDialog& dialog, const QSet<QString>& expected) {
    (void)QTest::qWaitFor([&] { return ListedNames(dialog) == expected; }, 5000);
    return ListedNames(dialog);
}

int main(int argc, char** argv) {
    // A platform named in the environment wins, which lets the tests be watched on a real screen.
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
