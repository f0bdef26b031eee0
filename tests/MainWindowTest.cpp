// The demonstration window on the offscreen platform, each test with a fresh window
// in a temporary copy of the shipped data.

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include "MainWindow.h"
#include "WindowTestBase.h"

namespace {

const QString Verdict = QStringLiteral("Результат распознавания теста = (66730565) - ");
const QString TimeLine = QStringLiteral("Время распознавания, мСек - ");

} // namespace

class MainWindowTest : public WindowTestBase {
    Q_OBJECT
private slots:
    void init() { PrepareFolder(); }

    void cleanup() { TidyUp(); }

    void startUpRecognisesTheFirstPicture()
    {
        OpenWindow();
        QVERIFY(messages_.isEmpty());
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap001.bmp"));
        QCOMPARE(PictureCounter, 2);
        QCOMPARE(CurrentPicture->Width(), 63);
        const QString text = form_->Edit4.Text();
        QCOMPARE(form_->ListBox1.Items().size(), text.size());
        QCOMPARE(form_->Label1.Caption(),
                 Verdict + (text == QStringLiteral("66730565") ? QStringLiteral("OK") : QStringLiteral("ERROR")));
        QVERIFY(form_->Label2.Caption().startsWith(TimeLine));
        const QStringList memo = form_->Memo1.Lines();
        QCOMPARE(memo.size(), 4);
        QCOMPARE(memo.last(), QString(35, QLatin1Char('-')));
        for (const QString& line : memo)
            QVERIFY(line.size() <= 35);
    }

    void theWindowHasItsFixedFrame()
    {
        OpenWindow();
        QWidget* window = form_->Widget();
        QCOMPARE(window->windowTitle(), QStringLiteral("Демонстрационная версия программы распознавания образов"));
        QCOMPARE(window->size(), QSize(588, 265));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(form_->ListBox1.Widget()->geometry(), QRect(328, 24, 257, 121));
        QCOMPARE(form_->Button14.Caption(), QStringLiteral("Следующий файл"));
    }

    void thePicturesFollowInACycleOfTwenty()
    {
        OpenWindow();
        PressNext(19);
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap020.bmp"));
        QCOMPARE(PictureCounter, 1);
        PressNext(1);
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap001.bmp"));
        QCOMPARE(PictureCounter, 2);
        QVERIFY(messages_.isEmpty());
    }

    void recognisingAgainRefillsTheProtocol()
    {
        OpenWindow();
        PressNext(4);
        const QStringList protocol = form_->ListBox1.Items();
        QTest::mouseClick(form_->Button13.Widget(), Qt::LeftButton);
        QTest::mouseClick(form_->Button13.Widget(), Qt::LeftButton);
        QCOMPARE(form_->ListBox1.Items(), protocol);
        QCOMPARE(PictureCounter, 6);
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap005.bmp"));
    }

