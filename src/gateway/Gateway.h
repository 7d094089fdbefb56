#pragma once
// The messaging gateway: logs the program into the messaging service's web interface by QR code,
// receives the chat's messages, answers the start command "启动微信服务" and posts each dispatch
// to the conversation that sent it; logs out when the main window closes.
//
// The road: StartLogin (menu 登录微信, or a click on the picture box while logged out) fetches the
// code and its picture and asks for the start timer at 1000 ms; each tick of that timer (the
// window stops it first) runs one login poll: a scan shows the avatar and asks for 2000 ms, the
// confirmation follows the redirect, keeps the login values and runs the initialisation, which
// asks for the sync timer (5000 ms, one-shot); its tick starts the receive loop, one request a
// second.
//
// It tells the main window everything through its signals (status text, picture bytes, display
// label text, timer intervals), emitted from its worker threads; connect them queued.
//
// Departures from the old program, on purpose:
// - the clock timer of the main window keeps running through the login;
// - one receive loop at a time: a new login ends the running loop, and so does the close;
// - a redirect reply without login values is a failed login: "微信登录失败" and still logged out;
// - the send body is built by the JSON library, so the text arrives as written;
// - the cookie jar and the session values are guarded, as sends run on several threads;
// - the result codes of the receive and send replies are read: a receive reply with a non-zero
//   "BaseResponse.Ret" means the service no longer knows the session (the phone logged it out):
//   the loop stops, the status line says "微信已掉线，请点击二维码重新登录" in red and the picture box
//   starts a new login; a send the service refuses is reported to its caller and logged, and
//   an answer to the start command that did not go out shows in red ("微信回复未送达（…）");
// - a new login starts a new cookie jar (appended behind the last session's cookies, its own
//   would never be sent);
// - one odd string in a reply (a lone surrogate escape, a raw tab) costs only that string;
// - the close gives the service a few seconds at most: every request under way gives up, and the
//   logout is tried with a bound of its own (kLogoutTimeoutSeconds).

#include "gateway/GatewayText.h"
#include "gateway/MessagingService.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <mutex>

namespace lanjie {

class ConfigFiles;
class OrderWorkers;

inline constexpr int kGatewayCodeShownMs = 1000;
inline constexpr int kGatewayScannedMs = 2000;
inline constexpr int kGatewaySyncDelayMs = 5000;
inline constexpr int kReceiveIntervalMs = 1000;
// How long the close waits for the receive request under way to give up before it logs out.
inline constexpr int kLoopEndWaitMs = 500;

// What became of a chat message.
enum class ChatSendResult {
    Sent,        // the service took it
    NotLoggedIn, // nothing sent: no session (never logged in, logged out, or closing)
    NoTarget,    // nothing sent: no start command since the login
    Refused,     // the service answered with a non-zero result code
    Failed,      // no answer (the service is away or silent)
};
// Its words for the status line and the log ("" for Sent).
QString ChatSendResultText(ChatSendResult result);

// The conversation that sent the start command: peer sent it, self received it.
struct ReplyTarget
{
    Text peer;
    Text self;
};

class Gateway final : public QObject
{
    Q_OBJECT

public:
    // Worker threads are counted by `workers`, which must outlive the threads (the program waits
    // for them at exit); Shutdown ends the receive loop.
    Gateway(const ConfigFiles& config, OrderWorkers& workers, QObject* parent = nullptr);
    ~Gateway() override;

    // Window thread: menu 登录微信, the picture box, the two timers' ticks.
    void StartLogin();
    void OnPictureBoxClicked();
    void OnStartTimerTick();
    void OnSyncTimerTick();

    // Any thread. Sends text from self to peer; a refusal or a failure is logged.
    ChatSendResult SendChatMessage(const Text& peer, const Text& self, const Text& text);
    // A dispatch's message, to the reply target; nothing before a start command arrived.
    ChatSendResult SendDispatchMessage(const Text& text);

    // Close of the main window: the receive loop ends, then the account logs out (only when it
    // logged in). Nothing is sent afterwards.
    void Logout();
    // The receive loop ends; no logout (the program is going without a window close).
    void Shutdown();

    bool LoggedIn() const;
    ReplyTarget Target() const;
    // A start command has named a chat since the program started (the session may have gone
    // since: dispatch notices for the chat are then kept until a new one names it again).
    bool ServiceStarted() const;
    SessionValues Session() const;
    Text ServiceHost() const;
    Text SyncKey() const;
    // Receive loops still running (one at most, once an ended one has finished its request).
    int RunningLoops() const;

    // The steps themselves, run in place on the calling thread (the entry points above start
    // them on workers).
    void RunLogin();
    void RunPoll();
    void RunInit();
    void HandleChatMessage(const Text& from, const Text& to, const Text& content);

signals:
    void StatusText(const QString& text);
    // A status text the operator must act on (red): the session is gone.
    void StatusAlert(const QString& text);
    // A start command named the chat for the notices (kept dispatch notices may go now).
    void ChatReady();
    void Picture(const QByteArray& bytes);
    // The display label's text (blue).
    void DisplayText(const QString& text);
    // The start timer's interval (0: stopped).
    void StartTimerInterval(int msec);
    // The sync timer's interval (one-shot; 0: stopped).
    void SyncTimerInterval(int msec);

private:
    void ShowStatus(const Text& text);
    void CompleteLogin(const Text& redirect);
    void ReceiveLoop(unsigned generation);
    // Waits up to msec; false when the loop of that generation has to end.
    bool WaitWhileCurrent(unsigned generation, int msec);
    bool IsCurrent(unsigned generation) const;
    // The service no longer knows the session: logged out, nothing more is sent with it.
    void SessionGone(const Text& sid, const Text& ret);
    // The running loop (if any) ends after its current request.
    void EndReceiveLoop();

    const ConfigFiles& m_config;
    OrderWorkers& m_workers;
    MessagingService m_service;
    CookieJar m_jar;

    mutable std::mutex m_mutex; // the values below
    Text m_uuid;
    Text m_serviceHost;
    SessionValues m_session;
    Text m_deviceDigits;
    Text m_syncKey;
    ReplyTarget m_target;
    bool m_loggedIn = false;
    bool m_closing = false;
    bool m_serviceStarted = false;

    mutable std::mutex m_loopMutex;
    std::condition_variable m_loopWake;
    unsigned m_loopGeneration = 0;
    int m_loopsRunning = 0;
};

} // namespace lanjie
