#include "app/Failure.h"
#include "app/ProgressBar.h"
#include "convert/Encoder.h"
#include "convert/ProcessRunner.h"
#include "intake/FileList.h"
#include "support/ConvertFixture.h"
#include "support/TestWindow.h"
#include "support/WavWriter.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <cstring>

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Row {
    QString name;
    WavSpec spec;
};
}

class TestConversionRun : public QObject {
    Q_OBJECT

    // A window whose output folder is `out` (Option3), rows added for each file.
    struct Run {
        PrivateTemp temp;
        TestWindow t;
        QTemporaryDir files;
        QString in = files.filePath(QStringLiteral("in"));
        QString out = files.filePath(QStringLiteral("out"));
        Form1 *form = nullptr;
        QList<QPair<int, QString>> barSeen; // (value, text) at every text change during the run

        Run()
        {
            QDir().mkpath(in);
            QDir().mkpath(out);
            form = &t.load();
            form->Text1->setText(out + QLatin1Char('/'));
            connect(form->ProgressBar1, &ProgressBar::textChanged, form,
                    [this](const QString &text) { barSeen.append({form->ProgressBar1->value(), text}); });
        }
        QString add(const QString &name, const WavSpec &spec, const QString &folder = {})
        {
            const QString path = (folder.isEmpty() ? in : folder) + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!WriteWav(path, spec))
                qFatal("cannot write %s", qPrintable(path));
            AddFileRow(form->ListView1, path);
            return path;
        }
        void constantRate(const QString &rate)
        {
            form->Option2->click();
            form->Combo1->setEditText(rate);
        }
        QStringList messages() const
        {
            QStringList out;
            for (const auto &m : t.dialogs.messages())
                out << m.text;
            return out;
        }
    };

    static void checkM4a(const QString &path, double seconds, double kbps = 0)
    {
        QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
        const M4aFacts facts = ReadM4a(path);
        QCOMPARE(facts.container, QStringLiteral("MPEG-4"));
        QCOMPARE(facts.codec, QStringLiteral("AAC"));
        QVERIFY2(qAbs(facts.durationMs - seconds * 1000) <= 50, qPrintable(QString::number(facts.durationMs)));
        if (kbps > 0)
            QVERIFY2(qAbs(facts.bitRate - kbps * 1000) <= kbps * 1000 * 0.15, qPrintable(QString::number(facts.bitRate)));
    }

