#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace ovra::test {

// A fresh folder outside every place where a user's files usually lie (the
// home, the temporary folders, removable disks): under /dev/shm, else under
// the root folder where this process may make one, as a folder pinned under
// /srv would be. Removed with all it holds.
class OutsideFolder {
public:
    OutsideFolder();

    // False where no such folder could be made: the test skips.
    bool isValid() const { return m_folder != nullptr; }
    QString path() const;
    // Writes `bytes` to `name` in the folder and gives its path.
    QString writeFile(const QString& name, const QByteArray& bytes) const;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace ovra::test
