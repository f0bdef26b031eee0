#pragma once

// What every Qt test of the window needs: a temporary copy of the shipped data as the
// working folder, the message boxes recorded instead of shown, and a fresh window.

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QtTest>

#include "MainWindow.h"

class WindowTestBase : public QObject {
protected:
    const QString ShippedData = QStringLiteral(RAILNUM_DATA_DIR);

    // For a test's init(): the copy, the folder, the recorder.
    void PrepareFolder()
    {
        QVERIFY(folder_.isValid());
        for (const QString& name : QDir(ShippedData).entryList({QStringLiteral("*.bmp"), QStringLiteral("baza.dat")}))
            QVERIFY(QFile::copy(ShippedData + "/" + name, folder_.filePath(name)));
        previousFolder_ = QDir::currentPath();
        QDir::setCurrent(folder_.path());
        messages_.clear();
        TApplication::Instance().MessageBoxHook = [this](const QString&, const QString& text) { messages_ << text; };
    }

    // For a test's cleanup(): the window closed, the module reset, the folder emptied.
    void TidyUp()
    {
        form_.reset();
        ResetMainModule();
        QDir::setCurrent(previousFolder_);
        // Directories and FIFOs too: a test may leave one in place of a file.
        const QDir::Filters everything = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
        for (const QFileInfo& entry : QDir(folder_.path()).entryInfoList(everything)) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }

    void OpenWindow()
    {
        ResetMainModule();
        form_ = std::make_unique<TForm1>();
    }

    void Replace(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    void PressNext(int times)
    {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(form_->Button14.Widget(), Qt::LeftButton);
    }

    QTemporaryDir folder_;
    QString previousFolder_;
    QStringList messages_;
    std::unique_ptr<TForm1> form_;
};
