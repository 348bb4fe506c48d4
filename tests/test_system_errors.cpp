// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SystemErrors.h"

#include <QtTest>

#include <cerrno>

// One error number, one sentence, wherever it is told.
class TestSystemErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows pair an errno value with its sentence; EACCES and EPERM share one sentence, as do
    // ENOENT and ENOTDIR, so the words alone do not tell them apart.
    void words_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("words");
        QTest::newRow("ENOSPC") << ENOSPC << QStringLiteral("the disk is full");
        QTest::newRow("EDQUOT") << EDQUOT << QStringLiteral("the disk quota is used up");
        QTest::newRow("EACCES") << EACCES << QStringLiteral("permission denied");
        QTest::newRow("EPERM") << EPERM << QStringLiteral("permission denied");
        QTest::newRow("EROFS") << EROFS << QStringLiteral("the disk is read-only");
        QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << QStringLiteral("the file name is too long");
        QTest::newRow("ENOENT") << ENOENT << QStringLiteral("the folder does not exist");
        QTest::newRow("ENOTDIR") << ENOTDIR << QStringLiteral("the folder does not exist");
        QTest::newRow("EISDIR") << EISDIR << QStringLiteral("a folder has the name of the result");
        // Any other: the system's own words, inside a sentence.
        QTest::newRow("EIO") << EIO << QStringLiteral("input/output error");
    }

    void words()
    {
        QFETCH(int, error);
        // QTEST compares the result with the row's "words" column directly.
        QTEST(ReasonForError(error), "words");
    }

    // Running out of descriptors, of retries or of memory counts as a shortage; success, a full
    // disk, a denied permission, an input/output error and an interrupted call do not. Each
    // failure message prints the error's sentence.
    void shortages()
    {
        for (int error : {EMFILE, ENFILE, EAGAIN, ENOMEM})
            QVERIFY2(IsShortage(error), qPrintable(ReasonForError(error)));
        for (int error : {0, ENOSPC, EACCES, EIO, EINTR})
            QVERIFY2(!IsShortage(error), qPrintable(ReasonForError(error)));
    }
};

QTEST_GUILESS_MAIN(TestSystemErrors)
#include "test_system_errors.moc"
