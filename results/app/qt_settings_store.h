// The settings section and the recent-file list kept by QSettings (organization "Coldharbour",
// application "Tallowmere", native format): values in group "Settings", the recent files in
// group "Recent File List" as File1 ... File10, most recent first.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include "results/settings.h"

class CQtSettingsStore : public CSettingsStore {
public:
    // Uses the application's default QSettings location.
    CQtSettingsStore();
    // Uses a file of its own; for tests.
    explicit CQtSettingsStore(const QString& iniPath);

    int GetProfileInt(const std::string& name, int defaultValue) const override;
    std::string GetProfileString(const std::string& name) const override;
    void WriteProfileInt(const std::string& name, int value) override;
    void WriteProfileString(const std::string& name, const std::string& value) override;

    QSettings& Settings() { return m_settings; }

private:
    mutable QSettings m_settings;
};

// The most recently opened or saved results files, at most kMaxFiles, most recent first.
class CRecentFileList {
public:
    static constexpr int kMaxFiles = 10;

    void Load(QSettings& settings);
    void Save(QSettings& settings) const;
    // Moves path to the front (adding it when new) and drops what falls off the end.
    void Add(const QString& path);
    void Remove(int index);
    const QStringList& Files() const { return m_files; }

private:
    QStringList m_files;
};
