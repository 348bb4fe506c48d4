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
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(5, option->height() / 2));
}

// What a user does, by name.
void act(Form1 &form, const QString &action)
{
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
        form.bitRateBox->showPopup();
        QTest::keyClick(form.bitRateBox->view(), Qt::Key_Return);
    } else
        QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
}

QString where(const QString &routine, int line)
{
    return QStringLiteral("in Sondrel2021/08/31.Form1.%1 at line %2").arg(routine).arg(line);
}

// The location line of an error box.
QString locationOf(const ScriptedDialogs::Shown &box)
{
    return box.text.section(QStringLiteral("\r\n"), 1).section(QStringLiteral("\r\r"), 0, 0);
}
}

Q_DECLARE_METATYPE(Refusal)

class TestHandlerFailures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A refused write is reported once by the handler the user reached, the
    // window goes on, and the controls follow the choice all the same.
    void refusedWrite_data()
    {
        QTest::addColumn<Refusal>("way");
        QTest::addColumn<bool>("constantRate");   // constantRateOption selected before
        QTest::addColumn<bool>("besideOriginal"); // besideInputOption selected before
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("handler");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("comboEnabled");
        QTest::addColumn<bool>("frame4Enabled");
        const QList<QPair<const char *, Refusal>> ways{{"read-only file", Refusal::ReadOnlyFile},
                                                       {"folder is a file", Refusal::FolderIsAFile}};
        for (const auto &[name, way] : ways) {
            auto row = [&](const char *tag) -> QTestData & { return QTest::addRow("%s, %s", tag, name) << way; };
            row("constant rate") << false << false << "click Option2" << "Option2_Click" << 102 << true << true;
            row("rate of the input") << true << false << "click Option1" << "Option1_Click" << 102 << false << true;
            row("beside the original") << false << false << "click Option4" << "Option4_Click" << 102 << false
                                        << false;
            row("to this folder") << false << true << "click Option3" << "Option3_Click" << 102 << false << true;
            row("typed folder") << false << false << "type in Text1" << "Text1_Change" << 100 << false << true;
            row("typed rate") << true << false << "type in Combo1" << "Combo1_Change" << 100 << true << true;
            row("next rate") << true << false << "arrow in Combo1" << "Combo1_Change" << 100 << true << true;
            row("shown rate again") << true << false << "choose the shown rate" << "Combo1_Click" << 102 << true
                                     << true;
        }
    }

    void refusedWrite()
    {
        QFETCH(Refusal, way);
        QFETCH(bool, constantRate);
        QFETCH(bool, besideOriginal);
        QFETCH(QString, action);
        QFETCH(QString, handler);
        QFETCH(int, line);
        QFETCH(bool, comboEnabled);
        QFETCH(bool, frame4Enabled);
        TestWindow t;
        Form1 &form = t.load();
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        if (constantRate)
            clickOption(form.constantRateOption);
        if (besideOriginal)
            clickOption(form.besideInputOption);
        QVERIFY(t.dialogs.shown.isEmpty());

        {
            const RefusedSettings refused(t, way);
            act(form, action);
        }
        const auto boxes = t.dialogs.errorBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(locationOf(boxes.first()), where(handler, line));
        QCOMPARE(form.bitRateBox->isEnabled(), comboEnabled);
        QCOMPARE(form.outputFolderFrame->isEnabled(), frame4Enabled);
        QCOMPARE(form.constantRateOption->isChecked(), comboEnabled);
        QCOMPARE(form.outputFolderOption->isChecked(), frame4Enabled);

        // Once the store takes writes again, the same handler stores as before.
        act(form, action);
        QCOMPARE(t.dialogs.errorBoxes().size(), 1);
    }

    // Start-up restores the choices through the handlers: a refused write
    // there is reported once, by onLoad at its own line.
    void refusedWriteAtStartUp_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("option3");
        QTest::addColumn<QString>("option4");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<bool>("comboEnabled");
        QTest::addColumn<bool>("frame4Enabled");
        QTest::newRow("first choices") << "1" << "True" << "False" << QList<int>{172, 174, 178, 182} << false << true;
        QTest::newRow("second choices") << "2" << "False" << "True" << QList<int>{172, 174, 180, 184} << true << false;
    }

    void refusedWriteAtStartUp()
    {
        QFETCH(QString, option);
        QFETCH(QString, option3);
        QFETCH(QString, option4);
        QFETCH(QList<int>, lines);
        QFETCH(bool, comboEnabled);
        QFETCH(bool, frame4Enabled);
        TestWindow t;
        t.storeOptions(option, option3, option4);
        t.settings.write(Setting::Kbps, QStringLiteral("64 kbps"));
        t.settings.write(Setting::OutputFolder, QStringLiteral("/music/out/"));
        t.settings.write(Setting::Snapshot, QStringLiteral("recorded"));
        {
            const RefusedSettings refused(t, Refusal::ReadOnlyFile);
            t.load();
        }
        Form1 &form = *t.form;
        QStringList expected;
        for (int line : std::as_const(lines))
            expected << where(QStringLiteral("Form_Load"), line);
        QStringList reported;
        for (const auto &box : t.dialogs.errorBoxes())
            reported << locationOf(box);
        QCOMPARE(reported, expected);
        QCOMPARE(form.bitRateBox->currentText(), QStringLiteral("64 kbps"));
        QCOMPARE(form.outputFolderBox->text(), QStringLiteral("/music/out/"));
        QCOMPARE(form.bitRateBox->isEnabled(), comboEnabled);
        QCOMPARE(form.outputFolderFrame->isEnabled(), frame4Enabled);
    }
};

QTEST_MAIN(TestHandlerFailures)
#include "test_handler_failures.moc"
