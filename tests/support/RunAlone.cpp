/*
 * Reruns the current Google Test in a child start of the same program, marked by an environment
 * variable so the child knows it is that run, and judges the child by its exit and its output.
 */
#include "RunAlone.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace ovra::test {

namespace {

const char* const kAloneVariable = "OVRA_TEST_ALONE";

} // namespace

bool runsAlone()
{
    return qEnvironmentVariableIsSet(kAloneVariable);
}

void runAlone()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name =
        QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing of how this run was asked for (a shard, a report file) is passed on.
    for (const QString& key : environment.keys())
        if (key.startsWith(QLatin1String("GTEST_"))) environment.remove(key);
    environment.insert(QString::fromLatin1(kAloneVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + name});
    // If the child cannot start, the ASSERT fails and returns from runAlone at once; -1 waits
    // without a time limit.
    ASSERT_TRUE(child.waitForStarted(-1)) << child.errorString().toStdString();
    child.waitForFinished(-1);
    const QByteArray output = child.readAll();
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                        output.contains("[       OK ] " + name.toUtf8());
    EXPECT_TRUE(passed) << "alone, the test said:\n" << output.toStdString();
}

} // namespace ovra::test
