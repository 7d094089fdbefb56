#pragma once
// A program folder with a 系统配置.ini written from UTF-8 text, plus recorded message boxes.

#include "common/Fakes.h"
#include "common/Patience.h"
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "platform/GbkQt.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <string>

namespace lanjie::test {

class RefListFixture : public ::testing::Test
{
protected:
    RefListFixture() : config(dir.Path()) {}

    void WriteSystemIni(const char* utf8) { WriteFileBytes(dir / "系统配置.ini", Text::FromUtf8(utf8).Bytes()); }
    std::string SystemIni() const { return ReadFileBytes(dir / "系统配置.ini"); }
    QString Read(const char* section, const char* key) const
    {
        return Gbk::toQString(config.Read(ConfigFile::System, Text::FromUtf8(section), Text::FromUtf8(key)));
    }

    // Shows the window and waits until it has the focus, so focus changes are real.
    static void ShowActive(QWidget& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kPatienceMs));
    }

    // Chinese text arrives through the input method, as it does for the operators.
    static void Type(QWidget* box, const QString& text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(box, &event);
    }

    void ExpectOneMessage(const QString& text, MessageIcon icon)
    {
        const auto shown = messages.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, QStringLiteral("提示"));
        EXPECT_EQ(shown[0].text, text);
        EXPECT_EQ(shown[0].icon, icon);
        messages.Clear();
    }

    TempDir dir;
    ConfigFiles config;
    FakeMessageBoxes messages;
};

} // namespace lanjie::test