    void theThresholdFieldAlwaysHoldsAThreshold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("changes");
        QTest::newRow("0 becomes 1") << "0" << "1" << 1 << 2;
        QTest::newRow("negative becomes 1") << "-5" << "1" << 1 << 2;
        QTest::newRow("201 becomes 200") << "201" << "200" << 200 << 2;
        QTest::newRow("leading zeros go") << "0050" << "50" << 50 << 2;
        QTest::newRow("digits then letters") << "12abc" << "12" << 12 << 2;
        QTest::newRow("emptied") << "" << "1" << 1 << 2;
        QTest::newRow("spaces only") << "   " << "1" << 1 << 2;
        QTest::newRow("sign, digits, letter: no sign") << "-3x" << "3" << 3 << 2;
        QTest::newRow("leading spaces") << "  77" << "77" << 77 << 2;
        QTest::newRow("hexadecimal") << "$1F" << "31" << 31 << 2;
        QTest::newRow("beyond 32 bits") << "99999999999" << "200" << 200 << 2;
        QTest::newRow("canonical: no rewrite") << "200" << "200" << 200 << 1;
    }

    void theThresholdFieldAlwaysHoldsAThreshold()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, threshold);
        QFETCH(int, changes);
        OpenWindow();
        const QStringList protocol = form_->ListBox1.Items();
        int ran = 0;
        const TNotifyEvent change = form_->Edit5.OnChange;
        form_->Edit5.OnChange = [&] {
            ++ran;
            change();
        };
        form_->Edit5.SetText(text);
        QCOMPARE(form_->Edit5.Text(), shown);
        QCOMPARE(Threshold, threshold);
        QCOMPARE(ran, changes);
        QCOMPARE(form_->ListBox1.Items(), protocol);  // no recognition runs
    }

    void typingIntoTheThresholdField()
    {
        OpenWindow();
        auto* edit = static_cast<QLineEdit*>(form_->Edit5.Widget());
        edit->selectAll();
        QTest::keyClicks(edit, "42");
        QCOMPARE(form_->Edit5.Text(), QStringLiteral("42"));
        QCOMPARE(Threshold, 42);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(form_->Edit5.Text(), QStringLiteral("1"));
    }

    void theNextRunUsesANewThreshold()
    {
        OpenWindow();
        form_->Edit5.SetText(QStringLiteral("150"));
        QTest::mouseClick(form_->Button13.Widget(), Qt::LeftButton);
        for (const QString& line : form_->ListBox1.Items())
            QVERIFY2(line.section(QLatin1Char(' '), -1).toInt() > 150, qPrintable(line));
        QCOMPARE(form_->ListBox1.Items().size(), form_->Edit4.Text().size());
    }

    void aMissingPictureStopsTheCycleUntilItIsBack()
    {
        OpenWindow();
        form_->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form_->Widget()));
        PressNext(5);  // shows picture 6
        QCOMPARE(PictureCounter, 7);
        const QStringList protocol = form_->ListBox1.Items();
        const QString text = form_->Edit4.Text();
        const QString verdict = form_->Label1.Caption();
        QVERIFY(QFile::rename(folder_.filePath("cap007.bmp"), folder_.filePath("kept.bmp")));

        PressNext(1);
        QCOMPARE(messages_, QStringList{QStringLiteral("Cannot open file cap007.bmp.")});
        QCOMPARE(PictureCounter, 7);
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap007.bmp"));
        QCOMPARE(form_->ListBox1.Items(), protocol);
        QCOMPARE(form_->Edit4.Text(), text);
        QCOMPARE(form_->Label1.Caption(), verdict);
        form_->PaintBox1.Widget()->repaint();  // the next paint gives it the empty picture's size
        QCOMPARE(QSize(form_->PaintBox1.Width(), form_->PaintBox1.Height()), QSize(0, 0));

        PressNext(1);
        QCOMPARE(messages_.size(), 2);
        QCOMPARE(messages_.last(), QStringLiteral("Cannot open file cap007.bmp."));
        QCOMPARE(PictureCounter, 7);

        // Recognising the empty picture finds no position.
        QTest::mouseClick(form_->Button13.Widget(), Qt::LeftButton);
        QCOMPARE(form_->Edit4.Text(), QString());
        QVERIFY(form_->ListBox1.Items().isEmpty());

        QVERIFY(QFile::rename(folder_.filePath("kept.bmp"), folder_.filePath("cap007.bmp")));
        PressNext(1);
        QCOMPARE(messages_.size(), 2);
        QCOMPARE(PictureCounter, 8);
        QCOMPARE(QSize(form_->PaintBox1.Width(), form_->PaintBox1.Height()), QSize(315, 90));
    }

    void aDamagedPictureIsReported_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QFile good(ShippedData + "/cap002.bmp");
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QByteArray whole = good.readAll();
        QTest::newRow("not a bitmap") << QByteArray("garbage, and more garbage") << "Bitmap image is not valid.";
        QTest::newRow("cut short") << whole.left(whole.size() / 2) << "Stream read error.";
    }

    void aDamagedPictureIsReported()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        Replace(QStringLiteral("cap002.bmp"), bytes);
        OpenWindow();
        PressNext(1);
        QCOMPARE(messages_, QStringList{message});
        QCOMPARE(PictureCounter, 2);
        QCOMPARE(CurrentPicture->Width(), 0);
    }

    void withoutABaseNothingIsRecognised()
    {
        QVERIFY(QFile::remove(folder_.filePath("baza.dat")));
        OpenWindow();
        QVERIFY(messages_.isEmpty());
        QCOMPARE(form_->Edit4.Text(), QString());
        QCOMPARE(form_->Label1.Caption(), Verdict + "ERROR");
        QVERIFY(form_->ListBox1.Items().isEmpty());
        PressNext(1);
        QCOMPARE(form_->Edit4.Text(), QString());
    }

    void aMissingFirstPictureLeavesTheLayoutsTexts()
    {
        QVERIFY(QFile::remove(folder_.filePath("cap001.bmp")));
        OpenWindow();  // the message comes during construction, before the window opens
        QCOMPARE(messages_, QStringList{QStringLiteral("Cannot open file cap001.bmp.")});
        QVERIFY(!form_->Widget()->isVisible());
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap001.bmp"));
        QVERIFY(form_->ListBox1.Items().isEmpty());
        QVERIFY(form_->Memo1.Lines().isEmpty());
        QCOMPARE(form_->Label1.Caption(), QStringLiteral("Label1"));
        QCOMPARE(form_->Label2.Caption(), QStringLiteral("Label2"));
        QCOMPARE(form_->Edit4.Text(), QStringLiteral("Поток"));
        QCOMPARE(PictureCounter, 1);
        QCOMPARE(Recognizer->Templates[0].Width, 0);  // the base was not read
        form_->Show();
        QVERIFY(form_->Widget()->isVisible());
    }

    void thePaintBoxShowsEachPixelAsAFiveByFiveBlock()
    {
        OpenWindow();
        form_->Show();
        const QImage shown = form_->PaintBox1.Widget()->grab().toImage();
        QCOMPARE(shown.size(), QSize(315, 90));
        const QImage picture = CurrentPicture->Image();
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 315; ++x)
                QCOMPARE(shown.pixel(x, y) & 0xFFFFFFu, picture.pixel(x / 5, y / 5) & 0xFFFFFFu);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
