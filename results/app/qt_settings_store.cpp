/*
 * Maps the settings interface onto QSettings keys and keeps the recent files as numbered entries
 * in a group of their own. Strings pass between std::string and QString through QFile's file-name
 * encoding, in opposite directions for reading and writing. Add and Remove change the recent list
 * in memory only, so Save must follow for a change to last.
 */
#include "results/app/qt_settings_store.h"

#include <QFile>

static const char kSection[] = "Settings";
static const char kRecentSection[] = "Recent File List";

static QString Key(const std::string& name) {
    return QString::fromLatin1(kSection) + QLatin1Char('/') + QString::fromStdString(name);
}

CQtSettingsStore::CQtSettingsStore()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Coldharbour"),
                 QStringLiteral("Tallowmere")) {}

CQtSettingsStore::CQtSettingsStore(const QString& iniPath)
    : m_settings(iniPath, QSettings::IniFormat) {}

int CQtSettingsStore::GetProfileInt(const std::string& name, int defaultValue) const {
    const QVariant value = m_settings.value(Key(name));
    if (!value.isValid()) {
        return defaultValue;
    }
    // A stored value that is no integer gives the default, not the 0 that toInt returns on
    // failure.
    bool ok = false;
    const int result = value.toInt(&ok);
    return ok ? result : defaultValue;
}

std::string CQtSettingsStore::GetProfileString(const std::string& name) const {
    return QFile::encodeName(m_settings.value(Key(name)).toString()).toStdString();
}

void CQtSettingsStore::WriteProfileInt(const std::string& name, int value) {
    m_settings.setValue(Key(name), value);
}

void CQtSettingsStore::WriteProfileString(const std::string& name, const std::string& value) {
    m_settings.setValue(Key(name), QFile::decodeName(QByteArray::fromStdString(value)));
}

void CRecentFileList::Load(QSettings& settings) {
    m_files.clear();
    settings.beginGroup(QString::fromLatin1(kRecentSection));
    for (int i = 1; i <= kMaxFiles; ++i) {
        const QString file = settings.value(QStringLiteral("File%1").arg(i)).toString();
        // Gaps close up: with only File1 and File3 stored, File3 becomes the second entry.
        if (!file.isEmpty()) {
            m_files.append(file);
        }
    }
    settings.endGroup();
}

void CRecentFileList::Save(QSettings& settings) const {
    settings.beginGroup(QString::fromLatin1(kRecentSection));
    for (int i = 1; i <= kMaxFiles; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        if (i <= m_files.size()) {
            settings.setValue(key, m_files[i - 1]);
        } else {
            // Old entries past the end would come back at the next Load; with 3 files, File4 to
            // File10 are removed.
            settings.remove(key);
        }
    }
    settings.endGroup();
}

void CRecentFileList::Add(const QString& path) {
    // Removing first keeps a path in the list only once.
    m_files.removeAll(path);
    m_files.prepend(path);
    while (m_files.size() > kMaxFiles) {
        m_files.removeLast();
    }
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < m_files.size()) {
        m_files.removeAt(index);
    }
}
