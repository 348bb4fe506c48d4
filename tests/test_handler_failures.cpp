// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/OrdinaryPermissions.h"
#include "support/TestWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include <optional>

namespace {
// How the settings store comes to refuse every write.
enum class Refusal { ReadOnlyFile, FolderIsAFile };

// While it lives, every write to the window's settings fails. With a
// read-only file the stored values can still be read.
class RefusedSettings {
public:
    // fileFor gives the settings file's path. For ReadOnlyFile, the file becomes read-only and its
    // folder readable but not writable, so no new file can be written there either; ordinary_ is
    // engaged only in this case. For FolderIsAFile, the folder is moved aside to ".kept" and a
    // plain file takes its path.
    RefusedSettings(TestWindow &t, Refusal way)
        : file_(t.settings.fileFor(QStringLiteral("Quenlor"))), folder_(QFileInfo(file_).path()), way_(way)
    {
        if (way_ == Refusal::ReadOnlyFile) {
            QFile::setPermissions(file_, QFileDevice::ReadOwner);
            QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            ordinary_.emplace();
        } else {
            QDir().rename(folder_, folder_ + QStringLiteral(".kept"));
            WriteTestFile(folder_);
        }
    }
    // The steps are undone in reverse: ordinary_ is dropped before permissions are restored, and
    // the folder is made writable before the file. The plain file is removed before the folder is
    // renamed back.
    ~RefusedSettings()
    {
        ordinary_.reset();
        if (way_ == Refusal::ReadOnlyFile) {
            QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile::setPermissions(file_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        } else {
            QFile::remove(folder_);
            QDir().rename(folder_ + QStringLiteral(".kept"), folder_);
        }
    }
    // Copying is deleted so that the restore can only run once.
    RefusedSettings(const RefusedSettings &) = delete;
    RefusedSettings &operator=(const RefusedSettings &) = delete;

private:
    QString file_;
    QString folder_;
    Refusal way_;
    std::optional<OrdinaryPermissions> ordinary_;
};

void clickOption(QRadioButton *option)
{
    // Clicks 5 px from the left at mid-height, instead of at the default centre point.
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(5, option->height() / 2));
}

// What a user does, by name.
void act(Form1 &form, const QString &action)
{
    // Each action name maps to one input; an unknown name fails the test.
    if (action == QLatin1String("click Option1"))
        clickOption(form.sameRateOption);
    else if (action == QLatin1String("click Option2"))
        clickOption(form.constantRateOption);
    else if (action == QLatin1String("click Option3"))
        clickOption(form.outputFolderOption);
    else if (action == QLatin1String("click Option4"))
        clickOption(form.besideInputOption);
    else if (action == QLatin1String("type in Text1"))
        QTest::keyClick(form.outputFolderBox, Qt::Key_X);
    else if (action == QLatin1String("type in Combo1"))
        QTest::keyClick(form.bitRateBox, Qt::Key_X);
    else if (action == QLatin1String("arrow in Combo1"))
        QTest::keyClick(form.bitRateBox, Qt::Key_Down);
    else if (action == QLatin1String("choose the shown rate")) {
        // Opens the popup and presses Return on its view, choosing the entry that is already
        // current.
        form.bitRateBox->showPopup();
        QTest::keyClick(form.bitRateBox->view(), Qt::Key_Return);
    } else
        QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
}
}

// Registering Refusal as a metatype lets it be a data column.
Q_DECLARE_METATYPE(Refusal)

