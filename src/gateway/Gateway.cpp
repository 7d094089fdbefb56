#include "gateway/Gateway.h"

#include "core/Log.h"
#include "core/OrderWorkers.h"
#include "platform/GbkQt.h"
#include "web/JsonObject.h"
#include "web/WebText.h"

#include <QByteArray>

#include <chrono>

namespace lanjie {

namespace {

const Text kStartCommand = Text::FromUtf8("启动微信服务");
const Text kServiceStarted = Text::FromUtf8("微信服务已启动！");
const Text kQuote("\"");

QByteArray ToQByteArray(const ByteSet& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

QString ChatSendResultText(ChatSendResult result)
{
    switch (result) {
    case ChatSendResult::Sent:
        return {};
    case ChatSendResult::NotLoggedIn:
        return QStringLiteral("微信未登录");
    case ChatSendResult::NoTarget:
        return QStringLiteral("微信服务未启动");
    case ChatSendResult::Refused:
        return QStringLiteral("微信拒收");
    case ChatSendResult::Failed:
        return QStringLiteral("微信无应答");
    }
    return {};
}

Gateway::Gateway(const ConfigFiles& config, OrderWorkers& workers, QObject* parent)
    : QObject(parent), m_config(config), m_workers(workers), m_service(config)
{
}

Gateway::~Gateway()
{
    Shutdown();
}

void Gateway::StartLogin()
{
    m_workers.Start([this] { RunLogin(); });
}

void Gateway::OnPictureBoxClicked()
{
    if (!LoggedIn())
        StartLogin();
}

void Gateway::OnStartTimerTick()
{
    m_workers.Start([this] { RunPoll(); });
}

void Gateway::OnSyncTimerTick()
{
    unsigned generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return;
    }
    {
        std::lock_guard lock(m_loopMutex);
        generation = ++m_loopGeneration;
        ++m_loopsRunning;
    }
    // A loop still running ends at its next look at the generation.
    m_loopWake.notify_all();
    m_workers.Start([this, generation] { ReceiveLoop(generation); });
}

bool Gateway::LoggedIn() const
{
    std::lock_guard lock(m_mutex);
    return m_loggedIn;
}

int Gateway::RunningLoops() const
{
    std::lock_guard lock(m_loopMutex);
    return m_loopsRunning;
}

bool Gateway::ServiceStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_serviceStarted;
}

ReplyTarget Gateway::Target() const
{
    std::lock_guard lock(m_mutex);
    return m_target;
}

SessionValues Gateway::Session() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

Text Gateway::ServiceHost() const
{
    std::lock_guard lock(m_mutex);
    return m_serviceHost;
}

Text Gateway::SyncKey() const
{
    std::lock_guard lock(m_mutex);
    return m_syncKey;
}

void Gateway::ShowStatus(const Text& text)
{
    emit StatusText(Gbk::toQString(GatewayStatusText(text)));
}

void Gateway::RunLogin()
{
    ShowStatus(Text::FromUtf8("请扫描二维码登录"));
    const Text page = m_service.RequestLoginCode();
    const Text uuid = TextBetween(page, Text("uuid = ") + kQuote, kQuote + Text(";"));
    {
        std::lock_guard lock(m_mutex);
        m_uuid = uuid;
    }
    emit Picture(ToQByteArray(m_service.DownloadQrCode(uuid)));
    emit StartTimerInterval(kGatewayCodeShownMs);
}

void Gateway::RunPoll()
{
    Text uuid;
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return;
        uuid = m_uuid;
    }
    const Text r = TimeComplement(Timestamp());
    const Text underscore = Timestamp();
    const Text reply = m_service.PollLogin(uuid, r, underscore);

    if (reply.Contains(Text("201"))) {
        // The code was scanned. The main window's clock keeps running: it drives the clock label
        // and the periodic synchronisation, which the login has no business stopping.
        emit Picture(ToQByteArray(Base64Decode(TextBetween(reply, Text("jpg;base64,"), Text("';")))));
        ShowStatus(Text::FromUtf8("请在手机上点击【登陆】进行登陆，请勿点击【取消登陆】"));
        emit StartTimerInterval(kGatewayScannedMs);
    }
    if (reply.Contains(Text("redirect_uri"))) {
        emit StartTimerInterval(0);
        CompleteLogin(TextBetween(reply, Text("window.redirect_uri=") + kQuote, kQuote + Text(";")));
    }
    // Any other reply ends the polling; a click on the picture box starts again.
}

