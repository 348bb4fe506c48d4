// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/files/FileWrites.h"
#include "core/files/JobFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <barrier>
#include <thread>

namespace {
// Returns the whole file, or an empty array when it cannot be opened, so a missing file never
// matches an expected content.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList EntriesOf(const QString &folder)
{
    // Hidden entries are counted too, so a leftover dot-named folder or kept-aside copy would
    // change the result; sorting by name keeps comparisons against a fixed list stable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
}

class TestJobFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two runs at once commit the same result to one name, over and over:
    // whichever renames second finds the other's file, judges it the same
    // and is done, never failing its row or leaving a copy aside, however
    // close the two come (the look before the rename cannot settle it).
    void twoCommitsAtOnce()
    {
        QTemporaryDir temp;
        // Builds the judge for one path: what stands at the name counts as the same result only
        // when a file exists there and holds exactly "result", which both threads write.
        const auto same = [](const QString &path) {
            return [path](const FileIdentity &standing) {
                return standing.exists && ReadAll(path) == QByteArrayLiteral("result");
            };
        };
        // Both threads increment these, so they are atomic; lastFailure is written by either
        // thread but read only after join.
        std::atomic<int> failures = 0, named = 0;
        QString lastFailure;
        constexpr int rounds = 300;
        // Two participants, this thread and `other`; each arrives once per round, even when its
        // write failed, because the throw comes after the wait and the other thread is never left
        // blocked.
        std::barrier start(2);
        const auto run = [&] {
            for (int round = 0; round < rounds; ++round) {
                const QString path = temp.filePath(QStringLiteral("%1.m4a").arg(round));
                try {
                    TemporaryOutput output(path, {});
                    const bool written = WriteAll(output.descriptor(), QByteArrayLiteral("result"));
                    start.arrive_and_wait();
                    if (!written)
                        throw Failure(ErrorNumber::DiskFull, QStringLiteral("the test's result was not written"));
                    // True when this output took the name; with two threads, one per round should,
                    // so named reaches rounds (300).
                    if (output.commit({}, same(path)))
                        ++named;
                } catch (const Failure &failure) {
                    ++failures;
                    lastFailure = failure.description();
                }
            }
        };
        // The calling thread runs the same loop as the second participant.
        std::thread other(run);
        run();
        other.join();
        QVERIFY2(failures == 0, qPrintable(lastFailure));
        QCOMPARE(named.load(), rounds);
        // One file per round name (0.m4a to 299.m4a), and nothing else beside them.
        QCOMPARE(EntriesOf(temp.path()).size(), rounds); // no private folder left
    }

    // A stranger's file at the name stays; the result is kept aside where
    // the words say. What the plan meant to replace is replaced.
    void commitBesideOthers_data()
    {
        QTest::addColumn<bool>("planned");
        QTest::addColumn<bool>("judgedSame");
        // planned passes the standing file as what the commit may replace; judgedSame makes the
        // judge call the standing file the same result.
        QTest::newRow("a stranger's file") << false << false;
        QTest::newRow("the file the plan replaces") << true << false;
        QTest::newRow("the same result") << false << true;
    }
    void commitBesideOthers()
    {
        QFETCH(bool, planned);
        QFETCH(bool, judgedSame);
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("song.m4a"));
        TemporaryOutput output(path, {});
        QVERIFY(WriteAll(output.descriptor(), QByteArrayLiteral("ours")));
        {
            QFile standing(path);
            QVERIFY(standing.open(QIODevice::WriteOnly));
            standing.write("theirs");
        }
        // Taken after the stranger's file is written, so it identifies that file.
        const FileIdentity standing = IdentityAt(path);
        QString failure;
        bool tookName = false;
        try {
            // An empty FileIdentity means nothing was planned to be replaced.
            tookName = output.commit(planned ? standing : FileIdentity{},
                                     [&](const FileIdentity &at) { return judgedSame && at == standing; });
        } catch (const Failure &thrown) {
            failure = thrown.description();
        }
        if (planned) {
            QVERIFY(tookName);
            QCOMPARE(ReadAll(path), QByteArrayLiteral("ours"));
            QCOMPARE(EntriesOf(temp.path()), QStringList{"song.m4a"});
        } else if (judgedSame) {
            QVERIFY(failure.isEmpty());
            QVERIFY(!tookName);
            QCOMPARE(ReadAll(path), QByteArrayLiteral("theirs"));
        } else {
            QCOMPARE(ReadAll(path), QByteArrayLiteral("theirs"));
            QVERIFY2(failure.startsWith(QLatin1String("song.m4a appeared during the run and was left alone; "
                                                      "the result is kept as ")),
                     qPrintable(failure));
            // The kept path is the text after " kept as ", the second section of the message.
            const QString kept = failure.section(QLatin1String(" kept as "), 1);
            QCOMPARE(ReadAll(kept), QByteArrayLiteral("ours"));
        }
    }
};

QTEST_GUILESS_MAIN(TestJobFiles)
#include "test_job_files.moc"