class TestHandlerFailures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A refused write is reported once, with its cause, the window goes on,
    // and the controls follow the choice all the same. The store keeps
    // choices in memory from then on, and says nothing more.
    void refusedWrite_data()
    {
        QTest::addColumn<Refusal>("way");
        QTest::addColumn<bool>("constantRate");   // constantRateOption selected before
        QTest::addColumn<bool>("besideOriginal"); // besideInputOption selected before
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("comboEnabled");
        QTest::addColumn<bool>("frame4Enabled");
        QTest::addColumn<QString>("cause");
        const QList<QPair<const char *, Refusal>> ways{{"read-only file", Refusal::ReadOnlyFile},
                                                       {"folder is a file", Refusal::FolderIsAFile}};
        for (const auto &[name, way] : ways) {
            // Only a fragment of the box text is expected, so each way of refusing has its own.
            const char *cause = way == Refusal::ReadOnlyFile ? "cannot be saved: permission denied (" : "is a file, not a folder";
            // Each tag joins the action and the way, for example "constant rate, read-only file".
            auto row = [&, way = way](const char *tag) -> QTestData & { return QTest::addRow("%s, %s", tag, name) << way; };
            // Starting from the defaults, clicking Option2 enables the combo and leaves Frame4
            // enabled.
            row("constant rate") << false << false << "click Option2" << true << true << cause;
            row("rate of the input") << true << false << "click Option1" << false << true << cause;
            // Clicking Option4 disables Frame4 and leaves the combo disabled.
            row("beside the original") << false << false << "click Option4" << false << false << cause;
            row("to this folder") << false << true << "click Option3" << false << true << cause;
            row("typed folder") << false << false << "type in Text1" << false << true << cause;
            // Typing or arrowing in the combo needs constantRateOption selected beforehand, so
            // that the combo is enabled.
            row("typed rate") << true << false << "type in Combo1" << true << true << cause;
            row("next rate") << true << false << "arrow in Combo1" << true << true << cause;
            row("shown rate again") << true << false << "choose the shown rate" << true << true << cause;
        }
    }

    void refusedWrite()
    {
        QFETCH(Refusal, way);
        QFETCH(bool, constantRate);
        QFETCH(bool, besideOriginal);
        QFETCH(QString, action);
        QFETCH(bool, comboEnabled);
        QFETCH(bool, frame4Enabled);
        QFETCH(QString, cause);
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // These selections are made before writes are refused, so they are stored normally and
        // show no box.
        if (constantRate)
            clickOption(form.constantRateOption);
        if (besideOriginal)
            clickOption(form.besideInputOption);
        QVERIFY(t.dialogs.shown.isEmpty());

        {
            // The refusal lasts for this one action only; leaving the block restores the settings
            // before the checks run.
            const RefusedSettings refused(t, way);
            act(form, action);
        }
        const auto boxes = t.dialogs.messages();
        // A single refused write makes exactly one box.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().text.contains(cause), qPrintable(boxes.first().text));
        QCOMPARE(form.bitRateBox->isEnabled(), comboEnabled);
        QCOMPARE(form.outputFolderFrame->isEnabled(), frame4Enabled);
        // The option states match the enabled states: the controls followed the choice even though
        // the write failed.
        QCOMPARE(form.constantRateOption->isChecked(), comboEnabled);
        QCOMPARE(form.outputFolderOption->isChecked(), frame4Enabled);

        // Choices go on being kept, silently, until the program closes.
        act(form, action);
        // Even with the settings restored, repeating the action shows no second box.
        QCOMPARE(t.dialogs.messages().size(), 1);
        // The store reports the values held in memory, which match what the controls show.
        QCOMPARE(t.stored(Setting::OutputFolder), form.outputFolderBox->text());
        QCOMPARE(t.stored(Setting::Kbps), form.bitRateBox->currentText());
        QCOMPARE(t.stored(Setting::Option), QString::fromLatin1(comboEnabled ? "2" : "1"));
    }

    // Start-up restores the choices through the handlers: refused writes
    // there make one box, which names the cause.
    void refusedWriteAtStartUp_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("option3");
        QTest::addColumn<QString>("option4");
        QTest::addColumn<bool>("comboEnabled");
        QTest::addColumn<bool>("frame4Enabled");
        QTest::newRow("first choices") << "1" << "True" << "False" << false << true;
        QTest::newRow("second choices") << "2" << "False" << "True" << true << false;
    }

    void refusedWriteAtStartUp()
    {
        QFETCH(QString, option);
        QFETCH(QString, option3);
        QFETCH(QString, option4);
        QFETCH(bool, comboEnabled);
        QFETCH(bool, frame4Enabled);
        TestWindow t;
        t.storeOptions(option, option3, option4);
        t.settings.write(Setting::Kbps, QStringLiteral("64 kbps"));
        t.settings.write(Setting::OutputFolder, QStringLiteral("/music/out/"));
        t.settings.write(Setting::Snapshot, QStringLiteral("recorded"));
        {
            // Only load() runs while writes are refused; the block ends before any check.
            const RefusedSettings refused(t, Refusal::ReadOnlyFile);
            t.load();
        }
        // The window outlives the refusal and is reached through t.form.
        Form1 &form = *t.form;
        const auto boxes = t.dialogs.messages();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().text.contains(QStringLiteral("cannot be saved: permission denied (")),
                 qPrintable(boxes.first().text));
        QCOMPARE(form.bitRateBox->currentText(), QStringLiteral("64 kbps"));
        // The folder keeps its trailing slash, exactly as it was stored.
        QCOMPARE(form.outputFolderBox->text(), QStringLiteral("/music/out/"));
        QCOMPARE(form.bitRateBox->isEnabled(), comboEnabled);
        QCOMPARE(form.outputFolderFrame->isEnabled(), frame4Enabled);
    }
};

QTEST_MAIN(TestHandlerFailures)
#include "test_handler_failures.moc"