void Gateway::CompleteLogin(const Text& redirect)
{
    // The cookies of a new session go into a jar of their own: appended behind those of an earlier
    // session they would lose to them (the first cookie of a name is the one sent).
    CookieJar fresh;
    const Text reply = m_service.FollowLoginRedirect(redirect, fresh);
    SessionValues session;
    session.skey = TextBetween(reply, Text("<skey>"), Text("</skey>"));
    session.sid = TextBetween(reply, Text("<wxsid>"), Text("</wxsid>"));
    session.uin = TextBetween(reply, Text("<wxuin>"), Text("</wxuin>"));
    session.passTicket = TextBetween(reply, Text("<pass_ticket>"), Text("</pass_ticket>"));
    const Text serviceHost = TextBetween(redirect, Text("https://"), Text("/cgi-bin/"));
    if (session.skey.Empty() || session.sid.Empty() || session.uin.Empty() || serviceHost.Empty()) {
        // The service refused (or the reply was cut): nothing to work with. Stay as we were; a
        // click on the picture box starts again.
        ShowStatus(Text::FromUtf8("微信登录失败！请点击二维码重新登录"));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_session = session;
        m_serviceHost = serviceHost;
        m_loggedIn = true;
    }
    m_jar.Set(fresh.Get());
    // The loop of an earlier login would go on with a dead session beside the new one.
    EndReceiveLoop();
    ShowStatus(Text::FromUtf8("微信登录成功！"));
    m_workers.Start([this] { RunInit(); });
}

void Gateway::RunInit()
{
    const Text device = RandomDigits(10);
    SessionValues session;
    Text host;
    {
        std::lock_guard lock(m_mutex);
        m_deviceDigits = device;
        session = m_session;
        host = m_serviceHost;
    }
    const Text reply =
        m_service.InitWebState(host, TimeComplement(Timestamp()), session.passTicket, InitBody(session, device), m_jar);
    JsonObject init;
    init.Parse(LenientJsonText(reply));
    ShowStatus(init.GetValue(Text("User.NickName")));
    // The contact list is not needed: replies go to whoever sent the start command.
    ShowStatus(Text::FromUtf8("微信数据初始化成功！"));
    emit SyncTimerInterval(kGatewaySyncDelayMs);
    ShowStatus(Text::FromUtf8("启动监听微信消息"));
    const Text syncKey = SyncKeyFromReply(LenientJsonText(reply));
    std::lock_guard lock(m_mutex);
    m_syncKey = syncKey;
}

void Gateway::ReceiveLoop(unsigned generation)
{
    while (IsCurrent(generation)) {
        SessionValues session;
        Text host;
        Text device;
        Text syncKey;
        {
            std::lock_guard lock(m_mutex);
            session = m_session;
            host = m_serviceHost;
            device = m_deviceDigits;
            syncKey = m_syncKey;
        }
        const Text reply = m_service.Sync(host, session.sid, session.skey, session.passTicket,
                                          ReceiveBody(session, device, syncKey, TimeComplement(Timestamp())), m_jar);
        if (!IsCurrent(generation))
            break;
        const ReceiveReply received = ReadReceiveReply(reply);
        if (received.sessionGone) {
            // Only the session this loop works for: after a new login the old one is gone anyway.
            if (IsCurrent(generation))
                SessionGone(session.sid, received.ret);
            break;
        }
        for (const ChatLine& message : received.messages) {
            HandleChatMessage(message.from, message.to, message.content);
            if (received.renewsKey) {
                {
                    std::lock_guard lock(m_mutex);
                    m_syncKey = received.syncKey;
                }
                m_service.SyncCheck(host,
                                    {Timestamp(), session.skey, session.sid, session.uin, device,
                                     SyncCheckKey(received.syncKey), Timestamp()},
                                    m_jar);
            }
        }
        if (!WaitWhileCurrent(generation, kReceiveIntervalMs))
            break;
    }
    {
        std::lock_guard lock(m_loopMutex);
        --m_loopsRunning;
    }
    m_loopWake.notify_all();
}

