// The demonstration window under abuse, on the offscreen platform: random texts in the
// threshold field, a base file swapped for damaged ones, pictures turned to garbage or
// removed while the cycle runs, FIFOs and folders in place of files. Each test has a
// fresh window in a temporary copy of the shipped data.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LenientInt.h"
#include "MainWindow.h"
#include "WindowTestBase.h"
#include "engine/LineScanner.h"
#include "platform/BmpFile.h"

namespace {

const QString ShippedData = QStringLiteral(RAILNUM_DATA_DIR);

// What the engine reads in a shipped picture with the shipped base.
QString ExpectedText(int number, std::int32_t threshold)
{
    // Kept between calls and loaded from ShippedData rather than the test's folder, so a damaged
    // baza.dat there cannot change the expected text.
    static std::unique_ptr<TSymbolRecognizer> recognizer;
    if (!recognizer) {
        recognizer = std::make_unique<TSymbolRecognizer>();
        LoadSymbolBase(*recognizer, (ShippedData + "/baza.dat").toStdString());
    }
    TDiscardedProtocol sink;
    TFixedClock clock({12, 0, 0, 0});
    const TPicture picture = LoadBmpFile((ShippedData + "/" + QString::fromStdString(PictureFileName(number))).toStdString());
    return QString::fromStdString(RecognizeLine(*recognizer, picture, threshold, sink, clock).RecognizedText);
}

// True for an empty text too: a damaged base may lead to no digit at all. Only ASCII digits pass,
// while QChar::isDigit would also take those of other scripts.
bool AllDigits(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// A random text from digits, signs, spaces, '$', letters, Cyrillic, or a very long number.
QString RandomText(std::mt19937& random)
{
    static const QString alphabet =
        QStringLiteral("0123456789012345678901234567890123456789+-+-    $$$abcdefxyzABCDEF!?.,;:_()[]/\\\"'#%&*"
                       "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗ№");
    // One text in ten is a long number, one in ten has up to 40 characters, and the rest have at
    // most 6, among them the empty text.
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    QString text;
    if (kind == 0) {
        // A very long number, maybe signed, maybe hexadecimal.
        const int length = std::uniform_int_distribution<int>(10, 80)(random);
        const int prefix = std::uniform_int_distribution<int>(0, 3)(random);
        if (prefix == 1)
            text += QLatin1Char('-');
        else if (prefix == 2)
            text += QLatin1Char('+');
        else if (prefix == 3)
            text += QLatin1Char('$');
        for (int i = 0; i < length; ++i)
            text += QChar(u"0123456789ABCDEF"[std::uniform_int_distribution<int>(0, prefix == 3 ? 15 : 9)(random)]);
        return text;
    }
    const int length = std::uniform_int_distribution<int>(0, kind == 1 ? 40 : 6)(random);
    for (int i = 0; i < length; ++i)
        text += alphabet[std::uniform_int_distribution<int>(0, static_cast<int>(alphabet.size()) - 1)(random)];
    return text;
}

// Types the text key by key: Latin-1 characters through QTest::keyClicks, others (which
// keyClicks cannot send) as key events that carry the character as their text.
void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(widget, QString(c));
            continue;
        }
        // sendEvent handles an event before it returns, so events on the stack are enough.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

std::int32_t ClampedThreshold(const QString& text)
{
    return std::clamp(ReadLenientInt(text.toStdString()), ThresholdMin, ThresholdMax);
}

// A FIFO in place of a file, removed with this object. A program that opens it to read
// waits for a writer for ever; so that such a wait ends the test instead of hanging it,
// a watchdog opens and closes the writing end from WaitLimit on, which lets every
// waiting reader go on with an empty file, and notes that one was waiting.
class GuardedFifo {
public:
    // The path must be free, as mkfifo fails on a name in use. Then no watchdog starts, and the
    // destructor leaves the file there alone; the caller checks Made().
    explicit GuardedFifo(const QString& path) : path_(QFile::encodeName(path))
    {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        if (made_)
            watchdog_ = std::thread([this] { Watch(); });
    }

    // The flag is set under the mutex so that the watchdog cannot miss it between its test and its
    // wait. The join comes before the members go, since the thread uses them.
    ~GuardedFifo()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        if (watchdog_.joinable())
            watchdog_.join();
        if (made_)
            ::unlink(path_.constData());
    }

    // The watchdog holds `this`, and a copy would remove the path a second time.
    GuardedFifo(const GuardedFifo&) = delete;
    GuardedFifo& operator=(const GuardedFifo&) = delete;

