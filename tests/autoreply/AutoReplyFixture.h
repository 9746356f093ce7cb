#pragma once
// The window with its serial port open on a pty pair whose other end plays the device,
// and rules built in one line.
#include "FormFixture.h"
#include "autoreply/AutoReply.h"
#include "serial/PortPanel.h"

inline autoreply::Rule rule(autoreply::MatchKind kind, const QString& pattern, autoreply::ReplyKind replyKind,
                            const QString& response, int delayMs = 0)
{
    autoreply::Rule r;
    r.match = kind;
    r.pattern = pattern;
    r.reply = replyKind;
    r.response = response;
    r.delayMs = delayMs;
    return r;
}

// A rule with the default reply kind.
inline autoreply::Rule rule(autoreply::MatchKind kind, const QString& pattern, const QString& response)
{
    return rule(kind, pattern, autoreply::Rule{}.reply, response);
}

class OpenPortFixture : public PtyFormFixture {
protected:
    void SetUp() override
    {
        PtyFormFixture::SetUp();
        form->port->openButton->click();
        ASSERT_TRUE(form->ComPort->Connected());
    }
    AutoReply& replies() { return *form->autoReply; }
};