bool Gateway::IsCurrent(unsigned generation) const
{
    std::lock_guard lock(m_loopMutex);
    return generation == m_loopGeneration;
}

bool Gateway::WaitWhileCurrent(unsigned generation, int msec)
{
    std::unique_lock lock(m_loopMutex);
    return !m_loopWake.wait_for(lock, std::chrono::milliseconds(msec), [&] { return generation != m_loopGeneration; });
}

void Gateway::EndReceiveLoop()
{
    {
        std::lock_guard lock(m_loopMutex);
        ++m_loopGeneration;
    }
    m_loopWake.notify_all();
}

void Gateway::SessionGone(const Text& sid, const Text& ret)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closing || m_session.sid != sid)
            return;
        m_loggedIn = false;
        // The names of the chats belong to the session: a new login learns them again.
        m_target = {};
    }
    qCWarning(lcWeb).noquote() << "messaging service no longer knows the session (Ret" << ret.ToUtf8().c_str()
                               << "): receiving stopped";
    emit StatusAlert(QStringLiteral("微信已掉线，请点击二维码重新登录"));
}

void Gateway::HandleChatMessage(const Text& from, const Text& to, const Text& content)
{
    if (content.Empty() || !content.Contains(kStartCommand))
        return;
    emit DisplayText(Gbk::toQString(kServiceStarted));
    {
        std::lock_guard lock(m_mutex);
        m_target = {from, to};
        m_serviceStarted = true;
    }
    const ChatSendResult answered = SendChatMessage(from, to, kServiceStarted);
    if (answered != ChatSendResult::Sent)
        emit StatusAlert(QStringLiteral("微信回复未送达（%1）").arg(ChatSendResultText(answered)));
    emit ChatReady();
}

ChatSendResult Gateway::SendChatMessage(const Text& peer, const Text& self, const Text& text)
{
    SessionValues session;
    Text host;
    Text device;
    {
        std::lock_guard lock(m_mutex);
        // Without a login there is nobody to send as; after the logout the program is closing.
        if (!m_loggedIn || m_closing)
            return ChatSendResult::NotLoggedIn;
        session = m_session;
        host = m_serviceHost;
        device = m_deviceDigits;
    }
    const Text localId = Timestamp(true) + RandomDigits(7);
    const Text clientMsgId = Timestamp(true) + RandomDigits(7);
    Text status;
    const Text reply = m_service.SendMessage(
        host, session.passTicket, SendBody(session, device, self, peer, text, localId, clientMsgId), m_jar, &status);
    Text ret;
    switch (ReadSendReply(reply, &ret)) {
    case SendVerdict::Taken:
        return ChatSendResult::Sent;
    case SendVerdict::Refused:
        qCWarning(lcWeb).noquote() << "chat message refused by the messaging service: Ret" << ret.ToUtf8().c_str()
                                   << status.ToUtf8().c_str();
        return ChatSendResult::Refused;
    case SendVerdict::NoReply:
        break;
    }
    qCWarning(lcWeb).noquote() << "chat message not sent: the messaging service did not answer"
                               << status.ToUtf8().c_str();
    return ChatSendResult::Failed;
}

ChatSendResult Gateway::SendDispatchMessage(const Text& text)
{
    if (!LoggedIn())
        return ChatSendResult::NotLoggedIn;
    const ReplyTarget target = Target();
    if (target.peer.Empty())
        return ChatSendResult::NoTarget;
    return SendChatMessage(target.peer, target.self, text);
}

void Gateway::Logout()
{
    Shutdown();
    {
        // The loop's request under way comes back first, so the logout is the last word.
        std::unique_lock lock(m_loopMutex);
        m_loopWake.wait_for(lock, std::chrono::milliseconds(kLoopEndWaitMs), [this] { return m_loopsRunning == 0; });
    }
    SessionValues session;
    Text host;
    {
        std::lock_guard lock(m_mutex);
        if (!m_loggedIn)
            return; // nobody to log out
        session = m_session;
        host = m_serviceHost;
    }
    m_service.Logout(host, session.skey, session.sid, session.uin, m_jar);
}

void Gateway::Shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    // Whatever is under way (a poll held open, the receive request, a send) gives up now.
    m_service.Cancel();
    EndReceiveLoop();
}

} // namespace lanjie
