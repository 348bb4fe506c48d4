// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/EncoderLog.h"

#include <QtTest>

// The encoder's error stream, line by line, as the engine reads it.
class TestEncoderLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row feeds its lines, in order, to EncoderLog::read and then lists the fields expected;
    // -1 in a count column means no count was reported.
    void readsItsLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QList<double>>("skipped");
        QTest::addColumn<QString>("writeError");
        QTest::addColumn<qint64>("samplesEncoded");
        QTest::addColumn<qint64>("framesWritten");
        using L = QList<QByteArray>;
        // out_time_us is in microseconds, and the last value stands: 2250000 gives 2.25 seconds.
        QTest::newRow("progress") << L{"out_time_us=1500000", "progress=continue", "out_time_us=2250000"} << 2.25
                                  << false << QList<double>{} << QString() << qint64(-1) << qint64(-1);
        // Only "progress=end" sets ended; "progress=continue" leaves it false.
        QTest::newRow("the end") << L{"out_time_us=3000000", "progress=end"} << 3.0 << true << QList<double>{}
                                 << QString() << qint64(-1) << qint64(-1);
        // Before any audio FFmpeg says N/A, later a negative time: neither moves it.
        QTest::newRow("no time yet") << L{"out_time_us=N/A", "out_time_us=-23220", "out_time_us= 40000 "} << 0.04
                                     << false << QList<double>{} << QString() << qint64(-1) << qint64(-1);
        // A decoding error is placed where the encoder had got to.
        QTest::newRow("damage") << L{"out_time_us=1000000",
                                     "Error while decoding stream #0:0: Invalid data found when processing input",
                                     "out_time_us=5000000", "Error while decoding stream #0:0: Invalid data"}
                                << 5.0 << false << QList<double>{1.0, 5.0} << QString() << qint64(-1) << qint64(-1);
        // Only the first write error counts: the rest follow from it.
        QTest::newRow("write error")
            << L{"av_interleaved_write_frame(): No space left on device", "Error writing trailer of x: No space left"}
            << 0.0 << false << QList<double>{} << QStringLiteral("av_interleaved_write_frame(): No space left on device")
            << qint64(-1) << qint64(-1);
        // A failure to close the file is kept as the write error too.
        QTest::newRow("closing the file") << L{"Error closing file x: No space left on device"} << 0.0 << false
                                          << QList<double>{} << QStringLiteral("Error closing file x: No space left on device")
                                          << qint64(-1) << qint64(-1);
        // A part's encoder tells its count at the verbose level.
        QTest::newRow("closing count")
            << L{"  Output stream #0:0 (audio): 431 frames encoded (441000 samples); 429 packets muxed (103 bytes); "}
            << 0.0 << false << QList<double>{} << QString() << qint64(441000) << qint64(429);
        // The output line in the row above fills the counts with 441000 samples and 429 muxed
        // packets, not the 431 frames encoded; an input stream's line leaves both at -1 even
        // though it also gives frames and samples.
        QTest::newRow("count of another kind")
            << L{"  Input stream #0:0 (audio): 431 packets read (1764000 bytes); 431 frames decoded (441000 samples); "}
            << 0.0 << false << QList<double>{} << QString() << qint64(-1) << qint64(-1);
        // Size, prompt, empty and bitrate lines change no field, so all of them keep their
        // starting values.
        QTest::newRow("chatter") << L{"size=     256kB time=00:00:10.00", "Press [q] to stop", "", "bitrate=128.0kbits/s"}
                                 << 0.0 << false << QList<double>{} << QString() << qint64(-1) << qint64(-1);
    }

    void readsItsLines()
    {
        QFETCH(QList<QByteArray>, lines);
        // A fresh log for each row, because the fields carry over from line to line: position is
        // overwritten and only the first write error is kept.
        EncoderLog log;
        for (const QByteArray &line : lines)
            log.read(line);
        // QTEST compares each field with the current row's column of the same name.
        QTEST(log.position, "position");
        QTEST(log.ended, "ended");
        QTEST(log.skipped, "skipped");
        QTEST(log.writeError, "writeError");
        QTEST(log.samplesEncoded, "samplesEncoded");
        QTEST(log.framesWritten, "framesWritten");
    }
};

// No GUI application object is needed; the .moc include is required for the Q_OBJECT class defined
// in this file.
QTEST_GUILESS_MAIN(TestEncoderLog)
#include "test_encoder_log.moc"
