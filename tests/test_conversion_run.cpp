// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ProgressBar.h"
#include "core/media/Tags.h"
#include "core/encoding/ConversionEngine.h"
#include "core/encoding/ConversionJob.h"
#include "core/encoding/JobVerdict.h"
#include "core/settings/Settings.h"
#include "gui/FileList.h"
#include "gui/RowStatus.h"
#include "support/ConvertFixture.h"
#include "support/TestWindow.h"
#include "support/SmallDisk.h"
#include "support/DamagedFiles.h"
#include "support/WavWriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStyleHints>
#include <QTreeWidget>
#include <QtTest>

#include <climits>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}


// The encoder folders that runs have left in a folder.
QStringList encoderFolders(const QString &temp)
{
    return QDir(temp).entryList({QStringLiteral("tunemill-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// A stand-in encoder: a shell script that writes `content` to its output.
QByteArray standInEncoder(const QByteArray &content)
{
    return "#!/bin/sh\nfor last; do :; done\nprintf '" + content + "' > \"${last#file:}\"\n";
}

struct Row {
    QString name;
    WavSpec spec;
};

// A bar text without how far the run is: " (3 of 40 done, about 1:20 left)".
QString withoutCount(const QString &text)
{
    static const QRegularExpression count(QStringLiteral(" \\(\\d+ of \\d+ done(, about [0-9:]+ left)?\\)$"));
    return QString(text).remove(count);
}

// A paint device that keeps the texts painted on it, in order, and nothing else.
class TextCanvas : public QPaintDevice {
public:
    QStringList texts() const { return engine_.texts; }
    QPaintEngine *paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 800;
        case PdmHeight: return 40;
        case PdmWidthMM: return 800 * 254 / 960;
        case PdmHeightMM: return 40 * 254 / 960;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        Type type() const override { return User; }
        QStringList texts;
    };
    mutable Engine engine_;
};

// The texts a list's delegate paints for a row as the list shows it: its
// path, then the words of its state.
QStringList PaintedTexts(QTreeWidget *list, int row)
{
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.widget = list;
    option.rect = QRect(0, 0, 800, 40);
    option.state = QStyle::State_Enabled;
    option.showDecorationSelected = true;
    TextCanvas canvas;
    {
        QPainter painter(&canvas);
        list->itemDelegate()->paint(&painter, option, list->model()->index(row, 0));
    }
    return canvas.texts();
}
}

class TestConversionRun : public QObject {
    Q_OBJECT

    // A window whose output folder is `out` (outputFolderOption), rows added for each file.
    struct Run {
        PrivateTemp temp;
        TestWindow t;
        QTemporaryDir files;
        QString in = files.filePath(QStringLiteral("in"));
        QString out = files.filePath(QStringLiteral("out"));
        Form1 *form = nullptr;
        QList<QPair<int, QString>> barSeen; // (value, text) at every text change during the run

        explicit Run(const QByteArray &encoderImage = {}, const QString &encoderProgram = {})
        {
            QDir().mkpath(in);
            QDir().mkpath(out);
            if (!encoderImage.isEmpty())
                t.readResource = [encoderImage](const QString &, int) { return encoderImage; };
            t.encoderProgram = encoderProgram;
            form = &t.load();
            form->outputFolderBox->setText(out + QLatin1Char('/'));
            connect(form->progressBar, &ProgressBar::textChanged, form,
                    [this](const QString &text) { barSeen.append({form->progressBar->value(), text}); });
        }
        QString add(const QString &name, const WavSpec &spec, const QString &folder = {})
        {
            const QString path = (folder.isEmpty() ? in : folder) + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!WriteWav(path, spec))
                qFatal("cannot write %s", qPrintable(path));
            AddFileRow(form->fileList, path);
            return path;
        }
        void constantRate(const QString &rate)
        {
            form->constantRateOption->click();
            form->bitRateBox->setEditText(rate);
        }
        // Runs `action` once, a moment after the bar first names `name` as started.
        void whileConverting(const QString &name, int delayMs, std::function<void()> action)
        {
            auto armed = std::make_shared<bool>(true);
            connect(form->progressBar, &ProgressBar::textChanged, form, [=, this](const QString &text) {
                if (*armed && text.startsWith(QStringLiteral("Processing: ") + name)) {
                    *armed = false;
                    QTimer::singleShot(delayMs, form, action);
                }
            });
        }
        QString summary() const { return messages().value(0); }
        QStringList messages() const
        {
            QStringList out;
            for (const auto &m : t.dialogs.messages())
                out << m.text;
            return out;
        }
    };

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
        r.t.settings.write(Setting::Jobs, QStringLiteral("1"));
        QList<int> values;
        connect(r.form->progressBar, &QProgressBar::valueChanged, r.form, [&](int value) { values << value; });
        QVERIFY(ConvertAndWait(*r.form));

        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        QCOMPARE(r.t.dialogs.messages().first().title, QStringLiteral("Tunemill"));
        CheckM4a(r.out + QStringLiteral("/stereo16.m4a"), 2.0, 64);
        CheckM4a(r.out + QStringLiteral("/mono24.m4a"), 2.0, 64);
        CheckM4a(r.out + QStringLiteral("/eight.bit.m4a"), 2.0, 64);
        CheckM4a(r.out + QStringLiteral("/float32.m4a"), 2.0, 64);

        // One file at a time: each named in turn; the bar moves by audio time
        // encoded, never back, to 100, then back to idle.
        QStringList texts;
        for (const auto &seen : r.barSeen)
            if (texts.isEmpty() || texts.last() != withoutCount(seen.second))
                texts << withoutCount(seen.second);
        QCOMPARE(texts, (QStringList{QStringLiteral("Processing: stereo16.wav"), QStringLiteral("Processing: mono24.wav"),
                                     QStringLiteral("Processing: eight.bit.wav"), QStringLiteral("Processing: float32.wav"),
                                     QStringLiteral("Progress Bar")}));
        QVERIFY(values.size() >= 3);
        QCOMPARE(values.last(), 0);
        values.removeLast();
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QCOMPARE(values.last(), 100);
        QCOMPARE(r.form->progressBar->value(), 0);
        QCOMPARE(r.form->progressBar->text(), QStringLiteral("Progress Bar"));
        QCOMPARE(r.form->mousePointer(), int(Pointer::Default));
        QCOMPARE(encoderFolders(r.temp.dir.path()), QStringList());
        QCOMPARE(Entries(r.out), (QStringList{QStringLiteral("eight.bit.m4a"), QStringLiteral("float32.m4a"),
                                              QStringLiteral("mono24.m4a"), QStringLiteral("stereo16.m4a")}));
    }

    // The input's own rate, beside each input.
    void inputRateBesideInput()
    {
        Run r;
        const QString in = r.add(QStringLiteral("ext.wav"), {48000, 2, 24, false, true, 2.0});
        const QString mono = r.add(QStringLiteral("mono.wav"), {8000, 1, 16, false, false, 2.0});
        r.form->besideInputOption->click();
        r.form->outputFolderBox->setText(QStringLiteral("/no/such/folder")); // ignored beside the inputs
        QVERIFY(ConvertAndWait(*r.form));

        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        CheckM4a(r.in + QStringLiteral("/ext.m4a"), 2.0);
        CheckM4a(r.in + QStringLiteral("/mono.m4a"), 2.0);
        QVERIFY(QFileInfo(in).size() > 0);
        QVERIFY(QFileInfo(mono).size() > 0);
        QCOMPARE(QDir(r.out).entryList(QDir::Files), QStringList());
    }

    // With neither output choice selected, results go beside each input.
    void neitherOutputChoice()
    {
        Run r;
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
        r.form->setOptionValue(r.form->outputFolderOption, false);
        QVERIFY(!r.form->outputFolderOption->isChecked() && !r.form->besideInputOption->isChecked());
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        CheckM4a(r.in + QStringLiteral("/a.m4a"), 1.0);
        QVERIFY(QDir(r.out).isEmpty());
    }

    void refusesToStart()
    {
        Run r;
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages(), QStringList{QStringLiteral("No files added.")});
        QCOMPARE(Entries(r.temp.dir.path()), QStringList());

        r.add(QStringLiteral("a.wav"), {});
        for (const QString &folder : {r.files.filePath(QStringLiteral("missing")), QString()}) {
            r.form->outputFolderBox->setText(folder);
            QVERIFY(ConvertAndWait(*r.form));
            QCOMPARE(r.messages().last(), QStringLiteral("Folder does not exist. Please select another folder."));
        }
        QCOMPARE(r.messages().size(), 3);
        QCOMPARE(Entries(r.temp.dir.path()), QStringList());
        QCOMPARE(r.form->mousePointer(), int(Pointer::Default));
        QCOMPARE(r.form->progressBar->text(), QStringLiteral("Progress Bar"));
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
        AddFileRow(r.form->fileList, corrupt);
        // A folder at an output's name stays: the result takes the next name.
        const QString blocked = r.add(QStringLiteral("blocked.wav"), {44100, 1, 16, false, false, 1.0});
        QDir().mkpath(r.out + QStringLiteral("/blocked.m4a/inside"));
        // An input that would be its own output.
        const QString own = r.out + QStringLiteral("/own.m4a");
        QFile o(own);
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write("precious");
        o.close();
        AddFileRow(r.form->fileList, own);
        r.constantRate(QStringLiteral("96 kbps"));
        QVERIFY(ConvertAndWait(*r.form));

        const QString text = r.messages().value(0);
        QVERIFY2(text.startsWith(QStringLiteral("2 of 4 files were converted.\r\r2 of 4 files could not be converted:")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("\rcorrupt.wav: not an audio file the encoder can read")));
        CheckM4a(r.out + QStringLiteral("/blocked (2).m4a"), 1.0, 96);
        QVERIFY(text.contains(QStringLiteral("\rown.m4a: its output would replace an input file")));
        CheckM4a(r.out + QStringLiteral("/good.m4a"), 1.0, 96);
        QVERIFY(!QFile::exists(r.out + QStringLiteral("/corrupt.m4a")));
        QCOMPARE(readAll(own), QByteArray("precious"));
        QVERIFY(QFileInfo(good).size() > 0 && QFileInfo(corrupt).size() == 24 && QFileInfo(blocked).size() > 0);
        QVERIFY(QFileInfo(r.out + QStringLiteral("/blocked.m4a/inside")).isDir());
        QCOMPARE(Entries(r.out), (QStringList{QStringLiteral("blocked (2).m4a"), QStringLiteral("blocked.m4a"),
                                              QStringLiteral("good.m4a"), QStringLiteral("own.m4a")}));
        QCOMPARE(encoderFolders(r.temp.dir.path()), QStringList());
    }

    // Same names from two folders keep both results. A file at a result's
    // name that no run made from this input is left alone and the result
    // takes the next free name; the next run finds each result again.
    void outputsNeverReplaceEachOther()
    {
        Run r;
        const QString a = r.add(QStringLiteral("song.wav"), {44100, 1, 16, false, false, 1.0}, r.in + QStringLiteral("/a"));
        r.add(QStringLiteral("song.wav"), {44100, 1, 16, false, false, 2.0}, r.in + QStringLiteral("/b"));
        AddFileRow(r.form->fileList, a); // the same input again replaces its own result
        WriteTestFile(r.out + QStringLiteral("/song.m4a"), "made by another program");
        r.constantRate(QStringLiteral("64 kbps"));
        for (int run = 1; run <= 2; ++run) {
            QVERIFY(ConvertAndWait(*r.form));
            QCOMPARE(r.messages().last(), QStringLiteral("Done."));
            QCOMPARE(readAll(r.out + QStringLiteral("/song.m4a")), QByteArray("made by another program"));
            CheckM4a(r.out + QStringLiteral("/song (2).m4a"), 1.0);
            CheckM4a(r.out + QStringLiteral("/song (3).m4a"), 2.0);
            QCOMPARE(QDir(r.out).entryList(QDir::Files).size(), 3);
        }
    }

    // The constant rate is one of the list's, or nothing starts: typed text
    // that names none is refused in words, never turned into some rate.
    void unlistedRateRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        for (const char *typed : {"best", "500", "500 kbps", "40000 kbps", "192.5", "-128", "", "1 92"})
            QTest::newRow(*typed ? typed : "empty") << QString::fromLatin1(typed)
                                                    << QLatin1Char('\'') + QString::fromLatin1(typed) + QLatin1Char('\'');
        QTest::newRow("line feed") << QStringLiteral("1\n28") << QStringLiteral("'1'$'\\n''28'");
    }

    void unlistedRateRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Run r;
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
        r.constantRate(typed);
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages(), QStringList{QStringLiteral("%1 is not a constant bit rate: use one of 8, 16, 24, 32, 40, "
                                                          "48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320 kbps.")
                                               .arg(shown)});
        QVERIFY(!r.form->isConverting());
        QCOMPARE(r.form->startButton->text(), QStringLiteral("Start Converting"));
        QCOMPARE(r.form->mousePointer(), int(Pointer::Default));
        QCOMPARE(r.form->progressBar->text(), QStringLiteral("Progress Bar"));
        QCOMPARE(Entries(r.out), QStringList());
        QCOMPARE(r.form->bitRateBox->currentText(), typed); // left for the user to mend

        // Mended, the same press converts.
        r.form->bitRateBox->setEditText(QStringLiteral("96 kbps"));
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages().last(), QStringLiteral("Done."));
        CheckM4a(r.out + QStringLiteral("/a.m4a"), 1.0, 96);
    }

    // Typed as people type a rate, a listed rate converts at that rate.
    void typedRateAccepted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("192k") << "192k";
        QTest::newRow("192") << "192";
        QTest::newRow(" 192 KBPS ") << " 192 KBPS ";
    }

    void typedRateAccepted()
    {
        QFETCH(QString, typed);
        Run r;
        r.add(QStringLiteral("a.wav"), {44100, 2, 16, false, false, 2.0});
        r.constantRate(typed);
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        CheckM4a(r.out + QStringLiteral("/a.m4a"), 2.0, 192);
    }

    // Nothing another user plants in TEMP, and no TEMP that is gone, stops a run.
    void encoderFolderOfItsOwn_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link in the way") << QStringLiteral("link");
        QTest::newRow("open folder in the way") << QStringLiteral("open folder");
        QTest::newRow("TEMP names no folder") << QStringLiteral("missing TEMP");
    }

    void encoderFolderOfItsOwn()
    {
        QFETCH(QString, planted);
        Run r;
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
        const QString old = r.temp.dir.filePath(QStringLiteral("tunemill-%1").arg(::getuid()));
        QTemporaryDir elsewhere;
        if (planted == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere.path(), old));
        else if (planted == QLatin1String("open folder"))
            QVERIFY(QDir().mkdir(old) && QFile::setPermissions(old, QFileDevice::Permissions(0x7777)));
        else
            qputenv("TEMP", r.temp.dir.filePath(QStringLiteral("gone")).toLocal8Bit());
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        CheckM4a(r.out + QStringLiteral("/a.m4a"), 1.0);
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        QCOMPARE(encoderFolders(r.temp.dir.path()).size(), planted == QLatin1String("missing TEMP") ? 0 : 1);
    }

    // A second window's run, started while the first one converts, leaves the
    // first one's encoder alone.
    void twoWindowsAtOnce()
    {
        Run first;
        first.add(QStringLiteral("long.wav"), {44100, 2, 16, false, false, 60.0});
        first.add(QStringLiteral("after.wav"), {44100, 1, 16, false, false, 1.0});
        TestWindow other;
        Form1 &second = other.load();
        second.outputFolderBox->setText(first.out + QLatin1Char('/'));
        QVERIFY(WriteWav(first.in + QStringLiteral("/second.wav"), {44100, 1, 16, false, false, 1.0}));
        AddFileRow(second.fileList, first.in + QStringLiteral("/second.wav"));
        first.whileConverting(QStringLiteral("long.wav"), 100, [&] { second.onStartClicked(); });
        QVERIFY(ConvertAndWait(*first.form));
        QTRY_VERIFY(!second.isConverting());

        QCOMPARE(other.dialogs.messages().value(0).text, QStringLiteral("Done."));
        QCOMPARE(first.messages(), QStringList{QStringLiteral("Done.")});
        CheckM4a(first.out + QStringLiteral("/after.m4a"), 1.0);
        CheckM4a(first.out + QStringLiteral("/second.m4a"), 1.0);
        QCOMPARE(encoderFolders(first.temp.dir.path()), QStringList());
    }

    // Links and "(2)" names never lead a result onto an input.
    void inputsNeverReplaced_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("output folder through a link") << QStringLiteral("linked output folder");
        QTest::newRow("row added through a linked folder") << QStringLiteral("linked row");
        QTest::newRow("row that is a link to the output") << QStringLiteral("row is a link");
    }

    void inputsNeverReplaced()
    {
        QFETCH(QString, layout);
        Run r;
        const QString link = r.files.filePath(QStringLiteral("lnk"));
        QVERIFY(QFile::link(r.in, link));
        const QString precious = r.in + QStringLiteral("/a.m4a");
        WriteTestFile(precious, "precious");
        QVERIFY(WriteWav(r.in + QStringLiteral("/a.wav"), {44100, 1, 16, false, false, 1.0}));
        if (layout == QLatin1String("linked output folder")) {
            r.form->outputFolderBox->setText(link + QLatin1Char('/'));
            AddFileRow(r.form->fileList, r.in + QStringLiteral("/a.wav"));
            AddFileRow(r.form->fileList, precious);
        } else if (layout == QLatin1String("linked row")) {
            r.form->besideInputOption->click();
            AddFileRow(r.form->fileList, link + QStringLiteral("/a.wav"));
            AddFileRow(r.form->fileList, precious);
        } else {
            r.form->besideInputOption->click();
            const QString reference = r.out + QStringLiteral("/reference.m4a");
            QVERIFY(QFile::link(precious, reference));
            AddFileRow(r.form->fileList, r.in + QStringLiteral("/a.wav"));
            AddFileRow(r.form->fileList, reference);
        }
        QVERIFY(ConvertAndWait(*r.form));

        QCOMPARE(readAll(precious), QByteArray("precious"));
        QVERIFY2(r.summary().contains(QStringLiteral("\ra.wav: its output would replace an input file")),
                 qPrintable(r.summary()));
        QCOMPARE(Entries(r.in), (QStringList{QStringLiteral("a.m4a"), QStringLiteral("a.wav")}));
    }

    void numberedNamesAvoidInputs()
    {
        Run r;
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0}, r.in + QStringLiteral("/d1"));
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 2.0}, r.in + QStringLiteral("/d2"));
        const QString numbered = r.out + QStringLiteral("/a (2).m4a");
        WriteTestFile(numbered, "precious");
        AddFileRow(r.form->fileList, numbered);
        QVERIFY(ConvertAndWait(*r.form));

        QCOMPARE(readAll(numbered), QByteArray("precious"));
        CheckM4a(r.out + QStringLiteral("/a.m4a"), 1.0);
        CheckM4a(r.out + QStringLiteral("/a (3).m4a"), 2.0);
        QCOMPARE(r.summary(), QStringLiteral("2 of 3 files were converted.\r\r1 of 3 files could not be converted:\r"
                                             "a (2).m4a: its output would replace an input file\r\rThe list marks every file that was not converted."));
    }

    // A write error fails the row: no "Done." over a broken file.
    void fullDisk()
    {
        SmallDisk disk;
        if (!disk.isValid())
            QSKIP("mounting a small file system needs root");
        Run r;
        r.add(QStringLiteral("long.wav"), {44100, 2, 16, false, false, 13.0});
        r.form->outputFolderBox->setText(disk.path() + QLatin1Char('/'));
        r.constantRate(QStringLiteral("128 kbps"));
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.summary(), QStringLiteral("0 of 1 files were converted.\r\r1 of 1 files could not be converted:\rlong.wav: the disk is full\r\rThe list marks every file that was not converted."));
        QCOMPARE(Entries(disk.path()), QStringList());
    }

    // Only a result MediaInfo reads as complete counts, and only then does it
    // replace an earlier one.
    void resultIsChecked()
    {
        Run r(standInEncoder("not an m4a"));
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
        WriteTestFile(r.out + QStringLiteral("/a.m4a"), "earlier result");
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.summary(), QStringLiteral("0 of 1 files were converted.\r\r1 of 1 files could not be converted:\r"
                                             "a.wav: the encoder wrote no complete M4A file\r\rThe list marks every file that was not converted."));
        QCOMPARE(readAll(r.out + QStringLiteral("/a.m4a")), QByteArray("earlier result"));
        QCOMPARE(Entries(r.out), QStringList{QStringLiteral("a.m4a")});
    }

    // A row that fails keeps the earlier good result; a killed encoder leaves
    // nothing under a final name and says it stopped.
    void failedRowsKeepEarlierResults()
    {
        Run r;
        const QString a = r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
        r.add(QStringLiteral("long.wav"), {44100, 2, 16, false, false, 120.0});
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        const QByteArray good = readAll(r.out + QStringLiteral("/a.m4a"));
        CheckM4a(r.out + QStringLiteral("/a.m4a"), 1.0);

        WriteTestFile(a, QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
        QFile::remove(r.out + QStringLiteral("/long.m4a"));
        r.whileConverting(QStringLiteral("long.wav"), 300, [] {
            for (qint64 encoder : ChildrenOf(QCoreApplication::applicationPid()))
                ::kill(pid_t(encoder), SIGKILL);
        });
        r.t.dialogs.shown.clear();
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.summary(), QStringLiteral("0 of 2 files were converted.\r\r2 of 2 files could not be converted:"
                                             "\ra.wav: not an audio file the encoder can read"
                                             "\rlong.wav: the encoder stopped unexpectedly\r\rThe list marks every file that was not converted."));
        QCOMPARE(readAll(r.out + QStringLiteral("/a.m4a")), good);
        QCOMPARE(Entries(r.out), QStringList{QStringLiteral("a.m4a")});
    }

    // "Stop Converting" (or Escape) ends the run: no encoder left, no partial
    // or temporary file, the converted file kept, and the box says so.
    // One long file and two encoders: the file goes in two parts, and the
    // window shows it as one file, converted or stopped, with nothing left.
    void longFileInParts_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("converted") << false;
        QTest::newRow("stopped") << true;
    }

    void longFileInParts()
    {
        QFETCH(bool, stop);
        Run r;
        r.t.settings.write(Setting::Jobs, QStringLiteral("2"));
        const double seconds = stop ? 600.0 : 70.0; // long enough to be stopped
        r.add(QStringLiteral("long.wav"), {22050, 1, 16, false, false, seconds});
        QList<int> shown;
        connect(r.form->progressBar, &QProgressBar::valueChanged, r.form, [&](int value) { shown << value; });
        QList<qint64> encoders;
        // After the double-click interval: a click sooner is taken for the
        // second half of a double-click on "Start".
        r.whileConverting(QStringLiteral("long.wav"), QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100, [&] {
            encoders = ChildrenOf(QCoreApplication::applicationPid());
            if (stop)
                r.form->startButton->click();
        });
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(encoders.size(), 2);
        QCOMPARE(ChildrenOf(QCoreApplication::applicationPid()), QList<qint64>());
        QCOMPARE(encoderFolders(r.temp.dir.path()), QStringList());
        QTreeWidgetItem *row = r.form->fileList->topLevelItem(0);
        // The bar never goes back while the run goes on.
        const qsizetype reset = shown.lastIndexOf(0);
        QVERIFY(std::is_sorted(shown.begin(), reset > 0 ? shown.begin() + reset : shown.end()));
        if (stop) {
            QCOMPARE(r.summary(), QStringLiteral("Stopped.\r\r0 of 1 files were converted."));
            QCOMPARE(RowStateOf(row), RowState::Stopped);
            QCOMPARE(Entries(r.out), QStringList());
        } else {
            QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
            QCOMPARE(RowStateOf(row), RowState::Converted);
            // Its result, and no note on a damaged input.
            QCOMPARE(row->toolTip(0), QStringLiteral("converted to ") + r.out + QStringLiteral("/long.m4a"));
            QCOMPARE(Entries(r.out), QStringList{QStringLiteral("long.m4a")});
            QCOMPARE(KeptSamples(r.out + QStringLiteral("/long.m4a")), std::optional<quint64>(seconds * 22050));
            QVERIFY(shown.contains(100));
        }
    }

    void stopInTheMiddle_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("button") << false;
        QTest::newRow("Escape") << true;
    }

    void stopInTheMiddle()
    {
        QFETCH(bool, escape);
        Run r;
        r.t.settings.write(Setting::Jobs, QStringLiteral("2"));
        r.form->show();
        QVERIFY(QTest::qWaitForWindowActive(r.form));
        r.add(QStringLiteral("short.wav"), {44100, 1, 16, false, false, 1.0});
        for (int i = 1; i <= 3; ++i)
            r.add(QStringLiteral("long%1.wav").arg(i), {44100, 2, 16, false, false, 300.0});
        QString captionDuringRun;
        QList<RowState> statesDuringRun;
        // Once the double-click interval has passed since the start: a
        // click sooner would be the second half of a double-click on "Start".
        const int delay = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        r.whileConverting(QStringLiteral("long2.wav"), delay, [&] {
            captionDuringRun = r.form->startButton->text();
            for (int i = 0; i < 4; ++i)
                statesDuringRun << RowStateOf(r.form->fileList->topLevelItem(i));
            if (escape)
                QTest::keyClick(r.form->fileList, Qt::Key_Escape);
            else
                r.form->startButton->click();
        });
        QVERIFY(ConvertAndWait(*r.form));

        QCOMPARE(captionDuringRun, QStringLiteral("Stop Converting"));
        QCOMPARE(statesDuringRun,
                 (QList<RowState>{RowState::Converted, RowState::Converting, RowState::Converting, RowState::Waiting}));
        QCOMPARE(r.summary(), QStringLiteral("Stopped.\r\r1 of 4 files were converted."));
        QCOMPARE(r.form->startButton->text(), QStringLiteral("Start Converting"));
        QCOMPARE(ChildrenOf(QCoreApplication::applicationPid()), QList<qint64>());
        QCOMPARE(encoderFolders(r.temp.dir.path()), QStringList());
        QCOMPARE(Entries(r.out), QStringList{QStringLiteral("short.m4a")});
        CheckM4a(r.out + QStringLiteral("/short.m4a"), 1.0);
        QList<RowState> statesAfter;
        for (int i = 0; i < 4; ++i)
            statesAfter << RowStateOf(r.form->fileList->topLevelItem(i));
        QCOMPARE(statesAfter, (QList<RowState>{RowState::Converted, RowState::Stopped, RowState::Stopped, RowState::None}));
        // Its result, and no note on a damaged input.
        QCOMPARE(r.form->fileList->topLevelItem(0)->toolTip(0), QStringLiteral("converted to ") + r.out + QStringLiteral("/short.m4a"));
    }

    // A double-click on "Start Converting" starts one run: its second click
    // comes within the system's double-click interval and stops nothing. A
    // click once the interval has passed stops the run as always.
    void doubleClickOnStart_data()
    {
        QTest::addColumn<bool>("clickAfterInterval");
        QTest::newRow("double-click") << false;
        QTest::newRow("double-click, a click after the interval") << true;
    }

    void doubleClickOnStart()
    {
        QFETCH(bool, clickAfterInterval);
        Run r;
        r.t.settings.write(Setting::Jobs, QStringLiteral("2"));
        r.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.form));
        for (int i = 1; i <= 4; ++i)
            r.add(QStringLiteral("s%1.wav").arg(i), {44100, 1, 16, false, false, clickAfterInterval ? 60.0 : 1.0});
        QPushButton *start = r.form->startButton;
        // The second click as the system delivers it: it waits among the
        // events while the first one's handler starts the run.
        QString captionAfterDoubleClick;
        QTimer::singleShot(0, start, [&] {
            QTest::mouseDClick(start, Qt::LeftButton);
            QTest::mouseRelease(start, Qt::LeftButton);
            captionAfterDoubleClick = start->text();
        });
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (clickAfterInterval)
            QTimer::singleShot(interval + 100, start, [start] { QTest::mouseClick(start, Qt::LeftButton); });
        QEventLoop loop;
        connect(r.form, &Form1::conversionFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        QTest::mouseClick(start, Qt::LeftButton);
        if (r.form->isConverting())
            loop.exec();

        QCOMPARE(captionAfterDoubleClick, QStringLiteral("Stop Converting"));
        QVERIFY(!r.form->isConverting());
        QCOMPARE(r.t.dialogs.messages().size(), 1);
        if (clickAfterInterval) {
            QCOMPARE(r.summary(), QStringLiteral("Stopped.\r\r0 of 4 files were converted."));
            QCOMPARE(Entries(r.out), QStringList());
        } else {
            QCOMPARE(r.summary(), QStringLiteral("Done."));
            for (int i = 1; i <= 4; ++i)
                CheckM4a(r.out + QStringLiteral("/s%1.m4a").arg(i), 1.0);
        }
        QCOMPARE(ChildrenOf(QCoreApplication::applicationPid()), QList<qint64>());
        QCOMPARE(encoderFolders(r.temp.dir.path()), QStringList());
    }

    // "Stop Converting" while a long list is still being planned ends the run
    // there: no encoder is written or started, no file made.
    void stopWhilePlanning()
    {
        Run r;
        const QByteArray wav = WavBytes({8000, 1, 16, false, false, 0.01});
        QStringList paths;
        for (int i = 0; i < 2000; ++i) {
            paths << r.in + QStringLiteral("/f%1.wav").arg(i, 4, 10, QLatin1Char('0'));
            WriteTestFile(paths.last(), wav);
        }
        AddFileRows(r.form->fileList, paths);
        // A click this soon after the start is taken for the second half of
        // a double-click on "Start Converting"; the one after the
        // double-click interval stops the run.
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        bool convertingAtStop = false;
        QTimer::singleShot(50, r.form, [&] { r.form->startButton->click(); });
        QTimer::singleShot(interval + 50, r.form, [&] {
            convertingAtStop = r.form->isConverting();
            r.form->startButton->click();
        });
        QVERIFY(ConvertAndWait(*r.form));
        QVERIFY(convertingAtStop);
        QCOMPARE(r.summary(), QStringLiteral("Stopped.\r\r0 of 2000 files were converted."));
        QCOMPARE(Entries(r.out), QStringList());
        QCOMPARE(encoderFolders(r.temp.dir.path()), QStringList());
        QCOMPARE(r.form->startButton->text(), QStringLiteral("Start Converting"));
    }
    // A damaged input converts, and its row says so: in its state and, with
    // where, in its tooltip. The run still counts it as converted.
    void damagedInputRow()
    {
        Run r;
        const QString damaged = r.in + QStringLiteral("/damaged.flac");
        QVERIFY(MakeFlac(damaged, 30));
        QVERIFY(Damage(damaged, 20) >= 0);
        AddFileRow(r.form->fileList, damaged);
        QVERIFY(ConvertAndWait(*r.form));
        QTreeWidgetItem *row = r.form->fileList->topLevelItem(0);
        QCOMPARE(RowStateOf(row), RowState::Converted);
        const QStringList painted = PaintedTexts(r.form->fileList, 0);
        QVERIFY2(painted.endsWith(QStringLiteral("converted, damaged input")), qPrintable(painted.join(QLatin1Char('|'))));
        QVERIFY2(row->toolTip(0).contains(QRegularExpression(
                     QStringLiteral("^converted to .*/damaged\\.m4a; the input is damaged near 0:(19|20|21|22), 1 part skipped$"))),
                 qPrintable(row->toolTip(0)));
        QCOMPARE(r.summary(), QStringLiteral("Done."));
    }
    // A cover too large to carry is told in the row's tooltip; the input
    // is no damaged one.
    void largeCoverRow()
    {
        Run r;
        const QString input = r.in + QStringLiteral("/song.flac");
        QVERIFY(MakeFlac(input, 1));
        QByteArray cover(30 * 1024 * 1024, 'c');
        cover.replace(0, 4, "\xFF\xD8\xFF\xE0");
        WriteTestFile(r.in + QStringLiteral("/cover.jpg"), cover);
        AddFileRow(r.form->fileList, input);
        QVERIFY(ConvertAndWait(*r.form));
        QTreeWidgetItem *row = r.form->fileList->topLevelItem(0);
        QCOMPARE(RowStateOf(row), RowState::Converted);
        const QStringList painted = PaintedTexts(r.form->fileList, 0);
        QVERIFY2(painted.endsWith(QStringLiteral("converted")), qPrintable(painted.join(QLatin1Char('|'))));
        QCOMPARE(row->toolTip(0), QStringLiteral("converted to ") + r.out + QStringLiteral("/song.m4a; ") + CoverLeftOutNote(cover.size()));
    }

    // Names with a newline or an escape sequence are shown quoted in the
    // rows, on the bar and in the closing box; the rows keep the paths.
    void unprintableNamesShownQuoted()
    {
        Run r;
        const QString newline = r.add(QStringLiteral("new\nline.wav"), {44100, 1, 16, false, false, 1.0});
        const QString escape = r.in + QStringLiteral("/\x1b[2Jbad wav.wav");
        WriteTestFile(escape, QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
        AddFileRow(r.form->fileList, escape);
        QStringList texts;
        connect(r.form->progressBar, &ProgressBar::textChanged, r.form, [&](const QString &t) { texts << withoutCount(t); });
        QVERIFY(ConvertAndWait(*r.form));

        QCOMPARE(Rows(*r.form), (QStringList{newline, escape}));
        QTreeWidget *list = r.form->fileList;
        auto *delegate = qobject_cast<QStyledItemDelegate *>(list->itemDelegate());
        QVERIFY(delegate);
        auto shown = [&](int row) { return delegate->displayText(list->model()->index(row, 0).data(), QLocale()); };
        QCOMPARE(shown(0), QStringLiteral("'") + r.in + QStringLiteral("/new'$'\\n''line.wav'"));
        QCOMPARE(shown(1), QStringLiteral("'") + r.in + QStringLiteral("/'$'\\033''[2Jbad wav.wav'"));
        QVERIFY2(texts.contains(QStringLiteral("Processing: 'new'$'\\n''line.wav'")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        const QString summary = r.summary();
        QVERIFY2(summary.contains(QStringLiteral("\r''$'\\033''[2Jbad wav.wav': not an audio file the encoder can read")),
                 qPrintable(summary));
        QVERIFY(!summary.contains(QChar(0x1b)));
    }

    // Every row shows what became of it, with the reason in its tooltip (a
    // converted one, its result); the bar counts the files done; the path
    // text stays as it was.
    void rowStates()
    {
        Run r;
        r.t.settings.write(Setting::Jobs, QStringLiteral("2"));
        const QString good = r.add(QStringLiteral("good.wav"), {44100, 1, 16, false, false, 1.0});
        const QString corrupt = r.in + QStringLiteral("/corrupt.wav");
        WriteTestFile(corrupt, QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
        AddFileRow(r.form->fileList, corrupt);
        const QString fifo = r.in + QStringLiteral("/fifo.wav");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        AddFileRow(r.form->fileList, fifo);
        QStringList texts;
        connect(r.form->progressBar, &ProgressBar::textChanged, r.form, [&](const QString &t) { texts << t; });
        QVERIFY(ConvertAndWait(*r.form));

        QCOMPARE(Rows(*r.form), (QStringList{good, corrupt, fifo}));
        QTreeWidget *list = r.form->fileList;
        QCOMPARE(RowStateOf(list->topLevelItem(0)), RowState::Converted);
        QCOMPARE(RowStateOf(list->topLevelItem(1)), RowState::Failed);
        QCOMPARE(RowStateOf(list->topLevelItem(2)), RowState::Skipped);
        QCOMPARE(list->topLevelItem(0)->toolTip(0), QStringLiteral("converted to ") + r.out + QStringLiteral("/good.m4a"));
        QCOMPARE(list->topLevelItem(1)->toolTip(0), QStringLiteral("not an audio file the encoder can read"));
        QCOMPARE(list->topLevelItem(2)->toolTip(0), QStringLiteral("not a regular file"));
        QVERIFY(r.summary().endsWith(QStringLiteral("\r\rThe list marks every file that was not converted.")));
        QVERIFY2(std::any_of(texts.cbegin(), texts.cend(),
                             [](const QString &t) {
                                 return t.startsWith(QStringLiteral("Processing: corrupt.wav and 1 more (")) && t.endsWith(QStringLiteral(" of 3 done)"));
                             }),
                 qPrintable(texts.join(QLatin1Char('|'))));

        // A row added keeps the others' states; a row whose path changes loses its own.
        AddFileRow(list, good);
        QCOMPARE(RowStateOf(list->topLevelItem(0)), RowState::Converted);
        QCOMPARE(RowStateOf(list->topLevelItem(3)), RowState::None);
        list->topLevelItem(1)->setText(0, good);
        QCOMPARE(RowStateOf(list->topLevelItem(1)), RowState::None);
        QCOMPARE(RowStateOf(list->topLevelItem(2)), RowState::Skipped);
    }

    // Rows added, and rows above removed, while a run goes on leave every
    // row's state where its file is; the list shows the running file; a
    // result that took a "(2)" name says so on its row.
    void rowStatesSurviveEditsDuringRun()
    {
        Run r;
        r.t.settings.write(Setting::Jobs, QStringLiteral("1"));
        const QString first = r.add(QStringLiteral("first.wav"), {44100, 1, 16, false, false, 1.0});
        WriteTestFile(r.out + QStringLiteral("/song.m4a"), "a stranger's file");
        const QString song = r.add(QStringLiteral("song.wav"), {44100, 1, 16, false, false, 1.0});
        QList<QString> started; // the file in view as each starts
        for (int i = 0; i < 40; ++i)
            r.add(QStringLiteral("fill%1.wav").arg(i, 2, 10, QLatin1Char('0')), {44100, 1, 16, false, false, 0.3});
        const QString last = r.add(QStringLiteral("last.wav"), {44100, 1, 16, false, false, 1.0});
        QTreeWidget *list = r.form->fileList;
        r.form->resize(r.form->size()); // laid out: only some rows in view
        r.whileConverting(QStringLiteral("fill05.wav"), 0, [&] {
            AddFileRow(list, r.in + QStringLiteral("/added later.wav"));
            delete list->takeTopLevelItem(0); // "first.wav", converted already
        });
        r.whileConverting(QStringLiteral("last.wav"), 0, [&] {
            const QRect shown = list->visualItemRect(list->topLevelItem(list->topLevelItemCount() - 2));
            started << (list->viewport()->rect().intersects(shown) ? QStringLiteral("in view") : QStringLiteral("hidden"));
        });
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(Rows(*r.form).first(), song);
        QCOMPARE(RowStateOf(list->topLevelItem(0)), RowState::Converted);
        QCOMPARE(list->topLevelItem(0)->toolTip(0), QStringLiteral("converted to ") + r.out + QStringLiteral("/song (2).m4a"));
        for (int i = 1; i <= 40; ++i)
            QCOMPARE(RowStateOf(list->topLevelItem(i)), RowState::Converted);
        QCOMPARE(Rows(*r.form).value(41), last);
        QCOMPARE(RowStateOf(list->topLevelItem(41)), RowState::Converted);
        QCOMPARE(RowStateOf(list->topLevelItem(42)), RowState::None); // not in this run
        QCOMPARE(started, QList<QString>{QStringLiteral("in view")});
        QVERIFY(r.summary().startsWith(QStringLiteral("Done.")));
        QVERIFY(QFile::exists(first));
    }

    // Settings that cannot be stored during a run (typing in the output
    // folder box) are reported once and leave the run alone: the file is
    // converted whole.
    void failureOfAnotherHandlerDuringRun()
    {
        Run r;
        r.add(QStringLiteral("long.wav"), {44100, 2, 16, false, false, 120.0});
        const QString config = r.t.home.filePath(QStringLiteral("config"));
        r.whileConverting(QStringLiteral("long.wav"), 200, [&] {
            QVERIFY(QDir().rename(config, config + QStringLiteral(".kept")));
            WriteTestFile(config); // a file where the settings folder was
            QTest::keyClick(r.form->outputFolderBox, Qt::Key_X);
        });
        QVERIFY(ConvertAndWait(*r.form));
        const QStringList messages = r.messages();
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages.first().contains(QStringLiteral("cannot be saved: ") + config
                                           + QStringLiteral(" is a file, not a folder")),
                 qPrintable(messages.first()));
        QCOMPARE(messages.last(), QStringLiteral("Done."));
        CheckM4a(r.out + QStringLiteral("/long.m4a"), 120.0);
    }

    // Editing the list during a run changes the list only: the run converts
    // the rows it started with, each once.
    void listEditedDuringRun_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("rows reordered") << QStringLiteral("reorder");
        QTest::newRow("list cleared") << QStringLiteral("clear");
    }

    void listEditedDuringRun()
    {
        QFETCH(QString, edit);
        Run r;
        for (int i = 1; i <= 4; ++i)
            r.add(QStringLiteral("s%1.wav").arg(i), {44100, 1, 16, false, false, double(i)});
        r.whileConverting(QStringLiteral("s1.wav"), 0, [&] {
            QTreeWidget *list = r.form->fileList;
            if (edit == QLatin1String("clear")) {
                list->clear();
                return;
            }
            // What a row drag does: the texts of neighbouring rows change places.
            for (int row : {0, 2}) {
                const QString kept = list->topLevelItem(row)->text(0);
                list->topLevelItem(row)->setText(0, list->topLevelItem(row + 1)->text(0));
                list->topLevelItem(row + 1)->setText(0, kept);
            }
        });
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        for (int i = 1; i <= 4; ++i)
            CheckM4a(r.out + QStringLiteral("/s%1.m4a").arg(i), i);
    }

    // FIFOs, sockets and devices are never handed to the encoder.
    void specialFilesAreSkipped()
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { qFatal("the run hangs on a special file"); });
        watchdog.start(60000);
        Run r;
        const QString fifo = r.in + QStringLiteral("/fifo.wav");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString socketPath = r.in + QStringLiteral("/socket.wav");
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path - 1);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        AddFileRow(r.form->fileList, fifo);
        AddFileRow(r.form->fileList, socketPath);
        AddFileRow(r.form->fileList, QStringLiteral("/dev/zero"));
        AddFileRow(r.form->fileList, r.in + QStringLiteral("/missing.wav"));
        r.add(QStringLiteral("good.wav"), {44100, 1, 16, false, false, 1.0});
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.summary(), QStringLiteral("1 of 5 files were converted.\r\r4 of 5 files could not be converted:"
                                             "\rfifo.wav: not a regular file\rsocket.wav: not a regular file"
                                             "\rzero: not a regular file\rmissing.wav: the file does not exist\r\rThe list marks every file that was not converted."));
        CheckM4a(r.out + QStringLiteral("/good.m4a"), 1.0);
    }

    // An album image with a cue sheet is one row that says how many tracks
    // it gives, and its progress is one row: it grows as each track ends
    // and never goes back. Its tracks are converted as the command line
    // converts them; untick the choice, and it is one result whose chapters
    // are the tracks. The choice is stored.
    void albumIsOneRow()
    {
        Run r;
        r.t.settings.write(Setting::Jobs, QStringLiteral("2"));
        const QString image = r.in + QStringLiteral("/Live.wav");
        QVERIFY(WriteWav(image, {44100, 2, 16, false, false, 6.0}));
        WriteTestFile(r.in + QStringLiteral("/Live.cue"),
                      "FILE \"Live.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:02:00\n"
                      "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:04:00\n");
        const QString single = r.add(QStringLiteral("single.wav"), {44100, 1, 16, false, false, 1.0});
        AddFileRow(r.form->fileList, image);
        QTreeWidget *list = r.form->fileList;
        QCOMPARE(RowTracksOf(list->topLevelItem(0)), 0);
        QCOMPARE(RowTracksOf(list->topLevelItem(1)), 3);
        QCOMPARE(PaintedTexts(list, 1).value(1), QStringLiteral("3 tracks"));

        QList<int> percents; // the album row's, as painted
        connect(list->model(), &QAbstractItemModel::dataChanged, r.form, [&](const QModelIndex &from) {
            if (from.row() != 1)
                return;
            const QString words = PaintedTexts(list, 1).value(1);
            if (words.startsWith(QStringLiteral("converting ")))
                percents << words.section(QLatin1Char(' '), 1, 1).toInt();
        });
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(RowStateOf(list->topLevelItem(0)), RowState::Converted);
        QCOMPARE(RowStateOf(list->topLevelItem(1)), RowState::Converted);
        QCOMPARE(Entries(r.out), (QStringList{"Live - 01 - One.m4a", "Live - 02 - Two.m4a", "Live - 03 - Three.m4a",
                                             "single.m4a"}));
        QVERIFY2(std::is_sorted(percents.cbegin(), percents.cend()), qPrintable(QString::number(percents.size())));
        QVERIFY2(std::any_of(percents.cbegin(), percents.cend(), [](int p) { return p >= 33 && p < 100; }),
                 "the album's row never showed a track of three done");
        QCOMPARE(single, r.in + QStringLiteral("/single.wav"));

        r.form->albumTracksOption->click();
        QCOMPARE(r.t.settings.read(Setting::AlbumTracks), QStringLiteral("False"));
        const QString whole = r.files.filePath(QStringLiteral("whole"));
        QVERIFY(QDir().mkpath(whole));
        r.form->outputFolderBox->setText(whole + QLatin1Char('/'));
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(Entries(whole), (QStringList{"Live.m4a", "single.m4a"}));
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "chapter_tags=title", "-of", "csv=p=0",
                                                  whole + QStringLiteral("/Live.m4a")});
        QVERIFY(ffprobe.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed(), QStringLiteral("One\nTwo\nThree"));
    }

    // A drag swaps the paths of two rows: the track count goes with its
    // path, not with the row it was shown on.
    void trackCountFollowsItsPath()
    {
        Run r;
        const QString image = r.in + QStringLiteral("/Live.wav");
        QVERIFY(WriteWav(image, {44100, 2, 16, false, false, 3.0}));
        WriteTestFile(r.in + QStringLiteral("/Live.cue"),
                      "FILE \"Live.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
        const QString single = r.add(QStringLiteral("single.wav"), {44100, 1, 16, false, false, 1.0});
        AddFileRow(r.form->fileList, image);
        QTreeWidget *list = r.form->fileList;
        QCOMPARE(RowTracksOf(list->topLevelItem(1)), 2);
        list->topLevelItem(0)->setText(0, image);
        list->topLevelItem(1)->setText(0, single);
        QCOMPARE(RowTracksOf(list->topLevelItem(0)), 2);
        QCOMPARE(RowTracksOf(list->topLevelItem(1)), 0);
        QCOMPARE(PaintedTexts(list, 0).value(1), QStringLiteral("2 tracks"));
    }

    // A sheet the window cannot cut by is named in the closing box, and
    // its album converted whole: never dropped without a word.
    void unusableSheetSaid()
    {
        Run r;
        const QString image = r.in + QStringLiteral("/Short.wav");
        QVERIFY(WriteWav(image, {44100, 2, 16, false, false, 2.0}));
        WriteTestFile(r.in + QStringLiteral("/Short.cue"),
                      "FILE \"Short.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n  TRACK 03 AUDIO\n    INDEX 01 00:09:00\n");
        AddFileRow(r.form->fileList, image);
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(Entries(r.out), QStringList{"Short.m4a"});
        QCOMPARE(RowStateOf(r.form->fileList->topLevelItem(0)), RowState::Converted);
        QVERIFY2(r.summary().startsWith(QStringLiteral("Done.\r\r")) && r.summary().contains(QStringLiteral("is not used"))
                     && r.summary().contains(QStringLiteral("past the end of the audio"))
                     && r.summary().endsWith(QStringLiteral("is converted whole")),
                 qPrintable(r.summary()));
    }

    // The closing box names the first five failures, as it always has; its
    // details hold every one by its full path, however many, and it offers
    // the output folder, which opens when asked. A picture or a log on the
    // list is left out as not audio: skipped, not failed.
    void closingBoxListsEveryFailure()
    {
        Run r;
        r.add(QStringLiteral("good.wav"), {44100, 1, 16, false, false, 1.0});
        QStringList broken;
        for (int i = 1; i <= 7; ++i) {
            broken << r.in + QStringLiteral("/broken %1.wav").arg(i);
            WriteTestFile(broken.last(), QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
            AddFileRow(r.form->fileList, broken.last());
        }
        const QString picture = r.in + QStringLiteral("/cover.png");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        const QString log = r.in + QStringLiteral("/rip.log");
        WriteTestFile(log, "Exact Audio Copy extraction logfile\n");
        AddFileRows(r.form->fileList, {picture, log});
        r.t.dialogs.openFolderAnswers.enqueue(true);
        QVERIFY(ConvertAndWait(*r.form));

        const auto box = r.t.dialogs.messages().value(0);
        QVERIFY2(box.text.startsWith(QStringLiteral("1 of 10 files were converted.\r\r9 of 10 files could not be converted:"))
                     && box.text.contains(QStringLiteral("\r...\r")),
                 qPrintable(box.text));
        const QStringList details = box.details.split(QLatin1Char('\r'));
        QCOMPARE(details.size(), 9);
        for (const QString &path : broken)
            QVERIFY2(details.contains(path + QStringLiteral(": not an audio file the encoder can read")), qPrintable(box.details));
        QVERIFY(details.contains(picture + QStringLiteral(": not an audio file")));
        QVERIFY(details.contains(log + QStringLiteral(": not an audio file")));
        QCOMPARE(box.folder, r.out + QLatin1Char('/'));
        QCOMPARE(r.t.openedUrls, QList<QUrl>{QUrl::fromLocalFile(r.out + QLatin1Char('/'))});
        QTreeWidget *list = r.form->fileList;
        QCOMPARE(RowStateOf(list->topLevelItem(1)), RowState::Failed);
        QCOMPARE(RowStateOf(list->topLevelItem(8)), RowState::Skipped);
        QCOMPARE(list->topLevelItem(8)->toolTip(0), QStringLiteral("not an audio file"));
        QCOMPARE(RowStateOf(list->topLevelItem(9)), RowState::Skipped);

        // Beside each input there is no one folder to offer.
        r.form->besideInputOption->click();
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.t.dialogs.messages().value(1).folder, QString());
        QCOMPARE(r.t.openedUrls.size(), 1);
    }

    // With the input's own rate, a stored constant rate that cannot be used
    // matters only for files whose rate cannot be read.
    void badStoredRateIsOnlyAFallback()
    {
        Run r;
        r.add(QStringLiteral("a.wav"), {44100, 1, 16, false, false, 1.0});
        r.form->constantRateOption->click();
        r.form->bitRateBox->setEditText(QStringLiteral("99999 kbps"));
        r.form->sameRateOption->click();
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        CheckM4a(r.out + QStringLiteral("/a.m4a"), 1.0);
    }

    // Without libmediainfo: one box for the run, and nothing counts as converted.
    void missingMediaInfo()
    {
        Run r;
        r.t.mediaInfoLibrary = QStringLiteral("no-such-mediainfo");
        r.form = &r.t.load();
        r.form->outputFolderBox->setText(r.out + QLatin1Char('/'));
        for (const QString &name : {QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")})
            r.add(name, {44100, 1, 16, false, false, 1.0});
        QVERIFY(ConvertAndWait(*r.form));
        const auto boxes = r.t.dialogs.errorBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first().text.contains(QStringLiteral("PushButton2_Click at line 120\r\r")));
        QVERIFY(r.messages().last().startsWith(QStringLiteral("0 of 3 files were converted.\r\r3 of 3 files could not be converted:\r"
                                                              "a.wav: the result could not be checked without libmediainfo")));
        QCOMPARE(Entries(r.out), QStringList());
    }

    // A window given an installed encoder, as the package's program is,
    // converts with it where it is: the image it would read fails every file.
    void installedEncoder()
    {
        Run r("#!/bin/sh\nexit 1\n", QStringLiteral("/usr/bin/ffmpeg"));
        r.add(QStringLiteral("one.wav"), {44100, 2, 16, false, false, 2.0});
        r.add(QStringLiteral("two.wav"), {48000, 1, 24, false, false, 1.0});
        r.constantRate(QStringLiteral("96 kbps"));
        QVERIFY(ConvertAndWait(*r.form));
        QCOMPARE(r.messages(), QStringList{QStringLiteral("Done.")});
        CheckM4a(r.out + QStringLiteral("/one.m4a"), 2.0, 96);
        CheckM4a(r.out + QStringLiteral("/two.m4a"), 1.0, 96);
        QCOMPARE(Entries(r.temp.dir.path()), QStringList());
    }

};

QTEST_MAIN(TestConversionRun)
#include "test_conversion_run.moc"
