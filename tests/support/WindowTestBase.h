#pragma once

// What every Qt test of the window needs: a temporary copy of the shipped data as the
// working folder, the message boxes recorded instead of shown, and a fresh window.

#include <memory>

#include <QDir>
#include <QFile>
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
        QDir(folder_.filePath(QStringLiteral("baza.dat"))).removeRecursively();
        for (const QString& name : QDir(folder_.path()).entryList(QDir::Files))
            QFile::remove(folder_.filePath(name));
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