private Q_SLOTS:
    // Every kind of WAV input at a constant rate: real M4A files at that rate.
    void convertsEveryFormatAtConstantRate()
    {
        Run r;
        const QList<Row> rows{
            {QStringLiteral("stereo16.wav"), {44100, 2, 16, false, false, 2.0}},
            {QStringLiteral("mono24.wav"), {48000, 1, 24, false, false, 2.0}},
            {QStringLiteral("eight.bit.wav"), {22050, 1, 8, false, false, 2.0}},
            {QStringLiteral("float32.wav"), {44100, 2, 32, true, false, 2.0}},
        };
        for (const Row &row : rows)
            r.add(row.name, row.spec);
        r.constantRate(QStringLiteral("64 kbps"));
        r.form->PushButton2_Click();

        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        QCOMPARE(r.t.dialogs.messages().first().title, QStringLiteral("Tunemill"));
        checkM4a(r.out + QStringLiteral("/stereo16.m4a"), 2.0, 64);
        checkM4a(r.out + QStringLiteral("/mono24.m4a"), 2.0, 64);
        checkM4a(r.out + QStringLiteral("/eight.bit.m4a"), 2.0, 64);
        checkM4a(r.out + QStringLiteral("/float32.m4a"), 2.0, 64);

        // The bar: each row's share before it starts, then back to idle.
        QList<QPair<int, QString>> starts;
        for (const auto &seen : r.barSeen)
            if (seen.second.startsWith(QStringLiteral("Processing: ")) && !seen.second.contains(QLatin1Char(',')))
                if (starts.isEmpty() || starts.last() != seen)
                    starts.append(seen);
        QCOMPARE(starts, (QList<QPair<int, QString>>{{25, QStringLiteral("Processing: stereo16.wav")},
                                                     {50, QStringLiteral("Processing: mono24.wav")},
                                                     {75, QStringLiteral("Processing: eight.bit.wav")},
                                                     {100, QStringLiteral("Processing: float32.wav")}}));
        QCOMPARE(r.form->ProgressBar1->value(), 0);
        QCOMPARE(r.form->ProgressBar1->text(), QStringLiteral("Progress Bar"));
        QCOMPARE(r.form->mousePointer(), int(Pointer::Default));
        QVERIFY(!QFile::exists(EncoderPath()));
    }

    // The input's own rate, beside each input; a second press during the run does nothing.
    void inputRateBesideInput()
    {
        Run r;
        const QString in = r.add(QStringLiteral("ext.wav"), {48000, 2, 24, false, true, 2.0});
        const QString mono = r.add(QStringLiteral("mono.wav"), {8000, 1, 16, false, false, 2.0});
        r.form->Option4->click();
        r.form->Text1->setText(QStringLiteral("/no/such/folder")); // ignored beside the inputs
        int pressesDuringRun = 0;
        connect(r.form->ProgressBar1, &ProgressBar::textChanged, r.form, [&] {
            if (pressesDuringRun++ == 0)
                r.form->PushButton2->click();
        });
        r.form->PushButton2_Click();

        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        checkM4a(r.in + QStringLiteral("/ext.m4a"), 2.0);
        checkM4a(r.in + QStringLiteral("/mono.m4a"), 2.0);
        QVERIFY(QFileInfo(in).size() > 0);
        QVERIFY(QFileInfo(mono).size() > 0);
        QCOMPARE(QDir(r.out).entryList(QDir::Files), QStringList());
    }

    // With neither output choice selected, results go beside each input.
    void neitherOutputChoice()
    {
        Run r;
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
        r.form->setOptionValue(r.form->Option3, false);
        QVERIFY(!r.form->Option3->isChecked() && !r.form->Option4->isChecked());
        r.form->PushButton2_Click();
        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        checkM4a(r.in + QStringLiteral("/a.m4a"), 1.0);
        QVERIFY(QDir(r.out).isEmpty());
    }

    void refusesToStart()
    {
        Run r;
        r.form->PushButton2_Click();
        QCOMPARE(r.messages(), QStringList{QStringLiteral("No files added.")});
        QVERIFY(!QFileInfo::exists(EncoderFolder()));

        r.add(QStringLiteral("a.wav"), {});
        for (const QString &folder : {r.files.filePath(QStringLiteral("missing")), QString()}) {
            r.form->Text1->setText(folder);
            r.form->PushButton2_Click();
            QCOMPARE(r.messages().last(), QStringLiteral("Folder does not exist. Please select another folder."));
        }
        QCOMPARE(r.messages().size(), 3);
        QVERIFY(!QFileInfo::exists(EncoderFolder()));
        QCOMPARE(r.form->mousePointer(), int(Pointer::Default));
        QCOMPARE(r.form->ProgressBar1->text(), QStringLiteral("Progress Bar"));
    }

    // Bad rows are reported and lose nothing; the good ones are converted.
    void failuresAreReported()
    {
        Run r;
        const QString good = r.add(QStringLiteral("good.wav"), {44100, 1, 16, false, false, 1.0});
        const QString corrupt = r.in + QStringLiteral("/corrupt.wav");
        QFile c(corrupt);
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write(QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
        c.close();
        AddFileRow(r.form->ListView1, corrupt);
        // An output that cannot be written: a folder stands at its path.
        const QString blocked = r.add(QStringLiteral("blocked.wav"), {44100, 1, 16, false, false, 1.0});
        QDir().mkpath(r.out + QStringLiteral("/blocked.m4a/inside"));
        // An input that would be its own output.
        const QString own = r.out + QStringLiteral("/own.m4a");
        QFile o(own);
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write("precious");
        o.close();
        AddFileRow(r.form->ListView1, own);
        r.constantRate(QStringLiteral("96 kbps"));
        r.form->PushButton2_Click();

        const QString text = r.messages().value(0);
        QVERIFY2(text.startsWith(QStringLiteral("Done.\r\r3 of 4 files could not be converted:")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("\rcorrupt.wav: ")));
        QVERIFY(text.contains(QStringLiteral("\rblocked.wav: ")));
        QVERIFY(text.contains(QStringLiteral("\rown.m4a: its output would replace an input file")));
        checkM4a(r.out + QStringLiteral("/good.m4a"), 1.0, 96);
        QVERIFY(!QFile::exists(r.out + QStringLiteral("/corrupt.m4a")));
        QCOMPARE(readAll(own), QByteArray("precious"));
        QVERIFY(QFileInfo(good).size() > 0 && QFileInfo(corrupt).size() == 24 && QFileInfo(blocked).size() > 0);
        QVERIFY(QFileInfo(r.out + QStringLiteral("/blocked.m4a/inside")).isDir());
        QVERIFY(!QFile::exists(EncoderPath()));
    }

    // Same names from two folders keep both results; an earlier run's output is replaced.
    void outputsNeverReplaceEachOther()
    {
        Run r;
        const QString a = r.add(QStringLiteral("song.wav"), {44100, 1, 16, false, false, 1.0}, r.in + QStringLiteral("/a"));
        r.add(QStringLiteral("song.wav"), {44100, 1, 16, false, false, 2.0}, r.in + QStringLiteral("/b"));
        AddFileRow(r.form->ListView1, a); // the same input again replaces its own result
        QFile old(r.out + QStringLiteral("/song.m4a"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("left from an earlier run");
        old.close();
        r.constantRate(QStringLiteral("64 kbps"));
        r.form->PushButton2_Click();

        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        checkM4a(r.out + QStringLiteral("/song.m4a"), 1.0);
        checkM4a(r.out + QStringLiteral("/song (2).m4a"), 2.0);
        QCOMPARE(QDir(r.out).entryList(QDir::Files).size(), 2);
    }

    // A rate that cannot be built skips its row instead of reusing another's.
    void badRateSkipsRow()
    {
        Run r;
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
        r.constantRate(QStringLiteral("40000 kbps"));
        r.form->PushButton2_Click();
        const auto boxes = r.t.dialogs.errorBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first().text.startsWith(QStringLiteral("Overflow\r\nin Sondrel2021/08/31.Form1.PushButton2_Click at line 150\r\r")));
        QVERIFY(r.messages().last().startsWith(QStringLiteral("Done.\r\r1 of 1 files could not be converted:")));
        QVERIFY(!QFile::exists(r.out + QStringLiteral("/a.m4a")));
    }

    // An encoder folder that others could have prepared is never used.
    void insecureEncoderFolder()
    {
        for (int variant = 0; variant < 2; ++variant) {
            Run r;
            r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
            QTemporaryDir elsewhere;
            if (variant == 0) {
                QVERIFY(QFile::link(elsewhere.path(), EncoderFolder()));
            } else {
                QVERIFY(QDir().mkdir(EncoderFolder()));
                QVERIFY(QFile::setPermissions(EncoderFolder(), QFileDevice::Permissions(0x7777)));
            }
            r.form->PushButton2_Click();
            const auto boxes = r.t.dialogs.errorBoxes();
            QCOMPARE(boxes.size(), 1);
            QVERIFY(boxes.first().text.contains(QStringLiteral("PushButton2_Click at line 118\r\r")));
            QVERIFY(r.messages().last().startsWith(QStringLiteral("Done.\r\r1 of 1 files could not be converted:")));
            QVERIFY(!QFile::exists(r.out + QStringLiteral("/a.m4a")));
            QVERIFY(QDir(elsewhere.path()).isEmpty());
        }
    }

    // An encoder already in place is used as it is, then removed.
    void existingEncoderIsUsed()
    {
        Run r;
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
        PrepareEncoderFolder();
        QFile fake(EncoderPath());
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nfor last; do :; done\nprintf 'made by the stand-in' > \"${last#file:}\"\n");
        fake.close();
        QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        r.form->PushButton2_Click();
        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        QCOMPARE(readAll(r.out + QStringLiteral("/a.m4a")), QByteArray("made by the stand-in"));
        QVERIFY(!QFile::exists(EncoderPath()));
    }

    // Both bundled builds: the right word size, and each converts once deployed.
    void bundledEncoders_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("elfClass");
        QTest::newRow("101") << 101 << 1;
        QTest::newRow("102") << 102 << 2;
    }

    void bundledEncoders()
    {
        QFETCH(int, id);
        QFETCH(int, elfClass);
        PrivateTemp temp;
        const QByteArray image = ReadResource(QStringLiteral("CUSTOM"), id);
        QVERIFY(image.startsWith("\x7f" "ELF"));
        QCOMPARE(int(image.at(4)), elfClass);
        PrepareEncoderFolder();
        DeployEncoder(image);
        QCOMPARE(readAll(EncoderPath()), image);
        QVERIFY(QFileInfo(EncoderPath()).permissions() & QFileDevice::ExeOwner);

        const QString in = temp.dir.filePath(QStringLiteral("in.wav"));
        const QString out = temp.dir.filePath(QStringLiteral("out.m4a"));
        QVERIFY(WriteWav(in, {44100, 2, 16, false, false, 1.0}));
        const QStringList arguments{QStringLiteral("-i"), QStringLiteral("file:") + in, QStringLiteral("-ab"),
                                    QStringLiteral("128k"), QStringLiteral("-acodec"), QStringLiteral("aac"),
                                    QStringLiteral("file:") + out};
        RunReport report;
        int code = RunAndWait(EncoderPath(), arguments, {}, &report);
        if (!report.started && elfClass == 1) // a kernel without 32-bit support runs it emulated
            code = RunAndWait(QStringLiteral("qemu-i386-static"), QStringList{EncoderPath()} + arguments);
        QCOMPARE(code, 0);
        checkM4a(out, 1.0, 128);
    }

    void resourcesAndWidth()
    {
        QVERIFY_THROWS_EXCEPTION(Failure, ReadResource(QStringLiteral("CUSTOM"), 103));
        QVERIFY_THROWS_EXCEPTION(Failure, ReadResource(QStringLiteral("OTHER"), 101));
        QCOMPARE(AddressWidthOfMachine(QStringLiteral("x86_64")), QStringLiteral("64"));
        QCOMPARE(AddressWidthOfMachine(QStringLiteral("aarch64")), QStringLiteral("64"));
        QCOMPARE(AddressWidthOfMachine(QStringLiteral("i686")), QStringLiteral("32"));
        QCOMPARE(AddressWidthOfMachine(QStringLiteral("armv7l")), QStringLiteral("32"));
        QCOMPARE(GetProcessorAddressWidth(), QStringLiteral("64")); // this machine
    }
};

QTEST_MAIN(TestConversionRun)
#include "test_conversion_run.moc"
