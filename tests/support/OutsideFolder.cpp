/*
 * Makes one temporary folder, trying /dev/shm first and then the root folder; the first one
 * QTemporaryDir can create is owned by m_folder and removed with it, and writeFile puts files into
 * it.
 */
#include "OutsideFolder.h"

#include <QFile>
#include <QIODevice>
#include <QStringList>

#include <memory>
#include <utility>

namespace ovra::test {

OutsideFolder::OutsideFolder()
{
    // The empty place yields "/ovra-test-XXXXXX", directly under the root.
    for (const QString& place : QStringList{QStringLiteral("/dev/shm"), QStringLiteral("")}) {
        auto folder = std::make_unique<QTemporaryDir>(place + QStringLiteral("/ovra-test-XXXXXX"));
        if (!folder->isValid()) continue;
        m_folder = std::move(folder);
        return;
    }
}

QString OutsideFolder::path() const
{
    return m_folder ? m_folder->path() : QString();
}

QString OutsideFolder::writeFile(const QString& name, const QByteArray& bytes) const
{
    const QString file = path() + u'/' + name;
    QFile out(file);
    // A failed open or a short write gives an empty path, never the path of a partial file.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
    return file;
}

} // namespace ovra::test