    bool Made() const { return made_; }
    bool ReaderWaited() const { return readerWaited_; }

private:
    // Far longer than any test here takes, under the sanitizers too.
    static constexpr std::chrono::seconds WaitLimit{10};

    // Sleeps for WaitLimit and returns if the object ends first. After that it tries every 20 ms
    // until the object ends, so a second wait after the first is released too.
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto over = [this] { return finished_; };
        if (wake_.wait_for(lock, WaitLimit, over))
            return;
        while (!wake_.wait_for(lock, std::chrono::milliseconds(20), over)) {
            // Succeeds only while a reader has the FIFO open.
            const int writer = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
            // Opening for writing with O_NONBLOCK fails while nobody reads, so success proves a
            // reader. The open releases a reader stuck in its own open, and the close gives it the
            // end of the file.
            if (writer >= 0) {
                readerWaited_ = true;
                ::close(writer);
            }
        }
    }

    const QByteArray path_;
    bool made_ = false;
    // Stays false until WaitLimit has passed. The test's thread reads it without the mutex while
    // the watchdog may write it, hence the atomic.
    std::atomic<bool> readerWaited_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread watchdog_;
};

} // namespace

class MainWindowAbuseTest : public WindowTestBase {
    Q_OBJECT

private:
    // QFile::copy does not overwrite, hence the removal first. QFile::remove leaves a folder in
    // place, so a caller that put one there must remove it before. A failed QVERIFY returns from
    // this helper only, and the calling test runs on.
    void Restore(const QString& name)
    {
        QFile::remove(folder_.filePath(name));
        QVERIFY(QFile::copy(ShippedData + "/" + name, folder_.filePath(name)));
    }

    void PressRecognise()
    {
        QTest::mouseClick(form_->Button13.Widget(), Qt::LeftButton);
    }

    // The number of the picture on show: the one before PictureCounter.
    static int Shown()
    {
        // PictureCounter names the picture the next press loads: at 5 picture 4 is on show, and at
        // 1 the count has wrapped and the last picture is.
        return PictureCounter == 1 ? PictureCount : PictureCounter - 1;
    }

private slots:
    // Qt Test runs init before and cleanup after each test function and each row of its data, so a
    // row starts with a fresh folder.
    void init() { PrepareFolder(); }

    void cleanup() { TidyUp(); }

    void randomTextsAlwaysLeaveAThreshold()
    {
        OpenWindow();
        const QStringList protocol = form_->ListBox1.Items();
        // A fixed seed, so that a failing text comes again in the next run.
        std::mt19937 random(20240601);
        for (int i = 0; i < 10'000; ++i) {
            const QString text = RandomText(random);
            form_->Edit5.SetText(text);
            QVERIFY2(Threshold >= ThresholdMin && Threshold <= ThresholdMax, qPrintable(text));
            QCOMPARE(form_->Edit5.Text(), QString::number(Threshold));
            QCOMPARE(Threshold, ClampedThreshold(text));
        }
        auto* edit = static_cast<QLineEdit*>(form_->Edit5.Widget());
        for (int i = 0; i < 300; ++i) {
            const QString text = RandomText(random).left(12);
            // With all of it selected, the old number gives way to the first key. The field must
            // show a number right after the last key, without Enter. Its value is not compared
            // with that of the whole text, as the field may be rewritten between keys.
            edit->selectAll();
            TypeText(edit, text);
            QVERIFY2(Threshold >= ThresholdMin && Threshold <= ThresholdMax, qPrintable(text));
            QCOMPARE(form_->Edit5.Text(), QString::number(Threshold));
        }
        QVERIFY(messages_.isEmpty());
        QCOMPARE(form_->ListBox1.Items(), protocol);  // no recognition ran
    }

