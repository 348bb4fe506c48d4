// SPDX-License-Identifier: GPL-3.0-or-later
// Names any disk takes: the rules, the disks that ask for them, and the
// real program writing onto an exFAT stick and finding its results there
// again.
#include "core/files/PortableNames.h"
#include "support/CaseInsensitiveDisk.h"
#include "support/CommandLineProgram.h"
#include "support/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
bool writeWav(const QString &path, int pitch)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1", "sine", QString::number(pitch)});
    return sox.waitForFinished(60000) && sox.exitCode() == 0;
}
}

class TestPortableNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void portableName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "01 Song.m4a" << "01 Song.m4a";
        QTest::newRow("colon") << "Live: 1999.m4a" << "Live_ 1999.m4a";
        QTest::newRow("every refused character") << "a<b>c:d\"e\\f|g?h*i.m4a" << "a_b_c_d_e_f_g_h_i.m4a";
        QTest::newRow("control characters") << QString("a\nb\tc\x7f.m4a") << "a_b_c_.m4a";
        QTest::newRow("ends in dots and spaces") << "Vol. 2. . " << "Vol. 2";
        QTest::newRow("only dots") << "..." << "_";
        QTest::newRow("empty") << "" << "_";
        QTest::newRow("device name") << "CON" << "CON_";
        QTest::newRow("device name, any case, with an extension") << "con.m4a" << "con_.m4a";
        QTest::newRow("numbered device") << "Com1.m4a" << "Com1_.m4a";
        QTest::newRow("no device") << "COM0.m4a" << "COM0.m4a";
        QTest::newRow("a device's name inside") << "Console.m4a" << "Console.m4a";
        QTest::newRow("unicode stays") << QString::fromUtf8("Björk – Jóga.m4a") << QString::fromUtf8("Björk – Jóga.m4a");
        QTest::newRow("too long, cut before the extension")
            << QString(300, 'a') + ".m4a" << QString(236, 'a') + ".m4a";
        // 2 bytes each: the limit counts bytes too.
        QTest::newRow("too long in bytes") << QString(200, QChar(0x00e9)) + ".m4a" << QString(118, QChar(0x00e9)) + ".m4a";
        // A pair of UTF-16 units is one character: never cut in two.
        QTest::newRow("cut at a whole character")
            << QString("a") + QString::fromUtf8("😀").repeated(150) + ".m4a"
            << QString("a") + QString::fromUtf8("😀").repeated(58) + ".m4a";
    }
    void portableName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString portable = PortableName(name);
        QCOMPARE(portable, expected);
        QCOMPARE(PortableName(portable), portable); // the same name out again
        QVERIFY(portable.size() <= PortableNameLimit && portable.toUtf8().size() <= PortableNameLimit);
    }

    // A path too long for Windows gives way in its folders first, each name
    // keeping at least 8 characters, and the same path always the same way.
    void portablePath()
    {
        const QString folder(100, 'f');
        const QString path = folder + '/' + folder + "/x: " + QString(100, 't') + ".m4a";
        const QString portable = PortablePath(path);
        QVERIFY2(portable.size() <= PortablePathLimit, qPrintable(portable));
        const QStringList names = portable.split('/');
        QCOMPARE(names.size(), 3);
        QVERIFY2(names[2] == "x_ " + QString(100, 't') + ".m4a", qPrintable(names[2]));
        QVERIFY(names[0].startsWith("ffffffff") && names[1].startsWith("ffffffff"));
        QCOMPARE(PortablePath(path), portable);
        QCOMPARE(PortablePath("a:b/c?.m4a", 50), QStringLiteral("a_b/c_.m4a"));
        // As short as names go: a path of many folders stays too long.
        const QString deep = QStringList(40, QString(20, 'd')).join('/') + "/song.m4a";
        QCOMPARE(PortablePath(deep).split('/').size(), 41);
    }

    // A FAT stick asks for these names as an exFAT one does. Only asked:
    // fusefat, the one FAT this kernel offers, refuses some writes inside a
    // file with EPERM, and the result check then rightly fails the row.
    void fatDiskRecognised()
    {
        if (::geteuid() != 0)
            QSKIP("only root may mount a disk image");
        CaseInsensitiveDisk disk(0, 0, DiskKind::Fat);
        QVERIFY2(disk.isValid(), "the disk image could not be mounted");
        QVERIFY(FolderNeedsPortableNames(disk.path()));
        QVERIFY(FolderNeedsPortableNames(disk.path() + "/not/made/yet"));
    }

    // The program writes onto an exFAT stick without being told (before, a
    // name with a colon failed there), and a later run finds every result
    // again: skipped as converted earlier, moved after a rename, removed
    // when its source is gone, even below a folder whose name the disk
    // could not take.
    void onDisk()
    {
        if (::geteuid() != 0)
            QSKIP("only root may mount a disk image");
        CaseInsensitiveDisk disk(0, 0, DiskKind::ExFat);
        QVERIFY2(disk.isValid(), "the disk image could not be mounted");
        QVERIFY(FolderNeedsPortableNames(disk.path()));
        QVERIFY(FolderNeedsPortableNames(disk.path() + "/not/made/yet"));
        QTemporaryDir temp;
        QVERIFY(!FolderNeedsPortableNames(temp.path()));
        const QString music = temp.filePath("My: Music");
        QVERIFY(writeWav(music + "/Live: 1999.wav", 440));
        QVERIFY(writeWav(music + "/CON.wav", 550));
        QVERIFY(writeWav(music + "/What? Now. /Track.wav", 660));
        const QStringList mirror{"--convert", "--mirror", "--out", disk.path(), music};
        Outcome outcome = tunemill(mirror, temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        const QStringList made{"My_ Music/CON_.m4a", "My_ Music/Live_ 1999.m4a", "My_ Music/What_ Now/Track.m4a"};
        QCOMPARE(EntriesBelow(disk.path()), made);

        outcome = tunemill(mirror, temp.path());
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains("3 converted earlier"), qPrintable(outcome.err));

        QVERIFY(QFile::rename(music + "/Live: 1999.wav", music + "/Live? 2000.wav"));
        QVERIFY(QFile::remove(music + "/What? Now. /Track.wav"));
        outcome = tunemill(mirror, temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains("1 moved") && outcome.err.contains("1 removed")
                     && outcome.err.contains("0 converted,"),
                 qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(disk.path()), (QStringList{"My_ Music/CON_.m4a", "My_ Music/Live_ 2000.m4a"}));
    }

    // Asked for on any disk, the same names.
    void askedFor()
    {
        QTemporaryDir temp;
        QVERIFY(writeWav(temp.filePath("in/Intro: Part 1?.wav"), 440));
        QVERIFY(QDir().mkpath(temp.filePath("out")));
        Outcome outcome = tunemill({"--convert", "--out", temp.filePath("out"), temp.filePath("in")}, temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(Entries(temp.filePath("out")), QStringList{"Intro: Part 1?.m4a"});
        outcome = tunemill({"--convert", "--portable-names", "--skip-existing", "--out", temp.filePath("out"),
                            temp.filePath("in")},
                           temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(Entries(temp.filePath("out")), (QStringList{"Intro: Part 1?.m4a", "Intro_ Part 1_.m4a"}));
    }
};

QTEST_GUILESS_MAIN(TestPortableNames)
#include "test_portable_names.moc"
