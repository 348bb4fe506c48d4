// SPDX-License-Identifier: GPL-3.0-or-later
// Why an encoder run failed, in words a person can use.
#include "core/encoding/EncoderFailure.h"

#include <QtTest>

// Each row of readableReasons_data is one run: whether the encoder started, whether it crashed,
// its exit code, the last lines it wrote to its error stream, and the sentence ReadableReason must
// give for it.
class TestEncoderFailure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readableReasons_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("reason");
        // A progress line is noise among the error lines; the rows that carry it show that it
        // never becomes the reason.
        const QString progress = QStringLiteral("size=    1792kB time=00:01:54.20 bitrate= 128.5kbits/s speed=85x");
        // A run that never started gets this reason even with exit code 0 and no lines to read.
        QTest::newRow("not started") << false << false << 0 << QStringList() << "the encoder could not be started";
        // A crash outranks whatever the error lines say, so the progress line here is never looked
        // at.
        QTest::newRow("killed: the crash first") << true << true << -1 << QStringList{progress}
                                                 << "the encoder stopped unexpectedly";
        // The concrete cause on the first line is chosen over the generic closing line that
        // follows it.
        QTest::newRow("disk full") << true << false << 1
            << QStringList{QStringLiteral("[ipod @ 0x55d0] Error writing trailer: No space left on device"),
                           QStringLiteral("Conversion failed!")}
            << "the disk is full";
        QTest::newRow("not a WAV") << true << false << 1
            << QStringList{QStringLiteral("file:/in/x.wav: Invalid data found when processing input")}
            << "not an audio file the encoder can read";
        QTest::newRow("permission") << true << false << 1
            << QStringList{QStringLiteral("file:/in/x.wav: Permission denied")} << "permission denied";
        QTest::newRow("long name") << true << false << 1
            << QStringList{QStringLiteral("file:/out/.x.m4a: File name too long")} << "the file name is too long";
        // The input path "/in/x: y.wav" itself holds ": ", so the "file:<path>: " prefix must be
        // matched against the whole path given to ReadableReason, not cut at the first colon. What
        // is left, "Something odd happened", is returned as it stands.
        QTest::newRow("other: the encoder's words, prefix gone") << true << false << 1
            << QStringList{QStringLiteral("file:/in/x: y.wav: Something odd happened"), progress,
                           QStringLiteral("Conversion failed!")}
            << "Something odd happened";
        // With no lines to read, the reason falls back to the exit code.
        QTest::newRow("silent failure") << true << false << 3 << QStringList() << "the encoder ended with code 3";
        // The codec named in the decoder line becomes the reason: "mp2" is shown in capitals as
        // "MP2".
        QTest::newRow("no decoder for the format") << true << false << 1
            << QStringList{QStringLiteral("Stream #0:0 -> #0:0 (? (?) -> aac (native))"),
                           QStringLiteral("Decoder (codec mp2) not found for input stream #0:0")}
            << "MP2 audio is not supported";
        // Some codec names are shown by their display name instead: "ape" becomes "Monkey's
        // Audio".
        QTest::newRow("no decoder, a name people know") << true << false << 1
            << QStringList{QStringLiteral("Decoder (codec ape) not found for input stream #0:0")}
            << "Monkey's Audio audio is not supported";
        // A frame-size read failure followed by "Invalid argument" on the input means tags with no
        // audio after them.
        QTest::newRow("tags and no audio") << true << false << 1
            << QStringList{QStringLiteral("[mp3 @ 0x2f093940] Failed to read frame size: Could not seek to 1026."),
                           QStringLiteral("file:/in/x: y.wav: Invalid argument")}
            << "the file holds no audio";
        // Queue and filter messages with no named cause mean the audio was damaged past reading.
        QTest::newRow("nothing decodable") << true << false << 1
            << QStringList{QStringLiteral("[aac @ 0x1cb02b40] 2 frames left in the queue on closing"),
                           QStringLiteral("Error marking filters as finished"), QStringLiteral("Conversion failed!")}
            << "the file is damaged and holds no readable audio";
        // The channel-layout line wins over the "Qavg: nan" line and the generic encoder-opening
        // error that follow it.
        QTest::newRow("channels AAC cannot arrange") << true << false << 1
            << QStringList{QStringLiteral("[aac @ 0x6e835c0] Unsupported channel layout \"1 channels\""),
                           QStringLiteral("[aac @ 0x6e835c0] Qavg: nan"),
                           QStringLiteral("Error initializing output stream 0:0 -- Error while opening encoder for "
                                          "output stream #0:0 - maybe incorrect parameters such as bit_rate, rate, "
                                          "width or height"),
                           QStringLiteral("Conversion failed!")}
            << "its channels are in no arrangement AAC can keep";
        // The codec "none" is not turned into "NONE audio is not supported"; it means there was no
        // audio at all.
        QTest::newRow("a codec no one knows") << true << false << 1
            << QStringList{QStringLiteral("Decoder (codec none) not found for input stream #0:0")}
            << "the file has no audio the encoder can read";
        // A closing summary with audio:0kB and an unknown overhead is, on its own, read as no
        // readable audio.
        QTest::newRow("nothing written, only the summary") << true << false << 1
            << QStringList{QStringLiteral("video:0kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB "
                                          "muxing overhead: unknown")}
            << "the file has no audio the encoder can read";
        // Here a cause that comes earlier outranks the summary.
        QTest::newRow("a cause before the summary wins") << true << false << 1
            << QStringList{QStringLiteral("[ipod @ 0x55d0] Error writing trailer: No space left on device"),
                           QStringLiteral("video:0kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB "
                                          "muxing overhead: unknown")}
            << "the disk is full";
        // "End of file" on the input means the file was cut inside its header.
        QTest::newRow("cut inside its header") << true << false << 1
            << QStringList{QStringLiteral("file:/in/x: y.wav: End of file")} << "the file ends before its audio does";
        // The plain wording is expected for this row; when the input file exists and reads
        // through, inputOutputErrorOnAWholeFile shows the reason changes.
        QTest::newRow("input/output error, the disk") << true << false << 1
            << QStringList{QStringLiteral("file:/in/x: y.wav: Input/output error")} << "input/output error";
        // The prompt and messages meant only for programmers are passed over, so the exit code is
        // all that is left.
        QTest::newRow("only words for programmers and the prompt") << true << false << 1
            << QStringList{QStringLiteral("Press [q] to stop, [?] for help"),
                           QStringLiteral("[aac @ 0x1cb02b40] 2 frames left in the queue on closing"),
                           QStringLiteral("[mp3float @ 0x55d0aa] overread, skip -5 enddists: -3 -3")}
            << "the encoder ended with code 1";
    }

    void readableReasons()
    {
        QFETCH(bool, started);
        QFETCH(bool, crashed);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        QFETCH(QString, reason);
        RunReport report;
        report.started = started;
        report.crashed = crashed;
        report.lastErrorLines = lines;
        // The third argument lists the input and output paths, which are used to strip
        // "file:<path>: " prefixes from the lines; "/out/.x.m4a" is what the long-name row names.
        QCOMPARE(ReadableReason(report, exitCode, {QStringLiteral("/in/x: y.wav"), QStringLiteral("/out/.x.m4a")}),
                 reason);
    }

    // An input/output error on a file that reads through is the file's
    // damage (a header that promises more than follows), not the disk's.
    void inputOutputErrorOnAWholeFile()
    {
        QTemporaryFile input;
        QVERIFY(input.open());
        // A real 3000-byte input lets ReadableReason find that the file reads through to its end.
        input.write(QByteArray(3000, 'x'));
        // Flush so the bytes reach the file before ReadableReason looks at it; the file stays open
        // until the end of the method.
        input.flush();
        RunReport report;
        report.started = true;
        report.lastErrorLines = {QStringLiteral("file:%1: Input/output error").arg(input.fileName())};
        // Only the input path is given here, and it matches the path in the error line.
        QCOMPARE(ReadableReason(report, 1, {input.fileName()}), QStringLiteral("the file is damaged: its header runs past its end"));
    }

    // A run that ended well but wrote nothing has failed all the same.
    void endedWellWroteNothing()
    {
        // The exit code 0 passed below still has to give a failure when nothing was written.
        RunReport report;
        report.started = true;
        report.lastErrorLines = {QStringLiteral("video:0kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB "
                                                "muxing overhead: unknown"),
                                 QStringLiteral("[aac @ 0x3a157b40] Qavg: nan")};
        // The summary's "muxing overhead: unknown", together with "Qavg: nan", makes a clean exit
        // a failure.
        QCOMPARE(EncoderFailure(report, 0, EncoderLog{}, {}, {}), QStringLiteral("the file has no audio the encoder can read"));
        // The same summary with a percentage overhead counts as a run that wrote something.
        report.lastErrorLines = {QStringLiteral("video:0kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB "
                                                "muxing overhead: 41.5%")};
        // An empty QString means the run did not fail.
        QCOMPARE(EncoderFailure(report, 0, EncoderLog{}, {}, {}), QString());
    }
};

// No GUI application object is needed; the .moc include is required because a Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TestEncoderFailure)
#include "test_encoder_failure.moc"