    void damagedBasesBetweenPresses_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("empty file") << 0;
        QTest::newRow("short: 100 bytes") << 1;
        QTest::newRow("one whole record and a part") << 2;
        QTest::newRow("long: base and garbage") << 3;
        QTest::newRow("random bytes of the base's size") << 4;
        QTest::newRow("random widths and heights") << 5;
        QTest::newRow("a directory named baza.dat") << 6;
    }

    void damagedBasesBetweenPresses()
    {
        QFETCH(int, kind);
        OpenWindow();
        QFile shipped(ShippedData + "/baza.dat");
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray base = shipped.readAll();
        // Each row has its own seed, and the generator runs on over the four presses, so a random
        // row meets different bytes at each press.
        std::mt19937 random(static_cast<std::uint32_t>(77 + kind));
        const auto garbage = [&](int size) {
            QByteArray bytes(size, '\0');
            for (char& b : bytes)
                b = static_cast<char>(random() & 0xFF);
            return bytes;
        };
        for (int press = 0; press < 4; ++press) {
            const QString name = QStringLiteral("baza.dat");
            switch (kind) {
            case 0: Replace(name, QByteArray()); break;
            case 1: Replace(name, base.left(100)); break;
            // A record has 6,008 bytes, so this ends 3,000 bytes into the second, with 7 more of
            // garbage: 9,015 in all.
            case 2: Replace(name, base.left(6'008 + 3'000) + garbage(7)); break;
            case 3: Replace(name, base + garbage(5'000)); break;
            case 4: Replace(name, garbage(base.size())); break;
            case 5: {
                QByteArray bytes = base;
                // Replaces the last 8 bytes of each of the ten records and keeps the rest: record
                // 0 from 6,000, record 1 from 12,008.
                for (int k = 0; k < 10; ++k)
                    bytes.replace(k * 6'008 + 6'000, 8, garbage(8));
                Replace(name, bytes);
                break;
            }
            case 6:
                QFile::remove(folder_.filePath(name));
                // From the second press on the folder is already there; mkdir would fail on it,
                // and QFile::remove does not remove it.
                QVERIFY(QFileInfo(folder_.filePath(name)).isDir() || QDir(folder_.path()).mkdir(name));
                break;
            }
            const int before = PictureCounter;
            PressNext(1);
            // The press counts whatever the base holds, and after the last picture the counter
            // goes to 1: at PictureCount the remainder is 0.
            QCOMPARE(PictureCounter, before % PictureCount + 1);
            QVERIFY2(AllDigits(form_->Edit4.Text()), qPrintable(form_->Edit4.Text()));
            QCOMPARE(form_->ListBox1.Items().size(), form_->Edit4.Text().size());
            PressRecognise();
            QVERIFY(AllDigits(form_->Edit4.Text()));
        }
        QVERIFY(messages_.isEmpty());

        // Back to the shipped base: the window reads as the engine does.
        QDir(folder_.filePath(QStringLiteral("baza.dat"))).removeRecursively();
        // In the folder row the copy would fail but for the line above. The window needs no
        // restart: the next press reads the base again.
        Restore(QStringLiteral("baza.dat"));
        for (int press = 0; press < 3; ++press) {
            PressNext(1);
            QCOMPARE(form_->Edit4.Text(), ExpectedText(Shown(), Threshold));
        }
        QVERIFY(messages_.isEmpty());
    }

    void aPictureTurnedToGarbageIsReportedOnceAndTheCycleGoesOn()
    {
        OpenWindow();
        PressNext(3);  // shows picture 4
        QCOMPARE(PictureCounter, 5);
        const QString text = form_->Edit4.Text();
        const QStringList protocol = form_->ListBox1.Items();
        // The text starts with BM as a bitmap does, so the fault lies only in what follows.
        Replace(QStringLiteral("cap005.bmp"), QByteArray("BM this is no bitmap at all, only garbage"));

        PressNext(1);
        QCOMPARE(messages_, QStringList{QStringLiteral("Bitmap image is not valid.")});
        // The failed press leaves the counter, the reading and the protocol alone, while the name
        // field shows the file that failed.
        QCOMPARE(PictureCounter, 5);
        QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap005.bmp"));
        QCOMPARE(form_->Edit4.Text(), text);
        QCOMPARE(form_->ListBox1.Items(), protocol);

        Restore(QStringLiteral("cap005.bmp"));
        PressNext(1);
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(PictureCounter, 6);
        QCOMPARE(form_->Edit4.Text(), ExpectedText(5, Threshold));
        PressNext(1);
        QCOMPARE(PictureCounter, 7);
        QCOMPARE(form_->Edit4.Text(), ExpectedText(6, Threshold));
        QCOMPARE(messages_.size(), 1);
    }

    void withEveryPictureRemovedEachPressIsReported()
    {
        OpenWindow();
        PressNext(2);  // shows picture 3
        QCOMPARE(PictureCounter, 4);
        const QString text = form_->Edit4.Text();
        const QStringList protocol = form_->ListBox1.Items();
        const QString verdict = form_->Label1.Caption();
        const QString time = form_->Label2.Caption();
        for (const QString& name : QDir(folder_.path()).entryList({QStringLiteral("cap*.bmp")}))
            QVERIFY(QFile::remove(folder_.filePath(name)));

        // The counter stays at 4, so each press tries the same file again and reports it again,
        // instead of moving through the missing ones.
        for (int press = 1; press <= 25; ++press) {
            PressNext(1);
            QCOMPARE(messages_.size(), press);
            QCOMPARE(messages_.last(), QStringLiteral("Cannot open file cap004.bmp."));
            QCOMPARE(PictureCounter, 4);
            QCOMPARE(form_->Edit1.Text(), QStringLiteral("cap004.bmp"));
            QCOMPARE(form_->Edit4.Text(), text);
            QCOMPARE(form_->ListBox1.Items(), protocol);
            QCOMPARE(form_->Label1.Caption(), verdict);
            QCOMPARE(form_->Label2.Caption(), time);
        }

        // Recognising the empty picture it holds now finds nothing, and says nothing.
        PressRecognise();
        QCOMPARE(messages_.size(), 25);
        QCOMPARE(form_->Edit4.Text(), QString());
        QVERIFY(form_->ListBox1.Items().isEmpty());
        QVERIFY(form_->Label1.Caption().endsWith(QStringLiteral("ERROR")));
        // The failed load left an empty picture behind while the fields still showed the old
        // reading, which is why recognising again clears them.
        QCOMPARE(CurrentPicture->Width(), 0);
    }

    void aFileThatIsNotARegularFileNeitherBlocksNorCounts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fifo");  // or else a directory
        QTest::addColumn<bool>("atStartUp");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("counter");  // PictureCounter after the load
        QTest::addColumn<int>("reads");    // the shipped picture whose reading Edit4 shows; 0: none
        const QStringList none;
        const QStringList cannotOpen{QStringLiteral("Cannot open file cap002.bmp.")};
        // At start-up without a base picture 1 still counts but reads as nothing. Later the base
        // loaded before is kept, so picture 2 is read and the counter goes to 3. With cap002.bmp
        // unreadable the counter stays at 2 and the reading of picture 1 stands.
        QTest::newRow("baza.dat a FIFO at start-up: no base") << "baza.dat" << true << true << none << 2 << 0;
        QTest::newRow("baza.dat a FIFO later: the base is kept") << "baza.dat" << true << false << none << 3 << 2;
        QTest::newRow("cap002.bmp a FIFO") << "cap002.bmp" << true << false << cannotOpen << 2 << 1;
        QTest::newRow("cap002.bmp a directory") << "cap002.bmp" << false << false << cannotOpen << 2 << 1;
    }

    void aFileThatIsNotARegularFileNeitherBlocksNorCounts()
    {
        QFETCH(QString, name);
        QFETCH(bool, fifo);
        QFETCH(bool, atStartUp);
        QFETCH(QStringList, messages);
        QFETCH(int, counter);
        QFETCH(int, reads);
        const QString path = folder_.filePath(name);
        if (!atStartUp)
            OpenWindow();  // picture 1 with the shipped base
        // mkfifo and mkdir both fail on a name in use.
        QVERIFY(QFile::remove(path));
        std::optional<GuardedFifo> guard;
        if (fifo) {
            guard.emplace(path);
            QVERIFY(guard->Made());
        } else {
            QVERIFY(QDir(folder_.path()).mkdir(name));
        }

        if (atStartUp)
            OpenWindow();
        else
            PressNext(1);
        // A window that waited is released by the watchdog, so the test gets here and can report
        // it.
        QVERIFY2(!guard || !guard->ReaderWaited(), "the window waited for a writer to the FIFO");
        QCOMPARE(messages_, messages);
        QCOMPARE(PictureCounter, counter);
        QCOMPARE(form_->Edit4.Text(), reads == 0 ? QString() : ExpectedText(reads, Threshold));

        // With the file back the cycle goes on.
        guard.reset();
        // The guard had to go before the file comes back, or its destructor would unlink the
        // restored file. This line clears the folder of the directory row.
        QDir(path).removeRecursively();
        Restore(name);
        PressNext(1);
        QCOMPARE(PictureCounter, counter % PictureCount + 1);
        QCOMPARE(form_->Edit4.Text(), ExpectedText(Shown(), Threshold));
        QCOMPARE(messages_, messages);
    }
};

// The class has Q_OBJECT in a .cpp file, so its .moc file must be included after it.
QTEST_MAIN(MainWindowAbuseTest)
#include "MainWindowAbuseTest.moc"
