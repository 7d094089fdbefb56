#pragma once
// A workstation over a temporary folder with fake ports, talking to a recording loopback web
// service, with a few orders in its grid: the set-up of the dispatch, completion and
// synchronisation tests.

#include "common/ContextFixture.h"
#include "orders/DayFile.h"
#include "orders/WebService.h"
#include "web/Encoding.h"
#include "common/LoopbackServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lanjie::test {

class OrderFixture : public ::testing::Test
{
protected:
    OrderFixture()
        : server([this](const RecordedRequest& r) {
              if (onRequest)
                  onRequest(r);
              if (r.RequestLine().find("/dtzx/sjtb.php") != std::string::npos) {
                  std::lock_guard lock(mutex);
                  return HttpReply(syncReplyUtf8);
              }
              return HttpReply("1");
          })
    {
        fx.config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii(server.Base()));
        fx.ctx->login.permissionLevel = 2;
        fx.ctx->login.campus = "东院"_gbk;
        fx.ctx->login.unit = "维修中心"_gbk;
        // Recorded on the emitting worker, as the window would receive them.
        QObject::connect(&fx.ctx->events, &OrderEvents::ProgressChanged, [this](int value, int maximum) {
            std::lock_guard lock(mutex);
            progress.emplace_back(value, maximum);
        });
        PrepareOrderGrid(fx.ctx->orders);
    }

    ~OrderFixture() override
    {
        fx.WaitForWorkers();
        QCoreApplication::processEvents();
    }

    // Appends an order row as the intake makes it (red, with the text style) and makes it the
    // last row.
    int AddOrder(const char* department, const char* location, const char* content, const char* callTime)
    {
        const int r =
            AppendOrderRow(fx.ctx->orders, {Text::FromUtf8(callTime), Text::FromUtf8(department), Text::Ascii("2345"),
                                            Text::FromUtf8(location), Text::FromUtf8(content)});
        fx.ctx->mainWindow.lastRowIndex = r;
        return r;
    }

    void SetSyncReply(const std::string& utf8)
    {
        std::lock_guard lock(mutex);
        syncReplyUtf8 = utf8;
    }

    // Request lines (method and target) of the requests to one path.
    std::vector<std::string> RequestsTo(const std::string& path) const
    {
        std::vector<std::string> lines;
        for (const auto& r : server.Requests())
            if (r.RequestLine().find(path) != std::string::npos)
                lines.push_back(r.RequestLine());
        return lines;
    }

    // The rows of today's day file.
    std::vector<OrderRow> SavedRows()
    {
        OrderStore saved;
        dayfile::Load(saved, dayfile::TodayPath(fx.Folder(), fx.clock));
        return saved.Rows();
    }

    void Settle() { fx.Settle(); }

    static std::string Gbk(const Text& value) { return web_service::GbkValue(value).Bytes(); }

    ContextFixture fx;
    mutable std::mutex mutex;
    std::string syncReplyUtf8;
    std::vector<std::pair<int, int>> progress;
    // Called on the server's thread for each request; set before the routine starts.
    std::function<void(const RecordedRequest&)> onRequest;
    LoopbackServer server;
};

} // namespace lanjie::test
