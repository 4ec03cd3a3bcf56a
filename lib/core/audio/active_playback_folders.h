#pragma once

#include <QSet>
#include <QString>

namespace nembra {

// The playback folders this process made and still uses. Every file factory of the process
// shares one (the composition root makes it), so a cleanup never removes a folder that is
// playing here, though this process could take its lease again.
class ActivePlaybackFolders {
public:
    void add(const QString& folder) { folders_.insert(folder); }
    void remove(const QString& folder) { folders_.remove(folder); }
    bool contains(const QString& folder) const { return folders_.contains(folder); }

private:
    QSet<QString> folders_;
};

}  // namespace nembra
